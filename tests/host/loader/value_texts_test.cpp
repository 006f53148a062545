// The texts a plug-in's machines show for parameter values: one value's text or none,
// and a parameter's named values in value order, asked of a machine made for it.
#include "host/loader/value_texts.h"

#include <gtest/gtest.h>

#include "tests/host/host_test_support.h"

namespace host {
namespace {

using testing::FixturePath;
using testing::PluginPath;

TEST(ValueTexts, AValueHasTheTextTheMachineShowsOrNone) {
    const PluginLibrary probe = PluginLibrary::Load(FixturePath("ProbeGenerator"));
    MachineInstance machine = probe.CreateMachine();
    EXPECT_EQ(ValueText(*machine.get(), 1, 2), "Max Level");
    EXPECT_EQ(ValueText(*machine.get(), 1, 3), std::nullopt);  // beyond the range
    EXPECT_EQ(ValueText(*machine.get(), 0, 100), std::nullopt);
}

TEST(ValueTexts, AParametersNamedValuesComeInValueOrder) {
    const PluginLibrary probe = PluginLibrary::Load(FixturePath("ProbeGenerator"));
    const std::vector<NamedValue> modes = ReadNamedValues(probe, 1);
    ASSERT_EQ(modes.size(), 3u);
    for (size_t i = 0; i < modes.size(); ++i) EXPECT_EQ(modes[i].value, static_cast<int32_t>(i));
    EXPECT_EQ(modes[0].text, "Quiet");
    EXPECT_EQ(modes[2].text, "Max Level");
    EXPECT_TRUE(ReadNamedValues(probe, 0).empty()) << "Level shows no texts";

    const PluginLibrary synth = PluginLibrary::Load(PluginPath("Velvane"));
    const std::vector<NamedValue> types = ReadNamedValues(synth, 17);  // VCF Type, 0..9
    ASSERT_EQ(types.size(), 10u);
    EXPECT_EQ(types[2].value, 2);
    EXPECT_EQ(types[2].text, "Bandpass");
}

TEST(ValueTexts, ALibraryThatMakesNoMachineCannotBeAsked) {
    const PluginLibrary broken = PluginLibrary::Load(FixturePath("broken_null_machine"));
    EXPECT_THROW(ReadNamedValues(broken, 0), LoadError);
}

}  // namespace
}  // namespace host
