# Cross-build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix: the flavour
# whose C++ runtime has std::thread and std::mutex over winpthreads). Everything links statically
# (libgcc, libstdc++, winpthread), so a built program or module needs no DLL beside the system's.
# Libraries for the target (pugixml, libcsv, GoogleTest, CLI11's headers) are looked up only in
# the prefix that cmake/windows/build_dependencies.sh fills, never among the machine's own; tests
# run under wine through tests/wine/run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(vorn_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${vorn_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${vorn_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${vorn_mingw}-windres)

# The prefix of the target's libraries: build/windows-deps/prefix of this source tree unless
# VORN_WINDOWS_DEPS says otherwise (read from the environment, so try_compile projects see it too).
if(DEFINED ENV{VORN_WINDOWS_DEPS})
  set(vorn_windows_deps "$ENV{VORN_WINDOWS_DEPS}")
else()
  get_filename_component(vorn_windows_deps "${CMAKE_CURRENT_LIST_DIR}/../../build/windows-deps/prefix" ABSOLUTE)
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${vorn_mingw} "${vorn_windows_deps}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(vorn_static_runtime "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${vorn_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${vorn_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${vorn_static_runtime}")

# Every test, and the listing of a test binary's tests, runs under wine.
get_filename_component(vorn_wine_run "${CMAKE_CURRENT_LIST_DIR}/../../tests/wine/run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${vorn_wine_run}")
