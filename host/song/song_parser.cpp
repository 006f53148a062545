/*
 * Builds a Song from its text in one pass over the lines, then resolves what may refer forward.
 * Statement reads a setting from its own line or hands over to a block method, which goes on
 * reading through the shared cursor next_ until 'end'. Machines and patterns are entered in name
 * maps as they are read; routes and order steps are noted and resolved after the last line. A
 * pattern's machine must come before it, since rows are read against that machine. The first fault
 * found ends the parse with a SongError at its line and column.
 */
#include "host/song/song_parser.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <optional>

#include "host/song/cell_notation.h"
#include "host/song/routing.h"
#include "host/song/song_lines.h"
#include "host/song/song_text.h"

namespace host {
namespace {

// Limits of the song settings. A row lasts at least one sample with these.
constexpr int64_t kMaxBeatsPerMinute = 1000;
constexpr int64_t kMaxRowsPerBeat = 64;
constexpr int64_t kMaxBlockSize = 8192;
constexpr int64_t kMaxRows = 10'000'000;
// Each machine is a plug-in instance with buffers of a block each: unlike rows, its memory
// does not grow with the text that declares it, so the count has a limit of its own.
constexpr size_t kMaxMachines = 4096;

// A name of a machine or a pattern: the same characters as a library's bare name.
bool IsName(std::string_view text) { return PluginFolders::IsBareName(text); }

// The format's own words: a machine or pattern named like one would read as the word
// where both may stand ('to end', an order step 'end', a row '-').
bool IsFormatWord(std::string_view text) {
    constexpr std::array<std::string_view, 13> kWords{
        "title", "tempo", "rows-per-beat", "block-size", "length", "machine",  "pattern",
        "order", "end",   "tracks",        "to",         "-",      kMasterName};
    return std::find(kWords.begin(), kWords.end(), text) != kWords.end();
}

// Parses one text once: Parse moves the song out, and next_ is not set back. lines_ is not changed
// after construction, so references to its lines stay good throughout.
class SongParser {
public:
    // The text is split and checked here as a whole, so a NUL byte in the last line is reported
    // before a misspelt keyword in the first. text must outlive the parser, whose lines and tokens
    // point into it.
    SongParser(std::string_view text, std::string fileName, PluginCatalog& catalog,
               NamedValueSource namedValues)
        : fileName_(std::move(fileName)),
          catalog_(catalog),
          valueNames_(fileName_, std::move(namedValues)),
          lines_(SplitLines(text, fileName_)) {}

    Song Parse() {
        try {
            ParseStatements();
        } catch (const std::bad_alloc&) {
            // However large the song, running out of memory is told where it happened.
            const int line = next_ > 0 ? lines_[next_ - 1].number : 1;
            // next_ - 1 is the line taken last; in ResolveOrder that is the file's last line, as
            // the pass over the statements is over.
            throw Error({line, 1}, "there is not enough memory for the song up to this line");
        }
        return std::move(song_);
    }

private:
    void ParseStatements() {
        while (next_ < lines_.size()) {
            const Line& line = lines_[next_++];
            const std::vector<Token> words = line.Words();
            if (words.empty()) continue;
            Statement(line, words);
        }
        // Waits for the last statement because a 'to' line may name a machine declared further
        // down; it runs for a song without an order list too.
        song_.renderOrder = ConnectRoutes(song_.machines, routes_, machineIndices_, fileName_);
        // A song of machines alone has nothing to order: it plays no rows, its machines
        // are there to be played live.
        if (!orderLine_ && song_.patterns.empty()) return;
        if (!orderLine_) {
            throw Error({static_cast<int>(lines_.size()), 1},
                        "the song has no order list: add 'order', the pattern names of each "
                        "step on a line, and 'end'");
        }
        ResolveOrder();
    }

    SongError Error(SourceLocation where, const std::string& message) const {
        return SongError(fileName_, where, message);
    }

