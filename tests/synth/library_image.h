// What a plug-in library file holds, read with the toolchain's own binary tools: the
// symbols it exports and the start-up functions that loading it would run.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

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
// own there (frame_dummy, which registers the unwinding tables); anything of ours would
// be a static constructor. Checks that the section is absent or holds frame_dummy alone.
inline void ExpectNoStartUpCodeOfOurs(const std::filesystem::path& library) {
    std::istringstream sections(CommandOutput("readelf -SW " + Quoted(library)));
    std::string address;
    unsigned long size = 0;
    for (std::string line; std::getline(sections, line);) {
        std::istringstream words(line.substr(line.find(']') + 1));
        std::string name;
        std::string type;
        std::string offset;
        std::string sizeText;
        if (line.find(']') == std::string::npos || !(words >> name >> type >> address >> offset >> sizeText) ||
            name != ".init_array")
            continue;
        size = std::stoul(sizeText, nullptr, 16);
        break;
    }
    if (size == 0) return;  // no start-up list at all
    EXPECT_EQ(size, sizeof(void*)) << library << ": .init_array holds more than one entry";

    // The entry's value: the relocation at the section's address (the library is
    // position-independent) names the function.
    const unsigned long entryAddress = std::stoul(address, nullptr, 16);
    std::string entryTarget;
    std::istringstream relocations(CommandOutput("readelf -rW " + Quoted(library)));
    for (std::string line; std::getline(relocations, line);) {
        std::istringstream words(line);
        std::string offset;
        std::string info;
        std::string type;
        std::string target;
        if (!(words >> offset >> info >> type >> target)) continue;
        if (offset.find_first_not_of("0123456789abcdef") == std::string::npos &&
            std::stoul(offset, nullptr, 16) == entryAddress)
            entryTarget = target;
    }
    ASSERT_FALSE(entryTarget.empty()) << library << ": no relocation for the .init_array entry";

    std::istringstream symbols(CommandOutput("nm " + Quoted(library)));
    std::set<std::string> atTarget;
    for (std::string line; std::getline(symbols, line);) {
        std::istringstream words(line);
        std::string value;
        std::string kind;
        std::string name;
        if (!(words >> value >> kind >> name)) continue;
        if (name.rfind("_GLOBAL__sub_I", 0) == 0) ADD_FAILURE() << library << ": static constructor " << name;
        if (std::stoul(value, nullptr, 16) == std::stoul(entryTarget, nullptr, 16)) atTarget.insert(name);
    }
    EXPECT_EQ(atTarget.count("frame_dummy"), 1u) << library << ": .init_array entry " << entryTarget
                                                  << " is not the toolchain's frame_dummy";
}

}  // namespace machines_test
