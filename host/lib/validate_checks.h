// The checks of the battery, one function each; AllChecks (validate_check.h) lists them
// in order with their names and strictness.
#pragma once

#include <string>

#include "validate_check.h"

namespace host::validate {

// Descriptor records (validate_checks_descriptor.cpp).
std::string CheckDescriptor(CheckContext& context);
std::string CheckGetInfoStability(CheckContext& context);

// Machine lifetime and the non-audio operations (validate_checks_lifecycle.cpp).
std::string CheckCreateDestroy(CheckContext& context);
std::string CheckShowCommand(CheckContext& context);
std::string CheckFormatValue(CheckContext& context);
std::string CheckReservedSlots(CheckContext& context);

// Audio with in-range calls (validate_checks_audio.cpp).
std::string CheckParameters(CheckContext& context);
std::string CheckBlockSizes(CheckContext& context);
std::string CheckAddsIntoBuffers(CheckContext& context);
std::string CheckSameBuffer(CheckContext& context);
std::string CheckPatternRows(CheckContext& context);
std::string CheckStopAll(CheckContext& context);
std::string CheckRealTime(CheckContext& context);

// Identical calls, identical output (validate_checks_determinism.cpp).
std::string CheckDeterminism(CheckContext& context);

// Values outside the declared ranges (validate_checks_out_of_range.cpp).
std::string CheckWildParameters(CheckContext& context);
std::string CheckWildFormatValue(CheckContext& context);
std::string CheckWildRows(CheckContext& context);
std::string CheckWildRenders(CheckContext& context);
std::string CheckWildSong(CheckContext& context);

}  // namespace host::validate
