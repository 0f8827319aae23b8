// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::RunCommand: one run of vorn-run. It reads what the run needs before any process starts (the
// passwords, the parameters, the CSV header), hands the module's life to a vorn::ModuleRun, and ends
// with the exit code of what happened, after showing one line for a failure.
//
// Not thread-safe: one thread calls run(); the SignalWatcher may cancel from its own.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <vorn/host/module_run.h>

#include "vorn-run/exit_code.h"
#include "vorn-run/run_error.h"
#include "vorn-run/run_options.h"

namespace vorn {

class CsvSource;
class OutputFile;
class ParameterSet;
class PasswordStore;
class ProgressDisplay;
class RunServices;
class SignalWatcher;
class WriteBehindSink;

class RunCommand {
 public:
  // How long a cancelled run has to end before the remote is killed; also the cancel call's deadline.
  static constexpr std::chrono::milliseconds kCancelGrace{3000};

  // None of the references is owned; all must outlive the run. The records, the replies and the
  // module information go to --output, else standard output.
  RunCommand(const RunOptions& options, ProgressDisplay& display, SignalWatcher& watcher);
  ~RunCommand();
  RunCommand(const RunCommand&) = delete;
  RunCommand& operator=(const RunCommand&) = delete;

  int run();

 private:
  void prepare();
  ModuleRunOptions moduleRunOptions() const;
  ModuleRunCallbacks callbacks(ModuleRun*& run, bool& started);
  void writeChecked(const std::string& line);
  void line(const std::string& text) const;

  const RunOptions& options_;
  ProgressDisplay& display_;
  SignalWatcher& watcher_;
  std::unique_ptr<OutputFile> output_;
  std::unique_ptr<PasswordStore> passwords_;
  std::unique_ptr<ParameterSet> parameters_;
  std::unique_ptr<CsvSource> input_;
  std::unique_ptr<RunServices> services_;
  // The records' writer while a run writes them on a thread of its own.
  WriteBehindSink* writingBehind_ = nullptr;
};

// The exit code and line for a failure of the run (a RunError passes as it is).
RunError toRunError(const ModuleRunError& error);
RunError toRunError(const SessionError& error);

}  // namespace vorn
