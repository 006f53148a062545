// Plug-in libraries with one fault each, chosen by the macro FAULT_<name>, for the
// loader's tests. Every fault is one the host must report without crashing.
#include "interface/plugin_exports.h"

namespace {

// Sizes the array and feeds the declared count, so the two disagree only under
// FAULT_NEGATIVE_COUNT.
constexpr int32_t kCount = 2;

constinit const machines::ParameterDescriptor kFirst = {"First", "First", 0, 10, 2, 5};
#if defined(FAULT_MIN_NOT_BELOW_MAX)
// The default equals both ends and so lies in range, leaving one fault: the minimum 10 is not
// below the maximum 10.
constinit const machines::ParameterDescriptor kSecond = {"Cutoff", "Cutoff", 10, 10, 2, 10};
#elif defined(FAULT_DEFAULT_OUTSIDE)
// 241 is one past the maximum of 240, the closest a default can miss the range from above.
constinit const machines::ParameterDescriptor kSecond = {"Cutoff", "Cutoff", 0, 240, 2, 241};
#elif defined(FAULT_NULL_NAME)
constinit const machines::ParameterDescriptor kSecond = {nullptr, nullptr, 0, 240, 2, 0};
#else
constinit const machines::ParameterDescriptor kSecond = {"Cutoff", "Cutoff", 0, 240, 2, 120};
#endif

#if defined(FAULT_NULL_RECORD)
// The declared count stays 2, so a host walking the list meets the null at index 1, after a usable
// record.
constinit const machines::ParameterDescriptor* const kParameters[kCount] = {&kFirst, nullptr};
#else
constinit const machines::ParameterDescriptor* const kParameters[kCount] = {&kFirst, &kSecond};
#endif

#if defined(FAULT_BAD_KIND)
constexpr int32_t kKind = 1;
#else
constexpr int32_t kKind = machines::kKindGenerator;
#endif

#if defined(FAULT_NEGATIVE_COUNT)
constexpr int32_t kDeclaredCount = -1;
#else
constexpr int32_t kDeclaredCount = kCount;
#endif

#if defined(FAULT_NULL_PARAMETERS)
// The count is still 2 here, so the null list cannot pass for a plug-in without parameters.
constinit const machines::ParameterDescriptor* const* const kList = nullptr;
#else
constinit const machines::ParameterDescriptor* const* const kList = kParameters;
#endif

constinit const machines::PluginDescriptor kDescriptor = {
    11, kKind, kDeclaredCount, kList, "Broken", "Broken", "the host's tests", "None", 1};

}  // namespace

#if !defined(FAULT_NO_GET_INFO)
const machines::PluginDescriptor* GetInfo() {
#if defined(FAULT_NULL_INFO)
    return nullptr;
#else
    return &kDescriptor;
#endif
}
#endif

#if !defined(FAULT_NO_CREATE_MACHINE)
// With no fault macro set, the descriptor has none of the faults above and this null is the one
// left to report.
machines::Machine* CreateMachine() { return nullptr; }  // no machine: also a fault to report
#endif
