# Runs PROGRAM with ARGS (a ;-list) and passes only when it exits with 0 and
# its standard output is EXPECTED (a file) exactly.
cmake_minimum_required(VERSION 3.25)

file(READ "${EXPECTED}" expected)
execute_process(COMMAND "${PROGRAM}" ${ARGS}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
set(problems "")
if(NOT result STREQUAL "0")
  string(APPEND problems "exit code ${result}, expected 0\n")
endif()
if(NOT output STREQUAL expected)
  string(APPEND problems "standard output differs\n--- expected:\n${expected}--- actual:\n${output}---\n")
endif()
if(problems)
  message(NOTICE "${problems}standard error:\n${errors}")
  message(FATAL_ERROR "${PROGRAM} did not give the expected listing")
endif()
