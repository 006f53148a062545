// info and command: what a plug-in declares, its value texts in tables and JSON, and
// its command's message.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/host/cli/machine_host_program.h"

namespace host {
namespace {

using testing::kProbeSong;
using testing::MachineHostProgram;
using testing::ProgramRun;

TEST_F(MachineHostProgram, InfoAndCommandShowThePlugIns) {
    const ProgramRun info = Program("info Ostrel");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("  name         Zorvat Contrel\n"), std::string::npos) << info.out;
    EXPECT_NE(
        info.out.find("      0  nofunction  1..128          64                    nothing: it "
                      "changes nothing\n"),
        std::string::npos)
        << info.out;

    const ProgramRun synth = Program("info " + testing::PluginPath("Velvane").string());
    EXPECT_EQ(synth.status, 0) << synth.err;
    // The default's display text and a description of its own where the machine has one.
    EXPECT_NE(synth.out.find("VCF Type           0..9            0 (Lowpass)"), std::string::npos)
        << synth.out;
    EXPECT_NE(synth.out.find("0                     VCA Sustain level: sustain level in 256ths of "
                             "full level\n"),
              std::string::npos)
        << synth.out;

    // A bare name in another case, where it can mean one library only; a slip gets the
    // name that was probably meant.
    const ProgramRun lowerCase = Program("info velvane");
    EXPECT_EQ(lowerCase.status, 0) << lowerCase.err;
    EXPECT_EQ(lowerCase.out.rfind(testing::PluginPath("Velvane").string() + "\n", 0), 0u)
        << lowerCase.out;
    ExpectOneErrorLine(Program("info Velvan"), "machine-host: error: no plug-in library Velvan.so");
    EXPECT_NE(Program("info Velvan").err.find("; did you mean 'Velvane'?\n"), std::string::npos);

    const ProgramRun command = Program("command Velvane");
    EXPECT_EQ(command.status, 0) << command.err;
    EXPECT_EQ(command.out.rfind("Morvex Velvane\nPattern commands\n\n06xx Change sustain\n", 0), 0u)
        << command.out;
}

TEST_F(MachineHostProgram, InfoShowsALibraryPathWithItsControlCharactersEscaped) {
    const std::filesystem::path folder = folder_ / "evil\x1B]0;x\x07";
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(testing::PluginPath("Ostrel"), folder / "Ostrel.so");
    const ProgramRun info = Program("info '" + (folder / "Ostrel.so").string() + "'");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.rfind(folder_.Path().string() + "/evil\\x1B]0;x\\x07/Ostrel.so\n", 0), 0u)
        << info.out;
    EXPECT_EQ(info.out.find_first_of("\x1B\x07"), std::string::npos) << info.out;
}

TEST_F(MachineHostProgram, InfoNamesEveryValueOfAParameterAndSaysTheSameInJson) {
    const ProgramRun info = Program("info Velvane");
    EXPECT_NE(info.out.find("0 Sine, 1 Sawtooth, 2 Square, 3 Triangle, 4 Random\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("0 Lowpass, 1 Hipass, 2 Bandpass"), std::string::npos) << info.out;

    const ProgramRun json = Program("info Velvane --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json synth = nlohmann::json::parse(json.out);
    EXPECT_EQ(synth["kind"], "generator");
    ASSERT_EQ(synth["parameters"].size(), 27u);
    const nlohmann::json& type = synth["parameters"][17];
    EXPECT_EQ(type["name"], "VCF Type");
    EXPECT_EQ(type["defaultText"], "Lowpass");
    ASSERT_EQ(type["values"].size(), 10u);
    EXPECT_EQ(type["values"][2], (nlohmann::json{{"value", 2}, {"text", "Bandpass"}}));
    EXPECT_EQ(synth["parameters"][20]["values"].size(), 0u) << "257 values are not listed";
}

// Every parameter of both machines is described, in the words of the parameter reference
// (docs/velvane.md, built in): a parameter added without its row there fails here. The
// named values a description leads to are left to the list of values; a plug-in the
// reference does not document has none.
TEST_F(MachineHostProgram, InfoDescribesEveryParameterAsTheReferenceDoes) {
    for (const char* machine : {"Velvane", "Ostrel"}) {
        SCOPED_TRACE(machine);
        const ProgramRun json = Program(std::string("info --json ") + machine);
        ASSERT_EQ(json.status, 0) << json.err;
        const nlohmann::json parsed = nlohmann::json::parse(json.out);
        for (const nlohmann::json& parameter : parsed["parameters"]) {
            ASSERT_TRUE(parameter["help"].is_string()) << parameter["name"];
            const std::string help = parameter["help"];
            EXPECT_GT(help.size(), 5u) << parameter["name"];
            EXPECT_EQ(help.find_first_of("`|"), std::string::npos) << help;
        }
    }
    const nlohmann::json synth = nlohmann::json::parse(Program("info --json Velvane").out);
    EXPECT_EQ(synth["parameters"][0]["help"], "the wave of oscillator 1");
    EXPECT_EQ(synth["parameters"][1]["help"], "the wave of oscillator 2, named as for OSC1 Wave");
    EXPECT_EQ(synth["parameters"][5]["help"], "samples from silence to full level");
    EXPECT_EQ(synth["parameters"][7]["description"], "VCA Sustain level") << "the descriptor's own";

    const ProgramRun probe = Program("info --json ProbeGenerator --plugin-path " HOST_FIXTURE_DIR);
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_TRUE(nlohmann::json::parse(probe.out)["parameters"][0]["help"].is_null());
}

}  // namespace
}  // namespace host
