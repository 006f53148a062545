# Each plug-in DLL may import from system DLLs only (the runtimes are linked in) and
# must export exactly GetInfo and CreateMachine, by name.
#
# cmake -DOBJDUMP=i686-w64-mingw32-objdump -DPLUGIN_DIR=... -P check_dll_tables.cmake
set(system_dlls KERNEL32.dll msvcrt.dll)
set(exports CreateMachine GetInfo)
set(faults "")

foreach(library Velvane Ostrel)
  set(dll ${PLUGIN_DIR}/${library}.dll)
  execute_process(COMMAND ${OBJDUMP} -p ${dll} OUTPUT_VARIABLE table RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(APPEND faults "${library}.dll: objdump failed on ${dll}")
    continue()
  endif()

  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${table}")
  list(TRANSFORM imports REPLACE "DLL Name: " "")
  foreach(import IN LISTS imports)
    if(NOT import IN_LIST system_dlls)
      list(APPEND faults "${library}.dll imports ${import}")
    endif()
  endforeach()
  if(NOT imports)
    list(APPEND faults "${library}.dll: no import table found")
  endif()

  # The name table lists every export that has a name; the address table counts all
  # exports, so an export by ordinal only shows up as a difference of the two counts.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[ *[0-9]+\\] [^\n]+\n)*" names
         "${table}")
  string(REGEX MATCHALL "\\] [A-Za-z0-9_@?$]+" named "${names}")
  list(TRANSFORM named REPLACE "^\\] " "")
  list(SORT named)
  if(NOT named STREQUAL exports)
    list(APPEND faults "${library}.dll exports by name [${named}], expected [${exports}]")
  endif()
  string(REGEX MATCH "Export Address Table[ \t]+([0-9a-fA-F]+)" _ "${table}")
  math(EXPR address_count "0x${CMAKE_MATCH_1}")
  list(LENGTH exports expected_count)
  if(NOT address_count EQUAL expected_count)
    list(APPEND faults "${library}.dll has ${address_count} exports in its address table")
  endif()
  message(STATUS "${library}.dll imports [${imports}], exports [${named}]")
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "DLL tables:\n  ${text}")
endif()
