// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::ModuleRun: one run of vorn-run. It reads what the run needs before any process starts (the
// passwords, the parameters, the CSV header), then takes the module through its life in the order
// docs/formats.md gives, and ends with the exit code of what happened, after showing one line for a
// failure. A run that fails or is cancelled still ends the execution, destroys the component and
// terminates the remote where the session allows; the session removes its shared objects in any case.
//
// Not thread-safe: one thread calls run(); the SignalWatcher may cancel from its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <vorn/host/host_session.h>

#include "vorn-run/exit_code.h"
#include "vorn-run/run_options.h"

namespace vorn {

class CsvSource;
class ParameterSet;
class PasswordStore;
class ProgressDisplay;
class RunServices;
class SignalWatcher;

class ModuleRun {
 public:
  // How long a cancelled run has to end before the remote is killed; also the cancel call's deadline.
  static constexpr std::chrono::milliseconds kCancelGrace{3000};

  // None of the references is owned; all must outlive the run. `out` receives the records (and the
  // replies, the module information).
  ModuleRun(const RunOptions& options, ProgressDisplay& display, SignalWatcher& watcher, std::ostream& out);
  ~ModuleRun();
  ModuleRun(const ModuleRun&) = delete;
  ModuleRun& operator=(const ModuleRun&) = delete;

  int run();

 private:
  void prepare();
  SessionOptions sessionOptions() const;
  void drive(HostSession& session);
  void execute(HostSession& session, const std::optional<std::vector<std::string>>& columns);
  void interact(HostSession& session);
  void finishSession(HostSession& session);
  void cleanUp(HostSession& session);
  std::optional<std::vector<std::string>> outputColumns(HostSession& session);

  // Shows the call with --trace, makes it, shows its result; raises RunError for a non-zero result
  // (with the module's error detail once a component exists) and when the run was interrupted.
  CallResult call(const char* name, const std::function<CallResult()>& make);
  // A buffer call, repeated with the capacity the module asks for when it did not fit. Non-zero
  // results other than VORN_RESULT_NOT_PROVIDED raise RunError, that one too unless `optional`.
  BufferResult buffer(const char* name, const std::function<BufferResult(uint32_t)>& make, bool optional);
  [[noreturn]] void failed(const char* name, uint32_t result);
  std::string errorDetail();
  void stopIfInterrupted() const;
  void trace(const std::string& text) const;
  void warn(const std::string& text) const;

  const RunOptions& options_;
  ProgressDisplay& display_;
  SignalWatcher& watcher_;
  std::ostream& out_;
  std::unique_ptr<PasswordStore> passwords_;
  std::unique_ptr<ParameterSet> parameters_;
  std::unique_ptr<CsvSource> input_;
  std::unique_ptr<RunServices> services_;
  std::string modulePath_;
  HostSession* session_ = nullptr;
  bool componentCreated_ = false;
  bool executing_ = false;
  bool interacting_ = false;
  bool terminated_ = false;
};

}  // namespace vorn
