// Both bundles' C entry points when memory runs out: each call returns (a null instance,
// a silent run) and no exception leaves it, since a C host could not catch one. Each case
// runs in a child process whose address space may grow only by a margin, swept from
// nothing to enough.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace lv2_test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizer's allocator does not fail gracefully
#else
constexpr bool kSanitized = false;
#endif

const LV2_Descriptor* Descriptor(const char* binary) {
    const std::string path = std::string(MACHINES_LV2_DIR) + "/" + binary;
    void* library = dlopen(path.c_str(), RTLD_NOW);
    if (!library) return nullptr;
    auto* entry =
        reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(library, "lv2_descriptor"));
    return entry ? entry(0) : nullptr;
}

// A map that needs no memory: the MIDI event type is 1, the sequence 2, the rest 3.
LV2_URID Map(LV2_URID_Map_Handle, const char* uri) {
    if (std::strcmp(uri, LV2_MIDI__MidiEvent) == 0) return 1;
    return std::strcmp(uri, LV2_ATOM__Sequence) == 0 ? 2 : 3;
}
LV2_URID_Map gMap = {nullptr, Map};
const LV2_Feature gMapFeature = {LV2_URID__map, &gMap};
const LV2_Feature* const gFeatures[] = {&gMapFeature, nullptr};

