# ctest shows no output of a skipped test, so the reason a newcomer needs,
# such as a missing tool or running as root, would stay in the log: a
# post-test command in CTestCustom.cmake, which ctest reads from the build
# tree, prints it after the summary.
if(NOT DRIMBLESIG_TESTS)
  return()
endif()
find_program(DRIMBLESIG_BASH bash REQUIRED)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CTestCustom.cmake CONTENT
  "set(CTEST_CUSTOM_POST_TEST \"\\\"${DRIMBLESIG_BASH}\\\" \\\"${PROJECT_SOURCE_DIR}/cmake/skipped.sh\\\" \\\"${PROJECT_BINARY_DIR}\\\"\")\n")
