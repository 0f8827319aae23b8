// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The inside of a ModuleRun: the call order, the clean-up after a failure, and the one-line
// messages of failing calls.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "vorn/host/module_run.h"

namespace vorn {

class ModuleRun::Impl {
 public:
  Impl(ModuleRunOptions options, ModuleRunCallbacks callbacks);

  // Both: `input` and `output` are null for the module information alone.
  ModuleRunSummary run(RecordSource* input, RowSink* output);
  void cancel();
  bool cancelled() const;

 private:
  void drive(HostSession& session, RowSink* output, ModuleRunSummary& summary);
  void load(HostSession& session);
  void checkParameters(const std::string& information) const;
  std::optional<std::vector<std::string>> outputColumns(HostSession& session);
  void execute(HostSession& session, RowSink& output, const std::optional<std::vector<std::string>>& columns,
               ModuleRunSummary& summary);
  void interact(HostSession& session);
  void finishSession(HostSession& session);
  void cleanUp(HostSession& session);

  // Shows the call through the trace callback, makes it, shows its result; raises ModuleRunError
  // for a non-zero result (with the module's error detail once a component exists).
  CallResult call(const char* name, const std::function<CallResult()>& make);
  // A buffer call, repeated with the capacity the module asks for when it did not fit. Non-zero
  // results other than VORN_RESULT_NOT_PROVIDED raise ModuleRunError, that one too unless `optional`.
  BufferResult buffer(const char* name, const std::function<BufferResult(uint32_t)>& make, bool optional);
  [[noreturn]] void failed(const char* name, uint32_t result);
  std::string errorDetail();
  void stopIfRequested();
  void trace(const std::string& text) const;

  ModuleRunOptions options_;
  ModuleRunCallbacks callbacks_;
  std::string modulePath_;
  std::atomic<bool> cancelled_{false};
  // Guards session_ against cancel() on another thread while the session ends.
  mutable Remote::Mutex sessionMutex_;
  HostSession* session_ GUARDED_BY(sessionMutex_) = nullptr;
  bool componentCreated_ = false;
  bool executing_ = false;
  bool interacting_ = false;
  bool terminated_ = false;
};

}  // namespace vorn
