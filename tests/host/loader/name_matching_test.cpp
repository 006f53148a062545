// Names in any case, and the nearest name offered for a slip.
#include "host/loader/name_matching.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(NameMatching, CaseAloneNeverMakesTwoNamesDiffer) {
    EXPECT_TRUE(SameIgnoringCase("VCF Cutoff", "vcf cutoff"));
    EXPECT_TRUE(SameIgnoringCase("", ""));
    EXPECT_FALSE(SameIgnoringCase("Velvane", "Velvan"));
    EXPECT_FALSE(SameIgnoringCase("off", "of\xE6"));
}

TEST(NameMatching, TheNearestNameIsOfferedOnlyForALikelySlip) {
    const std::vector<std::string> subcommands = {"info",     "list", "command", "render",
                                                  "validate", "play", "devices"};
    struct Case {
        const char* given;
        std::optional<std::string> nearest;
    };
    const Case cases[] = {
        {"rendr", "render"},      // a letter dropped
        {"rennder", "render"},    // one added
        {"redner", "render"},     // two swapped
        {"RENDER", "render"},     // case is no edit
        {"plya", "play"},         // a swap in a short word
        {"pl", std::nullopt},     // two edits are too many for two letters
        {"validat", "validate"},  //
        {"vldt", std::nullopt},   // four letters cannot lose four
        {"mix", std::nullopt},    //
        {"", std::nullopt},       //
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NearestName(c.given, subcommands), c.nearest) << c.given;
    }
    // Equally near: the first candidate.
    EXPECT_EQ(NearestName("ab", {"xb", "ax"}), "xb");
    EXPECT_EQ(NearestName("velvane", {}), std::nullopt);
    EXPECT_EQ(DidYouMean("--ouput", {"--output", "--type"}), "; did you mean '--output'?");
    EXPECT_EQ(DidYouMean("--zzz", {"--output", "--type"}), "");
}

}  // namespace
}  // namespace host
