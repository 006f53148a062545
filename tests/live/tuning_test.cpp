/*
 * Checks how MIDI notes map to machine notes and which parameter defaults live playing replaces.
 */
#include "live/tuning.h"

#include <gtest/gtest.h>

namespace live {
namespace {

TEST(Tuning, MidiNotesAreMachineNotesOneHigher) {
    EXPECT_EQ(MachineNote(0), 1);
    EXPECT_EQ(MachineNote(69), 70);
    EXPECT_EQ(MachineNote(118), 119);
    EXPECT_EQ(MachineNote(119), -1);  // would be the release note
    EXPECT_EQ(MachineNote(127), -1);
    EXPECT_EQ(MachineNote(-2), -1);
}

TEST(Tuning, LiveDefaultsChangeOnlyAGeneratorsFinetune) {
    // The name of osc also contains "Finetune" and comes first in the list, so finding index 1
    // shows that whole names are compared.
    const machines::ParameterDescriptor fine = {"Finetune", "Synth Finetune", -256, 256, 2, 0};
    const machines::ParameterDescriptor osc = {"OSC2 Finetune", "OSC2 Finetune", 0, 256, 2, 27};
    const machines::ParameterDescriptor* parameters[] = {&osc, &fine};
    machines::PluginDescriptor descriptor = {
        11, machines::kKindGenerator, 2, parameters, "", "", "", "", 0};
    EXPECT_EQ(FindParameter(descriptor, "Finetune"), 1);
    EXPECT_EQ(FindParameter(descriptor, "Fine"), -1);
    EXPECT_EQ(LiveDefault(descriptor, 0), 27);
    EXPECT_EQ(LiveDefault(descriptor, 1), kConcertFinetune);
    // As an effect, the same descriptor keeps its own default of 0 for Finetune.
    descriptor.kind = machines::kKindEffect;
    EXPECT_EQ(LiveDefault(descriptor, 1), 0);
}

}  // namespace
}  // namespace live
