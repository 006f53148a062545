// What one check of the battery sees and how it reports: a check runs against the
// library with its own seed and call log, returns the detail for its pass line, or
// throws CheckFailure at the first fault it finds.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/validate/call_log.h"
#include "host/validate/machine_driver.h"
#include "host/validate/random.h"
#include "host/validate/target.h"
#include "interface/plugin_descriptor.h"

namespace host::validate {

inline constexpr int kLowestStrictness = 1;
inline constexpr int kHighestStrictness = 10;

// Host-scale samples (full scale is 32768). In-range calls that produce more than this
// are taken as a machine out of control; it leaves room for 32 voices at the filters'
// largest outputs.
inline constexpr double kOutputBound = 1073741824.0;  // 2^30

struct CheckContext {
    const ValidationTarget& target;
    const machines::PluginDescriptor& descriptor;  // as GetInfo gave it before the check
    uint64_t seed;                                 // this check's own
    int strictness;                                // 1 .. 10
    CallLog& log;

    bool Generator() const { return descriptor.kind == machines::kKindGenerator; }
    // Counts that grow with the strictness.
    int Scaled(int base) const { return base * strictness; }
};

struct CheckFailure {
    std::string reason;
    bool showCalls = true;  // false where the calls say nothing about the fault
};

template <typename... Args>
void Require(bool condition, fmt::format_string<Args...> reason, Args&&... args) {
    if (!condition) throw CheckFailure{fmt::format(reason, std::forward<Args>(args)...)};
}

// Shared by several checks: the last Render call of machine left finite output, inside
// the bound when bounded, and wrote nothing outside its block.
void RequireSoundOutput(const DrivenMachine& machine, bool bounded);
// No heap block obtained or returned and no lock taken in Render, PatternRow,
// ParameterChanged or StopAll so far.
void RequireRealTimeSafe(const DrivenMachine& machine);
// The machine exists and its parameterValues array can be read.
void RequireCreated(const DrivenMachine& machine);

// Two machines of the library, 0 and 1 in the call log, both created: the set-up of the
// checks that compare what two machines make of the same calls.
struct TwinMachines {
    explicit TwinMachines(const CheckContext& context);
    // The same call to both, first before second.
    void Play(const Call& call);

    DrivenMachine first;
    DrivenMachine second;
};
// The last Render calls of a and b left the same bits in both channels.
bool SameOutput(const DrivenMachine& a, const DrivenMachine& b);

// The spare parameterValues entry, which nothing may write, still holds 0 after the
// call just made.
void RequireSpareUntouched(const CheckContext& context, const DrivenMachine& machine,
                           const Call& after);

// What the host puts into the buffers of an ordinary block: silence for a generator,
// noise for an effect to work on.
RenderInput HostInput(const CheckContext& context);
// A few notes on random tracks, so that a generator has something sounding.
void StartNotes(DrivenMachine& machine, Random& random, int count);
void StartNotes(std::vector<Call>& calls, Random& random, int count);
// The machine's parameterValues, the spare entry included.
std::vector<int32_t> ParameterValues(const DrivenMachine& machine, int32_t parameterCount);

// Compact peak text: "0", "1.2e+04".
std::string PeakText(double peak);
// One of two texts for a report line.
inline const char* Either(bool condition, const char* whenTrue, const char* whenFalse) {
    return condition ? whenTrue : whenFalse;
}

}  // namespace host::validate
