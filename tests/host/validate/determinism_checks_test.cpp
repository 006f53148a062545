// The determinism checks find machines that share state, that render otherwise off the
// main thread, and that read memory they never set.
#include "faulty_libraries.h"

namespace validate_test {
namespace {

constexpr FaultCase kFaults[] = {
    {"faulty_shared_state.so", "determinism", 3,
     "two machines fed the same calls in turn rendered different blocks", "m1 Render("},
    {"faulty_differs_off_main_thread.so", "determinism", 3, "of 3 running at once, block",
     "Render("},
    {"faulty_uninitialised.so", "uninitialised", 1,
     "a machine made from a heap filled with 0x5a renders other samples", "Render(", Seeds::kEvery},
};

INSTANTIATE_TEST_SUITE_P(DeterminismChecks, FaultyLibrary, testing::ValuesIn(kFaults),
                         FaultCaseName);
INSTANTIATE_TEST_SUITE_P(DeterminismChecks, FaultFoundAtEverySeed,
                         testing::ValuesIn(FoundAtEverySeed(kFaults)), FaultCaseName);

}  // namespace
}  // namespace validate_test
