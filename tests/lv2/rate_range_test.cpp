// The host rates both bundles accept, and what they promise within them: run() allocates
// nothing, the latency stays within the maximum the description declares, and no output
// sample is subnormal.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "lilv_host.h"

namespace lv2_test {
namespace {

// Checks the range of host rates at its edges, then plays Velvane at rates across it. Opening must
// fail promptly outside the range and succeed at both ends. The latency limit is read from the
// bundle's description through lilv, while the latency held against it comes from the instance
// after it has played. Two seconds of notes in random block sizes give the samples checked for
// subnormals and for sound.
TEST(Lv2Rates, BothBundlesRefuseRatesOutsideTheirRangeAtOnce) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Below 8 kHz the converter allocates inside run() (at 2 kHz, for one); at the
    // extremes it would take minutes or all memory to open.
    const double refused[] = {std::numeric_limits<double>::quiet_NaN(),
                              kInf,
                              -kInf,
                              0.0,
                              -44100.0,
                              5e-324,
                              1e-300,
                              1.0,
                              2000.0,
                              7999.99,
                              768000.01,
                              1e7,
                              1e12,
                              1e18,
                              1e300};
    for (const char* uri : {kVelvaneUri, kOstrelUri}) {
        for (double rate : refused) {
            SCOPED_TRACE(std::string(uri) + " at " + std::to_string(rate));
            const auto start = std::chrono::steady_clock::now();
            Instance plugin(uri, rate);
            EXPECT_FALSE(plugin.ok());
            // The clock is read before the instance is destroyed, so the half second does not
            // cover closing it.
            EXPECT_LT(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                0.5);
        }
        // Both ends belong to the range: 8000 opens while 7999.99 is refused, and 768000 opens
        // while 768000.01 is refused.
        for (double rate : {8000.0, 768000.0}) EXPECT_TRUE(Instance(uri, rate).ok()) << rate;
    }
}

float DeclaredLatencyMaximum() {
    const LilvPlugin* plugin = World::Get().Plugin(kVelvaneUri);
    LilvNode* symbol = lilv_new_string(World::Get().world(), "latency");
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
    // The port belongs to the plugin and is not freed; the symbol and the range nodes are the
    // caller's.
    lilv_node_free(symbol);
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(plugin, port, &def, &min, &max);
    // A description without a maximum leaves max null and gives 0, which the caller's ASSERT_GT
    // rejects before trying a rate.
    const float maximum = max ? lilv_node_as_float(max) : 0.0f;
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    return maximum;
}

size_t Subnormals(const std::vector<float>& samples) {
    return static_cast<size_t>(std::count_if(samples.begin(), samples.end(), [](float sample) {
        return std::fpclassify(sample) == FP_SUBNORMAL;
    }));
}

TEST(Lv2Rates, AtEveryAcceptedRateRunAllocatesNothingKeepsItsLatencyAndWritesNoSubnormal) {
    const float declaredMaximum = DeclaredLatencyMaximum();
    ASSERT_GT(declaredMaximum, 0.0f);
    for (double rate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0,
                        96000.0, 176400.0, 192000.0, 384000.0, 767999.5, 768000.0}) {
        SCOPED_TRACE(rate);
        // The cast drops the fraction, so 767999.5 counts as 767999 frames. At 8000 the last
        // release falls at frame 6400 of 16000, leaving 1.2 seconds for its tail.
        const auto second = static_cast<int64_t>(rate);
        // Notes and their releases, whose tails the converter smooths into ever smaller
        // numbers, in host blocks of every size.
        const std::vector<MidiAt> midi = {{0, {0x90, 45, 100}},
                                          {0, {0x90, 52, 100}},
                                          {second / 4, {0x80, 45, 0}},
                                          {second / 4, {0x80, 52, 0}},
                                          {second * 3 / 5, {0x90, 76, 100}},
                                          {second * 4 / 5, {0x80, 76, 0}}};
        Instance velvane(kVelvaneUri, rate);
        ASSERT_TRUE(velvane.ok());
        // Seeding from the rate repeats the same block sizes on each run, so a failure at one rate
        // can be reproduced.
        std::mt19937 random(static_cast<uint32_t>(rate));
        const auto [left, right] = velvane.Play(midi, {}, 2 * second, [&] {
            return std::uniform_int_distribution<uint32_t>(1, 2048)(random);
        });
        EXPECT_EQ(velvane.RunTraffic(), 0u);
        EXPECT_GT(velvane.Control("latency"), 0.0f);
        EXPECT_LE(velvane.Control("latency"), declaredMaximum);
        EXPECT_EQ(Subnormals(left), 0u);
        EXPECT_EQ(Subnormals(right), 0u);
        // Silence would pass both subnormal counts, since zero is not subnormal; this shows that
        // they covered sound.
        EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.01f);
    }
}

}  // namespace
}  // namespace lv2_test
