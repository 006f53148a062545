# Helpers for code that ends up inside a plug-in library.

# Plug-in code throws nothing across the boundary and exports nothing by accident.
function(machine_plugin_code target)
  target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden
                                           -fno-exceptions -fno-rtti)
endfunction()

# add_machine_plugin(NAME source...): a loadable library NAME.so (NAME.dll on Windows)
# in the plug-in folder, exporting exactly GetInfo and CreateMachine.
function(add_machine_plugin name)
  add_library(${name} MODULE ${ARGN})
  machine_plugin_code(${name})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${MACHINES_PLUGIN_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${MACHINES_PLUGIN_DIR})
  if(NOT WIN32)
    set(script ${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map)
    target_link_options(${name} PRIVATE -Wl,--version-script=${script} -Wl,--no-undefined
                                        -Wl,--exclude-libs,ALL)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${script})
  endif()
endfunction()