    void Statement(const Line& line, const std::vector<Token>& words) {
        const std::string_view keyword = words[0].text;
        if (keyword == "title") {
            Once(keyword, line);
            // The title is the rest of the line as written, inner spacing included: in '  title
            // Two  Bars' the keyword starts at offset 2 and is 5 long, so the text from offset 7
            // is trimmed to 'Two  Bars'. A bare 'title' gives an empty one.
            song_.title = std::string(Trim(line.Text().substr(
                words[0].text.size() + (words[0].text.data() - line.Text().data()))));
        } else if (keyword == "tempo") {
            song_.beatsPerMinute = SettingValue(line, words, 1, kMaxBeatsPerMinute,
                                                "a whole number of beats per minute");
        } else if (keyword == "rows-per-beat") {
            song_.rowsPerBeat =
                SettingValue(line, words, 1, kMaxRowsPerBeat, "a whole number of rows per beat");
        } else if (keyword == "block-size") {
            song_.blockSize = SettingValue(line, words, 1, kMaxBlockSize,
                                           "the largest number of samples per Render call");
        } else if (keyword == "length") {
            // The minimum of 1 leaves 0 free to mean that no length was given, which ResolveOrder
            // relies on.
            song_.lengthRows = SettingValue(line, words, 1, kMaxRows, "the song's length in rows");
        } else if (keyword == "machine") {
            MachineBlock(line, words);
        } else if (keyword == "pattern") {
            PatternBlock(line, words);
        } else if (keyword == "order") {
            OrderBlock(line, words);
        } else {
            throw Error(words[0].where,
                        fmt::format("unknown statement '{}': expected title, tempo, "
                                    "rows-per-beat, block-size, length, machine, pattern or order",
                                    keyword));
        }
    }

    // emplace leaves an existing entry alone, so a second 'tempo' finds the line of the first for
    // the message.
    void Once(std::string_view keyword, const Line& line) {
        const auto [seen, inserted] = seenSettings_.emplace(std::string(keyword), line.number);
        if (!inserted) {
            throw Error(line.Start(),
                        fmt::format("'{}' is already set at line {}", keyword, seen->second));
        }
    }

    // The settings' limits all fit int32_t, so the cast loses nothing; a new caller must keep max
    // within that range. Once runs before the value is checked, so a repeated setting is reported
    // as repeated whatever its value.
    int32_t SettingValue(const Line& line, const std::vector<Token>& words, int64_t min,
                         int64_t max, const std::string& expected) {
        Once(words[0].text, line);
        if (words.size() != 2) {
            const SourceLocation where = words.size() < 2 ? line.End() : words[2].where;
            throw Error(where, fmt::format("'{}' takes one value: {} from {} to {}", words[0].text,
                                           expected, min, max));
        }
        return static_cast<int32_t>(Number(words[1], min, max, words[0].text, expected));
    }

    // Text that is no number and a number out of range share one message, as it states both the
    // expected kind and the limits. Both ends are allowed: with 1 to 1000, 1000 passes and 1001 is
    // refused.
    int64_t Number(const Token& token, int64_t min, int64_t max, std::string_view what,
                   const std::string& expected) const {
        const auto value = ParseInteger(token.text);
        if (!value || *value < min || *value > max) {
            throw Error(token.where, fmt::format("'{}' expects {} from {} to {}, found '{}'", what,
                                                 expected, min, max, token.text));
        }
        return *value;
    }

    // The next line of a block that is not empty, or an error when the file ends first.
    // block names the block for the message ("pattern 'bass-a'"). In a machine or
    // pattern block a line that opens another block says that this one has no 'end'.
    const Line& BlockLine(const Line& opening, const std::string& block, std::vector<Token>& words,
                          bool opensBlock = true) {
        // Empty and comment-only lines are skipped, so they may separate rows or steps without
        // counting as one. words is refilled to match the returned line.
        while (next_ < lines_.size()) {
            const Line& line = lines_[next_++];
            words = line.Words();
            if (words.empty()) continue;
            const std::string_view first = words[0].text;
            // A line with '=' is a setting even if it begins with one of these words: in a machine
            // block 'order = 3' sets a parameter called order.
            if (opensBlock && (first == "machine" || first == "pattern" || first == "order") &&
                line.Text().find('=') == std::string_view::npos) {
                throw Error(words[0].where,
                            fmt::format("{} opened at line {} has no 'end' before this '{}'", block,
                                        opening.number, first));
            }
            return line;
        }
        throw Error(lines_.back().End(),
                    fmt::format("{} opened at line {} has no 'end'", block, opening.number));
    }

