// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn/host/module_run.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include <vorn/module.h>

#include "base/mutex.h"
#include "documents/run_documents.h"
#include "module_run_impl.h"
#include "output_pump.h"
#include "run_host_services.h"
#include "vorn/host/result_text.h"

namespace vorn {
namespace {

// The handles of the tables the module receives: one per kind, so that traces tell them apart.
constexpr int32_t kHostHandle = 1;
constexpr int32_t kContextHandle = 2;
constexpr int32_t kIteratorHandle = 3;
constexpr int32_t kProgressHandle = 4;
constexpr int32_t kChannelHandle = 5;

// The room offered on the first try for a text. It is also the most errorDetail asks for on its
// second try.
constexpr uint32_t kFirstCapacity = 64 * 1024;
// A module that claims to need more than this is not asked again, so a wrong size cannot make the
// host reserve memory without bound.
constexpr uint32_t kLargestBuffer = 64 * 1024 * 1024;
constexpr uint32_t kDetailCapacity = 4096;

// The module answered the first bulk fetch with "not provided": its output comes row by row.
struct NoBulkFetch {};

// "/opt/lib/m.so" gives "m.so"; a path without a slash is returned whole.
std::string fileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the end is trimmed, since the text is put inside brackets or at the end of a message. A
// text of nothing but blanks and line ends becomes empty.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

ModuleRun::ModuleRun(ModuleRunOptions options, ModuleRunCallbacks callbacks)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(callbacks))) {}

ModuleRun::~ModuleRun() = default;

ModuleRunSummary ModuleRun::run(RecordSource& input, RowSink& output) { return impl_->run(&input, &output); }

// Null for both input and output is what tells drive to stop after the module information, before
// a component is created.
std::string ModuleRun::information() { return impl_->run(nullptr, nullptr).information; }

void ModuleRun::cancel() { impl_->cancel(); }

bool ModuleRun::cancelled() const { return impl_->cancelled(); }

ModuleRun::Impl::Impl(ModuleRunOptions options, ModuleRunCallbacks callbacks)
    : options_(std::move(options)), callbacks_(std::move(callbacks)) {}

void ModuleRun::Impl::cancel() {
  cancelled_ = true;
  const Remote::MutexLock lock(sessionMutex_);
  if (session_ == nullptr) return;
  trace("call: vorn_component_cancelExecution");
  try {
    const CallResult result = session_->cancelExecution();
    trace("call: vorn_component_cancelExecution -> " + std::to_string(result.result));
  } catch (const SessionError&) {
    // A broken session shows in the call in progress.
  }
}

bool ModuleRun::Impl::cancelled() const {
  // Either source is enough: cancel() from another thread, or the application's own callback,
  // which is asked anew each time unless the flag is already set.
  return cancelled_ || (callbacks_.stopRequested && callbacks_.stopRequested());
}

ModuleRunSummary ModuleRun::Impl::run(RecordSource* input, RowSink* output) {
  componentCreated_ = executing_ = interacting_ = terminated_ = false;
  // An absolute path: the remote's loader would search the library path for a bare file name.
  std::error_code unresolved;
  const std::filesystem::path resolved = std::filesystem::canonical(options_.module, unresolved);
  if (unresolved) {
    const std::string reason = unresolved.message();
    throw ModuleRunError(ModuleRunError::Kind::NotLoaded,
                         "cannot load " + fileName(options_.module) + ": " + reason, "", 0, reason);
  }
  modulePath_ = resolved.string();
  if (input != nullptr && options_.inputColumns.size() != input->columns()) {
    throw std::invalid_argument("ModuleRunOptions::inputColumns names " +
                                std::to_string(options_.inputColumns.size()) + " columns, the input has " +
                                std::to_string(input->columns()));
  }

  RunDocuments documents;
  documents.hostInformation = hostInformationXml(options_.hostName, options_.hostVersion);
  documents.contextInformation = contextInformationXml(options_.component);
  documents.parameters = parametersXml(options_.parameters);
  documents.dataModel =
      dataModelXml(textColumns(input != nullptr ? options_.inputColumns : std::vector<std::string>{}));
  RunHostServices services(std::move(documents), options_.services, callbacks_.progress);
  services.setRecordSource(input);

  std::unique_ptr<HostSession> session = HostSession::start(services, options_.session);
  {
    const Remote::MutexLock lock(sessionMutex_);
    session_ = session.get();
  }
  ModuleRunSummary summary;
  std::exception_ptr failure;
  bool usable = true;
  try {
    if (callbacks_.sessionStarted) callbacks_.sessionStarted(*session);
    stopIfRequested();
    drive(*session, output, summary);
  } catch (const SessionError&) {
    // The session is broken: its destructor ends the remote; no further call can be made.
    failure = std::current_exception();
    usable = false;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && usable) cleanUp(*session);
  if (callbacks_.sessionEnding) callbacks_.sessionEnding();
  {
    const Remote::MutexLock lock(sessionMutex_);
    session_ = nullptr;
  }
  // Ends a remote that still runs and removes the shared objects.
  session.reset();
  if (cancelled()) throw ModuleRunError(ModuleRunError::Kind::Cancelled, "cancelled");
  if (failure) std::rethrow_exception(failure);
  return summary;
}

