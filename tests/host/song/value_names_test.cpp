// Parameter values as a song writes them, with the names handed in by a stand-in for
// the loader: numbers within the range, names with case ignored, each parameter's names
// asked for once, and the messages that list what the parameter takes.
#include "host/song/value_names.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/host/host_test_support.h"

namespace host {
namespace {

// The fixture binds one machine to the ProbeGenerator entry of the catalog and counts name
// requests by parameter index. GoogleTest builds a new fixture for each test, so the counts start
// empty.
class ValueNamesTest : public ::testing::Test {
protected:
    ValueNamesTest() {
        machine_.name = "gen";
        machine_.libraryName = "ProbeGenerator";
        machine_.library = &catalog_.Get("ProbeGenerator");
    }

    // Level (0..1000) has names v0, v1, ... for its first levelNames values; Mode
    // (0..2) has none.
    ValueNames Names(int32_t levelNames) {
        // The lambda runs after this method has returned, so levelNames is captured by copy; it
        // also writes to asked_ through this, so the result must not outlive the fixture.
        return ValueNames("test.song", [this, levelNames](const PluginLibrary&, int32_t index) {
            // Counted before the list is built, so a request that yields no names, as for Mode,
            // still shows.
            ++asked_[index];
            std::vector<NamedValue> named;
            for (int32_t value = 0; index == 0 && value < levelNames; ++value) {
                named.push_back({value, std::string("v").append(std::to_string(value))});
            }
            return named;
        });
    }

    // Returns the message of the expected SongError. The position {2, 9} is what appears as "2:9"
    // in it.
    std::string Fault(ValueNames& names, std::string_view text, int32_t index) {
        try {
            names.ParameterValue({2, 9}, text, machine_, index);
        } catch (const SongError& error) {
            return error.what();
        }
        // ADD_FAILURE does not leave the function, so an empty string follows, which also fails
        // the caller's comparison.
        ADD_FAILURE() << "accepted " << text;
        return {};
    }

    PluginCatalog catalog_ = testing::FixtureCatalog();
    SongMachine machine_;
    std::map<int32_t, int> asked_;
};

TEST_F(ValueNamesTest, NumbersAndNamesGiveTheValueAndEachParameterIsAskedOnce) {
    ValueNames names = Names(3);
    EXPECT_EQ(names.ParameterValue({1, 1}, "1000", machine_, 0), 1000);
    EXPECT_EQ(names.ParameterValue({1, 1}, "0x10", machine_, 0), 16);
    EXPECT_TRUE(asked_.empty()) << "a number needs no names";
    EXPECT_EQ(names.ParameterValue({1, 1}, "V2", machine_, 0), 2);
    EXPECT_EQ(names.ParameterValue({1, 1}, "v1", machine_, 0), 1);
    // An out-of-range number does ask for names, since the message would list them; Mode has none,
    // so the text ends at the range.
    EXPECT_EQ(Fault(names, "-1", 1),
              "test.song:2:9: error: value -1 of parameter 'Mode' is outside its range 0..2");
    // Level was looked up twice, as "V2" and "v1", yet asked for once.
    EXPECT_EQ(asked_, (std::map<int32_t, int>{{0, 1}, {1, 1}}));
}

TEST_F(ValueNamesTest, MessagesListTheFirstTwentyFourNamesAndCountTheRest) {
    ValueNames many = Names(30);
    std::string listed;
    // Builds "v0, v1, ..., v23"; of 30 names that leaves the 6 counted at the end.
    for (int i = 0; i < 24; ++i) listed.append(i > 0 ? ", v" : "v").append(std::to_string(i));
    EXPECT_EQ(Fault(many, "loud", 0),
              "test.song:2:9: error: 'loud' is not a value of parameter 'Level': expected a whole "
              "number in 0..1000, or one of its names: " +
                  listed + " and 6 more");
    EXPECT_EQ(Fault(many, "1001", 0),
              "test.song:2:9: error: value 1001 of parameter 'Level' is outside its range "
              "0..1000, or one of its names: " +
                  listed + " and 6 more");
    ValueNames none = Names(0);
    EXPECT_EQ(Fault(none, "loud", 0),
              "test.song:2:9: error: 'loud' is not a value of parameter 'Level': expected a whole "
              "number in 0..1000 (the machine shows no names for its values)");
}

}  // namespace
}  // namespace host
