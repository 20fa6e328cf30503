# Run after a test program is linked: lists its test suites and writes OUTPUT, a
# ctest file with one test per suite, "<program>.<suite>", whose tests share one
# process. Starting and ending a sanitized process costs more than most tests.
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed TIMEOUT 120)
if(failed)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests: ${failed}")
endif()
get_filename_component(name "${PROGRAM}" NAME)
string(REPLACE "\n" ";" lines "${listing}")
set(content "include(\"${PROPERTIES}\")\n")
foreach(line IN LISTS lines)
  # A suite's line ends in a dot (and may carry a "# TypeParam" note); its tests are indented.
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    set(labels "")
    if(suite STREQUAL "RealMount")
      set(labels " LABELS realmount")
    endif()
    string(APPEND content "add_test(\"${name}.${suite}\" \"${PROGRAM}\" \"--gtest_filter=${suite}.*\")\n"
                          "set_tests_properties(\"${name}.${suite}\" PROPERTIES \${suite_properties}${labels})\n"
                          "list(FIND serial_suites \"${suite}\" serial)\n"
                          "if(serial GREATER -1)\n"
                          "  set_tests_properties(\"${name}.${suite}\" PROPERTIES RUN_SERIAL TRUE)\n"
                          "endif()\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${content}")
