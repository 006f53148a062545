/*
 * Turns script text into scenarios, one line at a time. ParseScenarios cuts comments, splits the
 * line into words, opens a scenario at each `scenario` line and hands other statements to
 * ParseStep, which fills one step and answers with a complaint or an empty string. ParseScenarios
 * puts the origin and line number before a complaint and throws, so the first bad line ends the
 * parse and no partial list is returned.
 */
#include "scenario.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace machines_test {
namespace {

// Base 0 lets the prefix choose the base: 0x78 gives 120, 010 gives 8. value is written only on
// success.
bool ParseNumber(const std::string& word, int32_t& value) {
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(word.c_str(), &end, 0);
    // 2147483648 fits a long long, so only the range test refuses it; 2x stops with end on the x,
    // and a word without digits leaves end at its start.
    if (errno != 0 || end == word.c_str() || *end != '\0' || parsed < INT32_MIN ||
        parsed > INT32_MAX)
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

// One statement after `scenario`; what it says is wrong, or empty.
std::string ParseStep(const std::vector<std::string>& words, ScenarioStep& step) {
    const std::string& kind = words[0];
    const size_t given = words.size() - 1;
    size_t arguments = 0;
    if (kind == "param") {
        step.kind = ScenarioStep::Kind::kParam;
        arguments = 2;
    } else if (kind == "row") {
        step.kind = ScenarioStep::Kind::kRow;
        arguments = 4;
    } else if (kind == "stop") {
        step.kind = ScenarioStep::Kind::kStop;
    } else if (kind == "render") {
        step.kind = ScenarioStep::Kind::kRender;
        // Two arguments leave the count of calls at the 1 stored below; any other number is held
        // to three, so one or four fail the count check.
        arguments = given == 2 ? 2 : 3;
        step.numbers[2] = 1;
    } else if (kind == "fill") {
        if (given != 1) return "fill takes a number or signal";
        if (words[1] == "signal") {
            step.kind = ScenarioStep::Kind::kFillSignal;
            return {};
        }
        step.kind = ScenarioStep::Kind::kFill;
        char* end = nullptr;
        const double value = std::strtod(words[1].c_str(), &end);
        if (end == words[1].c_str() || *end != '\0') return "fill takes a number or signal";
        step.fillValue = static_cast<float>(value);
        // -0.25 survives the round trip through float and 0.1 does not. A NaN is refused too,
        // since it never equals itself.
        if (static_cast<double>(step.fillValue) != value)
            return "fill value is not exact as a float";
        return {};
    } else if (kind == "channels") {
        step.kind = ScenarioStep::Kind::kChannels;
        // The count is tested first, so a bare `channels` never reads words[1].
        step.sharedChannels = given == 1 && words[1] == "shared";
        if (given != 1 || (!step.sharedChannels && words[1] != "separate"))
            return "channels takes shared or separate";
        return {};
    } else {
        return "unknown operation " + kind;
    }
    if (given != arguments) return kind + ": wrong number of arguments";
    for (size_t i = 0; i < arguments; ++i)
        if (!ParseNumber(words[i + 1], step.numbers[i]))
            return "not a 32-bit integer: " + words[i + 1];
    return {};
}

}  // namespace

std::vector<Scenario> ParseScenarios(std::istream& text, const std::string& origin) {
    std::vector<Scenario> scenarios;
    std::set<std::string> names;
    int lineNumber = 0;
    for (std::string line; std::getline(text, line);) {
        ++lineNumber;
        // Always throws, so the code after a call can rely on the condition it checked.
        const auto fail = [&](const std::string& what) {
            throw ScenarioError(origin + ":" + std::to_string(lineNumber) + ": " + what);
        };
        std::istringstream wordStream(line.substr(0, line.find('#')));
        std::vector<std::string> words;
        for (std::string word; wordStream >> word;) words.push_back(word);
        // Blank and comment-only lines still count towards lineNumber. Past this point words[0]
        // exists, which ParseStep needs.
        if (words.empty()) continue;
        if (words[0] == "scenario") {
            if (words.size() != 2) fail("scenario takes one name");
            if (!names.insert(words[1]).second) fail("a second scenario named " + words[1]);
            scenarios.push_back({words[1], {}});
            continue;
        }
        if (scenarios.empty()) fail("operation before the first scenario");
        // Zeroed, so numbers a statement does not set read as 0.
        ScenarioStep step{};
        const std::string wrong = ParseStep(words, step);
        if (!wrong.empty()) fail(wrong);
        scenarios.back().steps.push_back(step);
    }
    return scenarios;
}

std::vector<Scenario> ReadScenarios(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw ScenarioError(path + ": cannot open");
    return ParseScenarios(file, path);
}

}  // namespace machines_test
