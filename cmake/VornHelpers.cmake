# Shared build settings: warnings, sanitizers and thin wrappers for libraries and tests.

if(VORN_SANITIZER STREQUAL "address")
  set(vorn_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(VORN_SANITIZER STREQUAL "thread")
  set(vorn_sanitizer_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(VORN_SANITIZER STREQUAL "")
  set(vorn_sanitizer_flags "")
else()
  message(FATAL_ERROR "VORN_SANITIZER must be empty, 'address' or 'thread' (got '${VORN_SANITIZER}')")
endif()

if(vorn_sanitizer_flags)
  add_compile_options(${vorn_sanitizer_flags})
  add_link_options(${vorn_sanitizer_flags})
endif()

function(vorn_print_options)
  message(STATUS "VornRemote: tests=${VORN_BUILD_TESTS} examples=${VORN_BUILD_EXAMPLES} "
                 "bench=${VORN_BUILD_BENCH} fuzz=${VORN_BUILD_FUZZ} sanitizer='${VORN_SANITIZER}' "
                 "werror=${VORN_WERROR}")
endfunction()

function(vorn_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(VORN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# vorn_add_library(NAME SOURCES ... [DEPS ...]): one library per subsystem folder, alias vorn::NAME.
function(vorn_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(vorn_${name} STATIC ${ARG_SOURCES})
  add_library(vorn::${name} ALIAS vorn_${name})
  target_include_directories(vorn_${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  target_link_libraries(vorn_${name} PUBLIC ${ARG_DEPS})
  vorn_target_warnings(vorn_${name})
endfunction()

# vorn_add_test(NAME SOURCES ... [DEPS ...] [LABEL unit|integration|load|soak] [TIMEOUT seconds]):
# one gtest binary. TIMEOUT replaces the test preset's limit for each of its tests.
function(vorn_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  set(timeout "")
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  vorn_target_warnings(${name})
  if(VORN_TEST_LAUNCHER)
    # The launcher gtest_discover_tests puts before the test binary (CMake has no other before 3.29).
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${VORN_TEST_LAUNCHER})
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} ${timeout} DISCOVERY_TIMEOUT 60)
endfunction()
