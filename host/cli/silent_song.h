// A song whose machines never receive a note renders silence; render and play say so
// rather than let a user wonder at an empty file or a quiet speaker.
#pragma once

#include <string>

#include "host/song/song.h"

namespace host::cli {

// Whether any machine receives a note while song plays: a pitch in a row of a pattern
// that the order list reaches within the song's length. A release alone sounds nothing.
bool PlaysANote(const Song& song);

// When song plays no note, one line on standard error, "machine-host: note: SONG has
// no notes: " and then what follows from it. Not an error: nothing else changes.
void NoteWhenSilent(const std::string& songFile, const Song& song, const std::string& outcome);

}  // namespace host::cli
