#include "scenario_player.h"

#include <bit>
#include <cstddef>

#include "machine_table.h"

namespace machines_test {
namespace {

using table_calls::Call;

// Guard samples on both sides of each channel catch a write outside the block.
constexpr size_t kGuard = 16;
constexpr float kGuardValue = 12345.0f;

// Sample n of the test signal: zeros of both signs, infinities, the smallest and
// largest numbers, subnormals, and ordinary values from a fixed sequence. No NaN: the
// sign of a negated NaN is the processor's business, not the machine's.
float TestSignal(uint32_t n) {
    static constexpr uint32_t kSpecial[] = {0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u,
                                            0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu, 0xFF7FFFFFu,
                                            0x3F800000u, 0xBF800000u};
    constexpr uint32_t kSpecialCount = sizeof kSpecial / sizeof kSpecial[0];
    if (n % 4 == 0) return std::bit_cast<float>(kSpecial[(n / 4) % kSpecialCount]);
    uint32_t bits = n * 2654435761u + 0x9E3779B9u;
    if ((bits & 0x7F800000u) == 0x7F800000u) bits &= 0xBFFFFFFFu;  // keep it finite
    return std::bit_cast<float>(bits);
}

bool GuardsIntact(const std::vector<float>& buffer) {
    for (size_t i = 0; i < kGuard; ++i)
        if (buffer[i] != kGuardValue || buffer[buffer.size() - 1 - i] != kGuardValue) return false;
    return true;
}

}  // namespace

std::vector<float> Play(const Scenario& scenario, machines::Machine& machine,
                        const BlockCheck& check) {
    std::vector<float> output;
    std::vector<float> left;
    std::vector<float> right;
    float fillValue = 0.0f;
    bool fillSignal = false;
    uint32_t signalPosition = 0;  // runs on across the scenario's renders
    bool sharedChannels = false;
    for (const ScenarioStep& step : scenario.steps) {
        const int32_t* n = step.numbers;
        switch (step.kind) {
            case ScenarioStep::Kind::kParam:
                Call<void>(&machine, table_calls::kParameterChanged, n[0], n[1]);
                break;
            case ScenarioStep::Kind::kRow:
                Call<void>(&machine, table_calls::kPatternRow, n[0], n[1], int32_t{0}, n[2], n[3]);
                break;
            case ScenarioStep::Kind::kStop: Call<void>(&machine, table_calls::kStopAll); break;
            case ScenarioStep::Kind::kFill:
                fillValue = step.fillValue;
                fillSignal = false;
                break;
            case ScenarioStep::Kind::kFillSignal: fillSignal = true; break;
            case ScenarioStep::Kind::kChannels: sharedChannels = step.sharedChannels; break;
            case ScenarioStep::Kind::kRender:
                for (int32_t call = 0; call < n[2]; ++call) {
                    const auto length = static_cast<size_t>(n[0] > 0 ? n[0] : 0);
                    left.assign(length + 2 * kGuard, kGuardValue);
                    right.assign(length + 2 * kGuard, kGuardValue);
                    float* const leftBlock = left.data() + kGuard;
                    float* const rightBlock = sharedChannels ? leftBlock : right.data() + kGuard;
                    for (size_t i = 0; i < length; ++i) {
                        // A shared buffer takes the left channel's signal; the right
                        // channel's samples are drawn all the same.
                        left[kGuard + i] = fillSignal ? TestSignal(signalPosition++) : fillValue;
                        right[kGuard + i] = fillSignal ? TestSignal(signalPosition++) : fillValue;
                    }
                    Call<void>(&machine, table_calls::kRender, leftBlock, rightBlock, n[0], n[1]);
                    if (!GuardsIntact(left) || !GuardsIntact(right))
                        throw ScenarioError(scenario.name + ": Render wrote outside its block");
                    if (check) check({leftBlock, length}, {rightBlock, length});
                    output.insert(output.end(), leftBlock, leftBlock + length);
                    output.insert(output.end(), rightBlock, rightBlock + length);
                }
                break;
        }
    }
    return output;
}

std::vector<uint8_t> LittleEndianBytes(const std::vector<float>& samples) {
    std::vector<uint8_t> bytes;
    bytes.reserve(4 * samples.size());
    for (const float sample : samples) {
        const auto bits = std::bit_cast<uint32_t>(sample);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return bytes;
}

}  // namespace machines_test