// Takes the module through its life in a fixed order: load, initialise, information, create,
// configure, data model, execute, interact, terminate. A request to stop is looked for between the
// steps, and any failure leaves by exception, so each step can rely on the ones before it.
void ModuleRun::Impl::drive(HostSession& session, RowSink* output, ModuleRunSummary& summary) {
  load(session);
  stopIfRequested();
  call("vorn_initialise", [&] { return session.initialise(kHostHandle); });
  stopIfRequested();
  const bool informationOnly = output == nullptr;
  // In a full run a module may decline to give its information. When the information is all that
  // was asked for, declining is a failure.
  const BufferResult information = buffer(
      "vorn_getModuleInformation", [&](uint32_t capacity) { return session.getModuleInformation(capacity); },
      !informationOnly);
  stopIfRequested();
  if (information.result == VORN_RESULT_OK) summary.information = information.bytes;
  if (informationOnly) {
    finishSession(session);
    return;
  }
  // Done before the component is created, so a missing parameter is reported by its name and not
  // as some later failure of the module.
  if (information.result == VORN_RESULT_OK) checkParameters(information.bytes);
  call("vorn_create_component", [&] { return session.createComponent(kContextHandle, options_.component); });
  // Set only after the creation succeeded. It tells failed that the component can be asked for
  // error detail, and cleanUp that there is one to destroy.
  componentCreated_ = true;
  stopIfRequested();
  call("vorn_component_configure", [&] { return session.configure(); });
  stopIfRequested();
  const std::optional<std::vector<std::string>> columns = outputColumns(session);
  stopIfRequested();
  execute(session, *output, columns, summary);
  interact(session);
  finishSession(session);
}

void ModuleRun::Impl::load(HostSession& session) {
  trace("call: _define_target_library");
  const LoadResult load = session.defineTargetLibrary(modulePath_, options_.entry);
  trace("call: _define_target_library -> " + std::to_string(load.result));
  if (load.result == VORN_RESULT_OK) {
    if (!options_.requests.empty() && !load.supportsInteraction) {
      throw ModuleRunError(ModuleRunError::Kind::NoInteraction,
                           "the module does not support interaction, so it cannot be sent requests");
    }
    return;
  }
  // The loader names the library first; the message names it once, as the application gave it.
  std::string reason = load.failure;
  if (reason.rfind(modulePath_ + ": ", 0) == 0) reason.erase(0, modulePath_.size() + 2);
  if (reason.empty()) {
    reason = "not a module library, no entry symbol \"" +
             (options_.entry.empty() ? std::string(VORN_MODULE_ENTRY_SYMBOL) : options_.entry) +
             "\", or a table of another ABI version (result " + std::to_string(load.result) + ")";
  }
  throw ModuleRunError(ModuleRunError::Kind::NotLoaded,
                       "cannot load " + fileName(options_.module) + ": " + reason, "_define_target_library",
                       load.result, reason);
}

void ModuleRun::Impl::checkParameters(const std::string& information) const {
  for (const std::string& name : parseModuleInformation(information).requiredParameters) {
    // Only the name is compared, so a parameter with an empty value counts as given. The first
    // missing name ends the run.
    const bool given = std::any_of(options_.parameters.begin(), options_.parameters.end(),
                                   [&](const auto& parameter) { return parameter.first == name; });
    if (!given) {
      throw ModuleRunError(ModuleRunError::Kind::MissingParameter,
                           "the module needs the parameter \"" + name + "\"", "", 0, name);
    }
  }
}

// Nothing is returned when the module gives no model or an unusable one. Bulk output can go on
// without it under generated names, but row-by-row output cannot, as execute explains.
std::optional<std::vector<std::string>> ModuleRun::Impl::outputColumns(HostSession& session) {
  const BufferResult model = buffer(
      "vorn_component_getDataModel", [&](uint32_t capacity) { return session.getDataModel(0, capacity); },
      true);
  if (model.result != VORN_RESULT_OK) return std::nullopt;
  const DataModelDocument document = parseDataModel(model.bytes);
  if (!document.valid) {
    if (callbacks_.warning) {
      callbacks_.warning("the output data model cannot be used (" + document.problem +
                         "); the output columns are named column1, column2, ...");
    }
    return std::nullopt;
  }
  return document.columns;
}

