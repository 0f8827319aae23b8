// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::ModuleRun: one module run through its whole life in a VornRemote of its own, in the order
// every host needs: load, initialise, module information (the required parameters are checked),
// create the component, configure, the output data model, the execution (the input feeds the
// module's record iterator; the output is pulled with vorn_component_bulkFetch when the module offers
// it, else row by row with vorn_component_nextRecord and vorn_component_getRecordValue), end of the
// execution, an interaction for the requests given, destroy, TERMINATE.
//
// The run answers GetHostInformation, GetContextInformation, GetParameters and GetDataModel from its
// options, the record iterator from the RecordSource, and Report through the progress callback; the
// application's HostServices (optional) answer everything else. HostSession stays available for
// hosts that need every call on its own.
//
// Failures: the module's (a failing result, a load that fails, a broken contract) raise
// ModuleRunError with one line naming the call, the result in words and the module's error detail;
// the session's (a crash, a passed deadline) raise SessionError. A run that fails or is cancelled
// still ends the execution, destroys the component and terminates the remote where the session
// allows; the session's shared objects are removed in every case.
//
// Thread safety: run() and information() from one thread; cancel() from any thread meanwhile.
// The progress callback runs on the session's receiver thread, trace also on the thread that calls
// cancel(), the others on the thread that calls run().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/host/host_services.h"
#include "vorn/host/host_session.h"
#include "vorn/host/module_run_error.h"
#include "vorn/host/record_source.h"
#include "vorn/host/row_sink.h"

namespace vorn {

struct ModuleRunOptions {
  // The module library; a relative path is taken from the current folder.
  std::string module;
  // Its entry symbol; empty: the default one (VORN_MODULE_ENTRY_SYMBOL).
  std::string entry;
  // The text of vorn_create_component (also the ContextInformation's component).
  std::string component;
  // GetParameters: name and value, in order; a name must not appear twice.
  std::vector<std::pair<std::string, std::string>> parameters;
  // GetDataModel: the names of the input's columns, as many as the RecordSource has (type text).
  std::vector<std::string> inputColumns;
  // GetHostInformation.
  std::string hostName = "vorn-host";
  std::string hostVersion;
  // After the execution, an interaction sends each as a request; the replies reach the callback.
  std::vector<std::string> requests;
  // Values asked for per vorn_component_bulkFetch (at least one row's worth is asked for).
  uint32_t valuesPerFetch = 2000;
  // The most output records taken; once they are written the run fetches no more and ends the
  // execution as it would at the end of the output. None: every record the module gives.
  std::optional<uint64_t> outputLimit;
  // The session: which VornRemote, the call deadline (zero: none), ...
  SessionOptions session;
  // No clean-up call after a failure waits longer than this (nor longer than the call deadline).
  std::chrono::milliseconds cleanupDeadline{5000};
  // Answers the services the run does not (passwords, file paths, Trace, Send, the output model the
  // host expects, SQL generation); null: they are not provided. Not owned; must outlive the run.
  HostServices* services = nullptr;
};

struct ModuleRunCallbacks {
  // The module's Report data ("<done>/<total>" or free text), on the session's receiver thread.
  std::function<void(const std::string& data)> progress;
  // The reply to each request of ModuleRunOptions::requests, in order.
  std::function<void(const std::string& reply)> reply;
  // Every module call and its result, one line each ("call: vorn_component_configure -> 0").
  std::function<void(const std::string& line)> trace;
  // What the run works around (an output data model it cannot use: the columns are numbered).
  std::function<void(const std::string& text)> warning;
  // Asked between calls and after every fetch; true ends the run as cancel() does.
  std::function<bool()> stopRequested;
  // The session has started (before the first call) and is about to end; a supervisor may use it in
  // between, e.g. to kill a remote that does not honour a cancellation.
  std::function<void(HostSession& session)> sessionStarted;
  std::function<void()> sessionEnding;
};

struct ModuleRunSummary {
  uint64_t rows = 0;        // output records written
  bool rowByRow = false;    // the output came through nextRecord/getRecordValue
  std::string information;  // the module information, empty when the module gives none
};

class ModuleRun {
 public:
  explicit ModuleRun(ModuleRunOptions options, ModuleRunCallbacks callbacks = {});
  ~ModuleRun();
  ModuleRun(const ModuleRun&) = delete;
  ModuleRun& operator=(const ModuleRun&) = delete;

  // The whole run: `input` feeds the module's iterator, `output` receives its records.
  ModuleRunSummary run(RecordSource& input, RowSink& output);
  // Only load, initialise, the module information and TERMINATE: the module information's text.
  std::string information();
  // Any thread: asks the module to cancel its execution (vorn_component_cancelExecution) and ends
  // the run at the next step with ModuleRunError::Kind::Cancelled.
  void cancel();
  bool cancelled() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn
