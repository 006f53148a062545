// Loads both plug-in libraries as the host does, checks what the host relies on (the
// descriptors, the numbering and defaults of the eighteen operations, creation and
// disposal), and plays the given scenario files into OUTPUT_DIR: one file of raw 32-bit
// floats per scenario, named FILE-SCENARIO.f32 after the scenario file's stem, plus the
// descriptors and every display text and message as text. Built for Linux and for
// 32-bit Windows alike; the two output folders must be equal.
//
// Usage: scenario_runner [--voice-path PATH] PLUGIN_DIR OUTPUT_DIR LIBRARY=SCENARIO_FILE...
// where LIBRARY is Velvane or Ostrel, the library that plays the file's scenarios. With
// --voice-path (plain, sse2, avx2, avx512), every Velvane machine that plays a scenario
// renders through that path instead of the fastest, set as the engine's own tests set
// it: the runner is built with the library, from the same headers, so the machine the
// library creates is the SynthMachine it declares. A path the processor lacks is
// reported as skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/loader/dynamic_library.h"
#include "host/loader/plugin_library.h"
#include "interface/abi_layout.h"
#include "interface/host_services.h"
#include "synth/synth_machine.h"
#include "synth/voice_paths.h"
#include "tests/support/machine_table.h"
#include "tests/support/scenario.h"
#include "tests/support/scenario_player.h"

