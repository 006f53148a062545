// The validation battery against libraries that carry one fault each: every fault must
// fail the check written for it, with the reason, the seed and the calls that show it,
// while the same library without the fault passes everything.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/loader/dynamic_library.h"
#include "host/validate/battery.h"

namespace {

using host::validate::BatteryOptions;
using host::validate::BatteryResult;

// The counts together with the full printed report, so that an expectation can search the text and
// also show it when it fails.
struct Report {
    BatteryResult result;
    std::string text;
};

// Runs the battery on a library from the fixture folder and keeps what it printed.
Report Validate(const std::string& library, BatteryOptions options) {
    const std::filesystem::path path = std::filesystem::path(RELIABILITY_FIXTURE_DIR) / library;
    // Has to stay open for the whole battery, since the target holds function pointers into it.
    host::DynamicLibrary opened = host::DynamicLibrary::Open(path);
    host::validate::ValidationTarget target{
        path, opened.FunctionNamed<machines::GetInfoFunction>("GetInfo"),
        opened.FunctionNamed<machines::CreateMachineFunction>("CreateMachine")};
    // The battery prints to a FILE, so a temporary file catches the text; it disappears when
    // closed.
    std::FILE* out = std::tmpfile();
    Report report;
    report.result = host::validate::RunBattery(target, options, out);
    // A stream that was written must be repositioned before it is read, and reading has to begin
    // at the first byte.
    std::rewind(out);
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, out)) > 0) report.text.append(chunk, n);
    std::fclose(out);
    return report;
}

// Options for one named check. Seed 17 is also the number the fault cases look for in the printed
// replay command, so the two have to change together.
BatteryOptions OneCheck(const std::string& check, int strictness = 3) {
    BatteryOptions options;
    options.seed = 17;
    options.strictness = strictness;
    options.checks = {check};
    return options;
}

// The last call line printed for a failure.
std::string LastCall(const std::string& text) {
    // A call line starts with six spaces and a number sign, and the search from the back finds the
    // last one. Without any call the result is empty. The newline found with it is skipped by the
    // +1; if the line has no newline at its end, substr stops at the end of the text.
    const size_t end = text.rfind("\n      #");
    if (end == std::string::npos) return {};
    const size_t lineEnd = text.find('\n', end + 1);
    return text.substr(end + 1, lineEnd - end - 1);
}

// One generator and one effect, each without a fault. 23 passed and 1 skipped make 24 checks, so
// adding a check to the battery changes these numbers. The strictness stays at the default of
// BatteryOptions.
TEST(ValidateBattery, WellBehavedLibrariesPassEveryCheckAtTheHighestStrictness) {
    for (const char* library : {"faulty_none.so", "faulty_effect_none.so"}) {
        BatteryOptions options;
        options.seed = 5;
        const Report report = Validate(library, options);
        EXPECT_EQ(report.result.failed, 0) << report.text;
        EXPECT_EQ(report.result.passed, 23) << report.text;  // one check is for the other kind
        EXPECT_EQ(report.result.skipped, 1) << report.text;
    }
}

// One row of the table below. The texts are searched for as parts of the report, not compared as a
// whole. The time limit comes last with a default, so that only a row for a hanging library has to
// give it.
struct FaultCase {
    const char* library;
    const char* check;
    int strictness;
    const char* reason;    // part of the failure line
    const char* lastCall;  // part of the last call shown, or "" when no calls are shown
    int timeoutSeconds = 60;
};

// Adds nothing to the gtest base; it only ties the parameter type to the test's name.
class FaultyLibrary : public testing::TestWithParam<FaultCase> {};

// Each row runs twice: the faulty library has to fail with the expected reason, seed and last
// call, then the faultless one has to get through the same check. The second run shows that the
// check reacts to the fault and not to something both libraries share.
TEST_P(FaultyLibrary, FailsItsCheckWithReasonSeedAndCalls) {
    const FaultCase& fault = GetParam();
    BatteryOptions options = OneCheck(fault.check, fault.strictness);
    // Applies to the faulty run only. The hanging library is cut off after 2 seconds, the number
    // its expected reason names, while the faultless run keeps the default limit.
    options.timeoutSeconds = fault.timeoutSeconds;
    const Report report = Validate(fault.library, options);
    EXPECT_EQ(report.result.failed, 1) << report.text;
    const std::string failLine = "FAIL  " + std::string(fault.check);
    // Stops the test here if the check has no failure line, since the searches after it would only
    // repeat the same failure.
    ASSERT_NE(report.text.find(failLine), std::string::npos) << report.text;
    EXPECT_NE(report.text.find(fault.reason), std::string::npos) << report.text;
    EXPECT_NE(report.text.find("seed 17; replay: machine-host validate LIBRARY --seed 17"),
              std::string::npos)
        << report.text;
    // An empty lastCall is found at position 0 of any string, even an empty one, so rows without
    // calls pass this line.
    EXPECT_NE(LastCall(report.text).find(fault.lastCall), std::string::npos) << report.text;

    // The same check passes on the library without the fault.
    const std::string clean = std::string(fault.library).find("effect") != std::string::npos
                                  ? "faulty_effect_none.so"
                                  : "faulty_none.so";
    const Report passing = Validate(clean, OneCheck(fault.check, fault.strictness));
    EXPECT_EQ(passing.result.failed, 0) << passing.text;
}

