# cmake --install into a scratch prefix, then the installed machine-host finds the
# installed plug-ins, also after the whole tree was moved elsewhere.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install_test.cmake
file(REMOVE_RECURSE ${PREFIX} ${PREFIX}-moved)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

include(GNUInstallDirs)
foreach(file bin/machine-host ${CMAKE_INSTALL_LIBDIR}/machine-host/plugins/Velvane.so
             ${CMAKE_INSTALL_LIBDIR}/machine-host/plugins/Ostrel.so
             share/man/man1/machine-host.1 share/bash-completion/completions/machine-host
             share/doc/VelvaneOstrel/README.md)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# Every document and example the source has, and every link between them leads to a file
# that is installed.
set(doc_dir ${PREFIX}/share/doc/VelvaneOstrel)
file(GLOB source_docs RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/docs/*.md ${SOURCE_DIR}/examples/*.song)
foreach(file ${source_docs})
  if(NOT EXISTS ${doc_dir}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB_RECURSE installed_docs ${doc_dir}/*.md)
foreach(document ${installed_docs})
  file(READ ${document} text)
  # "](docs/lv2.md)" and "](velvane.md#anchor)": links to files, not to web pages. The
  # bracket goes first: in a CMake list it would hold the items together.
  string(REPLACE "](" "=>" text "${text}")
  string(REGEX MATCHALL "=>[A-Za-z0-9_./-]+[)#]" links "${text}")
  get_filename_component(folder ${document} DIRECTORY)
  foreach(link ${links})
    string(REGEX REPLACE "^=>(.*).$" "\\1" target "${link}")
    if(NOT EXISTS ${folder}/${target})
      message(FATAL_ERROR "${document} links to ${target}, which is not installed")
    endif()
  endforeach()
endforeach()

file(RENAME ${PREFIX} ${PREFIX}-moved)
set(ENV{MACHINE_HOST_PLUGIN_PATH} "")
execute_process(COMMAND ${PREFIX}-moved/bin/machine-host list
                RESULT_VARIABLE result OUTPUT_VARIABLE listed ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installed machine-host list failed: ${errors}")
endif()
string(FIND "${listed}" "Velvane" velvane)
string(FIND "${listed}" "${PREFIX}-moved/${CMAKE_INSTALL_LIBDIR}/machine-host/plugins" folder)
string(FIND "${listed}" "${BUILD_DIR}/plugins" build)
if(velvane LESS 0 OR folder LESS 0 OR NOT build LESS 0)
  message(FATAL_ERROR "the installed program does not use its own plug-ins:\n${listed}")
endif()
file(REMOVE_RECURSE ${PREFIX}-moved)
