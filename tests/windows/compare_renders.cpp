// Compares two output folders of scenario_runner bit for bit. For every sample file
// that differs it reports how many samples differ, the first of them (index and both
// values with their bits) and the largest distance in units in the last place; for a
// text file, the first line that differs.
//
// Usage: compare_renders EXPECTED_DIR ACTUAL_DIR
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as stored, so a difference between CRLF and LF still counts.
std::vector<char> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only the last path component is kept, so the sets from two different folders can be compared
// directly.
std::set<std::string> FileNames(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// Position of a float on the line of all floats, so that neighbours differ by 1.
int64_t Ordinal(uint32_t bits) {
    // The sign bit is split off and the magnitude negated, so 0x00000001 gives 1, 0x80000001 gives
    // -1, and the two lie 2 apart. Both zeros map to 0. The distance between two results can
    // exceed 32 bits, hence int64_t.
    const auto magnitude = static_cast<int64_t>(bits & 0x7FFFFFFFu);
    return (bits & 0x80000000u) ? -magnitude : magnitude;
}

bool CompareSamples(const std::string& name, const std::vector<char>& a,
                    const std::vector<char>& b) {
    if (a.size() != b.size()) {
        std::printf("%s: %zu samples against %zu\n", name.c_str(), a.size() / 4, b.size() / 4);
        return false;
    }
    std::size_t differing = 0;
    std::size_t first = 0;
    int64_t largest = 0;
    for (std::size_t i = 0; i < a.size() / 4; ++i) {
        uint32_t x;
        uint32_t y;
        std::memcpy(&x, &a[4 * i], 4);
        std::memcpy(&y, &b[4 * i], 4);
        if (x == y) continue;
        // The old count is tested, so first is set only at the first mismatch.
        if (differing++ == 0) first = i;
        const int64_t distance = Ordinal(x) - Ordinal(y);
        largest = std::max(largest, distance < 0 ? -distance : distance);
    }
    if (differing == 0) return true;
    uint32_t x;
    uint32_t y;
    std::memcpy(&x, &a[4 * first], 4);
    std::memcpy(&y, &b[4 * first], 4);
    std::printf("%s: %zu of %zu samples differ, largest distance %" PRId64
                " ulp; first at sample %zu: %.9g (0x%08" PRIX32 ") against %.9g (0x%08" PRIX32
                ")\n",
                name.c_str(), differing, a.size() / 4, largest, first, std::bit_cast<float>(x), x,
                std::bit_cast<float>(y), y);
    return false;
}

// Finds the first differing byte and prints the whole line around it from each file. If one text
// is a prefix of the other, the mismatch lies at the shorter one's end.
bool CompareText(const std::string& name, const std::vector<char>& a, const std::vector<char>& b) {
    if (a == b) return true;
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    // Searches backwards from the mismatch; base() of the found newline is the character after it,
    // or the start of the text if there is none.
    const auto lineStart = [](const std::vector<char>& text, std::vector<char>::const_iterator at) {
        return std::find(std::make_reverse_iterator(at), text.rend(), '\n').base();
    };
    const auto line = [&](const std::vector<char>& text, std::vector<char>::const_iterator at) {
        const auto start = lineStart(text, at);
        return std::string(start, std::find(start, text.end(), '\n'));
    };
    const auto lineNumber = 1 + std::count(a.begin(), mismatch.first, '\n');
    std::printf("%s: line %td differs:\n  %s\n  %s\n", name.c_str(), lineNumber,
                line(a, mismatch.first).c_str(), line(b, mismatch.second).c_str());
    return false;
}

}  // namespace

// Exits with 0 when everything matches, 1 on any difference and 2 on wrong usage.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: compare_renders EXPECTED_DIR ACTUAL_DIR\n");
        return 2;
    }
    const fs::path expected = argv[1];
    const fs::path actual = argv[2];
    const std::set<std::string> names = FileNames(expected);
    int differing = 0;
    // An empty expected folder counts as a difference, so a run that compared nothing cannot pass.
    if (names.empty() || names != FileNames(actual)) {
        std::printf("the two folders hold different files\n");
        ++differing;
    }
    for (const std::string& name : names) {
        // A file absent from the actual folder was already counted by the name comparison above.
        if (!fs::exists(actual / name)) continue;
        const std::vector<char> a = ReadFile(expected / name);
        const std::vector<char> b = ReadFile(actual / name);
        const bool same =
            name.ends_with(".f32") ? CompareSamples(name, a, b) : CompareText(name, a, b);
        if (!same) ++differing;
    }
    std::printf("compare_renders: %zu files, %d differ\n", names.size(), differing);
    return differing == 0 ? 0 : 1;
}
