#include "host/validate/check_registry.h"

#include <array>

#include "host/validate/checks.h"

namespace host::validate {

std::span<const CheckDefinition> AllChecks() {
    static constexpr std::array<CheckDefinition, 19> kChecks = {{
        {"descriptor", "descriptor records", 1, Applies::kAll, CheckDescriptor},
        {"getinfo", "GetInfo stability", 1, Applies::kAll, CheckGetInfoStability},
        {"create-destroy", "create and destroy", 1, Applies::kAll, CheckCreateDestroy},
        {"show-command", "ShowCommand", 1, Applies::kAll, CheckShowCommand},
        {"format-value", "FormatValue", 1, Applies::kAll, CheckFormatValue},
        {"reserved-slots", "reserved slots", 1, Applies::kAll, CheckReservedSlots},
        {"parameters", "every parameter", 1, Applies::kAll, CheckParameters},
        {"block-sizes", "block sizes and track counts", 1, Applies::kAll, CheckBlockSizes},
        {"adds-into-buffers", "adds into the host's buffers", 1, Applies::kGenerators,
         CheckAddsIntoBuffers},
        {"same-buffer", "one buffer for both channels", 1, Applies::kEffects, CheckSameBuffer},
        {"pattern-rows", "random pattern rows", 1, Applies::kAll, CheckPatternRows},
        {"stop-all", "StopAll falls silent", 1, Applies::kAll, CheckStopAll},
        {"real-time", "no allocation or lock in the audio path", 1, Applies::kAll, CheckRealTime},
        {"determinism", "identical calls, identical output", 1, Applies::kAll, CheckDeterminism},
        {"wild-parameters", "parameters outside their ranges", 4, Applies::kAll,
         CheckWildParameters},
        {"wild-format", "FormatValue outside the ranges", 5, Applies::kAll, CheckWildFormatValue},
        {"wild-rows", "pattern rows outside the ranges", 6, Applies::kAll, CheckWildRows},
        {"wild-renders", "Render arguments outside the ranges", 8, Applies::kAll, CheckWildRenders},
        {"wild-song", "a song of out-of-range calls", 9, Applies::kAll, CheckWildCallSequence},
    }};
    return kChecks;
}

}  // namespace host::validate
