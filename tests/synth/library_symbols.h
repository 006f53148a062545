// What a plug-in library file holds, read with the toolchain's own binary tools: the
// symbols it exports and the start-up functions that loading it would run.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace machines_test {

// Runs a shell command and returns what it printed; the test fails if it cannot run.
inline std::string CommandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run: " << command;
        return output;
    }
    char chunk[4096];
    size_t read = 0;
    while ((read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, read);
    const int status = pclose(pipe);
    if (status != 0) ADD_FAILURE() << "failed (" << status << "): " << command;
    return output;
}

inline std::string Quoted(const std::filesystem::path& path) {
    std::string quoted(1, '\'');
    quoted.append(path.string()).push_back('\'');
    return quoted;
}

// The names of the dynamic symbols the library defines.
inline std::set<std::string> ExportedSymbols(const std::filesystem::path& library) {
    std::set<std::string> names;
    std::istringstream lines(CommandOutput("nm -D --defined-only " + Quoted(library)));
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find_last_of(' ');
        if (space != std::string::npos) names.insert(line.substr(space + 1));
    }
    return names;
}

// Loading a library runs every entry of its .init_array. The toolchain puts one of its
// own there (frame_dummy, which registers the unwinding tables), and a sanitizer build
// adds the instrumentation's module constructors (priority 99); anything else would be
// a static constructor of ours. Checks that every entry is one of those, or that the
// section is absent.
inline void ExpectNoStartUpCodeOfOurs(const std::filesystem::path& library) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr bool kInstrumented = true;
#else
    constexpr bool kInstrumented = false;
#endif
    std::istringstream sections(CommandOutput("readelf -SW " + Quoted(library)));
    unsigned long start = 0;
    unsigned long size = 0;
    for (std::string line; std::getline(sections, line);) {
        if (line.find(']') == std::string::npos) continue;
        std::istringstream words(line.substr(line.find(']') + 1));
        std::string name;
        std::string type;
        std::string address;
        std::string offset;
        std::string sizeText;
        if (!(words >> name >> type >> address >> offset >> sizeText) || name != ".init_array")
            continue;
        start = std::stoul(address, nullptr, 16);
        size = std::stoul(sizeText, nullptr, 16);
        break;
    }
    if (size == 0) return;  // no start-up list at all
    if (!kInstrumented) {
        EXPECT_EQ(size, sizeof(void*)) << library << ": .init_array holds more than one entry";
    }

    // The entries' values: the relocations at the section's addresses (the library is
    // position-independent) name the functions.
    std::vector<unsigned long> targets;
    std::istringstream relocations(CommandOutput("readelf -rW " + Quoted(library)));
    for (std::string line; std::getline(relocations, line);) {
        std::istringstream words(line);
        std::string offset;
        std::string info;
        std::string type;
        std::string target;
        if (!(words >> offset >> info >> type >> target) ||
            offset.find_first_not_of("0123456789abcdef") != std::string::npos ||
            target.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        const unsigned long at = std::stoul(offset, nullptr, 16);
        if (at >= start && at < start + size) targets.push_back(std::stoul(target, nullptr, 16));
    }
    EXPECT_EQ(targets.size(), size / sizeof(void*))
        << library << ": not every .init_array entry has a relocation";

    std::multimap<unsigned long, std::string> functions;
    std::istringstream symbols(CommandOutput("nm " + Quoted(library)));
    for (std::string line; std::getline(symbols, line);) {
        std::istringstream words(line);
        std::string value;
        std::string kind;
        std::string name;
        if (!(words >> value >> kind >> name)) continue;
        if (name.rfind("_GLOBAL__sub_I", 0) == 0)
            ADD_FAILURE() << library << ": static constructor " << name;
        functions.emplace(std::stoul(value, nullptr, 16), name);
    }
    for (const unsigned long target : targets) {
        bool toolchains = false;
        std::string names;
        for (auto [at, end] = functions.equal_range(target); at != end; ++at) {
            names += at->second + " ";
            toolchains = toolchains || at->second == "frame_dummy" ||
                         (kInstrumented && at->second.rfind("_sub_I_00099_", 0) == 0);
        }
        EXPECT_TRUE(toolchains) << library << ": .init_array runs " << std::hex << target << " ("
                                << names << "), which is not the toolchain's";
    }
}

}  // namespace machines_test
