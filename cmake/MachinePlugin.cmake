# Helpers for code that ends up inside a plug-in library.

# Plug-in code throws nothing across the boundary and exports nothing by accident.
function(machine_plugin_code target)
  target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden
                                           -fno-exceptions -fno-rtti)
endfunction()

# add_machine_plugin(NAME source...): a loadable library NAME.so (NAME.dll on Windows)
# in the plug-in folder, exporting exactly GetInfo and CreateMachine.
function(add_machine_plugin name)
  if(EMSCRIPTEN)
    # A browser loads no libraries: the page links the machines into its module instead.
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${ARGN})
    return()
  endif()
  add_library(${name} MODULE ${ARGN})
  machine_plugin_code(${name})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${MACHINES_PLUGIN_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${MACHINES_PLUGIN_DIR})
  if(WIN32)
    # The host loads nothing but the DLL itself: the C and C++ runtimes are linked in,
    # so only system DLLs are imported. The exports keep their plain names (they are
    # cdecl functions without arguments, so no @N decoration arises) and the loader
    # entry point only turns off the thread notifications.
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/interface/dll_main.cpp)
    target_link_options(${name} PRIVATE -static-libgcc -static-libstdc++ -Wl,--kill-at
                                        -Wl,--exclude-all-symbols -Wl,--no-undefined)
    # The static runtimes bring their debug sections along: a release DLL drops them
    # (and the symbol table), which leaves the code as it is.
    target_link_options(${name} PRIVATE $<$<CONFIG:Release>:-s>)
  else()
    set(script ${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map)
    target_link_options(${name} PRIVATE -Wl,--version-script=${script} -Wl,--exclude-libs,ALL)
    # clang leaves a sanitizer's runtime to the program that loads the library (the song
    # fuzz target does), so only without one must every symbol resolve at link time.
    if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND MACHINES_SANITIZE))
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${script})
  endif()
endfunction()
