// Parameter values as a song writes them: a whole number within the parameter's range,
// or one of the texts the machine shows for its values ('OSC1 Wave = Sawtooth'). The
// texts come from whoever loaded the library (ReadNamedValues of host/loader, or a
// stand-in), asked for once a parameter, the first time a song needs them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/loader/plugin_library.h"
#include "host/loader/value_texts.h"
#include "host/song/song.h"
#include "host/song/song_error.h"

namespace host {

// The named values of parameter index of library, in the order of the values.
using NamedValueSource = std::function<std::vector<NamedValue>(const PluginLibrary&, int32_t)>;

class ValueNames {
public:
    // fileName is used in the messages only.
    ValueNames(std::string fileName, NamedValueSource source)
        : fileName_(std::move(fileName)), source_(std::move(source)) {}

    // The value text stands for, of parameter index of machine: a whole number within
    // the parameter's range, or the value of one of its names, case ignored. Throws
    // SongError at where otherwise, naming the range and the names it takes.
    int32_t ParameterValue(SourceLocation where, std::string_view text, const SongMachine& machine,
                           int32_t index);

private:
    const std::vector<NamedValue>& Named(const PluginLibrary& library, int32_t index);
    // ", or one of its names: Sine, Sawtooth, ...", or nothing when it has none.
    std::string AcceptedNames(const PluginLibrary& library, int32_t index);

    std::string fileName_;
    NamedValueSource source_;
    std::map<std::pair<const PluginLibrary*, int32_t>, std::vector<NamedValue>> named_;
};

}  // namespace host
