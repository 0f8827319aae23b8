// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn-check: a validator for module authors. Runs the checks of docs/vorn-check.md on one module
// and reports every contract violation it finds.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include <vorn/host/host_session.h>

#include "vorn-check/check_catalogue.h"
#include "vorn-check/check_command_line.h"
#include "vorn-check/check_exit_code.h"
#include "vorn-check/check_report.h"
#include "vorn-check/check_runner.h"
#include "vorn-run/parameter_set.h"
#include "vorn-run/standard_streams.h"

namespace {

using vorn::CheckExitCode;

// Turns the command line into a setup and a list of checks, runs them on one module and maps the
// results to an exit code. The setup is made first, then a remote is started once without a
// module; an error in either ends the program before a check has run. The runner hands over each
// result as it is ready for printing, and the collected summary then feeds the details and the
// optional report files. The summary points at the setup in main, so that object must outlive all
// the writing.
std::vector<const vorn::Check*> selectChecks(const vorn::CheckOptions& options) {
  const auto listed = [](const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  // Holds pointers into the list that allChecks() returns, not copies, so that list has to live on
  // while the runner uses them.
  std::vector<const vorn::Check*> selected;
  for (const vorn::Check& check : vorn::allChecks()) {
    // An empty only list means every check. The skip list is applied afterwards and wins: only a
    // and b with skip b leaves a.
    if (!options.only.empty() && !listed(options.only, check.name)) continue;
    if (listed(options.skip, check.name)) continue;
    selected.push_back(&check);
  }
  return selected;
}

vorn::CheckSetup makeSetup(const vorn::CheckOptions& options, const std::vector<std::string>& shaping) {
  vorn::CheckSetup setup;
  std::error_code unresolved;
  const std::filesystem::path resolved = std::filesystem::canonical(options.module, unresolved);
  if (unresolved) throw std::runtime_error("cannot find " + options.module);
  setup.module = resolved.string();
  setup.moduleArgument = options.module;
  setup.entry = options.entry;
  setup.component = options.component;
  vorn::ParameterSet parameters;
  if (!options.paramsFile.empty()) parameters.load(options.paramsFile);
  for (const auto& [name, value] : options.params) parameters.set(name, value);
  setup.parameters = parameters.entries();
  setup.seed = options.seed ? *options.seed : std::random_device{}() % 1000000;
  setup.plan = vorn::LevelPlan::forLevel(options.level);
  setup.deadline = std::chrono::milliseconds(static_cast<int64_t>(options.deadlineSeconds * 1000));
  setup.remote = options.remote;
  setup.forbidden = options.forbid;
  setup.shapingArguments = shaping;
  if (options.input.empty()) {
    setup.input = vorn::syntheticInput(setup.seed, setup.plan.inputRows);
  } else {
    setup.input = vorn::csvInput(options.input);
    setup.syntheticInput = false;
  }
  return setup;
}

// Starts and ends one remote with no module: a VornRemote that cannot be started is vorn-check's
// problem, not a failure of every check.
void probeRemote(const vorn::CheckSetup& setup) {
  vorn::HostServices services;
  vorn::SessionOptions options;
  options.remotePath = setup.remote;
  options.callDeadline = setup.deadline;
  std::unique_ptr<vorn::HostSession> session = vorn::HostSession::start(services, options);
  // The exit status is not looked at; this probe is about errors thrown while starting or ending
  // the remote.
  session->terminate();
}

}  // namespace

int main(int argc, char** argv) {
  vorn::StandardStreams::ignoreWriteSignals();
  const vorn::CheckParseOutcome parsed = vorn::CheckCommandLine::parse(argc, argv);
  if (!parsed.options) {
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    return parsed.exitCode;
  }
  const vorn::CheckOptions& options = *parsed.options;
  vorn::CheckSetup setup;
  try {
    setup = makeSetup(options, parsed.shapingArguments);
    probeRemote(setup);
  } catch (const std::exception& e) {
    std::cerr << "vorn-check: " << e.what() << "\n";
    return toInt(CheckExitCode::kCannotRun);
  }

  std::cout << "vorn-check " << VORN_VERSION << ": " << options.module << ", level " << setup.plan.level
            << ", seed " << setup.seed << " (--seed " << setup.seed << " repeats this run), "
            << (setup.syntheticInput ? "synthetic input" : "input " + options.input) << " of "
            << setup.input.rows.size() << " rows\n"
            << std::flush;
  const auto start = std::chrono::steady_clock::now();
  vorn::CheckRunner runner(setup, selectChecks(options));
  vorn::RunSummary summary;
  summary.setup = &setup;
  summary.results = runner.run([](const vorn::CheckResult& result) {
    std::cout << vorn::resultLine(result) << "\n" << std::flush;
  });
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  summary.slowest = runner.log().slowest(5);
  vorn::writeDetails(std::cout, summary);
  std::cout.flush();

  int code = toInt(CheckExitCode::kPassed);
  for (const vorn::CheckResult& result : summary.results) {
    if (result.outcome == vorn::Outcome::kFail) code = toInt(CheckExitCode::kFailed);
    if (result.outcome == vorn::Outcome::kSkip && code == toInt(CheckExitCode::kPassed)) {
      code = toInt(CheckExitCode::kSkipped);
    }
  }
  const auto writeReport = [&](const std::string& path,
                               void (*write)(std::ostream&, const vorn::RunSummary&)) {
    if (path.empty()) return true;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) write(file, summary);
    file.close();
    if (!file) {
      std::cerr << "vorn-check: cannot write the report " << path << "\n";
      return false;
    }
    return true;
  };
  if (!writeReport(options.junit, vorn::writeJUnit) || !writeReport(options.json, vorn::writeJson)) {
    return toInt(CheckExitCode::kCannotRun);
  }
  return code;
}
