// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The vocabulary of vorn-check: a check (a name, the rule it enforces, its procedure), what one
// failure says, and how a check ended. A procedure reports failures through its CheckContext and
// may end itself early by throwing CheckFailed (one failure that makes going on pointless) or
// CheckSkipped (the check cannot run here, e.g. the remote has no checking mode).
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace vorn {

class CheckContext;

// One contract violation: what was called, with what, and what happened.
struct Failure {
  std::string call;
  std::string with;
  std::string happened;
};

class CheckFailed : public std::exception {
 public:
  explicit CheckFailed(Failure failure) : failure_(std::move(failure)) {}
  const char* what() const noexcept override { return failure_.happened.c_str(); }
  const Failure& failure() const { return failure_; }

 private:
  Failure failure_;
};

class CheckSkipped : public std::exception {
 public:
  explicit CheckSkipped(std::string reason) : reason_(std::move(reason)) {}
  const char* what() const noexcept override { return reason_.c_str(); }

 private:
  std::string reason_;
};

struct Check {
  const char* name;
  // The rule, one sentence, as --list and docs/vorn-check.md give it.
  const char* rule;
  void (*run)(CheckContext& context);
};

enum class Outcome { kPass, kFail, kSkip };

struct CheckResult {
  std::string name;
  Outcome outcome = Outcome::kPass;
  double seconds = 0;
  std::vector<Failure> failures;
  std::string note;       // what a passing or skipped check wants to say (skip: why)
  std::string reproduce;  // the command line that runs this check alone with the same seed
};

const char* outcomeName(Outcome outcome);

}  // namespace vorn
