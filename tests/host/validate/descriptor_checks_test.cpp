// The descriptor checks find a library whose records change between GetInfo calls.
#include "faulty_libraries.h"

namespace validate_test {
namespace {

constexpr FaultCase kFaults[] = {
    {"faulty_descriptor_changes.so", "getinfo", 3, "descriptor records changed", ""},
};

INSTANTIATE_TEST_SUITE_P(DescriptorChecks, FaultyLibrary, testing::ValuesIn(kFaults),
                         FaultCaseName);

}  // namespace
}  // namespace validate_test