// A new row needs a file name of the form faulty_words.so that gives a unique test name, and a
// strictness at which its check runs, or the check is skipped and nothing fails. An effect also
// needs "effect" in its file name, because the test picks the faultless counterpart by that word.
INSTANTIATE_TEST_SUITE_P(
    OneFaultEach, FaultyLibrary,
    testing::Values(
        FaultCase{"faulty_descriptor_changes.so", "getinfo", 3, "descriptor records changed", ""},
        FaultCase{"faulty_wrong_default.so", "create-destroy", 3,
                  "a new machine holds 2 for parameter 1, its default is 0", "CreateMachine()"},
        FaultCase{"faulty_leaks_on_destroy.so", "create-destroy", 3,
                  "after Destroy(0) the machine still holds 2 heap blocks, expected 1",
                  "Destroy(0)"},
        FaultCase{"faulty_shows_twice.so", "show-command", 3, "ShowMessage 2 times",
                  "ShowCommand()"},
        FaultCase{"faulty_writes_text_on_false.so", "format-value", 3,
                  "returned false but wrote into the buffer", "FormatValue(text, 0 \"Volume\""},
        FaultCase{"faulty_reserved_changes_state.so", "reserved-slots", 3,
                  "parameterValues differ from the twin's", ""},
        FaultCase{"faulty_nan_at_maximum.so", "parameters", 3, "non-finite output at sample 0",
                  "Render(256 samples"},
        FaultCase{"faulty_writes_past_block.so", "block-sizes", 3, "Render wrote outside the block",
                  "Render("},
        FaultCase{"faulty_hangs_on_long_block.so", "block-sizes", 5, "did not finish within 2 s",
                  "Render(65536 samples", 2},
        FaultCase{"faulty_overwrites_buffers.so", "adds-into-buffers", 3,
                  "the machine does not add into the buffer", "Render("},
        FaultCase{"faulty_effect_same_buffer_twice.so", "same-buffer", 3,
                  "with one buffer for both channels the output differs", "one buffer for both"},
        FaultCase{"faulty_never_silent.so", "stop-all", 3, "still sounding 60.0 s after StopAll",
                  "Render(256 samples"},
        FaultCase{"faulty_allocates_in_render.so", "real-time", 3,
                  "Render allocated 1 and freed 1 heap blocks", "Render("},
        FaultCase{"faulty_locks_in_pattern_row.so", "real-time", 3, "PatternRow took 1 lock",
                  "PatternRow("},
        FaultCase{"faulty_malloc_in_pattern_row.so", "real-time", 3,
                  "PatternRow allocated 1 and freed 1 heap blocks", "PatternRow("},
        FaultCase{"faulty_shared_state.so", "determinism", 3,
                  "two machines fed the same calls in turn rendered different blocks",
                  "m1 Render("},
        FaultCase{"faulty_differs_off_main_thread.so", "determinism", 3,
                  "of 3 running at once, block", "Render("},
        FaultCase{"faulty_nan_out_of_range.so", "wild-parameters", 4, "non-finite output",
                  "Render("},
        FaultCase{"faulty_crashes_on_outside_track.so", "wild-rows", 6, "the process",
                  "PatternRow(track "},
        FaultCase{"faulty_adds_past_block.so", "block-sizes", 1, "Render wrote outside the block",
                  "Render(2 samples, 1 tracks"},
        FaultCase{"faulty_stores_past_table.so", "wild-parameters", 4,
                  "ParameterChanged(2, 40588680), an index outside 0..1, changed "
                  "parameterValues[2] from 0 to 40588680",
                  "ParameterChanged(2, 40588680)"},
        FaultCase{"faulty_stop_misses_queued_note.so", "stop-all", 1,
                  "still sounding 60.0 s after StopAll in attack", "Render(256 samples"},
        FaultCase{"faulty_uninitialised.so", "uninitialised", 1,
                  "a machine made from a heap filled with 0x5a renders other samples", "Render("},
        FaultCase{"faulty_leaves_flush_to_zero.so", "fp-environment", 1,
                  "Render left flush-to-zero on and denormals-are-zero on", "Render("},
        FaultCase{"faulty_message_in_render.so", "host-calls", 1,
                  "Render called the host's ShowMessage", "Render("},
        FaultCase{"faulty_effect_reads_past_block.so", "reads-outside", 1,
                  "the machine reads outside its block", "Render("},
        FaultCase{"faulty_decays_into_subnormals.so", "subnormals", 1,
                  "a subnormal number, with the default settings", "Render(256 samples"}),
    [](const testing::TestParamInfo<FaultCase>& test) {
        // "faulty_shared_state.so" is the case SharedState.
        const std::string file = test.param.library;
        // gtest allows only letters and digits here, so the underscores go and the next letter is
        // raised. The substring starts after the seven characters of "faulty_" and ends before the
        // dot: for faulty_shared_state.so that is 12 characters from position 7.
        std::string name;
        bool upper = true;
        for (char c : file.substr(7, file.find('.') - 7)) {
            if (c == '_') {
                upper = true;
            } else {
                // Shifts a lower-case ASCII letter to its capital: 's' is 115, and 115 - 97 + 65
                // gives 83, 'S'. Each word must therefore begin with a lower-case letter; a digit
                // there would become a control character.
                name += upper ? static_cast<char>(c - 'a' + 'A') : c;
                upper = false;
            }
        }
        return name;
    });

