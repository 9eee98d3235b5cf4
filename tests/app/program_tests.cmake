# The main routine's keyword scan in process, and the whole program: its start-up messages and
# its window under a private Xvfb per test (the xvfb package), so ctest -j can run them side by
# side.
add_executable(test_main_routine ${CMAKE_CURRENT_LIST_DIR}/main_routine_test.cpp)
target_link_libraries(test_main_routine PRIVATE glowpeek_viewer GTest::gtest_main)
gtest_discover_tests(test_main_routine DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")

add_executable(test_program ${CMAKE_CURRENT_LIST_DIR}/program_test.cpp)
target_link_libraries(test_program PRIVATE glowpeek_viewer PkgConfig::XCB GTest::gtest_main)
target_compile_definitions(test_program PRIVATE
  GLOWPEEK_BINARY="$<TARGET_FILE:glowpeek>"
  GLOWPEEK_SAMPLE="${CMAKE_BINARY_DIR}/sample/probe.hdr")
add_dependencies(test_program glowpeek glowpeek_sample)
gtest_discover_tests(test_program DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")

# The save flow of the whole program: xdotool keys and the requester under a private Xvfb.
add_executable(test_save_program ${CMAKE_CURRENT_LIST_DIR}/save_program_test.cpp)
target_link_libraries(test_save_program PRIVATE glowpeek_viewer PkgConfig::XCB GTest::gtest_main)
target_compile_definitions(test_save_program PRIVATE
  GLOWPEEK_BINARY="$<TARGET_FILE:glowpeek>"
  GLOWPEEK_SAMPLE="${CMAKE_BINARY_DIR}/sample/probe.hdr")
add_dependencies(test_save_program glowpeek glowpeek_sample)
gtest_discover_tests(test_save_program DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
