// Loading plug-in libraries: the real plug-ins and the probe load and make machines;
// every broken library is refused with a message that names it and its fault.
#include "host/loader/plugin_library.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/host/host_test_support.h"

namespace host {
namespace {

using testing::FixturePath;
using testing::PluginPath;

TEST(PluginLibrary, LoadsBothPlugInsAndReadsTheirDescriptors) {
    const PluginLibrary synth = PluginLibrary::Load(PluginPath("Velvane"));
    EXPECT_STREQ(synth.Descriptor().name, "Morvex Velvane(Old)");
    EXPECT_EQ(synth.Descriptor().kind, machines::kKindGenerator);
    EXPECT_EQ(synth.Descriptor().parameterCount, 27);
    EXPECT_EQ(synth.Path(), PluginPath("Velvane"));

    const PluginLibrary inverter = PluginLibrary::Load(PluginPath("Ostrel"));
    EXPECT_STREQ(inverter.Descriptor().name, "Zorvat Contrel");
    EXPECT_EQ(inverter.Descriptor().kind, machines::kKindEffect);
}

TEST(PluginLibrary, StoresTheHostServicesAfterCreationAndTheMachineShowsItsMessage) {
    const PluginLibrary inverter = PluginLibrary::Load(PluginPath("Ostrel"));
    std::ostringstream out;
    ConsoleHostServices services(out);
    MachineInstance machine = inverter.CreateMachine(&services);
    // Ends the test here if there is no machine, as the lines below dereference it.
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->host, &services);
    // The machine reaches the services through its host pointer. They keep the last caption and
    // text and also print both to out, a line each, which is why the same words are checked twice.
    machine->ShowCommand();
    EXPECT_EQ(services.MessageCount(), 1);
    EXPECT_EQ(services.LastCaption(), "Fenwold");
    EXPECT_EQ(services.LastText(), "Contrel");
    EXPECT_EQ(out.str(), "Fenwold\nContrel\n");

    // Without services the pointer stays null, so this machine is not asked to show its command.
    MachineInstance withoutHost = inverter.CreateMachine();
    EXPECT_EQ(withoutHost->host, nullptr);
}

TEST(PluginLibrary, MachinesOutliveAMoveOfTheirLibraryAndReleaseHandsThemOver) {
    PluginLibrary first = PluginLibrary::Load(FixturePath("ProbeGenerator"));
    MachineInstance machine = first.CreateMachine();
    const PluginLibrary moved = std::move(first);  // the handle moves, the code stays loaded
    // Runs code from inside the library, which would fail had the move unloaded it. The library
    // handle, moved, is declared before other and so is destroyed after it.
    machine->ParameterChanged(0, 7);
    EXPECT_EQ(machine->parameterValues[0], 7);

    MachineInstance other = std::move(machine);
    EXPECT_FALSE(machine);
    // From here no MachineInstance owns the machine, so nothing destroys it by itself. Destroy has
    // to run while moved still keeps the library's code loaded.
    machines::Machine* raw = other.release();
    EXPECT_FALSE(other);
    raw->Destroy(1);  // the caller's duty after release()
}

struct BrokenCase {
    const char* library;
    const char* fault;  // the part of the message after the library's path
};

class BrokenLibrary : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenLibrary, IsRefusedWithOneLineNamingTheLibraryAndTheFault) {
    const std::filesystem::path path = FixturePath(GetParam().library);
    try {
        // A fault may show at either step: broken_null_machine passes Load with a sound descriptor
        // and is refused only when a machine is asked for.
        const PluginLibrary library = PluginLibrary::Load(path);
        (void)library.CreateMachine();
        FAIL() << "loaded " << path;
    } catch (const LoadError& error) {
        // The whole message is compared, not a part of it, so a change of wording in the loader
        // has to be matched in the table of faults below.
        const std::string message = error.what();
        EXPECT_EQ(message, "plug-in library " + path.string() + ": " + GetParam().fault);
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

// The last argument names each test after its library, so those names must be unique and hold only
// letters, digits and underscores, as GoogleTest demands. The numeric cases sit right at the
// limits: equal bounds of 10 and 10 are refused, and so is a default of 241, one above the range
// 0..240.
INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenLibrary,
    ::testing::Values(
        BrokenCase{"broken_no_get_info", "does not export GetInfo"},
        BrokenCase{"broken_no_create_machine", "does not export CreateMachine"},
        BrokenCase{"broken_null_info", "GetInfo returned no descriptor"},
        BrokenCase{"broken_bad_kind", "descriptor kind 1 is neither 0 (effect) nor 3 (generator)"},
        BrokenCase{"broken_negative_count", "descriptor parameterCount -1 is negative"},
        BrokenCase{"broken_null_parameters",
                   "descriptor declares 2 parameters but has no parameter list"},
        BrokenCase{"broken_null_record", "parameter 1 has no record"},
        BrokenCase{"broken_null_name", "parameter 1 has no name"},
        BrokenCase{"broken_min_not_below_max",
                   "parameter 1 \"Cutoff\": minValue 10 is not below maxValue 10"},
        BrokenCase{"broken_default_outside",
                   "parameter 1 \"Cutoff\": default 241 lies outside 0..240"},
        BrokenCase{"broken_null_machine", "CreateMachine returned no machine"}),
    [](const auto& testCase) { return std::string(testCase.param.library); });

TEST(PluginLibrary, RefusesFilesThatAreNoLibraryOrDoNotExist) {
    testing::ScratchFolder folder;
    // This file exists but holds plain text, while missing.so is never created; both must fail at
    // opening, before any descriptor is read.
    const auto text = folder.Write("text.so", "not a library\n");
    for (const std::filesystem::path& path : {text, folder / "missing.so"}) {
        try {
            (void)PluginLibrary::Load(path);
            FAIL() << "loaded " << path;
        } catch (const LoadError& error) {
            const std::string message = error.what();
            // rfind with position 0 tests only whether the message starts this way. The reason
            // after "cannot open: " is left free, apart from having to stay on the same line.
            EXPECT_EQ(message.rfind("plug-in library " + path.string() + ": cannot open: ", 0), 0u)
                << message;
            EXPECT_EQ(message.find('\n'), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace host
