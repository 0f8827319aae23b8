// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-check/check_runner.h"

#include <chrono>

#include "vorn-check/check_context.h"

namespace vorn {

// Runs the selected checks in order and gathers one CheckResult for each. run hands a check to
// runOne, which gives it a new CheckContext but the shared log_, so one log serves the whole run.
// Failures arrive as exceptions or as entries in the context, and runOne merges both into the
// result. reproduceLine quotes its arguments with shellWord.
std::string shellWord(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789-_=.,/:+@%") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
  // opens them again: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CheckRunner::CheckRunner(const CheckSetup& setup, std::vector<const Check*> checks)
    : setup_(setup), checks_(std::move(checks)) {}

std::string CheckRunner::reproduceLine(const std::string& check) const {
  std::string line = "vorn-check --seed " + std::to_string(setup_.seed) + " --level " +
                     std::to_string(setup_.plan.level) + " --only " + check;
  for (const std::string& argument : setup_.shapingArguments) line += " " + shellWord(argument);
  return line + " " + shellWord(setup_.moduleArgument);
}

std::vector<CheckResult> CheckRunner::run(const std::function<void(const CheckResult&)>& done) {
  std::vector<CheckResult> results;
  bool loads = true;
  for (const Check* check : checks_) {
    CheckResult result;
    if (!loads) {
      result.name = check->name;
      result.outcome = Outcome::kSkip;
      result.note = "the module does not load (see the load check)";
    } else {
      result = runOne(*check);
      // Affects only the checks that come after load in the list; a load check that was skipped
      // does not stop the rest.
      if (result.name == "load" && result.outcome == Outcome::kFail) loads = false;
    }
    // done has to come before the move, which may leave result empty.
    if (done) done(result);
    results.push_back(std::move(result));
  }
  return results;
}

CheckResult CheckRunner::runOne(const Check& check) {
  CheckContext context(setup_, check, log_);
  CheckResult result;
  result.name = check.name;
  result.reproduce = reproduceLine(check.name);
  const auto start = std::chrono::steady_clock::now();
  try {
    check.run(context);
  } catch (const CheckFailed& failed) {
    context.fail(failed.failure());
  } catch (const CheckSkipped& skipped) {
    result.outcome = Outcome::kSkip;
    result.note = skipped.what();
  } catch (const std::exception& e) {
    context.fail(Failure{"", "", std::string("vorn-check could not go on: ") + e.what()});
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.failures = context.failures();
  // Failures outrank a skip: a check that recorded one and then skipped ends as kFail, and the
  // context's notes replace the skip reason.
  if (!result.failures.empty()) result.outcome = Outcome::kFail;
  if (result.outcome != Outcome::kSkip) result.note = context.notes();
  return result;
}

}  // namespace vorn
