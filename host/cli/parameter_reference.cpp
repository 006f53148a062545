/*
 * Finds a parameter's description by reading Markdown text line by line. It remembers the latest
 * "## " heading and, inside a parameter table, which column to read, then returns the first row
 * whose index and name both match. The text is scanned anew for each call, and nothing is kept
 * between calls.
 */
#include "host/cli/parameter_reference.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace host::cli {
namespace {

constexpr std::string_view kTableStart = "| # | Parameter |";
constexpr std::string_view kDoesColumn = "Does";
// Where a description goes on to the named values of the parameter.
constexpr std::string_view kValuesStart = ": 0 `";

// Strips spaces only; a text of nothing but spaces becomes empty.
std::string Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// The cells of a table row "| a | b |".
std::vector<std::string> Cells(std::string_view row) {
    std::vector<std::string> cells;
    size_t start = row.find('|');
    while (start != std::string_view::npos) {
        // The closing bar of one cell opens the next, and text after the last bar is dropped.
        const size_t end = row.find('|', start + 1);
        if (end == std::string_view::npos) break;
        cells.push_back(Trimmed(row.substr(start + 1, end - start - 1)));
        start = end;
    }
    return cells;
}

std::string WithoutMarkdown(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
    return text;
}

// "Velvane" for "## Velvane: a 32-voice subtractive synthesizer".
std::string HeadingName(std::string_view line) {
    // Relies on the caller having matched "## ", the three characters skipped here.
    const std::string_view title = line.substr(3);
    return std::string(title.substr(0, title.find_first_of(": ")));
}

}  // namespace

std::optional<std::string> ReferenceDescription(std::string_view reference,
                                                std::string_view library, int32_t index,
                                                std::string_view name) {
    std::istringstream lines{std::string(reference)};
    std::string section;
    // 0 can mean "outside" because a table starts with the # and Parameter columns, so Does comes
    // at 2 or later.
    size_t doesColumn = 0;  // within a parameter table the column to read; 0 outside one
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("## ", 0) == 0) section = HeadingName(line);
        if (line.rfind('|', 0) != 0) {
            doesColumn = 0;
            continue;
        }
        const std::vector<std::string> cells = Cells(line);
        if (line.rfind(kTableStart, 0) == 0) {
            const auto found = std::find(cells.begin(), cells.end(), kDoesColumn);
            if (found != cells.end()) doesColumn = static_cast<size_t>(found - cells.begin());
            continue;
        }
        // Having more cells than doesColumn also guarantees that cells[0] and cells[1] exist
        // below.
        if (doesColumn == 0 || section != library || cells.size() <= doesColumn) continue;
        if (cells[0] != std::to_string(index) || WithoutMarkdown(cells[1]) != name) continue;
        std::string text = cells[doesColumn];
        // Cut before the backticks go, since kValuesStart contains one: "Filter type: 0 `low`, 1
        // `high`" gives "Filter type".
        text = text.substr(0, text.find(kValuesStart));
        return WithoutMarkdown(text);
    }
    return std::nullopt;
}

}  // namespace host::cli
