# The song library's sources, named once: its library and the song fuzz target (which
# the fuzz build compiles on its own, without the rest of the host) both take them from
# here.
set(MACHINE_SONG_SOURCES
  cell_notation.cpp
  song_error.cpp
  song_lines.cpp
  song_text.cpp
  value_names.cpp
  song_parser.cpp
  order_list.cpp
  routing.cpp
  sequencer.cpp)
list(TRANSFORM MACHINE_SONG_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
