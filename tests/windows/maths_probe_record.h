// One evaluation of maths_probe, as written to its output file on both platforms.
#pragma once

#include <cstdint>

namespace maths_probe {

enum class Function : int32_t { kPow, kSin, kTan };

// Which of the synthesizer's uses the arguments stand for; kWholeRange: any finite
// arguments.
enum class Range : int32_t { kPitch, kCutoffMap, kPhase, kSineTable, kFilter, kWholeRange };

struct Record {
    Function function;
    Range range;
    double first;   // the argument, or the base of pow
    double second;  // the exponent of pow
    double result;
};
static_assert(sizeof(Record) == 32);

}  // namespace maths_probe