    void RefuseFormatWord(const Token& name, std::string_view what) const {
        if (!IsFormatWord(name.text)) return;
        throw Error(
            name.where,
            fmt::format("'{}' is a word of the song format and cannot name a {}", name.text, what));
    }

    // 'end' with more words is not the end: in the order list 'end bass-a' is a step, refused
    // later since no pattern may be called end.
    static bool IsEnd(const std::vector<Token>& words) {
        return words.size() == 1 && words[0].text == "end";
    }

    // machine NAME LIBRARY, then settings, 'tracks N' and 'to TARGET...' lines, then end.
    void MachineBlock(const Line& opening, const std::vector<Token>& words) {
        if (words.size() != 3) {
            const SourceLocation where = words.size() < 3 ? opening.End() : words[3].where;
            throw Error(where, "expected 'machine NAME LIBRARY', e.g. 'machine lead Velvane'");
        }
        // Tested before the library is looked up, so a machine over the limit does not reach the
        // catalog.
        if (song_.machines.size() == kMaxMachines) {
            throw Error(words[0].where,
                        fmt::format("a song has at most {} machines", kMaxMachines));
        }
        const Token& name = words[1];
        const Token& library = words[2];
        if (!IsName(name.text) || name.text == kMasterName) {
            throw Error(name.where,
                        fmt::format("'{}' cannot name a machine: use letters, digits, '_' and "
                                    "'-', and not 'master'",
                                    name.text));
        }
        RefuseFormatWord(name, "machine");
        if (FindMachine(name.text)) {
            throw Error(name.where, fmt::format("machine '{}' is already declared", name.text));
        }
        SongMachine machine;
        machine.name = std::string(name.text);
        try {
            // Rethrown as a SongError, so that a library that cannot be loaded is reported at the
            // word that names it.
            machine.library = &catalog_.Get(library.text);
        } catch (const LoadError& error) {
            throw Error(library.where, error.what());
        }
        machine.libraryName = machine.library->Path().stem().string();  // as the file has it
        // Stands when no 'tracks' line follows: one track for a generator, none for other
        // machines.
        machine.trackCount = machine.IsGenerator() ? 1 : 0;
        // The index is the size before push_back, and the name is copied into the map before
        // machine is moved from.
        const size_t index = song_.machines.size();
        machineIndices_.emplace(machine.name, index);
        song_.machines.push_back(std::move(machine));

        bool tracksSet = false;
        bool routed = false;
        std::vector<Token> lineWords;
        while (true) {
            const Line& line =
                BlockLine(opening, fmt::format("machine '{}'", name.text), lineWords);
            if (IsEnd(lineWords)) break;
            SongMachine& current = song_.machines[index];
            // '=' is tested first, so a parameter may be called tracks or to: 'tracks = 3' goes to
            // Setting, while 'tracks 3' sets the track count. Parameters keep their written order,
            // repeats included.
            if (line.Text().find('=') != std::string_view::npos) {
                current.parameters.push_back(Setting(line, line.Text(), current));
            } else if (lineWords[0].text == "tracks") {
                if (tracksSet) throw Error(lineWords[0].where, "'tracks' is already set");
                tracksSet = true;
                if (lineWords.size() != 2) {
                    throw Error(line.End(), "'tracks' takes one value, the number of tracks");
                }
                // A generator needs at least one track; other machines may have none. Pattern rows
                // come after this block, so they are read with the final count.
                const int64_t min = current.IsGenerator() ? 1 : 0;
                current.trackCount = static_cast<int32_t>(
                    Number(lineWords[1], min, kMaxTracks, "tracks", "a number of tracks"));
            } else if (lineWords[0].text == "to") {
                if (lineWords.size() < 2) {
                    throw Error(line.End(),
                                "'to' names the effects or 'master' this machine feeds");
                }
                // Targets are kept as tokens, unresolved, with their places for messages; several
                // 'to' lines add up.
                routed = true;
                for (size_t i = 1; i < lineWords.size(); ++i)
                    routes_.push_back({index, lineWords[i]});
            } else {
                throw Error(lineWords[0].where,
                            fmt::format("expected 'PARAMETER = VALUE', 'tracks N', 'to TARGET' or "
                                        "'end' in machine '{}', found '{}'",
                                        current.name, lineWords[0].text));
            }
        }
        // A machine without a 'to' line feeds the master, so a simple song needs no routing.
        if (!routed) song_.machines[index].feedsMaster = true;
    }

