// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/module_run.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>

#include <vorn/module.h>

#include "vorn-run/command_line.h"
#include "vorn-run/csv_source.h"
#include "vorn-run/csv_writer.h"
#include "vorn-run/json_lines_writer.h"
#include "vorn-run/output_pump.h"
#include "vorn-run/parameter_set.h"
#include "vorn-run/password_store.h"
#include "vorn-run/progress_display.h"
#include "vorn-run/run_error.h"
#include "vorn-run/run_services.h"
#include "vorn-run/signal_watcher.h"
#include "vorn-run/text_escape.h"
#include "vorn-run/xml_documents.h"

namespace vorn {
namespace {

// The handles of the tables the module receives: one per kind, so that traces tell them apart.
constexpr int32_t kHostHandle = 1;
constexpr int32_t kContextHandle = 2;
constexpr int32_t kIteratorHandle = 3;
constexpr int32_t kProgressHandle = 4;
constexpr int32_t kChannelHandle = 5;

// The first size buffer() asks with, and also the largest error detail that errorDetail() asks for
// again.
constexpr uint32_t kFirstCapacity = 64 * 1024;
// A text reported as larger than this is not asked for again, which bounds what a module can make
// the host request.
constexpr uint32_t kLargestBuffer = 64 * 1024 * 1024;
constexpr uint32_t kDetailCapacity = 4096;
// A failed run still ends the module in order, but no cleanup call may wait longer than this.
constexpr std::chrono::milliseconds kCleanupDeadline{5000};

// Picks the exit code for a broken session. Protocol and transport faults leave the switch and
// share the general session failure at the end.
RunError fromSessionError(const SessionError& error) {
  switch (error.kind()) {
    case SessionError::Kind::Crashed:
      // Ctrl-C on a terminal reaches the whole process group, the remote included.
      if (error.signal() == SIGINT || error.signal() == SIGTERM)
        return RunError(ExitCode::kCancelled, "cancelled");
      return RunError(ExitCode::kCrashed, std::string("the module crashed: ") + error.what());
    case SessionError::Kind::DeadlinePassed:
      return RunError(ExitCode::kDeadlinePassed, error.what());
    case SessionError::Kind::Cancelled:
      return RunError(ExitCode::kCancelled, "cancelled");
    case SessionError::Kind::Protocol:
    case SessionError::Kind::Transport:
      break;
  }
  return RunError(ExitCode::kSessionFailed, std::string("session failure: ") + error.what());
}

}  // namespace

ModuleRun::ModuleRun(const RunOptions& options, ProgressDisplay& display, SignalWatcher& watcher,
                     std::ostream& out)
    : options_(options), display_(display), watcher_(watcher), out_(out) {}

ModuleRun::~ModuleRun() = default;

// Preparation has its own try block, so a bad option or input ends the run before a remote is
// started. After that the first failure is only remembered, because the steps below it (ending the
// module, detaching the watcher, destroying the session) have to happen on success and failure
// alike.
int ModuleRun::run() {
  try {
    prepare();
  } catch (const RunError& e) {
    display_.line(std::string("vorn-run: ") + e.what());
    return toInt(e.code());
  }
  watcher_.sessionStarting();
  std::optional<RunError> failure;
  std::unique_ptr<HostSession> session;
  bool usable = false;
  try {
    session = HostSession::start(*services_, sessionOptions());
    // Lets errorDetail() reach the session without every call passing it along; it is cleared once
    // the session is gone.
    session_ = session.get();
    HostSession& attached = *session;
    watcher_.attach(attached, [this, &attached] {
      trace("call: vorn_component_cancelExecution");
      const CallResult result = attached.cancelExecution();
      trace("call: vorn_component_cancelExecution -> " + std::to_string(result.result));
    });
    // Set before the first interrupt check, so that a cancelled run still goes through cleanUp().
    usable = true;
    stopIfInterrupted();
    drive(*session);
  } catch (const RunError& e) {
    failure = e;
  } catch (const SessionError& e) {
    // Without a session the remote never ran: no module was there to crash.
    failure = session
                  ? fromSessionError(e)
                  : RunError(ExitCode::kSessionFailed, std::string("cannot start a session: ") + e.what());
    // A SessionError means the session itself broke, so no further calls are made on it. A
    // RunError leaves it usable, and the module is then ended in order.
    usable = false;
  } catch (const std::exception& e) {
    failure = RunError(ExitCode::kSessionFailed, e.what());
  }
  if (failure && usable) cleanUp(*session);
  // The attached callback holds a reference to the session, so the watcher has to let go of it
  // before the session is destroyed.
  watcher_.detach();
  // Ends a remote that still runs and removes the shared objects.
  session.reset();
  session_ = nullptr;
  display_.finish();
  // An interrupt outranks any other outcome, success included: a call that failed because it was
  // cancelled is reported as cancelled and not as a module failure.
  if (watcher_.interrupted()) failure = RunError(ExitCode::kCancelled, "cancelled");
  if (!failure) return toInt(ExitCode::kSuccess);
  display_.line(std::string("vorn-run: ") + failure->what());
  return toInt(failure->code());
}

// Gathers everything the module may ask for before the session starts: the module's path,
// passwords, parameters, the input's header and the documents built from them. An error here costs
// no remote process.
void ModuleRun::prepare() {
  char resolved[PATH_MAX];
  // An absolute path: the remote's loader would search the library path for a bare file name.
  if (::realpath(options_.module.c_str(), resolved) == nullptr) {
    throw RunError(ExitCode::kUsage, "cannot find the module \"" + options_.module + "\"");
  }
  modulePath_ = resolved;

  passwords_ = std::make_unique<PasswordStore>();
  for (const auto& [name, path] : options_.passwordFiles) passwords_->addFile(name, path);
  for (const auto& [name, variable] : options_.passwordEnv) passwords_->addEnvironment(name, variable);

  parameters_ = std::make_unique<ParameterSet>();
  if (!options_.paramsFile.empty()) parameters_->load(options_.paramsFile);
  for (const auto& [name, value] : options_.params) parameters_->set(name, value);

  ServiceDocuments documents;
  documents.hostInformation = hostInformationXml("vorn-run", CommandLine::version());
  documents.contextInformation = contextInformationXml(options_.component);
  documents.parameters = parameters_->toXml();
  // With --info no input is opened: input_ stays null, and the data model is built from no
  // columns.
  if (!options_.info) {
    if (options_.input.empty() && ::isatty(STDIN_FILENO) && !options_.quiet) {
      display_.line("vorn-run: reading CSV from standard input (end it with Ctrl-D)");
    }
    // Opening reads the header row, which the data model document needs right away; the records
    // are left for the module to pull.
    input_ = CsvSource::open(options_.input);
    documents.dataModel = dataModelXml(input_->columnNames());
  } else {
    documents.dataModel = dataModelXml({});
  }
  services_ = std::make_unique<RunServices>(std::move(documents), options_.files, *passwords_, display_,
                                            options_.trace);
  // The services get a plain pointer while input_ keeps the ownership, so input_ has to outlive
  // the module's calls.
  services_->setRecordSource(input_.get());
}

SessionOptions ModuleRun::sessionOptions() const {
  SessionOptions session;
  session.remotePath = options_.remote;
  if (options_.deadlineSeconds > 0) {
    // Rounded up, so that a tiny positive deadline does not turn into 0 ms: 0.0004 s gives 1 ms.
    const auto milliseconds = static_cast<int64_t>(std::ceil(options_.deadlineSeconds * 1000));
    session.callDeadline = std::chrono::milliseconds(milliseconds);
  }
  session.cancelDeadline = kCancelGrace;
  return session;
}

// Takes the module through its whole life: load, initialise, describe, create, configure, execute,
// interact, end. A failure at any step leaves by exception, and the flags set on the way
// (componentCreated_, executing_, interacting_, terminated_) tell cleanUp() what still has to be
// ended. The interrupt checks between the calls keep a cancelled run from starting the next step.
void ModuleRun::drive(HostSession& session) {
  trace("call: _define_target_library");
  const LoadResult load = session.defineTargetLibrary(modulePath_, options_.entry);
  trace("call: _define_target_library -> " + std::to_string(load.result));
  // Not made through call(), because this failure deserves a message about the library file and
  // its entry symbol.
  if (load.result != VORN_RESULT_OK) {
    throw RunError(ExitCode::kModuleFailed,
                   "_define_target_library answered " + std::to_string(load.result) + ": \"" + modulePath_ +
                       "\" could not be loaded as a module (not a library, no entry symbol \"" +
                       (options_.entry.empty() ? VORN_MODULE_ENTRY_SYMBOL : options_.entry) +
                       "\", or a table of another ABI version)");
  }
  stopIfInterrupted();
  call("vorn_initialise", [&] { return session.initialise(kHostHandle); });
  stopIfInterrupted();
  // Only --info insists on the text. Otherwise a module may answer that it provides none, and the
  // check for required parameters is skipped.
  const BufferResult info = buffer(
      "vorn_getModuleInformation", [&](uint32_t capacity) { return session.getModuleInformation(capacity); },
      !options_.info);
  stopIfInterrupted();
  if (options_.info) {
    out_ << info.bytes << '\n';
    out_.flush();
    if (!out_) throw RunError(ExitCode::kInputOutput, "cannot write the output");
    finishSession(session);
    return;
  }
  if (info.result == VORN_RESULT_OK) {
    // Checked before a component exists, so a forgotten parameter is a usage error naming the
    // option to add, not a failure inside the module.
    for (const std::string& name : parseModuleInformation(info.bytes).requiredParameters) {
      if (!parameters_->has(name)) {
        throw RunError(ExitCode::kUsage, "the module needs the parameter \"" + name + "\" (--param " + name +
                                             "=VALUE or --params FILE)");
      }
    }
  }
  // Found out now, so that the user does not sit through a whole execution before learning that
  // the requests cannot be sent.
  if (!options_.requests.empty() && !load.supportsInteraction) {
    throw RunError(ExitCode::kUsage, "the module does not support interaction, so --request cannot be used");
  }
  call("vorn_create_component", [&] { return session.createComponent(kContextHandle, options_.component); });
  // Set only after the call succeeded: a failed creation asks for no error detail and leaves
  // nothing to destroy.
  componentCreated_ = true;
  stopIfInterrupted();
  call("vorn_component_configure", [&] { return session.configure(); });
  stopIfInterrupted();
  const std::optional<std::vector<std::string>> columns = outputColumns(session);
  stopIfInterrupted();
  execute(session, columns);
  interact(session);
  finishSession(session);
}

// Gives no value both when the module provides no data model and when its document is unusable;
// only the second case warns. Any other failing answer ends the run inside buffer().
std::optional<std::vector<std::string>> ModuleRun::outputColumns(HostSession& session) {
  const BufferResult model = buffer(
      "vorn_component_getDataModel", [&](uint32_t capacity) { return session.getDataModel(0, capacity); },
      true);
  if (model.result != VORN_RESULT_OK) return std::nullopt;
  const DataModelDocument document = parseDataModel(model.bytes);
  if (!document.valid) {
    warn("vorn-run: warning: the output data model cannot be used (" + document.problem +
         "); the output columns are named column1, column2, ...");
    return std::nullopt;
  }
  return document.columns;
}

void ModuleRun::execute(HostSession& session, const std::optional<std::vector<std::string>>& columns) {
  call("vorn_component_beginExecution",
       [&] { return session.beginExecution(kIteratorHandle, kProgressHandle); });
  // From here until endExecution is called, a failure makes cleanUp() end the execution.
  executing_ = true;
  stopIfInterrupted();

  std::unique_ptr<OutputWriter> writer;
  if (options_.format == OutputFormat::kJsonLines) {
    writer = std::make_unique<JsonLinesWriter>(out_);
  } else {
    writer = std::make_unique<CsvWriter>(out_);
  }
  OutputPump pump(*writer, columns, options_.batch);
  const auto fetch = [&](uint32_t count) {
    static constexpr char kName[] = "vorn_component_bulkFetch";
    trace(std::string("call: ") + kName + " (" + std::to_string(count) + " values)");
    BulkFetchResult block = session.bulkFetch(count);
    trace(std::string("call: ") + kName + " -> " + std::to_string(block.result) + ", " +
          std::to_string(block.rows) + " rows");
    // "Ask again with one row per block" is no failure: the pump widens the next fetch.
    const bool tooNarrow = block.result == VORN_RESULT_ONE_ROW_PER_FETCH && block.valuesPerRow > count;
    // With count 4 and rows of 7 values the block goes back to the pump; the same answer to a
    // count of 7 or more is a failure, since the fetch was already wide enough.
    if (block.result != VORN_RESULT_OK && !tooNarrow) failed(kName, block.result);
    return block;
  };
  // The pump is only given the question whether to stop; the check after it is what turns an
  // interrupt into a cancelled run.
  pump.run(fetch, [this] { return watcher_.interrupted(); });
  stopIfInterrupted();

  // Cleared before the call, so that cleanUp() does not end the execution a second time when this
  // call fails.
  executing_ = false;
  call("vorn_component_endExecution", [&] { return session.endExecution(); });
  stopIfInterrupted();
}

void ModuleRun::interact(HostSession& session) {
  if (options_.requests.empty()) return;
  call("vorn_component_beginInteraction", [&] { return session.beginInteraction(kChannelHandle); });
  interacting_ = true;
  stopIfInterrupted();
  for (const std::string& text : options_.requests) {
    call("vorn_component_request", [&] { return session.request(text); });
    stopIfInterrupted();
    // Not optional: once a request was accepted, an answer other than OK to the query for its
    // reply fails the run.
    const BufferResult reply = buffer(
        "vorn_component_getRequestReply",
        [&](uint32_t capacity) { return session.getRequestReply(capacity); }, false);
    stopIfInterrupted();
    out_ << "reply: " << escapeReply(reply.bytes) << '\n';
    // Flushing after each reply shows a failed write before the next request is sent, and lets a
    // reader see replies as they come.
    out_.flush();
    if (!out_) throw RunError(ExitCode::kInputOutput, "cannot write the output");
  }
  // Cleared first for the same reason as executing_ in execute().
  interacting_ = false;
  call("vorn_component_endInteraction", [&] { return session.endInteraction(); });
  stopIfInterrupted();
}

void ModuleRun::finishSession(HostSession& session) {
  if (componentCreated_) {
    // No error detail after this call: the component may be gone.
    componentCreated_ = false;
    call("vorn_destroy_component", [&] { return session.destroyComponent(); });
  }
  trace("call: TERMINATE");
  // Set before the call, so that cleanUp() returns at once if terminating throws or the status is
  // bad.
  terminated_ = true;
  const int status = session.terminate();
  trace("call: TERMINATE -> the remote process ended with status " + std::to_string(status));
  if (status < 0) throw RunError(ExitCode::kCrashed, "the remote process did not end after TERMINATE");
  if (status != 0) {
    // As an example, status 137 is 128 + 9, a remote killed by SIGKILL.
    throw RunError(ExitCode::kCrashed, "the remote process ended with status " + std::to_string(status) +
                                           " after TERMINATE (128 + N: killed by signal N)");
  }
}

// Ends what drive() left open, innermost first. Execution is over before interaction begins, so at
// most one of those two flags is set. The calls go straight to the session and not through call(),
// which would throw on a failing answer and skip the steps after it.
void ModuleRun::cleanUp(HostSession& session) {
  if (terminated_) return;
  try {
    std::chrono::milliseconds deadline = kCleanupDeadline;
    // The shorter limit wins: --deadline 2 gives 2000 ms, while --deadline 60 keeps the 5000 ms.
    if (options_.deadlineSeconds > 0 && options_.deadlineSeconds * 1000 < deadline.count()) {
      deadline = std::chrono::milliseconds(static_cast<int64_t>(std::ceil(options_.deadlineSeconds * 1000)));
    }
    session.setCallDeadline(deadline);
    // Results no longer matter here: the run has failed already.
    if (interacting_) {
      interacting_ = false;
      session.endInteraction();
    }
    if (executing_) {
      executing_ = false;
      session.endExecution();
    }
    if (componentCreated_) {
      componentCreated_ = false;
      session.destroyComponent();
    }
    terminated_ = true;
    session.terminate();
  } catch (const std::exception&) {
    // The session broke while ending; its destructor ends the remote and removes the objects.
  }
}

// Turns a failing answer into a RunError, so callers need not look at the result. A crash or a
// passed deadline travels through as the SessionError it is.
CallResult ModuleRun::call(const char* name, const std::function<CallResult()>& make) {
  trace(std::string("call: ") + name);
  const CallResult result = make();
  trace(std::string("call: ") + name + " -> " + std::to_string(result.result));
  if (result.result != VORN_RESULT_OK) failed(name, result.result);
  return result;
}

BufferResult ModuleRun::buffer(const char* name, const std::function<BufferResult(uint32_t)>& make,
                               bool optional) {
  uint32_t capacity = kFirstCapacity;
  BufferResult result;
  // The text may have grown again by the next ask, so asking is repeated, but only three times in
  // all: a module whose text keeps growing ends as a failure.
  for (int attempt = 0; attempt < 3; ++attempt) {
    trace(std::string("call: ") + name);
    result = make(capacity);
    trace(std::string("call: ") + name + " -> " + std::to_string(result.result) + ", " +
          std::to_string(result.size) + " bytes");
    // A text that did not fit: ask again with room for all of it.
    if (result.result == VORN_RESULT_OK || result.size <= capacity || result.size > kLargestBuffer) break;
    // A text of 100000 bytes does not fit the first 65536, so the second ask has room for exactly
    // 100000.
    capacity = result.size;
  }
  if (result.result == VORN_RESULT_OK) {
    if (!result.present) result.bytes.clear();
    return result;
  }
  // The caller has to look at the result here, as this is the one failing answer that is returned.
  if (optional && result.result == VORN_RESULT_NOT_PROVIDED) return result;
  // failed() always throws, so no return follows.
  failed(name, result.result);
}

void ModuleRun::failed(const char* name, uint32_t result) {
  std::string message = std::string(name) + " answered " + std::to_string(result);
  // The error detail belongs to the component, so it is asked for only while one exists.
  if (componentCreated_) {
    const std::string detail = errorDetail();
    message += detail.empty() ? " (no error detail)" : ": " + detail;
  }
  throw RunError(ExitCode::kModuleFailed, message);
}

// Asks the session directly: going through call() or buffer() would lead a failing answer back to
// failed() and from there to here again.
std::string ModuleRun::errorDetail() {
  // A crash here is reported as the crash it is.
  BufferResult detail = session_->getErrorDetail(kDetailCapacity);
  // One more try for a longer detail: 5000 bytes are fetched the second time, while a detail of
  // 70000 is above kFirstCapacity and gives an empty text.
  if (detail.result != VORN_RESULT_OK && detail.size > kDetailCapacity && detail.size <= kFirstCapacity) {
    detail = session_->getErrorDetail(detail.size);
  }
  if (detail.result != VORN_RESULT_OK || !detail.present) return std::string();
  std::string text = detail.bytes;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return escapeForTerminal(text);
}

// Throws a RunError and not a SessionError, which leaves the session marked usable in run() and
// lets cleanUp() end the module.
void ModuleRun::stopIfInterrupted() const {
  if (watcher_.interrupted()) throw RunError(ExitCode::kCancelled, "cancelled");
}

// Independent of --quiet, which silences only warn() and the hint about standard input in this
// class.
void ModuleRun::trace(const std::string& text) const {
  if (options_.trace) display_.line(text);
}

void ModuleRun::warn(const std::string& text) const {
  if (!options_.quiet) display_.line(text);
}

}  // namespace vorn
