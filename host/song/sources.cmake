# The song model's sources, named once: the song library and the song fuzz target (which
# the fuzz build compiles on its own, without sound files or the rest of the host) both
# take them from here.
set(MACHINE_SONG_MODEL_SOURCES
  cell_notation.cpp
  song_error.cpp
  song_lines.cpp
  song_text.cpp
  value_names.cpp
  song_parser.cpp
  routing.cpp
  sequencer.cpp)
list(TRANSFORM MACHINE_SONG_MODEL_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
