/*
 * Turns a loaded plug-in library into a plain PluginDescription, and that into ordered JSON.
 * Describe copies the descriptor's fields first and creates a machine only when there are
 * parameters, whose values need that machine's display texts. ToJson works from the copied
 * description alone, so it needs neither library nor machine. A text the plug-in leaves out stays
 * absent in the struct and becomes null in the JSON, so the set of keys does not depend on the
 * plug-in.
 */
#include "host/cli/plugin_description.h"

#include "host/cli/parameter_reference.h"

namespace host::cli {
namespace {

// Keeps a null text apart from an empty one: null gives nullopt, "" an empty string. Building a
// std::string from null would be undefined.
std::optional<std::string> Text(const char* text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

template <typename T>
nlohmann::ordered_json OrNull(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

PluginDescription Describe(const PluginLibrary& library) {
    const machines::PluginDescriptor& info = library.Descriptor();
    PluginDescription description;
    description.path = library.Path().string();
    description.name = info.name;
    description.shortName = Text(info.shortName);
    description.author = Text(info.author);
    // Any code other than kKindGenerator reads as "effect"; kindCode beside it keeps the raw
    // number.
    description.kind = info.kind == machines::kKindGenerator ? "generator" : "effect";
    description.kindCode = info.kind;
    description.version = info.version;
    description.commandLabel = Text(info.commandLabel);
    description.layoutHint = info.layoutHint;
    if (info.parameterCount == 0) return description;

    // Display texts come from a machine; a new one has host null and needs none.
    MachineInstance machine = library.CreateMachine();
    for (int32_t index = 0; index < info.parameterCount; ++index) {
        const machines::ParameterDescriptor& record = *info.parameters[index];
        ParameterDescription parameter;
        parameter.index = index;
        parameter.name = record.name;
        // Converting to std::string compares the characters; two char pointers would compare
        // addresses.
        if (record.description && std::string(record.description) != record.name) {
            parameter.description = record.description;
        }
        // The lookup goes by the library's file name without its extension, not by the name in the
        // descriptor.
        parameter.help = ReferenceDescription(ParameterReferenceText(),
                                              library.Path().stem().string(), index, record.name);
        parameter.minValue = record.minValue;
        parameter.maxValue = record.maxValue;
        parameter.defaultValue = record.defaultValue;
        parameter.defaultText = ValueText(*machine.get(), index, record.defaultValue);
        // Widened to 64 bits first, since the span of two int32_t values can overflow 32. A range
        // of 0 to 63 gives 63 and its 64 values are named; 0 to 64 gives 64 and is left out.
        if (int64_t{record.maxValue} - record.minValue < kMostNamedValues) {
            parameter.namedValues = NamedValues(*machine.get(), index, record);
        }
        description.parameters.push_back(std::move(parameter));
    }
    return description;
}

nlohmann::ordered_json ToJson(const PluginDescription& description) {
    // Begun as array() because a default JSON value is null: no parameters must give [], and
    // likewise for values below.
    nlohmann::ordered_json parameters = nlohmann::ordered_json::array();
    for (const ParameterDescription& parameter : description.parameters) {
        nlohmann::ordered_json values = nlohmann::ordered_json::array();
        for (const NamedValue& named : parameter.namedValues) {
            values.push_back({{"value", named.value}, {"text", named.text}});
        }
        parameters.push_back({{"index", parameter.index},
                              {"name", parameter.name},
                              {"description", OrNull(parameter.description)},
                              {"help", OrNull(parameter.help)},
                              {"min", parameter.minValue},
                              {"max", parameter.maxValue},
                              {"default", parameter.defaultValue},
                              {"defaultText", OrNull(parameter.defaultText)},
                              {"values", std::move(values)}});
    }
    return {{"path", description.path},
            {"name", description.name},
            {"shortName", OrNull(description.shortName)},
            {"author", OrNull(description.author)},
            {"kind", description.kind},
            {"kindCode", description.kindCode},
            {"version", description.version},
            {"command", OrNull(description.commandLabel)},
            {"layoutHint", description.layoutHint},
            {"parameters", std::move(parameters)}};
}

}  // namespace host::cli