void ModuleRun::Impl::execute(HostSession& session, RowSink& output,
                              const std::optional<std::vector<std::string>>& columns,
                              ModuleRunSummary& summary) {
  call("vorn_component_beginExecution",
       [&] { return session.beginExecution(kIteratorHandle, kProgressHandle); });
  executing_ = true;
  stopIfRequested();

  const auto stop = [this] { return cancelled(); };
  bool first = true;
  const auto fetch = [&](uint32_t count, BulkFetchResult& block) {
    static constexpr char kName[] = "vorn_component_bulkFetch";
    trace(std::string("call: ") + kName + " (" + std::to_string(count) + " values)");
    session.bulkFetch(block, count);
    trace(std::string("call: ") + kName + " -> " + std::to_string(block.result) + ", " +
          std::to_string(block.rows) + " rows");
    if (first && block.result == VORN_RESULT_NOT_PROVIDED) throw NoBulkFetch{};
    first = false;
    // "Ask again with one row per block" is no failure: the pump widens the next fetch.
    const bool tooNarrow = block.result == VORN_RESULT_ONE_ROW_PER_FETCH && block.valuesPerRow > count;
    if (block.result != VORN_RESULT_OK && !tooNarrow) failed(kName, block.result);
  };
  try {
    OutputPump pump(output, columns, options_.valuesPerFetch, options_.outputLimit);
    pump.run(fetch, stop);
    summary.rows = pump.rowsWritten();
  } catch (const NoBulkFetch&) {
    if (!columns) {
      throw ModuleRunError(ModuleRunError::Kind::BrokeContract,
                           "the module delivers its output row by row, but gives no usable output data "
                           "model (vorn_component_getDataModel): the width of its rows is unknown",
                           "vorn_component_getDataModel");
    }
    summary.rowByRow = true;
    const auto next = [&](std::vector<Value>& row) {
      const CallResult step = session.nextRecord();
      if (step.result == VORN_RESULT_NO_ROW) return false;
      if (step.result != VORN_RESULT_OK) failed("vorn_component_nextRecord", step.result);
      for (uint32_t column = 0; column < row.size(); ++column) {
        RecordValueResult value = session.getRecordValue(column);
        if (value.result != VORN_RESULT_OK) failed("vorn_component_getRecordValue", value.result);
        row[column] = std::move(value.value);
      }
      return true;
    };
    trace("call: vorn_component_nextRecord and vorn_component_getRecordValue, row by row");
    OutputPump pump(output, columns, options_.valuesPerFetch, options_.outputLimit);
    pump.runRows(next, stop);
    summary.rows = pump.rowsWritten();
  }
  stopIfRequested();
  executing_ = false;
  call("vorn_component_endExecution", [&] { return session.endExecution(); });
  stopIfRequested();
}

void ModuleRun::Impl::interact(HostSession& session) {
  if (options_.requests.empty()) return;
  call("vorn_component_beginInteraction", [&] { return session.beginInteraction(kChannelHandle); });
  interacting_ = true;
  stopIfRequested();
  for (const std::string& text : options_.requests) {
    call("vorn_component_request", [&] { return session.request(text); });
    stopIfRequested();
    const BufferResult reply = buffer(
        "vorn_component_getRequestReply",
        [&](uint32_t capacity) { return session.getRequestReply(capacity); }, false);
    stopIfRequested();
    if (callbacks_.reply) callbacks_.reply(reply.bytes);
  }
  interacting_ = false;
  call("vorn_component_endInteraction", [&] { return session.endInteraction(); });
  stopIfRequested();
}

void ModuleRun::Impl::finishSession(HostSession& session) {
  if (componentCreated_) {
    // No error detail after this call: the component may be gone.
    componentCreated_ = false;
    call("vorn_destroy_component", [&] { return session.destroyComponent(); });
  }
  trace("call: TERMINATE");
  terminated_ = true;
  const int status = session.terminate();
  trace("call: TERMINATE -> the remote process ended with status " + std::to_string(status));
  if (status < 0) {
    throw ModuleRunError(ModuleRunError::Kind::BadExit, "the remote process did not end after TERMINATE",
                         "TERMINATE", static_cast<uint32_t>(status));
  }
  if (status != 0) {
    throw ModuleRunError(ModuleRunError::Kind::BadExit,
                         "the remote process ended with status " + std::to_string(status) +
                             " after TERMINATE (128 + N: killed by signal N)",
                         "TERMINATE", static_cast<uint32_t>(status));
  }
}

