// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::CheckContext: what one check's procedure works with: the shared setup, a random seed of its
// own (the run's seed mixed with the check's name, so --only CHECK repeats exactly what the whole
// run did), fresh remotes, and the failures it collects. Not thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn-check/call_log.h"
#include "vorn-check/check.h"
#include "vorn-check/check_setup.h"
#include "vorn-check/module_driver.h"

namespace vorn {

class CheckContext {
 public:
  CheckContext(const CheckSetup& setup, const Check& check, CallLog& log);

  const CheckSetup& setup() const { return setup_; }
  const LevelPlan& plan() const { return setup_.plan; }
  const char* name() const { return check_.name; }
  const CallLog& log() const { return log_; }
  // A seed for the variant-th random choice of this check.
  uint64_t seed(uint64_t variant = 0) const;

  // A module in a fresh remote, its iterator fed from `input` (the ordinary input when null).
  std::unique_ptr<ModuleDriver> start(const InputTable* input = nullptr, uint64_t variant = 0);
  // The output of one ordinary run (load, configure, one execution with the ordinary count) of
  // `input` (the ordinary input when null), in a remote of its own.
  Rows ordinaryOutput(const InputTable* input = nullptr);

  void fail(Failure failure);
  // Runs `body`; a CheckFailed it raises is recorded and false returned, so the check goes on.
  bool attempt(const std::function<void()>& body);
  void note(const std::string& text);
  [[noreturn]] void skip(const std::string& reason) const;

  const std::vector<Failure>& failures() const { return failures_; }
  const std::string& notes() const { return notes_; }

 private:
  const CheckSetup& setup_;
  const Check& check_;
  CallLog& log_;
  std::vector<Failure> failures_;
  std::string notes_;
};

}  // namespace vorn
