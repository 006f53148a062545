# Configures (once) and builds the 32-bit Windows cross build for the tests that need it.
# Several native builds may run their tests at the same time; the lock keeps them from
# building the one cross build folder at once.
#
# cmake -DSOURCE_DIR=... -DBINARY_DIR=... -P build_windows.cmake
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${BINARY_DIR})
file(LOCK ${BINARY_DIR}/.build-lock GUARD PROCESS TIMEOUT 900 RESULT_VARIABLE locked)
if(NOT locked EQUAL 0)
  message(FATAL_ERROR "could not lock ${BINARY_DIR}: ${locked}")
endif()

if(NOT EXISTS ${BINARY_DIR}/CMakeCache.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset windows
                  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring the windows preset failed")
  endif()
endif()

# At most eight jobs: the machine that runs the tests may be shared.
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
if(cores GREATER 8)
  set(cores 8)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --parallel ${cores}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the windows preset failed")
endif()
