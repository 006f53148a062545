// The checks of calls outside the declared ranges find non-finite output, a crash on a
// track no host drives and a store into the spare entry.
#include "faulty_libraries.h"

namespace validate_test {
namespace {

constexpr FaultCase kFaults[] = {
    {"faulty_nan_out_of_range.so", "wild-parameters", 4, "non-finite output", "Render("},
    {"faulty_crashes_on_outside_track.so", "wild-rows", 6, "the process", "PatternRow(track "},
    {"faulty_stores_past_table.so", "wild-parameters", 4,
     "ParameterChanged(2, 40588680), an index outside 0..1, changed "
     "parameterValues[2] from 0 to 40588680",
     "ParameterChanged(2, 40588680)", Seeds::kEvery},
};

INSTANTIATE_TEST_SUITE_P(OutOfRangeChecks, FaultyLibrary, testing::ValuesIn(kFaults),
                         FaultCaseName);
INSTANTIATE_TEST_SUITE_P(OutOfRangeChecks, FaultFoundAtEverySeed,
                         testing::ValuesIn(FoundAtEverySeed(kFaults)), FaultCaseName);

}  // namespace
}  // namespace validate_test
