// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// VORN_SPIN=0 in the environment turns the spin of every wait off for the whole process, as a
// remote inherits it from its host: this binary run again as a child with the variable set.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/child_mode.h"
#include "support/test_platform.h"
#include "transport/spin_budget.h"

extern char** environ;

namespace {

using Remote::SpinBudget;

// The exit status of this binary run as "--child=spin-enabled" with VORN_SPIN set to `setting`
// (unset when null): 0 when its waits would spin, 1 when not; -1 when it could not run.
int spinEnabledIn(const char* setting) {
  std::string self = vorn::test::selfPath();
  if (self.empty()) return -1;
  const std::string prefix = std::string(SpinBudget::kSwitch) + "=";
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::string(*variable).rfind(prefix, 0) != 0) environment.emplace_back(*variable);
  }
  if (setting != nullptr) environment.push_back(prefix + setting);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string mode = "--child=spin-enabled";
  char* argv[] = {self.data(), mode.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(SpinSwitchTest, VornSpinOfZeroTurnsTheSpinOffAndNothingElseDoes) {
  if (::sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one CPU online: waits never spin";
  EXPECT_EQ(spinEnabledIn(nullptr), 0);
  EXPECT_EQ(spinEnabledIn("1"), 0);
  EXPECT_EQ(spinEnabledIn(""), 0);
  EXPECT_EQ(spinEnabledIn("0"), 1);
}

}  // namespace

namespace vorn::test {
namespace {

int reportSpinEnabled(int, char**) { return Remote::SpinBudget::enabled() ? 0 : 1; }

const bool registered = registerChildMode("spin-enabled", &reportSpinEnabled);

}  // namespace
}  // namespace vorn::test
