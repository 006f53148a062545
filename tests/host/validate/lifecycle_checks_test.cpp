// The lifetime checks and those of the operations without sound find the faults of
// creating, destroying, the command, the value texts and the reserved slots.
#include "faulty_libraries.h"

namespace validate_test {
namespace {

constexpr FaultCase kFaults[] = {
    {"faulty_wrong_default.so", "create-destroy", 3,
     "a new machine holds 2 for parameter 1, its default is 0", "CreateMachine()"},
    {"faulty_leaks_on_destroy.so", "create-destroy", 3,
     "after Destroy(0) the machine still holds 2 heap blocks, expected 1", "Destroy(0)"},
    {"faulty_shows_twice.so", "show-command", 3, "ShowMessage 2 times", "ShowCommand()"},
    {"faulty_writes_text_on_false.so", "format-value", 3,
     "returned false but wrote into the buffer", "FormatValue(text, 0 \"Volume\""},
    {"faulty_reserved_changes_state.so", "reserved-slots", 3,
     "parameterValues differ from the twin's", ""},
};

INSTANTIATE_TEST_SUITE_P(LifecycleChecks, FaultyLibrary, testing::ValuesIn(kFaults), FaultCaseName);

}  // namespace
}  // namespace validate_test
