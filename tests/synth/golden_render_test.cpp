// Golden renders: the scenarios of golden_scenarios.txt played on the built library,
// each pinned by a digest of its raw output bits, so that a change of a single bit in
// any sample shows. The same file plays on the independent model of the synthesizer,
// whose output bytes the digests were checked against.
//
// To print the digests of the current build: VELVANE_PRINT_DIGESTS=1 velvane_library_tests
// --gtest_filter='GoldenRender*'.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "library_helpers.h"
#include "tests/support/scenario.h"
#include "tests/support/scenario_player.h"

namespace {

using machines_test::PluginPath;
using machines_test::Scenario;

// Digests of the scenarios' outputs (64-bit FNV-1a over the output bytes). Each was
// checked against the output of the independent Python model in tests/reference,
// which gives the same bytes for every scenario of the file.
const std::map<std::string, uint64_t> kDigests = {
    {"lowpass", 0x0f1e3cdcecc7fb61ull},
    {"hipass", 0xf1d770d1f1a41b4dull},
    {"bandpass", 0x1fd77af7359a6a95ull},
    {"bandreject", 0x14775642599eb681ull},
    {"paraeq1", 0x8c0bdcfede822969ull},
    {"invparaeq1", 0xa753e3aaacdccc9dull},
    {"paraeq2", 0x68080e7ae51c454dull},
    {"invparaeq2", 0xb6a3a09c3851f065ull},
    {"paraeq3", 0xb06e381bd980ca61ull},
    {"invparaeq3", 0x98e8e6d10751f411ull},
    {"arpeggio", 0x4dfd64b5e7add339ull},
    {"glide_vibrato", 0xd1a6022b4568fbb1ull},
    {"note_cut", 0x4bd9ac806d9ee691ull},
    {"slides_and_commands", 0xbbd0678c161cb2c5ull},
    {"sync_and_high_notes", 0xf56b42a7a7a16f15ull},
    {"retrigger", 0x289b12762af9caf9ull},
};
constexpr uint64_t kToBeFilled = 0;

// 64-bit FNV-1a of a byte string.
uint64_t Fnv1a64(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

class GoldenRenderTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        try {
            scenarios = machines_test::ReadScenarios(GOLDEN_SCENARIOS);
        } catch (const machines_test::ScenarioError& error) {
            readError = error.what();
        }
    }

    uint64_t DigestOf(const Scenario& scenario, bool check) {
        host::MachineInstance machine = library.CreateMachine();
        int32_t block = 0;
        const auto samples = machines_test::Play(
            scenario, *machine.get(),
            [&](std::span<const float> left, std::span<const float> right) {
                ++block;
                if (!check) return;
                ASSERT_EQ(std::memcmp(left.data(), right.data(), left.size() * sizeof(float)), 0)
                    << scenario.name << " block " << block << ": the channels differ";
                for (const float sample : left)
                    ASSERT_TRUE(std::isfinite(sample)) << scenario.name << " block " << block;
            });
        EXPECT_FALSE(samples.empty()) << scenario.name;
        return Fnv1a64(machines_test::LittleEndianBytes(samples));
    }

    static std::vector<Scenario> scenarios;
    static std::string readError;
    host::PluginLibrary library = host::PluginLibrary::Load(PluginPath("Velvane.so"));
};

std::vector<Scenario> GoldenRenderTest::scenarios;
std::string GoldenRenderTest::readError;

TEST_F(GoldenRenderTest, EveryScenarioHasADigest) {
    ASSERT_TRUE(readError.empty()) << readError;
    ASSERT_EQ(scenarios.size(), kDigests.size());
    for (const Scenario& scenario : scenarios)
        EXPECT_EQ(kDigests.count(scenario.name), 1u) << scenario.name;
}

TEST_F(GoldenRenderTest, OutputsMatchTheirDigests) {
    ASSERT_TRUE(readError.empty()) << readError;
    const bool print = std::getenv("VELVANE_PRINT_DIGESTS") != nullptr;
    for (const Scenario& scenario : scenarios) {
        const uint64_t digest = DigestOf(scenario, true);
        if (print)
            std::printf("    {\"%s\", 0x%016llxull},\n", scenario.name.c_str(),
                        static_cast<unsigned long long>(digest));
        const auto expected = kDigests.find(scenario.name);
        if (expected == kDigests.end()) continue;
        if (expected->second == kToBeFilled) {
            ADD_FAILURE() << scenario.name << ": digest to be filled in, this build gives 0x"
                          << std::hex << digest;
            continue;
        }
        EXPECT_EQ(digest, expected->second) << scenario.name << std::hex << ": got 0x" << digest;
    }
}

// Identical runs on fresh machines give identical bits.
TEST_F(GoldenRenderTest, RunsAreRepeatable) {
    ASSERT_TRUE(readError.empty()) << readError;
    for (const Scenario& scenario : scenarios)
        EXPECT_EQ(DigestOf(scenario, false), DigestOf(scenario, false)) << scenario.name;
}

}  // namespace
