// The arpeggiator's nine patterns of semitone offsets; pattern m serves the
// "Arpeggiator" value m (1..9).
#pragma once

#include <cstdint>

namespace velvane {

inline constexpr int32_t kArpPatternCount = 9;
inline constexpr int32_t kArpPatternLength = 16;

using ArpTable = int8_t[kArpPatternCount][kArpPatternLength];

inline constexpr int8_t ArpPatterns[kArpPatternCount][kArpPatternLength] = {
    {0, 3, 7, 12, 15, 19, 24, 27, 31, 36, 39, 43, 48, 51, 55, 60},  // Minor1
    {0, 4, 7, 12, 16, 19, 24, 28, 31, 36, 40, 43, 48, 52, 55, 60},  // Major1
    {0, 3, 7, 10, 12, 15, 19, 22, 24, 27, 31, 34, 36, 39, 43, 46},  // Minor2
    {0, 4, 7, 10, 12, 16, 19, 22, 24, 28, 31, 34, 36, 40, 43, 46},  // Major2
    {0, 12, 0, -12, 12, 0, 12, 0, 0, 12, -12, 0, 12, 0, 12, -12},   // Riffer1
    {0, 12, 24, 0, 12, 24, 12, 0, 24, 12, 0, 0, 12, 0, 0, 24},      // Riffer2
    {0, 12, 19, 0, 0, 7, 0, 7, 0, 12, 19, 0, 12, 19, 0, -12},       // Riffer3
    {0, 3, 7, 12, 15, 19, 24, 27, 31, 27, 24, 19, 15, 12, 7, 3},    // Minor Bounce
    {0, 4, 7, 12, 16, 19, 24, 28, 31, 28, 24, 19, 16, 12, 7, 4},    // Major Bounce
};

}  // namespace velvane
