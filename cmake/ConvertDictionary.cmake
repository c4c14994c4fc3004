# One hunspell dictionary into the browser engine's format, run by the build:
#   cmake -DCONVERTER=<qwebengine_convert_dict> -DSOURCE=<folder/name without .dic>
#         -DOUTPUT=<file.bdic> -P ConvertDictionary.cmake
# The converter's chatter (warnings about affix rules it completes) is shown only when it fails.
execute_process(COMMAND "${CONVERTER}" "${SOURCE}.dic" "${OUTPUT}.part"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
# It says so when it fails, but not always with its exit code.
if(NOT result EQUAL 0 OR NOT output MATCHES "Success" OR NOT EXISTS "${OUTPUT}.part")
  file(REMOVE "${OUTPUT}.part")
  message(FATAL_ERROR "Could not convert ${SOURCE}.dic:\n${output}")
endif()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
