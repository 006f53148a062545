/*
 * Checks how a profile's starting values combine with a machine's own defaults: a start applies to
 * the parameter whose whole name matches, and a parameter without one keeps its descriptor's
 * default.
 */
#include "live/live_profile.h"

#include <gtest/gtest.h>

namespace live {
namespace {

TEST(LiveProfile, LiveDefaultsChangeOnlyTheProfilesParameters) {
    const machines::ParameterDescriptor fine = {"Finetune", "Synth Finetune", -256, 256, 2, 0};
    const machines::ParameterDescriptor osc = {"OSC2 Finetune", "OSC2 Finetune", 0, 256, 2, 27};
    // The order here sets the indices: "Finetune" must give 1, though "OSC2 Finetune" at 0 ends
    // with it.
    const machines::ParameterDescriptor* parameters[] = {&osc, &fine};
    const machines::PluginDescriptor descriptor = {
        11, machines::kKindGenerator, 2, parameters, "", "", "", "", 0};
    EXPECT_EQ(FindParameter(descriptor, "Finetune"), 1);
    EXPECT_EQ(FindParameter(descriptor, "Fine"), -1);
    // A name the machine lacks is passed over; the descriptor's own names are exact.
    const ParameterStart starts[] = {{"Fine", 5}, {"Finetune", 47}};
    const LiveProfile tuned = {{}, {}, starts};
    EXPECT_EQ(LiveDefault(descriptor, tuned, 0), 27);
    EXPECT_EQ(LiveDefault(descriptor, tuned, 1), 47);
    EXPECT_EQ(LiveDefault(descriptor, LiveProfile{}, 1), 0);
}

}  // namespace
}  // namespace live
