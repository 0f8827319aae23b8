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

if(VORN_THREAD_SAFETY AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VORN_THREAD_SAFETY needs clang (configure with the clang preset)")
endif()

function(vorn_print_options)
  message(STATUS "VornRemote: tests=${VORN_BUILD_TESTS} examples=${VORN_BUILD_EXAMPLES} "
                 "bench=${VORN_BUILD_BENCH} fuzz=${VORN_BUILD_FUZZ} sanitizer='${VORN_SANITIZER}' "
                 "werror=${VORN_WERROR} thread-safety=${VORN_THREAD_SAFETY}")
endfunction()

function(vorn_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(VORN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(VORN_THREAD_SAFETY)
    # Members say which mutex guards them and functions which they need (base/thread_annotations.h).
    target_compile_options(${target} PRIVATE -Wthread-safety -Werror=thread-safety)
  endif()
endfunction()

# vorn_add_library(NAME [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...] [HEADERS folder]): one library
# per subsystem folder, alias vorn::NAME; without SOURCES, its headers only. Its headers are
# included as "<folder>/file.h", where folder is HEADERS (a folder beside this CMakeLists.txt) or,
# without it, the folder of this CMakeLists.txt. They are reached through a build-tree folder that
# holds one link, to that folder alone, and is the library's only include path: a target sees the
# headers of the libraries it links, and a layer that includes one that it does not depend on fails
# to build (tests/layers checks this).
function(vorn_add_library name)
  cmake_parse_arguments(ARG "" "HEADERS" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_HEADERS)
    set(headers ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_HEADERS})
  else()
    set(headers ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  get_filename_component(prefix ${headers} NAME)
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${headers} ${root}/${prefix} SYMBOLIC)

  if(NOT ARG_SOURCES)
    # Headers only.
    add_library(vorn_${name} INTERFACE)
    add_library(vorn::${name} ALIAS vorn_${name})
    target_include_directories(vorn_${name} INTERFACE $<BUILD_INTERFACE:${root}>)
    target_link_libraries(vorn_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(vorn_${name} STATIC ${ARG_SOURCES})
  add_library(vorn::${name} ALIAS vorn_${name})
  target_include_directories(vorn_${name} PUBLIC $<BUILD_INTERFACE:${root}>)
  target_link_libraries(vorn_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  vorn_target_warnings(vorn_${name})
endfunction()

# vorn_add_test(NAME SOURCES ... [DEPS ...] [LABEL unit|integration|load|soak] [TIMEOUT seconds]
# [ALONE]): one gtest binary. TIMEOUT replaces the test preset's limit for each of its tests; ALONE
# runs each of them with no other test beside it (RUN_SERIAL).
function(vorn_add_test name)
  cmake_parse_arguments(ARG "ALONE" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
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
  set(serial "")
  if(ARG_ALONE)
    set(serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} ${timeout} ${serial} DISCOVERY_TIMEOUT 60)
endfunction()
