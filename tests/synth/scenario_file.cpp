/*
 * Turns a line-based text script into named scenarios, drives a machine through one of them, and
 * reduces the rendered audio to bytes and a 64-bit hash. ReadScenarios parses and checks each
 * line, so Play can run the steps in file order without checking them again. Play's result depends
 * on the machine's state on entry, since it neither creates nor resets the machine. Its bytes can
 * go to Fnv1a64 for a compact comparison.
 */
#include "scenario_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace machines_test {
namespace {

// Base 0 lets the prefix choose the radix: "0x11" gives 17 and "010" gives 8. Value is written
// only on success.
bool ParseNumber(const std::string& word, int32_t& value) {
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(word.c_str(), &end, 0);
    // Rejects overflow of long long, a word without digits, trailing characters, and numbers such
    // as 2147483648 that fit long long but not int32_t.
    if (errno != 0 || end == word.c_str() || *end != '\0' || parsed < INT32_MIN ||
        parsed > INT32_MAX)
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

// Writes the low byte first whatever the machine's byte order: 1.0f, bits 0x3f800000, becomes 00
// 00 80 3f. Working on bits keeps the sign of zero and NaN payloads.
void AppendFloats(std::vector<uint8_t>& bytes, const std::vector<float>& samples) {
    for (const float sample : samples) {
        uint32_t bits = 0;
        std::memcpy(&bits, &sample, sizeof bits);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }
}

}  // namespace

// Stops at the first bad line and returns the scenarios read so far, so callers must look at
// error, which is left untouched on success.
std::vector<Scenario> ReadScenarios(const std::string& path, std::string& error) {
    std::vector<Scenario> scenarios;
    std::ifstream file(path);
    if (!file) {
        error = path + ": cannot open";
        return scenarios;
    }
    int lineNumber = 0;
    for (std::string line; std::getline(file, line);) {
        ++lineNumber;
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        auto fail = [&](const std::string& what) {
            error = where + what;
            return scenarios;
        };
        std::istringstream wordStream(line.substr(0, line.find('#')));
        std::vector<std::string> words;
        for (std::string word; wordStream >> word;) words.push_back(word);
        if (words.empty()) continue;
        const std::string& kind = words[0];
        if (kind == "scenario") {
            if (words.size() != 2) return fail("scenario takes one name");
            scenarios.push_back({words[1], {}});
            continue;
        }
        if (scenarios.empty()) return fail("operation before the first scenario");
        ScenarioStep step{};
        size_t arguments = 0;
        if (kind == "param") {
            step.kind = ScenarioStep::Kind::kParam;
            arguments = 2;
        } else if (kind == "row") {
            step.kind = ScenarioStep::Kind::kRow;
            arguments = 4;
        } else if (kind == "stop") {
            step.kind = ScenarioStep::Kind::kStop;
        } else if (kind == "fill") {
            step.kind = ScenarioStep::Kind::kFill;
            if (words.size() != 2) return fail("fill takes one value");
            char* end = nullptr;
            const double value = std::strtod(words[1].c_str(), &end);
            step.fill = static_cast<float>(value);
            // The round trip through float must give the same number: 0.5 passes, 0.1 does not,
            // and NaN fails because it never equals itself.
            if (*end != '\0' || static_cast<double>(step.fill) != value)
                return fail("fill value is not exact as a float");
            scenarios.back().steps.push_back(step);
            continue;
        } else if (kind == "render") {
            step.kind = ScenarioStep::Kind::kRender;
            // The third argument is a repeat count, 1 if omitted. Any other word count expects
            // three, so the check below reports it.
            arguments = words.size() == 3 ? 2 : 3;
            step.numbers[2] = 1;
        } else {
            return fail("unknown operation " + kind);
        }
        if (words.size() != arguments + 1) return fail(kind + ": wrong number of arguments");
        for (size_t i = 0; i < arguments; ++i)
            if (!ParseNumber(words[i + 1], step.numbers[i]))
                return fail("not a 32-bit integer: " + words[i + 1]);
        scenarios.back().steps.push_back(step);
    }
    return scenarios;
}

std::vector<uint8_t> Play(const Scenario& scenario, machines::Machine& machine,
                          const BlockCheck& check) {
    std::vector<uint8_t> bytes;
    // A fill value holds for all later renders until the next fill step.
    float fill = 0.0f;
    for (const ScenarioStep& step : scenario.steps) {
        const int32_t* n = step.numbers;
        switch (step.kind) {
            case ScenarioStep::Kind::kParam: machine.ParameterChanged(n[0], n[1]); break;
            case ScenarioStep::Kind::kRow: machine.PatternRow(n[0], n[1], 0, n[2], n[3]); break;
            case ScenarioStep::Kind::kStop: machine.StopAll(); break;
            case ScenarioStep::Kind::kFill: fill = step.fill; break;
            case ScenarioStep::Kind::kRender:
                for (int32_t call = 0; call < n[2]; ++call) {
                    // A negative length gets empty buffers, yet the machine still receives the
                    // original number.
                    const auto length = static_cast<size_t>(n[0] > 0 ? n[0] : 0);
                    // Fresh buffers for each call keep one block's output from becoming the next
                    // one's input.
                    std::vector<float> left(length, fill);
                    std::vector<float> right(length, fill);
                    machine.Render(left.data(), right.data(), n[0], n[1]);
                    if (check) check(left, right);
                    // Channels are stored block by block, all of left and then all of right, so
                    // splitting a render differently changes the byte order.
                    AppendFloats(bytes, left);
                    AppendFloats(bytes, right);
                }
                break;
        }
    }
    return bytes;
}

// The xor comes before the multiplication, which wraps modulo 2^64. Empty input returns the
// starting value.
uint64_t Fnv1a64(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace machines_test
