# Runs LEXDUMP over INPUT and compares its output with EXPECTED; on a
# difference the actual dump is left in ACTUAL for review.
execute_process(COMMAND ${LEXDUMP} ${INPUT} OUTPUT_VARIABLE actual RESULT_VARIABLE rc)
file(READ ${EXPECTED} expected)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lexdump exited with ${rc}:\n${actual}")
endif()
if(NOT actual STREQUAL expected)
  file(WRITE ${ACTUAL} "${actual}")
  message(FATAL_ERROR "token dump differs from ${EXPECTED}; actual dump: ${ACTUAL}")
endif()