    // One 'PARAMETER = VALUE' of machine, where text lies within line.
    ParameterSetting Setting(const Line& line, std::string_view text, const SongMachine& machine) {
        // The caller has made sure that text holds '='. The first one splits it, so a parameter
        // name may contain spaces: 'Low Cut = 0x10' gives 'Low Cut' and '0x10'. Both parts stay
        // views into line, from which line.At works out their columns.
        const size_t equals = text.find('=');
        const std::string_view name = Trim(text.substr(0, equals));
        const std::string_view valueText = Trim(text.substr(equals + 1));
        if (name.empty()) throw Error(line.At(text), "expected a parameter name before '='");
        if (valueText.empty()) {
            throw Error(line.At(text.substr(equals)),
                        fmt::format("expected a value for parameter '{}' after '='", name));
        }
        const int32_t index = ParameterIndex(line.At(name), name, machine);
        return {index, valueNames_.ParameterValue(line.At(valueText), valueText, machine, index)};
    }

    // A name that reads as a whole number is taken as an index, before names are compared. With 8
    // parameters, '7' and '0x7' select the last one and '8' is refused.
    int32_t ParameterIndex(SourceLocation where, std::string_view name,
                           const SongMachine& machine) const {
        const machines::PluginDescriptor& info = machine.library->Descriptor();
        if (const auto number = ParseInteger(name)) {
            if (*number < 0 || *number >= info.parameterCount) {
                throw Error(where, fmt::format("parameter index {} is outside 0..{} of machine "
                                               "'{}' ({})",
                                               *number, info.parameterCount - 1, machine.name,
                                               machine.libraryName));
            }
            return static_cast<int32_t>(*number);
        }
        // The first match wins if two names differ in case alone.
        for (int32_t index = 0; index < info.parameterCount; ++index) {
            if (SameIgnoringCase(info.parameters[index]->name, name)) return index;
        }
        std::vector<std::string> names;
        for (int32_t index = 0; index < info.parameterCount; ++index) {
            names.emplace_back(info.parameters[index]->name);
        }
        throw Error(where,
                    fmt::format("unknown parameter '{}' of machine '{}' ({}): expected one "
                                "of its parameter names or an index{}",
                                name, machine.name, machine.libraryName, DidYouMean(name, names)));
    }

    // Looked up by name in maps, so that a song of many machines or patterns parses in
    // time that grows with its size, not with its square.
    std::optional<size_t> FindMachine(std::string_view name) const {
        const auto found = machineIndices_.find(name);
        if (found == machineIndices_.end()) return std::nullopt;
        return found->second;
    }

    std::optional<size_t> FindPattern(std::string_view name) const {
        const auto found = patternIndices_.find(name);
        if (found == patternIndices_.end()) return std::nullopt;
        return found->second;
    }

