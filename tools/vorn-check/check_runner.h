// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::CheckRunner: runs the selected checks one after the other, each in remotes of its own, and
// turns what each raised into its CheckResult. A crash or a hang fails the check it happened in;
// the next check starts with a fresh remote. When the load check fails, the checks after it are
// skipped: nothing can be checked of a module that does not load. Not thread-safe.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vorn-check/call_log.h"
#include "vorn-check/check.h"
#include "vorn-check/check_setup.h"

namespace vorn {

class CheckRunner {
 public:
  CheckRunner(const CheckSetup& setup, std::vector<const Check*> checks);

  // Runs every check; `done` sees each result as soon as it is known.
  std::vector<CheckResult> run(const std::function<void(const CheckResult&)>& done);
  const CallLog& log() const { return log_; }

  // The command line that runs `check` alone with the same seed, level and shaping options.
  std::string reproduceLine(const std::string& check) const;

 private:
  CheckResult runOne(const Check& check);

  const CheckSetup& setup_;
  std::vector<const Check*> checks_;
  CallLog log_;
};

// A word for a shell: as it is when it is plain, else in single quotes.
std::string shellWord(const std::string& word);

}  // namespace vorn
