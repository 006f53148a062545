// The battery run on the fixture libraries, each built from faulty_machine.cpp with one
// fault: what the battery printed, and the cases that pair a fault with the check written
// for it. battery_test.cpp holds the tests every case runs; each *_checks_test.cpp lists
// the faults its checks must find.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host/loader/dynamic_library.h"
#include "host/validate/battery.h"

namespace validate_test {

using host::validate::BatteryOptions;
using host::validate::BatteryResult;

struct Report {
    BatteryResult result;
    std::string text;
};

// Runs the battery on a library from the fixture folder and keeps what it printed.
inline Report Validate(const std::string& library, BatteryOptions options) {
    const std::filesystem::path path = std::filesystem::path(VALIDATE_FIXTURE_DIR) / library;
    host::DynamicLibrary opened = host::DynamicLibrary::Open(path);
    host::validate::ValidationTarget target{
        path, opened.FunctionNamed<machines::GetInfoFunction>("GetInfo"),
        opened.FunctionNamed<machines::CreateMachineFunction>("CreateMachine")};
    std::FILE* out = std::tmpfile();
    Report report;
    report.result = host::validate::RunBattery(target, options, out);
    std::rewind(out);
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, out)) > 0) report.text.append(chunk, n);
    std::fclose(out);
    return report;
}

inline BatteryOptions OneCheck(const std::string& check, int strictness = 3) {
    BatteryOptions options;
    options.seed = 17;
    options.strictness = strictness;
    options.checks = {check};
    return options;
}

// The seeds at which the check must find the fault: the report's seed 17 for every case,
// and each of 1 to 15 for the faults the later checks were written for.
enum class Seeds { kReport, kEvery };

struct FaultCase {
    const char* library;
    const char* check;
    int strictness;
    const char* reason;    // part of the failure line
    const char* lastCall;  // part of the last call shown, or "" when no calls are shown
    Seeds seeds = Seeds::kReport;
    int timeoutSeconds = 60;
};

// How a case shows in the test list and in a failure.
inline void PrintTo(const FaultCase& fault, std::ostream* out) {
    *out << fault.library << " in " << fault.check;
}

// Each fault fails its check with the reason, the seed and the calls that show it, while
// the library without the fault passes the same check.
class FaultyLibrary : public testing::TestWithParam<FaultCase> {};

// The faults the later checks were written for are found whatever the seed, not by luck.
class FaultFoundAtEverySeed : public testing::TestWithParam<FaultCase> {};

// The cases of faults whose check must find them at every seed.
template <size_t N>
std::vector<FaultCase> FoundAtEverySeed(const FaultCase (&cases)[N]) {
    std::vector<FaultCase> found;
    for (const FaultCase& fault : cases) {
        if (fault.seeds == Seeds::kEvery) found.push_back(fault);
    }
    return found;
}

// "faulty_shared_state.so" is the case SharedState.
inline std::string FaultCaseName(const testing::TestParamInfo<FaultCase>& test) {
    const std::string file = test.param.library;
    std::string name;
    bool upper = true;
    for (char c : file.substr(7, file.find('.') - 7)) {
        if (c == '_') {
            upper = true;
        } else {
            name += upper ? static_cast<char>(c - 'a' + 'A') : c;
            upper = false;
        }
    }
    return name;
}

}  // namespace validate_test