    // pattern NAME MACHINE [LENGTH], then one line per row, then end.
    void PatternBlock(const Line& opening, const std::vector<Token>& words) {
        if (words.size() < 3 || words.size() > 4) {
            const SourceLocation where = words.size() < 3 ? opening.End() : words[4].where;
            throw Error(where,
                        "expected 'pattern NAME MACHINE [LENGTH]', e.g. 'pattern bass-a "
                        "bass 16'");
        }
        const Token& name = words[1];
        if (!IsName(name.text)) {
            throw Error(name.where, fmt::format("'{}' cannot name a pattern: use letters, digits, "
                                                "'_' and '-'",
                                                name.text));
        }
        RefuseFormatWord(name, "pattern");
        if (FindPattern(name.text)) {
            throw Error(name.where, fmt::format("pattern '{}' is already declared", name.text));
        }
        // The rows below are read against this machine: Setting looks parameters up in its
        // descriptor, and ParseCells is given it too.
        const auto machineIndex = FindMachine(words[2].text);
        if (!machineIndex) {
            throw Error(words[2].where,
                        fmt::format("unknown machine '{}': a pattern's machine is "
                                    "declared before the pattern{}",
                                    words[2].text,
                                    DidYouMean(words[2].text, MachineNames(song_.machines))));
        }
        std::optional<int64_t> length;
        if (words.size() == 4)
            length = Number(words[3], 1, kMaxRows, "pattern", "a length in rows");

        Pattern pattern;
        pattern.name = std::string(name.text);
        pattern.machine = *machineIndex;
        const SongMachine& machine = song_.machines[*machineIndex];
        std::vector<Token> lineWords;
        while (true) {
            const Line& line =
                BlockLine(opening, fmt::format("pattern '{}'", pattern.name), lineWords);
            if (IsEnd(lineWords)) break;
            // Reached when a line follows the last row allowed: with length 16 the 17th row is
            // refused, while 'end' in its place has already left the loop.
            if (length && static_cast<int64_t>(pattern.rows.size()) == *length) {
                throw Error(line.Start(), fmt::format("pattern '{}' has more rows than its length "
                                                      "{}",
                                                      pattern.name, *length));
            }
            pattern.rows.push_back(PatternRow(line, machine));
        }
        // With a length, a pattern may have no written rows at all: 'pattern rest bass 16'
        // followed by 'end' makes 16 empty rows.
        if (pattern.rows.empty() && !length) {
            throw Error(opening.Start(), fmt::format("pattern '{}' has no rows", pattern.name));
        }
        // The rows after the written ones are empty and take no memory.
        pattern.length = length ? *length : static_cast<int64_t>(pattern.rows.size());
        // The name is entered before pattern is moved away, with the index that push_back is about
        // to give it.
        patternIndices_.emplace(pattern.name, song_.patterns.size());
        song_.patterns.push_back(std::move(pattern));
    }

    // Cells, one per track from track 0 on, then an optional {PARAMETER = VALUE, ...}.
    Row PatternRow(const Line& line, const SongMachine& machine) {
        // In 'C#4 { Cutoff = 10, 3 = 5 }' the cells are the text before '{' and the group is what
        // follows it; its two changes go through Setting one after the other.
        Row row;
        std::string_view cellsText = line.Text();
        const size_t brace = line.Text().find('{');
        if (brace != std::string_view::npos) {
            cellsText = line.Text().substr(0, brace);
            std::string_view group = line.Text().substr(brace + 1);
            // SplitLines has cut trailing space, so '}' must be the line's last character. An
            // empty group is tested first because back() needs a character.
            if (group.empty() || group.back() != '}') {
                throw Error(line.End(), "expected '}' at the end of the row's parameter changes");
            }
            group.remove_suffix(1);
            // Ends when nothing but space is left, which lets '{}' pass without changes and allows
            // a comma after the last change.
            while (!Trim(group).empty()) {
                const size_t comma = group.find(',');
                const std::string_view change = group.substr(0, comma);
                // Setting requires an '='. A blank change between two commas is reported where it
                // starts, since its trimmed view is empty and points past the space.
                if (change.find('=') == std::string_view::npos) {
                    throw Error(line.At(Trim(change).empty() ? change : Trim(change)),
                                "expected 'PARAMETER = VALUE' in the row's parameter changes");
                }
                row.parameterChanges.push_back(Setting(line, change, machine));
                if (comma == std::string_view::npos) break;
                group.remove_prefix(comma + 1);
            }
        }

        row.cells = ParseCells(line, cellsText, machine, fileName_);
        return row;
    }

