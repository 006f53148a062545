# Renders the scenarios through one voice path of the Windows DLL under Wine and compares
# them with the Linux renders, bit for bit. A path the processor lacks is skipped (the
# runner says so), and then there is nothing to compare.
#
# cmake -DWINE=... -DRUNNER=... -DVOICE_PATH=... -DPLUGIN_DIR=... -DOUTPUT_DIR=...
#       -DEXPECTED_DIR=... -DCOMPARE=... "-DSCENARIOS=LIBRARY=FILE;..."
#       -P compare_voice_path.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${WINE} ${RUNNER} --voice-path ${VOICE_PATH} ${PLUGIN_DIR} Z:${OUTPUT_DIR}
                        ${SCENARIOS}
                OUTPUT_VARIABLE output RESULT_VARIABLE result)
message("${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the Windows run on the ${VOICE_PATH} path failed")
endif()
if(output MATCHES "skipped:")
  return()
endif()
execute_process(COMMAND ${COMPARE} ${EXPECTED_DIR} ${OUTPUT_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the ${VOICE_PATH} path's Windows renders differ from the Linux renders")
endif()