// The faults the checks were written for are found whatever the seed, not by luck: a
// guard an addition cannot slip past, the spare entry, fixed states for StopAll, filled
// heaps, and the floating-point control, host field and buffers compared after every call.
TEST(ValidateBattery, FaultsFoundAtEverySeed) {
    // Only the number of failures is checked in this test, so the reason and the last call are
    // left empty.
    const FaultCase faults[] = {
        {"faulty_adds_past_block.so", "block-sizes", 1, "", ""},
        {"faulty_stores_past_table.so", "wild-parameters", 4, "", ""},
        {"faulty_stop_misses_queued_note.so", "stop-all", 1, "", ""},
        {"faulty_uninitialised.so", "uninitialised", 1, "", ""},
        {"faulty_leaves_flush_to_zero.so", "fp-environment", 1, "", ""},
        {"faulty_message_in_render.so", "host-calls", 1, "", ""},
        {"faulty_effect_reads_past_block.so", "reads-outside", 1, "", ""},
        {"faulty_decays_into_subnormals.so", "subnormals", 1, "", ""},
    };
    for (const FaultCase& fault : faults) {
        // Eight faults with fifteen seeds make 120 runs. One seed that misses its fault fails the
        // test, and the message names that seed for a replay.
        for (uint64_t seed = 1; seed <= 15; ++seed) {
            BatteryOptions options = OneCheck(fault.check, fault.strictness);
            // Replaces the fixed 17 from OneCheck.
            options.seed = seed;
            const Report report = Validate(fault.library, options);
            EXPECT_EQ(report.result.failed, 1) << fault.library << " seed " << seed << "\n"
                                               << report.text;
        }
    }
}

// A descriptor with a minimum of 3 and a maximum of 0 gives exactly one failure and no pass: the
// remaining checks, which would build on that descriptor, are reported as skipped.
TEST(ValidateBattery, AFaultyDescriptorFailsAndStopsTheOtherChecks) {
    BatteryOptions options;
    options.seed = 3;
    const Report report = Validate("faulty_min_not_below_max.so", options);
    EXPECT_EQ(report.result.failed, 1) << report.text;
    EXPECT_EQ(report.result.passed, 0) << report.text;
    EXPECT_NE(report.text.find("parameter 1 \"Shape\": minValue 3 not below maxValue 0"),
              std::string::npos)
        << report.text;
    EXPECT_NE(report.text.find("skip  create-destroy"), std::string::npos) << report.text;
}

// Compares whole reports, so anything that varies between runs, such as an elapsed time or a
// pointer value, would break the equality if it were printed.
TEST(ValidateBattery, TheSameSeedReplaysTheSameReport) {
    BatteryOptions options = OneCheck("pattern-rows", 4);
    options.checks.push_back("wild-song");
    // Overrides the 4 given to OneCheck, for both checks.
    options.strictness = 9;
    const Report first = Validate("faulty_none.so", options);
    const Report again = Validate("faulty_none.so", options);
    EXPECT_EQ(first.text, again.text);
    // One above the 17 used so far. The text has to change with it, which shows that the seed
    // reaches the report.
    options.seed = 18;
    EXPECT_NE(Validate("faulty_none.so", options).text, first.text);
}

// Strictness 5 is one below the 6 from which wild-rows runs. The library crashes on that check at
// 6, so a report without failures shows that its calls were not made.
TEST(ValidateBattery, ChecksAboveTheStrictnessAreSkipped) {
    BatteryOptions options = OneCheck("wild-rows", 5);
    const Report report = Validate("faulty_crashes_on_outside_track.so", options);
    EXPECT_EQ(report.result.failed, 0) << report.text;
    // The run of spaces is the padding of the name column, so a change to the column width has to
    // be made here as well.
    EXPECT_NE(report.text.find("skip  wild-rows          pattern rows outside the ranges: from "
                               "strictness 6"),
              std::string::npos)
        << report.text;
}

}  // namespace
