// libFuzzer target: the input bytes become a sequence of calls through the operation
// table on two synthesizer machines fed identically and on an inverter that processes
// the synthesizer's output. Any crash, sanitizer report or broken promise below stops
// the run with the input that caused it:
//   - every sample the synthesizer renders is finite, whatever values it was sent, and
//     within 2^30 of host scale as long as every value was inside the declared ranges;
//   - two synthesizers fed the same calls render bit-identical blocks;
//   - the inverter turns every sample into its exact negation, also when both channel
//     pointers are the same buffer;
//   - FormatValue answers with a terminated text inside the buffer, or leaves it alone.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interface/host_services.h"
#include "interface/machine.h"
#include "inverter/polarity_inverter.h"
#include "synth/synth_machine.h"
#include "synth/synth_parameters.h"
#include "tests/fuzz/input_bytes.h"

namespace {

// Samples one input may render in total, so that each execution stays short.
constexpr int32_t kSampleBudget = 1 << 15;
constexpr int32_t kLongestBlock = 4096;
// Host-scale bound for output made from in-range calls only: far above what 32 voices at
// the filters' largest outputs reach, far below a machine out of control.
constexpr float kOutputBound = 1073741824.0f;  // 2^30

[[noreturn]] void Broken(const char* promise) {
    std::fprintf(stderr, "machine_fuzz: %s\n", promise);
    std::abort();
}

using fuzz::InputBytes;

// A value for a parameter: mostly inside its range, sometimes at or past its ends,
// sometimes any 32-bit number.
int32_t ParameterValue(InputBytes& in, const machines::ParameterDescriptor& p) {
    const uint8_t mode = in.Byte();
    const int64_t span = int64_t{p.maxValue} - p.minValue + 1;
    if (mode < 160) return static_cast<int32_t>(p.minValue + int64_t{in.Word()} % span);
    switch (mode % 6) {
        case 0: return p.minValue;
        case 1: return p.maxValue;
        case 2: return p.minValue == INT32_MIN ? p.minValue : p.minValue - 1;
        case 3: return p.maxValue == INT32_MAX ? p.maxValue : p.maxValue + 1;
        default: return in.AnyInt32();
    }
}

// A small number most of the time, any 32-bit number when the mode byte says so.
int32_t SmallOrAny(InputBytes& in, uint8_t limit) {
    const uint8_t b = in.Byte();
    if (b == 255) return in.AnyInt32();
    return b % limit;
}

class CountingHost final : public machines::HostServices {
public:
    int32_t ShowMessage(const char* text, const char* caption, int32_t) override {
        if (text == nullptr || caption == nullptr) Broken("ShowMessage got a null text");
        shown += std::strlen(text) + std::strlen(caption);
        return 0;
    }
    size_t shown = 0;
};

struct Machines {
    machines::Machine* synth = velvane::SynthMachine::Create();
    machines::Machine* twin = velvane::SynthMachine::Create();
    machines::Machine* inverter = ostrel::PolarityInverter::Create();
    CountingHost host;
    bool inRange = true;  // every value so far inside the declared ranges

    Machines() {
        if (!synth || !twin || !inverter) Broken("CreateMachine returned a null pointer");
        synth->host = twin->host = inverter->host = &host;
    }
    ~Machines() {
        synth->Destroy(1);
        twin->Destroy(1);
        inverter->Destroy(1);
    }
    Machines(const Machines&) = delete;
    Machines& operator=(const Machines&) = delete;

    // Both synthesizers get every call.
    template <typename Call>
    void Synths(Call call) {
        call(*synth);
        call(*twin);
    }
};

void Render(Machines& m, int32_t sampleCount, int32_t trackCount, bool oneBuffer) {
    const size_t n = static_cast<size_t>(sampleCount > 0 ? sampleCount : 0);
    std::vector<float> left(n), right(n), twinLeft(n), twinRight(n);
    m.synth->Render(left.data(), right.data(), sampleCount, trackCount);
    m.twin->Render(twinLeft.data(), twinRight.data(), sampleCount, trackCount);
    if (n > 0 && (std::memcmp(left.data(), twinLeft.data(), n * sizeof(float)) != 0 ||
                  std::memcmp(right.data(), twinRight.data(), n * sizeof(float)) != 0)) {
        Broken("two synthesizers fed the same calls rendered different blocks");
    }
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(left[i]) || !std::isfinite(right[i])) Broken("non-finite output");
        if (m.inRange &&
            (std::fabs(left[i]) > kOutputBound || std::fabs(right[i]) > kOutputBound)) {
            Broken("output beyond 2^30 from calls inside the declared ranges");
        }
    }

    const std::vector<float> input = left;
    const std::vector<float> inputRight = right;
    m.inverter->Render(left.data(), oneBuffer ? left.data() : right.data(), sampleCount,
                       trackCount);
    for (size_t i = 0; i < n; ++i) {
        const auto negated = [](float x) { return std::bit_cast<uint32_t>(x) ^ 0x80000000u; };
        if (std::bit_cast<uint32_t>(left[i]) != negated(input[i]) ||
            (!oneBuffer && std::bit_cast<uint32_t>(right[i]) != negated(inputRight[i]))) {
            Broken("the inverter did not negate every sample exactly once");
        }
    }
}