namespace {

namespace fs = std::filesystem;
using machines::Machine;
using table_calls::Call;

// Shared by all the checks below. Expect only adds to it, and Run turns a count other than 0 into
// exit status 1 at the very end, so one run reports every failed check it reaches.
int failures = 0;

// Reports and counts a failure but neither throws nor returns a result, so the caller's next lines
// run even when condition is false. Code that depends on the condition has to test it again
// itself.
void Expect(bool condition, const std::string& what) {
    if (condition) return;
    ++failures;
    std::cerr << "FAILED: " << what << '\n';
}

// Records every message a machine asks the host to show.
class RecordingHostServices final : public machines::HostServices {
public:
    // Copies caption and text into one string, caption first with a line break between them, so
    // the machine's pointers need only be valid during the call. Neither may be null.
    int32_t ShowMessage(const char* text, const char* caption, int32_t flags) override {
        messages.push_back(std::string(caption) + "\n" + text);
        lastFlags = flags;
        return 0;
    }
    std::vector<std::string> messages;
    // Starts at a value other than the 0 that CheckEverySlot expects, so flags that were never
    // delivered cannot pass for correct ones.
    int32_t lastFlags = -1;
};

// The values CheckDescriptor holds a loaded library's descriptor against. library also names the
// plug-in in failure messages and in the dump, and kind 3 makes CheckEverySlot treat the machine
// as a generator. The author text has no entry here: it is only dumped.
struct ExpectedDescriptor {
    const char* library;
    int32_t kind;
    int32_t parameterCount;
    const char* name;
    const char* shortName;
    const char* commandLabel;
    int32_t layoutHint;
};

constexpr ExpectedDescriptor kVelvane = {"Velvane", 3,      27, "Morvex Velvane(Old)",
                                         "Quelm",   "Help", 4};
constexpr ExpectedDescriptor kOstrel = {"Ostrel", 0, 1, "Zorvat Contrel", "Contrel", "About", 1};

// Building a std::string from a null pointer is undefined, so a missing text becomes a visible
// word that fails the comparison and shows up in the dump.
std::string Text(const char* text) { return text ? text : "(null)"; }

// Compares the descriptor field by field and writes what the library really reports to dump,
// whether or not it matched, so the dumps of two platforms can be compared even after a failed
// check.
void CheckDescriptor(const ExpectedDescriptor& expected, const machines::PluginDescriptor& info,
                     std::ostream& dump) {
    const std::string where = std::string(expected.library) + " descriptor: ";
    Expect(info.version == 11, where + "version");
    Expect(info.kind == expected.kind, where + "kind");
    Expect(info.parameterCount == expected.parameterCount, where + "parameterCount");
    Expect(Text(info.name) == expected.name, where + "name " + Text(info.name));
    Expect(Text(info.shortName) == expected.shortName, where + "shortName");
    Expect(Text(info.commandLabel) == expected.commandLabel, where + "commandLabel");
    Expect(info.layoutHint == expected.layoutHint, where + "layoutHint");
    dump << expected.library << ' ' << info.version << ' ' << info.kind << ' '
         << info.parameterCount << " \"" << Text(info.name) << "\" \"" << Text(info.shortName)
         << "\" \"" << Text(info.author) << "\" \"" << Text(info.commandLabel) << "\" "
         << info.layoutHint << '\n';
    // Runs to the library's own count, not the expected one: after a mismatch the loop still
    // follows the array the library describes.
    for (int32_t i = 0; i < info.parameterCount; ++i) {
        const machines::ParameterDescriptor& p = *info.parameters[i];
        Expect(p.flags == 2, where + "flags of parameter " + std::to_string(i));
        // The closing "same-text" compares the two pointers, not the characters. It marks a
        // parameter whose name and description are one and the same string in memory.
        dump << "  " << i << " \"" << Text(p.name) << "\" \"" << Text(p.description) << "\" "
             << p.minValue << ' ' << p.maxValue << ' ' << p.flags << ' ' << p.defaultValue
             << (p.name == p.description ? " same-text" : "") << '\n';
    }
}

// The C++ declarations must number the operations exactly as the host does.
void CheckSlotNumbering() {
    using namespace table_calls;
    // Each pair holds the slot derived from the C++ declaration and the number used for calls
    // through the table. An operation added to or moved within Machine needs its pair and its
    // constant changed together.
    const std::pair<int, int> slots[] = {
        {DeclaredSlot(&Machine::Destroy), kDestroy},
        {DeclaredSlot(&Machine::Reserved1), kReserved1},
        {DeclaredSlot(&Machine::Reserved2), kReserved2},
        {DeclaredSlot(&Machine::ParameterChanged), kParameterChanged},
        {DeclaredSlot(&Machine::Render), kRender},
        {DeclaredSlot(&Machine::StopAll), kStopAll},
        {DeclaredSlot(&Machine::Reserved6), kReserved6},
        {DeclaredSlot(&Machine::Reserved7), kReserved7},
        {DeclaredSlot(&Machine::Reserved8), kReserved8},
        {DeclaredSlot(&Machine::ShowCommand), kShowCommand},
        {DeclaredSlot(&Machine::Reserved10), kReserved10},
        {DeclaredSlot(&Machine::Reserved11), kReserved11},
        {DeclaredSlot(&Machine::Reserved12), kReserved12},
        {DeclaredSlot(&Machine::Reserved13), kReserved13},
        {DeclaredSlot(&Machine::FormatValue), kFormatValue},
        {DeclaredSlot(&Machine::Reserved15), kReserved15},
        {DeclaredSlot(&Machine::PatternRow), kPatternRow},
        {DeclaredSlot(&Machine::Reserved17), kReserved17},
    };
    for (const auto& [declared, expected] : slots) {
        Expect(declared == expected, "operation for slot " + std::to_string(expected) +
                                         " is declared in slot " + std::to_string(declared));
    }
}

// A short render of a fixed note, to tell whether two machines are in the same state.
std::vector<float> Probe(Machine* machine, bool generator) {
    // The channels start with different values other than zero, so a machine that processes its
    // input has something to work on and left can be told from right.
    std::vector<float> left(300, 0.25f);
    std::vector<float> right(300, -0.5f);
    // Only a generator is given a note, on track 0, which the one-track render below includes.
    if (generator) Call<void>(machine, table_calls::kPatternRow, 0, 60, 0, 0, 0);
    Call<void>(machine, table_calls::kRender, left.data(), right.data(), int32_t{300}, int32_t{1});
    // The result is 600 samples, left in 0 to 299 and right in 300 to 599, so one vector
    // comparison covers both channels.
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Every operation called through the table on a fresh machine: the reserved ones must
// return their defaults and change nothing, the others must answer in their slot.
void CheckEverySlot(const host::PluginLibrary& library, const ExpectedDescriptor& expected) {
    using namespace table_calls;
    const std::string where = std::string(expected.library) + " slot ";
    const bool generator = expected.kind == 3;
    const machines::PluginDescriptor& info = library.Descriptor();
    // Declared before the machines so that it is destroyed after them, since they are given its
    // address as their host.
    RecordingHostServices services;

    // The reference machine: it receives no call until Probe, while the other one goes through the
    // reserved operations first.
    host::MachineInstance untouched = library.CreateMachine(&services);
    host::MachineInstance machine = library.CreateMachine();
    Expect(machine->host == nullptr, where + "CreateMachine leaves host null");
    for (int32_t i = 0; i < info.parameterCount; ++i) {
        Expect(machine->parameterValues[i] == info.parameters[i]->defaultValue,
               where + "default of parameter " + std::to_string(i));
    }
    // parameterValues has one entry more than there are parameters; with 27 parameters this is
    // index 27.
    Expect(machine->parameterValues[info.parameterCount] == 0, where + "spare entry is 0");

    Call<void>(machine.get(), kShowCommand);  // host still null: shows nothing, must not fail
    Call<void>(machine.get(), kReserved1);
    Call<void>(machine.get(), kReserved2);
    Call<void>(machine.get(), kReserved6, int32_t{-7});
    Call<void>(machine.get(), kReserved7, int32_t{123456});
    Expect(Call<int32_t>(machine.get(), kReserved8) == 0, where + "8 returns 0");
    Call<void>(machine.get(), kReserved10, int32_t{5});
    Expect(!Call<bool>(machine.get(), kReserved11, int32_t{1}), where + "11 returns false");
    Call<void>(machine.get(), kReserved12, int32_t{1}, int32_t{2}, int32_t{3});
    Call<void>(machine.get(), kReserved13, int32_t{9});
    Expect(!Call<bool>(machine.get(), kReserved15, int32_t{1}, int32_t{2}, int32_t{3}),
           where + "15 returns false");
    Call<void>(machine.get(), kReserved17);
    // Each machine is probed exactly once, so the note and the render affect both alike and the
    // samples must be exactly equal. From here on the machine is no longer fresh.
    Expect(Probe(machine.get(), generator) == Probe(untouched.get(), generator),
           where + "reserved operations changed the machine");

    char text[64];
    // The filling leaves no terminator anywhere in the buffer, so any write by FormatValue can be
    // recognised.
    std::memset(text, 'x', sizeof text);
    const bool formatted = Call<bool>(machine.get(), kFormatValue, text, int32_t{0}, int32_t{0});
    if (generator) {
        // formatted has to be tested first: if nothing was written, making a string from the
        // buffer would read past its end in search of a terminator.
        Expect(formatted && std::string(text) == "Sine", where + "14 FormatValue(0, 0)");
    } else {
        Expect(!formatted && text[0] == 'x', where + "14 leaves the buffer untouched");
    }

    // The highest index, 26 for Velvane and 0 for Ostrel, so a parameter count that is off by one
    // is likely to show here.
    const int32_t last = info.parameterCount - 1;
    const int32_t maxValue = info.parameters[last]->maxValue;
    Call<void>(machine.get(), kParameterChanged, last, maxValue);
    Expect(machine->parameterValues[last] == maxValue, where + "3 ParameterChanged stored");

    // The row goes to track 1, and the render below asks for two tracks so that this track is
    // included. The samples are not examined; these calls only have to return.
    Call<void>(machine.get(), kPatternRow, int32_t{1}, int32_t{60}, int32_t{0}, int32_t{0},
               int32_t{0});
    Call<void>(machine.get(), kStopAll);
    std::vector<float> left(64, 0.0f);
    std::vector<float> right(64, 0.0f);
    Call<void>(machine.get(), kRender, left.data(), right.data(), int32_t{64}, int32_t{2});

    // The host is attached only now because the first ShowCommand call had to find it null. One
    // recorded message therefore comes from the call below alone.
    machine->host = &services;
    Call<void>(machine.get(), kShowCommand);
    Expect(services.messages.size() == 1 && services.lastFlags == 0,
           where + "9 ShowCommand shows one message with flags 0");
}

// A new Velvane machine, on voicePath where one is given.
host::MachineInstance CreateVelvane(const host::PluginLibrary& library,
                                    const std::optional<velvane::VoicePath>& voicePath) {
    host::MachineInstance machine = library.CreateMachine();
    if (voicePath) static_cast<velvane::SynthMachine*>(machine.get())->path = *voicePath;
    return machine;
}

#if defined(_WIN32) && defined(__i386__)
// One Render call through the table, made with the stack pointer lowered by offset bytes
// below a multiple of 64, as the host's compiler may leave it: 32-bit Windows code
// promises only 4 bytes of alignment, so every function of the library that keeps a
// vector of 16, 32 or 64 bytes on the stack must realign it itself.
struct RenderCall {
    void* operation;  // the fields' offsets are the assembly's
    machines::Machine* machine;
    float* left;
    float* right;
    int32_t sampleCount;
    int32_t trackCount;
    uint32_t offset;
};
static_assert(offsetof(RenderCall, offset) == 24);

void RenderWithStackOffset(const RenderCall& call) {
    // ESI and EDI are kept by the callee; the operation removes its four arguments.
    asm volatile(
        "movl %%esp, %%edi\n\t"
        "andl $-64, %%esp\n\t"
        "subl 24(%%esi), %%esp\n\t"
        "pushl 20(%%esi)\n\t"
        "pushl 16(%%esi)\n\t"
        "pushl 12(%%esi)\n\t"
        "pushl 8(%%esi)\n\t"
        "movl 4(%%esi), %%ecx\n\t"
        "call *(%%esi)\n\t"
        "movl %%edi, %%esp"
        :
        : "S"(&call)
        : "eax", "ecx", "edx", "edi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4",
          "xmm5", "xmm6", "xmm7");
}

// Velvane renders the same samples, without a fault, whatever the stack's alignment when
// Render is called: every multiple of 4 below 64 in turn, against ordinary calls. 32 notes
// under a swept filter, so that Render designs filters besides running the lanes.
void CheckRenderOnUnalignedStacks(const host::PluginLibrary& library,
                                  const std::optional<velvane::VoicePath>& voicePath) {
    host::MachineInstance shifted = CreateVelvane(library, voicePath);
    host::MachineInstance ordinary = CreateVelvane(library, voicePath);
    for (machines::Machine* machine : {shifted.get(), ordinary.get()}) {
        for (const auto& [parameter, value] :
             {std::pair{velvane::kVcaSustain, 200}, std::pair{velvane::kVcfLfoAmplitude, 60},
              std::pair{velvane::kVcfLfoSpeed, 4000}})
            Call<void>(machine, table_calls::kParameterChanged, int32_t{parameter}, value);
        for (int32_t track = 0; track < 32; ++track)
            Call<void>(machine, table_calls::kPatternRow, track, 24 + 3 * track, 0, 0, 0);
    }
    void* const* table = nullptr;
    std::memcpy(&table, shifted.get(), sizeof table);
    bool same = true;
    for (uint32_t offset = 0; offset < 64; offset += 4) {
        for (int32_t length : {256, 5, 64}) {
            std::vector<float> expected(2 * length, 0.125f);
            std::vector<float> actual = expected;
            Call<void>(ordinary.get(), table_calls::kRender, expected.data(),
                       expected.data() + length, length, int32_t{32});
            RenderWithStackOffset({table[table_calls::kRender], shifted.get(), actual.data(),
                                   actual.data() + length, length, 32, offset});
            same = same && actual == expected;
        }
    }
    Expect(same, "Velvane renders alike on a stack aligned to 4 bytes only");
}
#endif

// Many machines alive at once, created and disposed of in mixed order, each through
// slot 0 with flags 1.
void CheckCreateAndDestroy(const host::PluginLibrary& library) {
    std::vector<host::MachineInstance> machines;
    for (int i = 0; i < 8; ++i) machines.push_back(library.CreateMachine());
    // Replaces machines 0, 2, 4 and 6 with empty instances, which disposes of them while their
    // neighbours live on. Four more are then added, giving 12 entries of which 8 hold a machine.
    for (std::size_t i = 0; i < machines.size(); i += 2) machines[i] = host::MachineInstance();
    for (int i = 0; i < 4; ++i) machines.push_back(library.CreateMachine());
    for (auto& machine : machines) {
        // release gives up ownership before the call, so the instance does not dispose of the same
        // machine a second time when the vector goes.
        if (machine) Call<void>(machine.release(), table_calls::kDestroy, int32_t{1});
    }
}

// Every display text the machine gives for values around each parameter's range and
// every message it shows: the same on every platform, ties of "%.1f" included.
void DumpTexts(const host::PluginLibrary& library, const char* name, std::ostream& out) {
    const machines::PluginDescriptor& info = library.Descriptor();
    RecordingHostServices services;
    host::MachineInstance machine = library.CreateMachine(&services);
    for (int32_t index = 0; index < info.parameterCount; ++index) {
        const machines::ParameterDescriptor& parameter = *info.parameters[index];
        // Covers one value below the range to one above it, but at most 301 values from the
        // minimum before that last step. A range of 0 to 240 gives -1 to 241, and 0 to 1000 gives
        // -1 to 301.
        const int32_t last = std::min(parameter.maxValue, parameter.minValue + 300) + 1;
        for (int32_t value = parameter.minValue - 1; value <= last; ++value) {
            // Cleared for every value, so no text left from the previous one can reach the output.
            char text[128] = {};
            // A value without a text writes no line, so the file also records which values the
            // machine declines.
            if (Call<bool>(machine.get(), table_calls::kFormatValue, text, index, value)) {
                out << name << ' ' << index << ' ' << value << " \"" << text << "\"\n";
            }
        }
    }
    Call<void>(machine.get(), table_calls::kShowCommand);
    for (const std::string& message : services.messages) {
        out << name << " message \"" << message << "\"\n";
    }
}

// Binary mode matters on Windows, where text mode would put an extra byte before each byte of
// value 10. A failed open leaves the stream in a failed state too, so it is counted below and the
// run goes on.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    Expect(out.good(), "writing " + path.string());
}

// Plays every scenario of one file on fresh machines of library (Velvane's where
// isVelvane, which then render through voicePath where one is given).
int PlayScenarios(const host::PluginLibrary& library, bool isVelvane, const fs::path& file,
                  const fs::path& outputDir, const std::optional<velvane::VoicePath>& voicePath) {
    int played = 0;
    for (const machines_test::Scenario& scenario : machines_test::ReadScenarios(file.string())) {
        const std::string name = file.stem().string() + "-" + scenario.name;
        const fs::path output = outputDir / (name + ".f32");
        Expect(!fs::exists(output), name + " is played twice");
        host::MachineInstance machine =
            isVelvane ? CreateVelvane(library, voicePath) : library.CreateMachine();
        const std::vector<float> samples = machines_test::Play(scenario, *machine.get());
        // A silent render would compare equal on every platform and prove nothing.
        Expect(std::any_of(samples.begin(), samples.end(), [](float s) { return s != 0.0f; }),
               name + " renders sound");
        WriteBytes(output, machines_test::LittleEndianBytes(samples));
        ++played;
    }
    return played;
}

int Run(const fs::path& pluginDir, const fs::path& outputDir,
        const std::vector<std::string>& scenarioFiles,
        const std::optional<velvane::VoicePath>& voicePath) {
    fs::remove_all(outputDir);  // a failed run must not leave an earlier run's files behind
    fs::create_directories(outputDir);
    const std::string suffix = host::DynamicLibrary::kFileSuffix;
    const host::PluginLibrary velvane = host::PluginLibrary::Load(pluginDir / ("Velvane" + suffix));
    const host::PluginLibrary ostrel = host::PluginLibrary::Load(pluginDir / ("Ostrel" + suffix));

    std::ofstream descriptors(outputDir / "descriptors.txt", std::ios::binary);
    CheckDescriptor(kVelvane, velvane.Descriptor(), descriptors);
    CheckDescriptor(kOstrel, ostrel.Descriptor(), descriptors);
    CheckSlotNumbering();
    CheckEverySlot(velvane, kVelvane);
    CheckEverySlot(ostrel, kOstrel);
    CheckCreateAndDestroy(velvane);
#if defined(_WIN32) && defined(__i386__)
    CheckRenderOnUnalignedStacks(velvane, voicePath);
#endif
    CheckCreateAndDestroy(ostrel);

    std::ofstream texts(outputDir / "texts.txt", std::ios::binary);
    DumpTexts(velvane, "Velvane", texts);
    DumpTexts(ostrel, "Ostrel", texts);

    int rendered = 0;
    for (const std::string& argument : scenarioFiles) {
        const auto equals = argument.find('=');
        const std::string libraryName = argument.substr(0, equals);
        if (equals == std::string::npos || (libraryName != "Velvane" && libraryName != "Ostrel"))
            throw std::invalid_argument("not LIBRARY=SCENARIO_FILE: " + argument);
        const bool isVelvane = libraryName == "Velvane";
        rendered += PlayScenarios(isVelvane ? velvane : ostrel, isVelvane,
                                  argument.substr(equals + 1), outputDir, voicePath);
    }
    std::cout << "scenario_runner: " << rendered << " scenarios rendered into "
              << outputDir.string() << ", " << failures << " checks failed\n";
    return failures == 0 ? 0 : 1;
}

// The built path of that name, or none.
std::optional<velvane::VoicePath> BuiltPathNamed(const std::string& name) {
    for (velvane::VoicePath path : velvane::BuiltVoicePaths())
        if (name == velvane::VoicePathName(path)) return path;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::optional<velvane::VoicePath> voicePath;
    if (arguments.size() >= 2 && arguments[0] == "--voice-path") {
        voicePath = BuiltPathNamed(arguments[1]);
        if (!voicePath) {
            std::cerr << "scenario_runner: this build has no voice path " << arguments[1] << '\n';
            return 2;
        }
        if (!velvane::ProcessorRuns(*voicePath)) {
            std::cout << "skipped: this processor lacks " << arguments[1] << '\n';
            return 0;
        }
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    if (arguments.size() < 3) {
        std::cerr << "usage: scenario_runner [--voice-path PATH] PLUGIN_DIR OUTPUT_DIR"
                     " LIBRARY=SCENARIO_FILE...\n";
        return 2;
    }
    try {
        return Run(arguments[0], arguments[1],
                   std::vector<std::string>(arguments.begin() + 2, arguments.end()), voicePath);
    } catch (const std::exception& error) {
        std::cerr << "scenario_runner: " << error.what() << '\n';
        return 1;
    }
}
