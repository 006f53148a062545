// The static records: their invariants, and that GetInfo hands out the same unchanging
// record however often and whenever it is called.
#include <optional>
#include <string>
#include <vector>

#include "host/validate/call_sequence.h"
#include "host/validate/checks.h"

namespace host::validate {
namespace {

// Longest text the battery reads from a record before it calls it unterminated.
constexpr size_t kLongestText = 1024;
// A count above this is taken as garbage, not as a real parameter list.
constexpr int32_t kMostParameters = 4096;

// Reads byte by byte and stops at the first NUL, so nothing past the terminator is touched. A null
// pointer and a text with no NUL in its first kLongestText bytes both come back as nullopt, while
// an empty text is a value. The longest text accepted has 1023 characters, with its NUL at index
// 1023.
std::optional<std::string> ReadText(const char* text) {
    if (text == nullptr) return std::nullopt;
    for (size_t n = 0; n < kLongestText; ++n) {
        if (text[n] == '\0') return std::string(text, n);
    }
    return std::nullopt;
}

// ReadText gives nullopt for a null pointer and for an unterminated text alike, so the pointer is
// tested again here to report the two apart. The final dereference relies on a failed Require
// leaving the function.
std::string RequireText(const char* text, const std::string& what) {
    const std::optional<std::string> read = ReadText(text);
    Require(text != nullptr, "{} is a null pointer", what);
    Require(read.has_value(), "{} has no terminating NUL within {} bytes", what, kLongestText);
    return *read;
}

// Keeps addresses beside copies of the texts: a text moved elsewhere changes the address, and one
// rewritten in place changes only the copy, so either makes two snapshots unequal.
struct ParameterSnapshot {
    const machines::ParameterDescriptor* record;
    const char* namePointer;
    const char* descriptionPointer;
    std::optional<std::string> name, description;
    int32_t minValue, maxValue, flags, defaultValue;
    bool operator==(const ParameterSnapshot&) const = default;
};

// Every byte of the records a host can read, and every pointer in them.
struct DescriptorSnapshot {
    const machines::PluginDescriptor* record;
    int32_t version, kind, parameterCount, layoutHint;
    const void* parameters;
    std::optional<std::string> name, shortName, author, commandLabel;
    std::vector<ParameterSnapshot> parameterRecords;
    bool operator==(const DescriptorSnapshot&) const = default;
};

// Copes with records that CheckDescriptor would refuse: a null or unterminated text becomes
// nullopt and a null parameters array gives no entries. The descriptor pointer itself must not be
// null.
DescriptorSnapshot Snapshot(const machines::PluginDescriptor* d) {
    DescriptorSnapshot s{d,
                         d->version,
                         d->kind,
                         d->parameterCount,
                         d->layoutHint,
                         d->parameters,
                         ReadText(d->name),
                         ReadText(d->shortName),
                         ReadText(d->author),
                         ReadText(d->commandLabel),
                         {}};
    for (int32_t i = 0; i < d->parameterCount && d->parameters != nullptr; ++i) {
        const machines::ParameterDescriptor* p = d->parameters[i];
        if (p == nullptr) {
            // The empty entry holds the place, so entry i stays parameter i, and a pointer that
            // turns from null into a record, or back, shows as a difference.
            s.parameterRecords.push_back({});
            continue;
        }
        s.parameterRecords.push_back({p, p->name, p->description, ReadText(p->name),
                                      ReadText(p->description), p->minValue, p->maxValue, p->flags,
                                      p->defaultValue});
    }
    return s;
}

}  // namespace

// The order matters: the descriptor pointer is tested before its fields are read, and the count
// and array pointer before the loop indexes with them. Moving a test below its first use would
// turn a reported failure into a crash of the battery.
std::string CheckDescriptor(CheckContext& context) {
    const machines::PluginDescriptor* d = context.target.getInfo();
    Require(d != nullptr, "GetInfo returned a null pointer");
    Require(d->version == machines::kInterfaceVersion, "version {}, the interface is version {}",
            d->version, machines::kInterfaceVersion);
    Require(d->kind == machines::kKindGenerator || d->kind == machines::kKindEffect,
            "kind {} is neither a generator ({}) nor an effect ({})", d->kind,
            machines::kKindGenerator, machines::kKindEffect);
    // Bounds the loop below. A garbage count would otherwise send it far past the end of the
    // array.
    Require(d->parameterCount >= 0 && d->parameterCount <= kMostParameters,
            "parameterCount {} outside 0..{}", d->parameterCount, kMostParameters);
    Require(d->parameterCount == 0 || d->parameters != nullptr,
            "{} parameters but a null parameters array", d->parameterCount);
    const std::string name = RequireText(d->name, "name");
    RequireText(d->shortName, "shortName");
    RequireText(d->author, "author");
    RequireText(d->commandLabel, "commandLabel");

    int shared = 0;
    for (int32_t i = 0; i < d->parameterCount; ++i) {
        const machines::ParameterDescriptor* p = d->parameters[i];
        Require(p != nullptr, "parameter {} is a null pointer", i);
        const std::string label = fmt::format("parameter {}", i);
        const std::string parameterName = RequireText(p->name, label + " name");
        RequireText(p->description, label + " description");
        // The range must hold at least two values, so 0..0 fails. The default may sit on either
        // end: with 0..127, a default of 127 passes and 128 does not.
        Require(p->minValue < p->maxValue, "parameter {} \"{}\": minValue {} not below maxValue {}",
                i, parameterName, p->minValue, p->maxValue);
        Require(p->minValue <= p->defaultValue && p->defaultValue <= p->maxValue,
                "parameter {} \"{}\": defaultValue {} outside {}..{}", i, parameterName,
                p->defaultValue, p->minValue, p->maxValue);
        // Compares addresses, not characters: equal texts stored in two places do not count. The
        // number goes into the report and fails nothing.
        if (p->name == p->description) ++shared;
    }
    return fmt::format(
        "\"{}\", version {}, {}, {} parameter{} ({} with one text for name and "
        "description)",
        name, d->version, d->kind == machines::kKindGenerator ? "generator" : "effect",
        d->parameterCount, d->parameterCount == 1 ? "" : "s", shared);
}

// Takes one snapshot as the baseline and compares later answers with it at points spread over the
// life of some machines. At strictness 5 the report counts 10 calls: the first, the second, six
// with machines alive, one after the song and one after destruction.
std::string CheckGetInfoStability(CheckContext& context) {
    const machines::PluginDescriptor* first;
    {
        TrafficScope scope;
        // Nothing but GetInfo runs between the start of the scope and Stop, because the strings
        // and vectors that Snapshot builds would count as heap traffic too.
        first = context.target.getInfo();
        const TrafficCount count = scope.Stop();
        Require(!count.Any(), "GetInfo allocated {} and freed {} heap blocks", count.allocations,
                count.frees);
    }
    Require(first != nullptr, "GetInfo returned a null pointer");
    const DescriptorSnapshot before = Snapshot(first);
    int calls = 1;
    // The pointer is compared first, so the snapshot that follows reads the same record as the
    // baseline and finds changes made in place.
    const auto same = [&](const char* when) {
        const machines::PluginDescriptor* again = context.target.getInfo();
        ++calls;
        Require(again == first, "GetInfo {} returned {}, before {}", when,
                static_cast<const void*>(again), static_cast<const void*>(first));
        Require(Snapshot(again) == before, "the descriptor records changed {}", when);
    };
    same("on a second call");

    Random random(context.seed);
    {
        std::vector<std::unique_ptr<DrivenMachine>> machines;
        // Strictness 0 still makes one machine, which the song below needs as machines[0].
        for (int i = 0; i < 1 + context.strictness; ++i) {
            machines.push_back(std::make_unique<DrivenMachine>(context.target, context.log,
                                                               static_cast<uint16_t>(i)));
            RequireCreated(*machines.back());
            same("while machines exist");
        }
        CallSequenceShape shape;
        shape.blocks = 20;
        shape.input = context.Generator() ? RenderInput::kZero : RenderInput::kNoise;
        for (const Call& call : RandomCallSequence(context.descriptor, shape, random)) {
            machines[0]->Play(call);
        }
        same("after a song");
    }
    same("after the machines were destroyed");
    return fmt::format("same pointer and the same records over {} calls", calls);
}

}  // namespace host::validate