    // order, then one line per step naming the patterns that start together, then end.
    void OrderBlock(const Line& opening, const std::vector<Token>& words) {
        if (orderLine_) {
            throw Error(words[0].where,
                        fmt::format("the order list is already given at line {}", *orderLine_));
        }
        if (words.size() != 1) throw Error(words[1].where, "'order' stands alone on its line");
        orderLine_ = opening.number;
        std::vector<Token> lineWords;
        while (true) {
            // A step names only patterns, checked when resolved: only the file's end shows a
            // missing 'end'.
            BlockLine(opening, "the order list", lineWords, false);
            if (IsEnd(lineWords)) break;
            // BlockLine has advanced next_, so next_ - 1 is the step's index in lines_. Four bytes
            // a step are kept instead of its words, which ResolveOrder splits again.
            orderLines_.push_back(static_cast<uint32_t>(next_ - 1));
        }
        if (orderLines_.empty()) throw Error(opening.Start(), "the order list has no steps");
    }

    // Runs after the last statement, so the order list may stand above the patterns it names.
    void ResolveOrder() {
        int64_t orderRows = 0;
        std::vector<uint32_t> patterns;
        song_.order.Reserve(orderLines_.size());
        for (const uint32_t orderLine : orderLines_) {
            patterns.clear();
            int64_t rowCount = 0;
            for (const Token& name : lines_[orderLine].Words()) {
                const auto pattern = FindPattern(name.text);
                if (!pattern) {
                    throw Error(name.where, fmt::format("unknown pattern '{}'", name.text));
                }
                const size_t machine = song_.patterns[*pattern].machine;
                // A machine plays at most one pattern in a step, so naming the same pattern twice
                // is refused here too. The scan is bounded by the number of machines, as patterns
                // holds at most one entry for each.
                for (const uint32_t other : patterns) {
                    if (song_.patterns[other].machine == machine) {
                        throw Error(
                            name.where,
                            fmt::format("machine '{}' already plays pattern '{}' in this "
                                        "step",
                                        song_.machines[machine].name, song_.patterns[other].name));
                    }
                }
                patterns.push_back(static_cast<uint32_t>(*pattern));
                rowCount = std::max(rowCount, song_.patterns[*pattern].length);
            }
            orderRows += rowCount;
            song_.order.Add(patterns, rowCount);
        }
        // 0 means no 'length' line. The song is then as long as its order list, steps of 64 and 32
        // rows giving 96, up to kMaxRows. A written length stands, whether it cuts the list short
        // or makes it repeat.
        if (song_.lengthRows == 0) song_.lengthRows = std::min(orderRows, kMaxRows);
    }

    // Declared ahead of valueNames_ and lines_, whose initialisers read it: members are
    // initialised in the order declared here.
    std::string fileName_;
    PluginCatalog& catalog_;
    ValueNames valueNames_;
    std::vector<Line> lines_;
    size_t next_ = 0;
    Song song_;
    std::map<std::string, int> seenSettings_;
    std::vector<RouteTarget> routes_;
    std::optional<int> orderLine_;
    // The lines of the order list's steps, resolved once all patterns are known.
    std::vector<uint32_t> orderLines_;
    MachineIndices machineIndices_;
    // std::less<> lets FindPattern search with a string_view without making a string.
    std::map<std::string, size_t, std::less<>> patternIndices_;
};

}  // namespace

// catalog must outlive the returned song, whose machines point at its libraries. The text need
// not: the title and names are copied.
Song ParseSong(std::string_view text, const std::string& fileName, PluginCatalog& catalog,
               const NamedValueSource& namedValues) {
    return SongParser(text, fileName, catalog, namedValues).Parse();
}

// The path serves as the file name in messages. What ReadSongFile returns lives until ParseSong is
// done, as the parser's views need.
Song LoadSong(const std::filesystem::path& path, PluginCatalog& catalog,
              const NamedValueSource& namedValues) {
    return ParseSong(ReadSongFile(path), path.string(), catalog, namedValues);
}

}  // namespace host
