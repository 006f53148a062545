/*
 * Compares names without regard to case and words the suggestion for an unknown one. DidYouMean
 * asks NearestName for the closest candidate, and NearestName scores them with EditDistance.
 * Equality and distance both fold case through Lower, so names that SameIgnoringCase calls equal
 * are at distance 0.
 */
#include "host/loader/name_matching.h"

#include <algorithm>
#include <cctype>

namespace host {
namespace {

// tolower is undefined for negative values other than EOF, which a plain char can hold for bytes
// above 127; hence the cast.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits from a to b, with a swap of neighbours as one edit, in any case.
size_t EditDistance(std::string_view a, std::string_view b) {
    // Three rows of the table: two rows back for the swaps.
    std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    // Row 0: making the first j letters of b out of nothing takes j additions.
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t changed = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + changed});
            // "Ostrle" for "Ostrel" crosses two neighbours and costs 1 here, where two changed
            // letters would cost 2.
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
                Lower(a[i - 2]) == Lower(b[j - 1])) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        // Rotates the rows: the finished one becomes previous, and the oldest is reused as
        // current. The result is therefore read from previous, which also holds when a is empty.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

}  // namespace

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal would otherwise read past the end of a shorter
    // b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

std::optional<std::string> NearestName(std::string_view given,
                                       const std::vector<std::string>& candidates) {
    // Integer division: 8 letters allow 2 edits, 2 letters still allow 1. Starting nearestDistance
    // one above the limit makes the strict comparison below enforce it and keep the first of
    // equals.
    const size_t allowed = std::max<size_t>(1, given.size() / 3);
    std::optional<std::string> nearest;
    size_t nearestDistance = allowed + 1;
    for (const std::string& candidate : candidates) {
        const size_t distance = EditDistance(given, candidate);
        if (distance < nearestDistance) {
            nearest = candidate;
            nearestDistance = distance;
        }
    }
    return nearest;
}

std::string DidYouMean(std::string_view given, const std::vector<std::string>& candidates) {
    const std::optional<std::string> nearest = NearestName(given, candidates);
    return nearest ? "; did you mean '" + *nearest + "'?" : std::string();
}

}  // namespace host
