// The checks of the battery, one function each; AllChecks (check_registry.h) lists them
// in order with their names and strictness.
#pragma once

#include <string>

#include "host/validate/check.h"

namespace host::validate {

// Descriptor records (descriptor_checks.cpp).
std::string CheckDescriptor(CheckContext& context);
std::string CheckGetInfoStability(CheckContext& context);

// Machine lifetime and the non-audio operations (lifecycle_checks.cpp).
std::string CheckCreateDestroy(CheckContext& context);
std::string CheckShowCommand(CheckContext& context);
std::string CheckFormatValue(CheckContext& context);
std::string CheckReservedSlots(CheckContext& context);

// Audio with in-range calls (audio_checks.cpp).
std::string CheckParameters(CheckContext& context);
std::string CheckBlockSizes(CheckContext& context);
std::string CheckReadsOutsideBlock(CheckContext& context);
std::string CheckAddsIntoBuffers(CheckContext& context);
std::string CheckSameBuffer(CheckContext& context);
std::string CheckPatternRows(CheckContext& context);
std::string CheckStopAll(CheckContext& context);
std::string CheckSubnormalOutput(CheckContext& context);
std::string CheckRealTime(CheckContext& context);

// Faults that show only at one combination of settings or only late (rare_fault_checks.cpp).
std::string CheckParameterPairs(CheckContext& context);
std::string CheckManyCalls(CheckContext& context);

// Identical calls, identical output (determinism_checks.cpp).
std::string CheckDeterminism(CheckContext& context);
std::string CheckUninitialisedState(CheckContext& context);

// What a call leaves to the host: floating-point control, host services
// (environment_checks.cpp).
std::string CheckFloatingPointControl(CheckContext& context);
std::string CheckHostCalls(CheckContext& context);

// Values outside the declared ranges (out_of_range_checks.cpp).
std::string CheckWildParameters(CheckContext& context);
std::string CheckWildFormatValue(CheckContext& context);
std::string CheckWildRows(CheckContext& context);
std::string CheckWildRenders(CheckContext& context);
std::string CheckWildCallSequence(CheckContext& context);

}  // namespace host::validate
