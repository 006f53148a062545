// What a plug-in declares, read once for both the tables of info and list and their
// JSON (the schema is in the README).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/loader/plugin_library.h"
#include "host/loader/value_texts.h"

namespace host::cli {

struct ParameterDescription {
    int32_t index = 0;
    std::string name;
    std::optional<std::string> description;  // only when it says more than the name
    // What the parameter reference built into the program says it does, for the
    // plug-ins it documents (see parameter_reference.h).
    std::optional<std::string> help;
    int32_t minValue = 0;
    int32_t maxValue = 0;
    int32_t defaultValue = 0;
    std::optional<std::string> defaultText;  // the machine's display text of the default
    // Every value of a parameter with at most kMostNamedValues values, each with the
    // text the machine shows for it, when the machine names them.
    std::vector<NamedValue> namedValues;
};

inline constexpr int32_t kMostNamedValues = 64;

struct PluginDescription {
    std::string path;
    std::string name;
    std::optional<std::string> shortName;
    std::optional<std::string> author;
    std::string kind;  // "generator" or "effect"
    int32_t kindCode = 0;
    int32_t version = 0;
    std::optional<std::string> commandLabel;
    int32_t layoutHint = 0;
    std::vector<ParameterDescription> parameters;
};

// Reads the descriptor, and the display texts from a new machine (with no host).
PluginDescription Describe(const PluginLibrary& library);

nlohmann::ordered_json ToJson(const PluginDescription& description);

}  // namespace host::cli
