#include "host/song/song_lines.h"

#include <cctype>
#include <charconv>
#include <string>

namespace host {
namespace {

// A '#' at the start of a word begins a comment; inside a word (C#4) it is a sharp.
std::string_view WithoutComment(std::string_view line) {
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || IsSpace(line[i - 1]))) return line.substr(0, i);
    }
    return line;
}

}  // namespace

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](std::string_view text) {
        std::string result(text);
        for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return result;
    };
    return lower(a) == lower(b);
}

std::optional<int64_t> ParseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 12) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

std::vector<Token> Line::Words(std::string_view part) const {
    std::vector<Token> words;
    size_t i = 0;
    while (i < part.size()) {
        while (i < part.size() && IsSpace(part[i])) ++i;
        const size_t start = i;
        while (i < part.size() && !IsSpace(part[i])) ++i;
        if (i > start) {
            const std::string_view word = part.substr(start, i - start);
            words.push_back({word, At(word)});
        }
    }
    return words;
}

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    int number = 1;
    while (true) {
        const size_t end = text.find('\n');
        std::string_view line = WithoutComment(text.substr(0, end));
        while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
        lines.push_back({number++, line});
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace host
