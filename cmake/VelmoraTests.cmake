# velmora_add_tests(target): registers a GoogleTest program with CTest.
#
# On Linux every test case is a CTest test of its own. Under Wine each program runs once, whole:
# every start of a Wine process costs time, and a 32-bit program under a Wine that cannot run it
# exits 0 having done nothing, so a run passes only when GoogleTest's own summary says so.
function(velmora_add_tests target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target} --gtest_color=no)
    set_tests_properties(${target} PROPERTIES
      PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ test"
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]"
      TIMEOUT 600)
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
