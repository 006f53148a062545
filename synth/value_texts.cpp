/*
 * Turns a parameter's index and value into display text: the index picks a table row, whose form
 * selects a name lookup or a percentage. Each check precedes the first write to the caller's
 * buffer, so a false return leaves it unchanged.
 */
#include "value_texts.h"

#include <cstdio>
#include <cstring>

#include "synth_parameters.h"

namespace velvane {
namespace {

// A percentage parameter's step is 100/256 percent.
constexpr double kPercentPerStep = 0.390625;

bool WriteName(char* text, std::span<const char* const> names, int32_t value) {
    if (value < 0 || static_cast<size_t>(value) >= names.size()) return false;
    // The copy has no length limit, so every name must fit the caller's buffer.
    std::strcpy(text, names[static_cast<size_t>(value)]);
    return true;
}

bool WritePercent(char* text, const ParameterRow& row, int32_t value) {
    // Outside its range the host shows the number itself; inside, at most 14 bytes.
    if (value < row.record.minValue || value > row.record.maxValue) return false;
    const double p = value * kPercentPerStep;
    char buffer[32];
    if (row.text.form == ValueText::Form::kMix) {
        // The value's own share comes second: 64 gives p = 25 and "75.0% : 25.0%".
        std::snprintf(buffer, sizeof buffer, "%.1f%% : %.1f%%", 100.0 - p, p);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1f%%", p);
    }
    // Copies just the string and terminator, so the caller needs fewer than 32 bytes.
    std::memcpy(text, buffer, std::strlen(buffer) + 1);
    return true;
}

}  // namespace

bool FormatParameterValue(char* text, int32_t index, int32_t value) {
    if (index < 0 || index >= kParameterCount) return false;
    const ParameterRow& row = ParameterTable()[static_cast<size_t>(index)];
    switch (row.text.form) {
        case ValueText::Form::kName: return WriteName(text, row.text.names, value);
        case ValueText::Form::kMix:
        case ValueText::Form::kPercent: return WritePercent(text, row, value);
        case ValueText::Form::kNumber: break;
    }
    return false;
}

}  // namespace velvane