void FormatValue(machines::Machine& machine, int32_t index, int32_t value) {
    constexpr unsigned char kMark = 0xA5;
    unsigned char text[256];
    std::memset(text, kMark, sizeof text);
    const bool answered = machine.FormatValue(reinterpret_cast<char*>(text), index, value);
    const void* end = std::memchr(text, '\0', sizeof text);
    if (answered && end == nullptr) Broken("FormatValue answered without a NUL in the buffer");
    if (!answered) {
        for (const unsigned char c : text) {
            if (c != kMark) Broken("FormatValue declined but wrote into the buffer");
        }
    }
}

void Reserved(machines::Machine& machine, uint8_t slot, int32_t a, int32_t b, int32_t c) {
    switch (slot % 11) {
        case 0: machine.Reserved1(); break;
        case 1: machine.Reserved2(); break;
        case 2: machine.Reserved6(a); break;
        case 3: machine.Reserved7(a); break;
        case 4:
            if (machine.Reserved8() != 0) Broken("slot 8 returned non-zero");
            break;
        case 5: machine.Reserved10(a); break;
        case 6:
            if (machine.Reserved11(a)) Broken("slot 11 returned true");
            break;
        case 7: machine.Reserved12(a, b, c); break;
        case 8: machine.Reserved13(a); break;
        case 9:
            if (machine.Reserved15(a, b, c)) Broken("slot 15 returned true");
            break;
        default: machine.Reserved17(); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputBytes in(data, size);
    Machines m;
    const machines::PluginDescriptor& synthInfo = velvane::SynthDescriptor();
    int32_t budget = kSampleBudget;
    while (!in.Empty() && budget > 0) {
        switch (in.Byte() % 8) {
            case 0: {  // a parameter change
                const uint8_t which = in.Byte();
                const int32_t index =
                    which < 224 ? which % synthInfo.parameterCount : in.AnyInt32();
                const int32_t value = index >= 0 && index < synthInfo.parameterCount
                                          ? ParameterValue(in, *synthInfo.parameters[index])
                                          : in.AnyInt32();
                m.inRange = m.inRange && index >= 0 && index < synthInfo.parameterCount &&
                            value >= synthInfo.parameters[index]->minValue &&
                            value <= synthInfo.parameters[index]->maxValue;
                m.Synths([&](machines::Machine& s) { s.ParameterChanged(index, value); });
                m.inverter->ParameterChanged(index, value);
                break;
            }
            case 1: {  // a pattern row
                const int32_t track = SmallOrAny(in, 34);
                const int32_t note = SmallOrAny(in, 130);
                const int32_t command = SmallOrAny(in, 20);
                const int32_t value = in.Byte() == 255 ? in.AnyInt32() : in.Byte();
                m.inRange = m.inRange && track >= 0 && track < 32 && note >= 0 && note <= 255 &&
                            command >= 0 && command <= 255 && value >= 0 && value <= 255;
                m.Synths(
                    [&](machines::Machine& s) { s.PatternRow(track, note, 0, command, value); });
                m.inverter->PatternRow(track, note, 0, command, value);
                break;
            }
            case 2: {  // a block
                const uint8_t shape = in.Byte();
                int32_t samples = static_cast<int32_t>(in.Word() % (kLongestBlock + 1));
                if (shape & 1) samples = -static_cast<int32_t>(in.Byte());
                const int32_t tracks = shape & 2 ? in.AnyInt32() : in.Byte() % 40;
                budget -= samples > 0 ? samples : 1;
                Render(m, samples, tracks, (shape & 4) != 0);
                break;
            }
            case 3:
                m.Synths([](machines::Machine& s) { s.StopAll(); });
                m.inverter->StopAll();
                break;
            case 4: {
                const int32_t index = SmallOrAny(in, 30);
                const int32_t value = in.AnyInt32();
                FormatValue(*m.synth, index, value);
                FormatValue(*m.inverter, index, value);
                break;
            }
            case 5:
                m.synth->ShowCommand();
                m.inverter->ShowCommand();
                break;
            case 6: {
                const uint8_t slot = in.Byte();
                const int32_t a = in.AnyInt32(), b = in.AnyInt32(), c = in.AnyInt32();
                m.Synths([&](machines::Machine& s) { Reserved(s, slot, a, b, c); });
                Reserved(*m.inverter, slot, a, b, c);
                break;
            }
            default: {  // a chord: several notes at once, so that voices sound
                const uint8_t count = in.Byte() % 8;
                for (uint8_t i = 0; i < count; ++i) {
                    const int32_t track = in.Byte() % 32;
                    const int32_t note = in.Byte() % 121;
                    m.Synths([&](machines::Machine& s) { s.PatternRow(track, note, 0, 0, 0); });
                }
                break;
            }
        }
    }
    return 0;
}