// The address space may grow by margin bytes from its present size, read without
// allocating.
void LimitAddressSpace(size_t margin) {
    char text[64] = {};
    const int statm = open("/proc/self/statm", O_RDONLY);
    if (statm >= 0) {
        if (read(statm, text, sizeof text - 1) < 0) text[0] = 0;
        close(statm);
    }
    const size_t pages = std::strtoull(text, nullptr, 10);
    const rlimit limit = {pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + margin,
                          RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
}

// From now on this process has margin bytes of memory: the address space may grow by
// that much, once the room left in the heap is taken (and never given back).
void LimitMemory(size_t margin) {
    LimitAddressSpace(0);
    // Through a volatile pointer, which the compiler cannot drop as an unused block.
    void* (*volatile allocate)(size_t) = std::malloc;
    // Large blocks first, then every small size, each of which the allocator keeps
    // in bins of its own.
    for (size_t size = size_t{1} << 20; size >= 8; size = size > 4096 ? size / 2 : size - 8) {
        while (allocate(size) != nullptr) {
        }
    }
    LimitAddressSpace(margin);
}

enum class Outcome { kWorked, kFailed, kThrew, kCrashed };

// body in a child process: true when it worked, false when it failed as it should.
Outcome InChild(const std::function<bool()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        try {
            _exit(body() ? 0 : 1);
        } catch (...) {
            _exit(2);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return Outcome::kCrashed;
    return WEXITSTATUS(status) == 0   ? Outcome::kWorked
           : WEXITSTATUS(status) == 1 ? Outcome::kFailed
                                      : Outcome::kThrew;
}

// A MIDI sequence with one note on at frame 0.
struct NoteOn {
    LV2_Atom_Sequence sequence;
    LV2_Atom_Event event;
    uint8_t bytes[8];
};

// Connects a generator's MIDI in and outputs (or an effect's inputs and outputs) and
// runs count frames; true when the output sounds.
bool RunSounds(const LV2_Descriptor& descriptor, LV2_Handle plugin, bool generator) {
    constexpr uint32_t kCount = 1024;  // longer than the generator's latency
    static float left[kCount], right[kCount], input[kCount], latency;
    static NoteOn notes;
    notes = {};
    notes.sequence.atom = {sizeof(LV2_Atom_Sequence_Body) + sizeof(LV2_Atom_Event) + 3, 2};
    notes.event.body = {3, 1};
    notes.bytes[0] = 0x90;
    notes.bytes[1] = 60;
    notes.bytes[2] = 100;
    std::fill_n(input, kCount, 0.5f);
    std::fill_n(left, kCount, 0.0f);
    if (generator) {
        descriptor.connect_port(plugin, 0, &notes);
        descriptor.connect_port(plugin, 1, left);
        descriptor.connect_port(plugin, 2, right);
        descriptor.connect_port(plugin, 3, &latency);
    } else {
        descriptor.connect_port(plugin, 0, input);
        descriptor.connect_port(plugin, 1, input);
        descriptor.connect_port(plugin, 2, left);
        descriptor.connect_port(plugin, 3, right);
    }
    descriptor.run(plugin, kCount);
    return std::any_of(left, left + kCount, [](float sample) { return sample != 0.0f; });
}

struct Bundle {
    const char* binary;
    double rate;
    bool generator;
};
// Velvane at the machine's rate and at another, through the rate converter.
const Bundle kBundles[] = {{"Velvane.lv2/velvane_lv2.so", 44100.0, true},
                           {"Velvane.lv2/velvane_lv2.so", 48000.0, true},
                           {"Ostrel.lv2/ostrel_lv2.so", 48000.0, false}};

// Margins from nothing to 16 MiB: every KiB up to 512 KiB, where a plug-in's first
// blocks fall, then each a quarter more than the last.
std::vector<size_t> Margins() {
    std::vector<size_t> margins;
    for (size_t margin = 0; margin < (size_t{512} << 10); margin += 1024) margins.push_back(margin);
    for (size_t margin = size_t{512} << 10; margin < (size_t{16} << 20); margin += margin / 4) {
        margins.push_back(margin);
    }
    return margins;
}

// Where the limit sets in: before instantiation, or after a first run, before the
// activation that renews the machine.
enum class LimitFrom { kInstantiation, kReactivation };

// A plug-in's life under the limit: true when its last run sounds.
bool Live(const LV2_Descriptor& descriptor, const Bundle& bundle, LimitFrom from, size_t margin) {
    if (from == LimitFrom::kInstantiation) LimitMemory(margin);
    LV2_Handle plugin =
        descriptor.instantiate(&descriptor, bundle.rate, MACHINES_LV2_DIR, gFeatures);
    if (!plugin) return false;
    descriptor.activate(plugin);
    bool sounds = RunSounds(descriptor, plugin, bundle.generator);
    if (from == LimitFrom::kReactivation) {
        LimitMemory(margin);
        if (descriptor.deactivate) descriptor.deactivate(plugin);
        descriptor.activate(plugin);
        sounds = RunSounds(descriptor, plugin, bundle.generator);
    }
    descriptor.cleanup(plugin);
    return sounds;
}

TEST(Lv2EntryPoints, WhenMemoryRunsOutEveryCallReturnsAndNoneThrows) {
    if (kSanitized) GTEST_SKIP() << "memory limits and the sanitizer's allocator do not mix";
    for (const Bundle& bundle : kBundles) {
        const LV2_Descriptor* descriptor = Descriptor(bundle.binary);
        ASSERT_NE(descriptor, nullptr);
        for (LimitFrom from : {LimitFrom::kInstantiation, LimitFrom::kReactivation}) {
            SCOPED_TRACE(std::string(bundle.binary) + " at " + std::to_string(bundle.rate) +
                         (from == LimitFrom::kInstantiation ? ", from instantiation"
                                                            : ", from reactivation"));
            std::vector<Outcome> seen;
            for (size_t margin : Margins()) {
                const Outcome outcome =
                    InChild([&] { return Live(*descriptor, bundle, from, margin); });
                EXPECT_NE(outcome, Outcome::kThrew)
                    << "an exception left the plug-in, margin " << margin;
                EXPECT_NE(outcome, Outcome::kCrashed) << "margin " << margin;
                seen.push_back(outcome);
            }
            // The limit bites (null, or silence after a failed reactivation) and, in the
            // end, leaves enough.
            EXPECT_NE(std::find(seen.begin(), seen.end(), Outcome::kFailed), seen.end());
            EXPECT_EQ(seen.back(), Outcome::kWorked);
        }
    }
}

}  // namespace
}  // namespace lv2_test
