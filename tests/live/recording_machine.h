// A machine that records the operations a live driver makes and renders a signal that
// shows where each Render call began: every sample is the number of calls so far plus
// the sample's index in its call, divided by 1024.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/machine.h"

namespace live_test {

class RecordingMachine final : public machines::Machine {
public:
    RecordingMachine() { parameterValues = values_; }

    void Destroy(int32_t) override {}
    void ParameterChanged(int32_t index, int32_t value) override {
        calls.push_back("param " + std::to_string(index) + " " + std::to_string(value));
    }
    void Render(float* left, float* right, int32_t count, int32_t trackCount) override {
        renders.push_back(count);
        lastTrackCount = trackCount;
        for (int32_t i = 0; i < count; ++i) {
            const float value = static_cast<float>(renders.size() * 1000 + i) / 1024.0f;
            left[i] += value;
            right[i] -= value;
        }
    }
    void StopAll() override { calls.push_back("stop"); }
    void PatternRow(int32_t track, int32_t note, int32_t, int32_t command, int32_t value) override {
        calls.push_back("row " + std::to_string(track) + " " + std::to_string(note) + " " +
                        std::to_string(command) + " " + std::to_string(value));
    }

    std::vector<std::string> calls;
    std::vector<int32_t> renders;
    int32_t lastTrackCount = 0;

private:
    int32_t values_[2] = {0, 0};
};

}  // namespace live_test
