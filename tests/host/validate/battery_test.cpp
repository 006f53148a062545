// The validation battery: the report it gives for a library with one fault (the cases
// are listed by the checks' own tests), what it does when the descriptor is faulty, the
// replay of a seed and the strictness that skips checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "faulty_libraries.h"

namespace validate_test {
namespace {

// The last call line printed for a failure.
std::string LastCall(const std::string& text) {
    const size_t end = text.rfind("\n      #");
    if (end == std::string::npos) return {};
    const size_t lineEnd = text.find('\n', end + 1);
    return text.substr(end + 1, lineEnd - end - 1);
}

TEST(ValidateBattery, WellBehavedLibrariesPassEveryCheckAtTheHighestStrictness) {
    for (const char* library : {"faulty_none.so", "faulty_effect_none.so"}) {
        BatteryOptions options;
        options.seed = 5;
        const Report report = Validate(library, options);
        EXPECT_EQ(report.result.failed, 0) << report.text;
        EXPECT_EQ(report.result.passed, 25) << report.text;  // one check is for the other kind
        EXPECT_EQ(report.result.skipped, 1) << report.text;
    }
}

TEST_P(FaultyLibrary, FailsItsCheckWithReasonSeedAndCalls) {
    const FaultCase& fault = GetParam();
    BatteryOptions options = OneCheck(fault.check, fault.strictness);
    options.timeoutSeconds = fault.timeoutSeconds;
    const Report report = Validate(fault.library, options);
    EXPECT_EQ(report.result.failed, 1) << report.text;
    const std::string failLine = "FAIL  " + std::string(fault.check);
    ASSERT_NE(report.text.find(failLine), std::string::npos) << report.text;
    EXPECT_NE(report.text.find(fault.reason), std::string::npos) << report.text;
    EXPECT_NE(report.text.find("seed 17; replay: machine-host validate LIBRARY --seed 17"),
              std::string::npos)
        << report.text;
    EXPECT_NE(LastCall(report.text).find(fault.lastCall), std::string::npos) << report.text;

    // The same check passes on the library without the fault.
    const std::string clean = std::string(fault.library).find("effect") != std::string::npos
                                  ? "faulty_effect_none.so"
                                  : "faulty_none.so";
    const Report passing = Validate(clean, OneCheck(fault.check, fault.strictness));
    EXPECT_EQ(passing.result.failed, 0) << passing.text;
}

// A guard an addition cannot slip past, the spare entry, fixed states for StopAll, filled
// heaps, and the floating-point control, host field and buffers compared after every call.
TEST_P(FaultFoundAtEverySeed, FailsItsCheckAtSeeds1To15) {
    const FaultCase& fault = GetParam();
    for (uint64_t seed = 1; seed <= 15; ++seed) {
        BatteryOptions options = OneCheck(fault.check, fault.strictness);
        options.seed = seed;
        const Report report = Validate(fault.library, options);
        EXPECT_EQ(report.result.failed, 1) << fault.library << " seed " << seed << "\n"
                                           << report.text;
    }
}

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

TEST(ValidateBattery, TheSameSeedReplaysTheSameReport) {
    BatteryOptions options = OneCheck("pattern-rows", 4);
    options.checks.push_back("wild-song");
    options.strictness = 9;
    const Report first = Validate("faulty_none.so", options);
    const Report again = Validate("faulty_none.so", options);
    EXPECT_EQ(first.text, again.text);
    options.seed = 18;
    EXPECT_NE(Validate("faulty_none.so", options).text, first.text);
}

TEST(ValidateBattery, ChecksAboveTheStrictnessAreSkipped) {
    BatteryOptions options = OneCheck("wild-rows", 5);
    const Report report = Validate("faulty_crashes_on_outside_track.so", options);
    EXPECT_EQ(report.result.failed, 0) << report.text;
    EXPECT_NE(report.text.find("skip  wild-rows          pattern rows outside the ranges: from "
                               "strictness 6"),
              std::string::npos)
        << report.text;
}

}  // namespace
}  // namespace validate_test
