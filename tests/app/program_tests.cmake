# The main routine's keyword scan in process, and the whole program: its start-up messages and
# its window under a private Xvfb per test (the xvfb package), so ctest -j can run them side by
# side.
add_executable(test_main_routine ${CMAKE_CURRENT_LIST_DIR}/main_routine_test.cpp)
target_link_libraries(test_main_routine PRIVATE glowpeek_main GTest::gtest_main)
gtest_discover_tests(test_main_routine DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")

# A library that test_signal_program preloads into the program: a SIGINT before main.
add_library(test_early_sigint SHARED ${CMAKE_CURRENT_LIST_DIR}/early_sigint.c)

# test_program: the start-up and the window; test_save_program: the save flow, with xdotool keys
# and the requester; test_signal_program: the stop signals at every stage, a save past the
# file-size limit, and the close gadget while the requester is open; test_window_program: the
# window's kept place, a view too large for the screen, the mouse, a device pixel ratio of 2;
# test_format_program: a file of each picture format saved in the whole-picture mode, and the
# mode each kind of picture opens in.
# test_idle_program: no processor time at rest, none while unmapped, a held key let go.
# test_desktop_program: the view following the window's size under openbox and without a window
# manager, and the quit keys. test_overlay_program: B, F, I and H over the view.
# test_browse_program: the folder keys, a rewritten file read again, a dropped file.
# test_status_program: the status line under the view changing with Z and with the pointer.
foreach(name program save_program signal_program window_program format_program idle_program
  desktop_program overlay_program browse_program status_program)
  add_executable(test_${name} ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
  target_link_libraries(test_${name} PRIVATE test_program_support GTest::gtest_main)
  if(name STREQUAL "program" OR name STREQUAL "format_program" OR
     name STREQUAL "overlay_program")
    # Their OpenEXR files come from the library's own writer (the overlays' test takes only the
    # PFM writer beside it).
    target_link_libraries(test_${name} PRIVATE OpenEXR::OpenEXR)
  endif()
  target_compile_definitions(test_${name} PRIVATE
    GLOWPEEK_BINARY="$<TARGET_FILE:glowpeek>"
    GLOWPEEK_SAMPLE="${CMAKE_BINARY_DIR}/sample/probe.hdr"
    GLOWPEEK_VERSION="${PROJECT_VERSION}")
  add_dependencies(test_${name} glowpeek glowpeek_sample)
  if((name STREQUAL "window_program" OR name STREQUAL "desktop_program") AND GLOWPEEK_SANITIZE)
    # The sanitizers reserve far more address space than any limit that a test sets.
    target_compile_definitions(test_${name} PRIVATE GLOWPEEK_SANITIZED=1)
  endif()
  if(name STREQUAL "signal_program")
    target_compile_definitions(test_${name} PRIVATE
      GLOWPEEK_EARLY_SIGINT="$<TARGET_FILE:test_early_sigint>")
    add_dependencies(test_${name} test_early_sigint)
  endif()
  if(name STREQUAL "signal_program")
    # The start-up cases time a signal at every moment of the start-up against the stop limit,
    # the random trials time 200 breaks (several programs at a time of their own), the save cases
    # type into the requester and wait for its questions, and the requester's and the render
    # step's cases time a break against the stop limit: they run alone, so that the rest of the
    # suite's load neither slows what they time nor races their typing.
    set(alone "signal_program_start.*:signal_program_trials.*:signal_program_save.*:*during_a_save*:*with_the_requester_open*:*with_the_failure_notice_open*:signal_program_render.*")
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${alone}"
      PROPERTIES TIMEOUT 120 ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${alone}"
      PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  elseif(name STREQUAL "window_program")
    # The 16384 x 8192 picture under an address space limit takes some 2 GiB, and where the limit
    # leaves too little for the render's threads the view is rendered on one: it runs alone, with
    # the time for two such renders.
    set(alone "*address_space_limit*")
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${alone}"
      PROPERTIES TIMEOUT 120 ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${alone}"
      PROPERTIES TIMEOUT 360 RUN_SERIAL TRUE ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  else()
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 120 ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  endif()
endforeach()
