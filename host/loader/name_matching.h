// Names as a user types them: matched in any case, and a slip answered with the name
// that was probably meant.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Equal letter for letter, upper and lower case alike (ASCII).
bool SameIgnoringCase(std::string_view a, std::string_view b);

// The candidate nearest to given, in any case, counting a letter added, dropped,
// changed or two letters swapped as one edit; only when it is a likely slip, within a
// third of given's length (at least one edit). The first of equally near candidates.
std::optional<std::string> NearestName(std::string_view given,
                                       const std::vector<std::string>& candidates);

// "; did you mean 'NAME'?" for the nearest candidate, or nothing: the end of a message
// about an unknown name.
std::string DidYouMean(std::string_view given, const std::vector<std::string>& candidates);

}  // namespace host
