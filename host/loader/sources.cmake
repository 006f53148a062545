# The loader's sources, named once: its library and the song fuzz target (which the fuzz
# build compiles on its own, without the rest of the host) both take them from here.
set(MACHINE_LOADER_SOURCES
  dynamic_library.cpp
  plugin_library.cpp
  console_host_services.cpp
  plugin_folders.cpp
  plugin_catalog.cpp
  value_texts.cpp
  name_matching.cpp)
list(TRANSFORM MACHINE_LOADER_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
