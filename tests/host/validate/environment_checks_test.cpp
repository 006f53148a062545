// The environment checks find a call that leaves the floating-point control changed and
// a Render that shows a message through the host.
#include "faulty_libraries.h"

namespace validate_test {
namespace {

constexpr FaultCase kFaults[] = {
    {"faulty_leaves_flush_to_zero.so", "fp-environment", 1,
     "Render left flush-to-zero on and denormals-are-zero on", "Render(", Seeds::kEvery},
    {"faulty_message_in_render.so", "host-calls", 1, "Render called the host's ShowMessage",
     "Render(", Seeds::kEvery},
};

INSTANTIATE_TEST_SUITE_P(EnvironmentChecks, FaultyLibrary, testing::ValuesIn(kFaults),
                         FaultCaseName);
INSTANTIATE_TEST_SUITE_P(EnvironmentChecks, FaultFoundAtEverySeed,
                         testing::ValuesIn(FoundAtEverySeed(kFaults)), FaultCaseName);

}  // namespace
}  // namespace validate_test
