// The name the player goes by on the audio and MIDI systems (a JACK client, an ALSA
// sequencer client), so that users find it under the program's own name.
#pragma once

namespace host::play {

inline constexpr const char* kClientName = "machine-host";

}  // namespace host::play
