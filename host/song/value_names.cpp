/*
 * Turns the text of a parameter's value into its number, trying a whole number first and the
 * machine's names second. Both the lookup and the error messages get the names through one cache,
 * filled on first use.
 */
#include "host/song/value_names.h"

#include <fmt/core.h>

#include "host/song/song_lines.h"

namespace host {

// The key holds the library's address, so a library must outlive its entries here. An empty list
// is cached too, and the reference stays valid because map entries do not move.
const std::vector<NamedValue>& ValueNames::Named(const PluginLibrary& library, int32_t index) {
    const std::pair key{&library, index};
    auto found = named_.find(key);
    if (found == named_.end()) found = named_.emplace(key, source_(library, index)).first;
    return found->second;
}

int32_t ValueNames::ParameterValue(SourceLocation where, std::string_view text,
                                   const SongMachine& machine, int32_t index) {
    const PluginLibrary& library = *machine.library;
    const machines::ParameterDescriptor& parameter = *library.Descriptor().parameters[index];
    // A text that parses as a number is settled here: out of range it throws, even if a name is
    // spelled the same.
    if (const auto number = ParseInteger(text)) {
        if (*number < parameter.minValue || *number > parameter.maxValue) {
            throw SongError(fileName_, where,
                            fmt::format("value {} of parameter '{}' is outside its range {}..{}{}",
                                        *number, parameter.name, parameter.minValue,
                                        parameter.maxValue, AcceptedNames(library, index)));
        }
        return static_cast<int32_t>(*number);
    }
    // The first match wins when two values share a text.
    for (const NamedValue& named : Named(library, index)) {
        if (SameIgnoringCase(named.text, text)) return named.value;
    }
    const std::string names = AcceptedNames(library, index);
    std::vector<std::string> texts;
    // The suggestion searches all the names, including those AcceptedNames cuts off.
    for (const NamedValue& named : Named(library, index)) texts.push_back(named.text);
    throw SongError(
        fileName_, where,
        fmt::format("'{}' is not a value of parameter '{}': expected a whole number in {}..{}{}{}",
                    text, parameter.name, parameter.minValue, parameter.maxValue,
                    names.empty() ? " (the machine shows no names for its values)" : names,
                    DidYouMean(text, texts)));
}

std::string ValueNames::AcceptedNames(const PluginLibrary& library, int32_t index) {
    // Bounds the message: of 30 names it lists 24 and ends with " and 6 more".
    constexpr size_t kShown = 24;
    const std::vector<NamedValue>& names = Named(library, index);
    if (names.empty()) return {};
    std::string text = ", or one of its names: ";
    for (size_t i = 0; i < names.size() && i < kShown; ++i) {
        text += (i > 0 ? ", " : "") + names[i].text;
    }
    if (names.size() > kShown) text += fmt::format(" and {} more", names.size() - kShown);
    return text;
}

}  // namespace host
