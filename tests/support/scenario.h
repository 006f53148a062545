// Scenarios: short scripts of host calls, each played on a fresh machine, whose output
// the tests pin by a digest, compare with the reference model and compare between
// platforms. The text format is described in tests/support/README.md.
#pragma once

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace machines_test {

// A malformed scenario text, or a machine that broke a scenario's rules while playing.
// what() is one line; for a text it starts with "ORIGIN:LINE: ".
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ScenarioStep {
    enum class Kind {
        kParam,       // ParameterChanged(index, value)
        kRow,         // PatternRow(track, note, 0, command, value)
        kStop,        // StopAll()
        kFill,        // later renders start from buffers that hold fillValue
        kFillSignal,  // later renders start from buffers that hold the test signal
        kChannels,    // later renders get separate channels, or one buffer as both
        kRender,      // `times` calls of Render(samples, tracks)
    };
    Kind kind;
    // kParam: index value; kRow: track note command value; kRender: samples tracks times.
    int32_t numbers[4];
    float fillValue;      // kFill
    bool sharedChannels;  // kChannels
};

struct Scenario {
    std::string name;
    std::vector<ScenarioStep> steps;
};

// The scenarios of a text in their order; origin names the text in error messages.
// Throws ScenarioError on the first malformed line.
std::vector<Scenario> ParseScenarios(std::istream& text, const std::string& origin);

// The scenarios of a file. Throws ScenarioError.
std::vector<Scenario> ReadScenarios(const std::string& path);

}  // namespace machines_test
