#include "live/live_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "conversion_measures.h"
#include "host/validate/traffic_counter.h"
#include "recording_machine.h"

namespace live {
namespace {

// Renders the value of its parameter 0 into both channels: a step at each change.
class LevelMachine final : public machines::Machine {
public:
    LevelMachine() { parameterValues = values_; }
    void Destroy(int32_t) override {}
    void ParameterChanged(int32_t index, int32_t value) override { values_[index] = value; }
    void Render(float* left, float* right, int32_t count, int32_t) override {
        for (int32_t i = 0; i < count; ++i) {
            left[i] += static_cast<float>(values_[0]);
            right[i] += static_cast<float>(values_[0]);
        }
    }

private:
    int32_t values_[2] = {0, 0};
};

// Renders an impulse on the first sample after each change of a parameter: the sound
// of an event, as sharp as it can be.
class ImpulseMachine final : public machines::Machine {
public:
    ImpulseMachine() { parameterValues = values_; }
    void Destroy(int32_t) override {}
    void ParameterChanged(int32_t, int32_t) override { due_ = true; }
    void Render(float* left, float* right, int32_t, int32_t) override {
        if (!due_) return;
        left[0] += 1.0f;
        right[0] += 1.0f;
        due_ = false;
    }

private:
    bool due_ = false;
    int32_t values_[2] = {0, 0};
};

struct Played {
    std::vector<float> left, right;
    uint32_t latency = 0;
    uint64_t traffic = 0;  // allocations, frees and locks while producing
    uint64_t shortfall = 0;
};

// Sets parameter 0 to the event's index + 1 at each host frame of events, asking the
// stream for frames in portions that next() chooses, split at the events as a plug-in
// host's run() with its timed events is.
Played Play(machines::Machine& machine, double rate, const std::vector<int64_t>& events,
            int64_t frames, const std::function<uint32_t()>& next) {
    LiveStream stream(machine, nullptr);
    EXPECT_TRUE(stream.Open(rate));
    Played run;
    run.latency = stream.Latency();
    run.left.resize(static_cast<size_t>(frames));
    run.right.resize(static_cast<size_t>(frames));
    size_t event = 0;
    int64_t position = 0;
    host::validate::TrafficScope traffic;
    while (position < frames) {
        const int64_t end = std::min<int64_t>(position + next(), frames);
        while (position < end) {
            int64_t until = end;
            if (event < events.size() && events[event] < end) until = events[event];
            if (until > position) {
                const auto count = static_cast<uint32_t>(until - position);
                stream.Produce(&run.left[static_cast<size_t>(position)],
                               &run.right[static_cast<size_t>(position)], count);
                position = until;
            }
            if (event < events.size() && events[event] == position) {
                stream.Push(0, LiveEvent::Parameter(0, 0, static_cast<int32_t>(event + 1)));
                ++event;
            }
        }
    }
    const host::validate::TrafficCount count = traffic.Stop();
    run.traffic = count.allocations + count.frees + count.locks;
    run.shortfall = stream.Shortfall();
    return run;
}

const std::vector<int64_t> kEvents = {0, 300, 301, 1000, 5000, 5001, 9999};
constexpr int64_t kFrames = 20000;

std::vector<std::function<uint32_t()>> Portions() {
    auto random = std::make_shared<std::mt19937>(7);
    return {[] { return 1u; }, [] { return 7u; }, [] { return 64u; }, [] { return 4096u; },
            [random] { return std::uniform_int_distribution<uint32_t>(1, 3000)(*random); }};
}

TEST(LiveStream, AtTheMachineRateTheOutputIsTheMachinesOneBlockLate) {
    live_test::RecordingMachine reference;
    const Played first =
        Play(reference, machines::kSampleRate, kEvents, kFrames, [] { return 256u; });
    EXPECT_EQ(first.latency, 256u);
    // Blocks of 256 from every event on: 256, 44, 1, 256, 256, 187, 256, ...
    ASSERT_GE(reference.renders.size(), 6u);
    EXPECT_EQ(std::vector<int32_t>(reference.renders.begin(), reference.renders.begin() + 6),
              (std::vector<int32_t>{256, 44, 1, 256, 256, 187}));
    for (int64_t i = 0; i < 256; ++i) ASSERT_EQ(first.left[static_cast<size_t>(i)], 0.0f);
    // Each call's first sample, one block late: the second call starts at 256, the
    // third at the event at 300.
    EXPECT_EQ(first.left[256], 1000.0f / 1024.0f);
    EXPECT_EQ(first.left[256 + 256], 2000.0f / 1024.0f);
    EXPECT_EQ(first.left[256 + 300], 3000.0f / 1024.0f);
    EXPECT_EQ(first.right[256 + 300], -3000.0f / 1024.0f);

    for (const auto& portion : Portions()) {
        live_test::RecordingMachine machine;
        const Played run = Play(machine, machines::kSampleRate, kEvents, kFrames, portion);
        EXPECT_EQ(machine.renders,
                  std::vector<int32_t>(
                      reference.renders.begin(),
                      reference.renders.begin() + static_cast<long>(machine.renders.size())));
        EXPECT_EQ(run.left, first.left);
        EXPECT_EQ(run.right, first.right);
        EXPECT_EQ(run.shortfall, 0u);
    }
}

TEST(LiveStream, AtEveryRateEventsSoundAfterTheLatencyItReportsAndNothingAllocates) {
    ASSERT_TRUE(host::validate::AllocationCountingWorks());
    for (double rate : {44100.0, 22050.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const int64_t frames =
            static_cast<int64_t>(static_cast<double>(kFrames) * rate / machines::kSampleRate);
        // The step to level 2 at host frame 300 * rate / 44100 (the event list scaled).
        std::vector<int64_t> events;
        for (int64_t frame : kEvents)
            events.push_back(
                static_cast<int64_t>(static_cast<double>(frame) * rate / machines::kSampleRate));
        std::vector<float> first;
        for (const auto& portion : Portions()) {
            LevelMachine machine;
            const Played run = Play(machine, rate, events, frames, portion);
            EXPECT_EQ(run.traffic, 0u);
            EXPECT_EQ(run.shortfall, 0u);
            for (float sample : run.left) ASSERT_TRUE(std::isfinite(sample));
            if (first.empty()) {
                first = run.left;
                // The step from level 6 to 7 at the last event comes out its host
                // frame plus the latency later, give or take the rounding of host frames
                // to machine frames and the converter's smoothing of the step (a few frames).
                int64_t step = events[6];
                while (step < frames && run.left[static_cast<size_t>(step)] < 6.5f) ++step;
                if (rate == machines::kSampleRate) {
                    EXPECT_EQ(step - events[6], 256);
                    EXPECT_EQ(run.left[static_cast<size_t>(step - 1)], 6.0f);
                    EXPECT_EQ(run.left[static_cast<size_t>(step)], 7.0f);
                } else {
                    EXPECT_NEAR(static_cast<double>(step - events[6]), run.latency, 4.0);
                }
            } else {
                EXPECT_EQ(run.left, first);
            }
        }
    }
}

// The latency is true: an event acts at the machine frame nearest its host frame, and
// that frame's impulse peaks exactly the latency after it: so the event sounds the
// latency after it to within half a machine frame. The peak is the centre of the
// response's energy, which the response's symmetry puts on its axis.
TEST(LiveStream, AnEventsImpulsePeaksItsLatencyAfterItToWithinHalfAMachineFrame) {
    for (double rate : {44100.0, 48000.0, 22050.0, 8000.0, 96000.0, 767999.5}) {
        SCOPED_TRACE(rate);
        const double ratio = rate / machines::kSampleRate;
        // Events 1000 machine frames apart and more, at host frames of every fraction.
        std::vector<int64_t> events;
        for (int64_t k = 1; k <= 24; ++k) {
            events.push_back(static_cast<int64_t>(static_cast<double>(k) * 1000.37 * ratio) + k);
        }
        const auto frames = static_cast<int64_t>(27000.0 * ratio);
        ImpulseMachine machine;
        const Played run = Play(machine, rate, events, frames, [] { return 333u; });
        ASSERT_EQ(run.shortfall, 0u);
        const double reach = 40.0 * std::max(1.0, ratio);
        for (const int64_t event : events) {
            SCOPED_TRACE(event);
            const double machineFrame = std::floor(static_cast<double>(event) / ratio + 0.5);
            const double due = static_cast<double>(event + run.latency);
            const double peak = live_test::EnergyCentre(run.left, static_cast<size_t>(due - reach),
                                                        static_cast<size_t>(due + reach) + 1);
            EXPECT_NEAR(peak, machineFrame * ratio + run.latency, 0.01);
            EXPECT_NEAR(peak, due, ratio / 2 + 0.01);
        }
    }
}

}  // namespace
}  // namespace live
