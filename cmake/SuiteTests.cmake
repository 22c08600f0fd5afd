# Run by ctest before its tests (see sf_add_test): lists a test program's suites
# and adds one ctest test per suite, so the program starts once per suite rather
# than once per case. Under the sanitizers a start costs a few tenths of a second,
# more than most cases.
#
# Set by the including file: EMULATOR (what runs the program, or empty), PROGRAM,
# LABEL (the program's name) and TIMEOUT.
execute_process(COMMAND ${EMULATOR} "${PROGRAM}" --gtest_list_tests
  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors TIMEOUT 120)
if(NOT result EQUAL 0)
  add_test("${LABEL}_NOT_LISTED" ${EMULATOR} "${PROGRAM}" --gtest_list_tests)
  set_tests_properties("${LABEL}_NOT_LISTED" PROPERTIES LABELS "${LABEL}")
  return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suite lines start in the first column: "Suite." or "Prefix/Suite/0.  # TypeParam = ..."
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    # Named with the program: two programs may hold cases of one suite.
    add_test("${LABEL}.${suite}" ${EMULATOR} "${PROGRAM}" "--gtest_filter=${suite}.*")
    set_tests_properties("${LABEL}.${suite}" PROPERTIES LABELS "${LABEL}" TIMEOUT "${TIMEOUT}")
  endif()
endforeach()
