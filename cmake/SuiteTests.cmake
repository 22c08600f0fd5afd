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
# The longest suites (seconds on a loaded 2-core machine under the address
# sanitizer) start first, so that none of them starts last and runs alone. ctest
# learns the others' times itself after a first run.
set(long_suites
  test_window_journey.WindowJourney=300 test_walk.Walk=107 test_testbed.TestbedRestart=59
  test_live_screens.LivePageTest=44 test_devices_screens.DevicePlayer=41 test_soak.Soak=70
  test_app_screens.StartupTest=34 test_chat_screens.ChatMediaTest=34 test_live_screens.LiveTabsTest=29
  test_chat_core.ChunkedUploadTest=28 test_testbed.DeviceServerTest=27
  test_live_engine_screens.ReplayLoopbackTest=27 test_live_screens.LiveFailuresTest=26
  test_app.ServerRequestsTest=26 test_messages_screens.MessageTabTest=26)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suite lines start in the first column: "Suite." or "Prefix/Suite/0.  # TypeParam = ..."
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    # Named with the program: two programs may hold cases of one suite.
    add_test("${LABEL}.${suite}" ${EMULATOR} "${PROGRAM}" "--gtest_filter=${suite}.*")
    set_tests_properties("${LABEL}.${suite}" PROPERTIES LABELS "${LABEL}" TIMEOUT "${TIMEOUT}")
    foreach(entry IN LISTS long_suites)
      if(entry MATCHES "^${LABEL}\\.${suite}=([0-9]+)$")
        set_tests_properties("${LABEL}.${suite}" PROPERTIES COST "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
endforeach()
