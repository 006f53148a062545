// The checks of faults that random calls meet only by chance or only late find a
// non-finite block at one combination of two parameters' ends and one after 65,536
// Render calls, whatever the seed.
#include "faulty_libraries.h"

namespace validate_test {
namespace {

constexpr FaultCase kFaults[] = {
    {"faulty_nan_at_one_combination.so", "parameter-pairs", 1, "non-finite output at sample 0",
     "Render(128 samples", Seeds::kEvery},
    {"faulty_render_count_wraps.so", "many-calls", 1, "non-finite output at sample 0", "Render(",
     Seeds::kEvery},
};

INSTANTIATE_TEST_SUITE_P(RareFaultChecks, FaultyLibrary, testing::ValuesIn(kFaults), FaultCaseName);
INSTANTIATE_TEST_SUITE_P(RareFaultChecks, FaultFoundAtEverySeed,
                         testing::ValuesIn(FoundAtEverySeed(kFaults)), FaultCaseName);

}  // namespace
}  // namespace validate_test
