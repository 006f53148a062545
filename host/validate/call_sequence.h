// Random call sequences in the shape of a song: blocks rendered one after another, with
// pattern rows, parameter changes and the occasional stop between them. The same seed
// gives the same sequence.
#pragma once

#include <cstdint>
#include <vector>

#include "host/validate/call.h"
#include "host/validate/random.h"
#include "interface/plugin_descriptor.h"

namespace host::validate {

// Tracks a host drives at most; a machine is asked for no more voices than this.
inline constexpr int32_t kHostTracks = 32;

struct CallSequenceShape {
    int32_t blocks = 200;                    // Render calls
    RenderInput input = RenderInput::kZero;  // what each block starts with
    // Out-of-range traffic, mixed in with the ordinary calls:
    bool wildParameters = false;  // indices and values outside the declared ones
    bool wildRows = false;        // tracks, notes, commands and values of any int32
    bool wildRenders = false;     // negative sample counts, any track count
};

std::vector<Call> RandomCallSequence(const machines::PluginDescriptor& descriptor,
                                     const CallSequenceShape& shape, Random& random);

// One value from the edges of the 32-bit range and around the usual small numbers.
int32_t WildInt32(Random& random);

// An in-range value for the parameter: its ends and default more often than the rest.
int32_t ParameterValue(const machines::ParameterDescriptor& parameter, Random& random);

// A pattern row a host may send: a track below kHostTracks, a note 0..120 or a row
// without note, a command and value 0..255.
Call RandomRow(Random& random);

}  // namespace host::validate
