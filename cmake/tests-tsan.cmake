# The concurrency suites once more under ThreadSanitizer. They are built in this tree, from the same
# sources with the sanitizer's flags, so that one build schedules them with everything else and
# CTest only runs finished programs. (-Wno-tsan: the sanitizer does not model Asio's fences and says
# so in every file that includes it.)
if(NOT KORVALIX_SANITIZE_THREAD AND NOT CMAKE_CROSSCOMPILING)
  include(${CMAKE_SOURCE_DIR}/cmake/sanitized.cmake)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL korvalix_sanitized_suites tsan
    FLAGS -fsanitize=thread -O1 -g1 -Wno-tsan
    SUITES runtime_test jobs_test commands_test check_test
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1"
    TIMEOUT 600)
endif()