// Undoes what the flags say is still open, from the inside out: interaction, execution, component,
// remote. It calls the session directly and not through call(), which would throw on a bad result
// and skip the remaining steps.
void ModuleRun::Impl::cleanUp(HostSession& session) {
  if (terminated_) return;
  try {
    std::chrono::milliseconds deadline = options_.cleanupDeadline;
    const std::chrono::milliseconds callDeadline = options_.session.callDeadline;
    // The shorter limit wins: a clean-up deadline of 5000 ms with a call deadline of 2000 ms gives
    // 2000 ms. A call deadline of 0 does not count as a limit, so 5000 ms would stay.
    if (callDeadline.count() > 0 && callDeadline < deadline) deadline = callDeadline;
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

// Returns only for an OK result, so callers need not look at it. The name is traced before the
// call as well, so a call that crashes or hangs is the last one in the trace.
CallResult ModuleRun::Impl::call(const char* name, const std::function<CallResult()>& make) {
  trace(std::string("call: ") + name);
  const CallResult result = make();
  trace(std::string("call: ") + name + " -> " + std::to_string(result.result));
  if (result.result != VORN_RESULT_OK) failed(name, result.result);
  return result;
}

BufferResult ModuleRun::Impl::buffer(const char* name, const std::function<BufferResult(uint32_t)>& make,
                                     bool optional) {
  uint32_t capacity = kFirstCapacity;
  BufferResult result;
  // A text of 100000 bytes does not fit into the first 65536, so the second try offers 100000. The
  // third try is for a text that has grown in between; after it the result is judged as it stands.
  for (int attempt = 0; attempt < 3; ++attempt) {
    trace(std::string("call: ") + name);
    result = make(capacity);
    trace(std::string("call: ") + name + " -> " + std::to_string(result.result) + ", " +
          std::to_string(result.size) + " bytes");
    // A text that did not fit: ask again with room for all of it.
    if (result.result == VORN_RESULT_OK || result.size <= capacity || result.size > kLargestBuffer) break;
    capacity = result.size;
  }
  if (result.result == VORN_RESULT_OK) {
    // An OK without a buffer is given to the caller as an empty text.
    if (!result.present) result.bytes.clear();
    return result;
  }
  // The one failure handed back to the caller, who has to check the result before using the bytes.
  if (optional && result.result == VORN_RESULT_NOT_PROVIDED) return result;
  failed(name, result.result);
}

// Never returns: it turns a result into an exception, which is why buffer can end with this call.
// The message takes the known meaning of the result first, then the module's own detail, and says
// so when there is neither.
void ModuleRun::Impl::failed(const char* name, uint32_t result) {
  const std::string meaning = resultMeaning(result, name);
  // A result the program gave in the module's stead has nothing to do with the module's last error.
  const std::string detail = componentCreated_ && !answeredWithoutTheModule(result) ? errorDetail() : "";
  std::string message = std::string(name) + " answered " + std::to_string(result);
  if (!meaning.empty()) {
    message += ": " + meaning;
    if (!detail.empty()) message += " (the module says: " + detail + ")";
  } else if (!detail.empty()) {
    // With no known meaning the module's text takes its place, as in "vorn_component_request
    // answered 7: bad input".
    message += ": " + detail;
  } else {
    message += componentCreated_ ? ", a result of the module's own (it gives no error detail)"
                                 : ", a result of the module's own";
  }
  throw ModuleRunError(ModuleRunError::Kind::Failed, message, name, result, detail);
}

std::string ModuleRun::Impl::errorDetail() {
  // This thread alone sets the session, so it stays while the lock is let go for the calls; a
  // cancellation may take the lock meanwhile.
  HostSession* session = nullptr;
  {
    const Remote::MutexLock lock(sessionMutex_);
    session = session_;
  }
  // A crash here is reported as the crash it is.
  BufferResult detail = session->getErrorDetail(kDetailCapacity);
  if (detail.result != VORN_RESULT_OK && detail.size > kDetailCapacity && detail.size <= kFirstCapacity) {
    detail = session->getErrorDetail(detail.size);
  }
  if (detail.result != VORN_RESULT_OK || !detail.present) return std::string();
  return trimmed(detail.bytes);
}

void ModuleRun::Impl::stopIfRequested() {
  // The exception unwinds drive from wherever it is. It is not a SessionError, so run still treats
  // the session as usable and cleans up.
  if (cancelled()) throw ModuleRunError(ModuleRunError::Kind::Cancelled, "cancelled");
}

void ModuleRun::Impl::trace(const std::string& text) const {
  if (callbacks_.trace) callbacks_.trace(text);
}

}  // namespace vorn
