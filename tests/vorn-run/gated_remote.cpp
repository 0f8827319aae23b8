// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn_test_gated_remote: a remote program for vorn-run's tests that holds the session's start back
// until the test lets it go, on every platform. It says "remote waiting" on standard error, waits
// until the file that VORN_TEST_GATE names exists, then runs VornRemote with its own arguments and
// ends with its exit code (128 + N after a signal N). The test's deadline bounds the wait: it ends
// vorn-run, and vorn-run's remote with it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "child_process.h"

int main(int argc, char** argv) {
  std::fputs("remote waiting\n", stderr);
  std::fflush(stderr);
  const char* gate = std::getenv("VORN_TEST_GATE");
  if (gate == nullptr) return 64;
  std::error_code ignored;
  while (!std::filesystem::exists(gate, ignored)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  try {
    vorn::ChildProcess remote =
        vorn::ChildProcess::spawn(VORN_REMOTE_PATH, std::vector<std::string>(argv + 1, argv + argc));
    for (;;) {
      if (const auto exit = remote.waitExit(std::chrono::hours(1)))
        return exit->exitCode ? *exit->exitCode : 128 + exit->signal.value_or(0);
    }
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "vorn_test_gated_remote: %s\n", e.what());
    return 70;
  }
}
