// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-check/module_driver.h"

#include <cstring>
#include <pugixml.hpp>

#include <vorn/host/result_text.h>
#include <vorn/module.h>

#include "vorn-check/crash_text.h"

namespace vorn {
namespace {

// Drives one remote process through the calls a host makes and turns whatever goes wrong into a
// CheckFailed. Each call on a started session runs through call(), which times and logs it and
// passes a SessionError to broken(); result codes are mostly judged by requireOk(). The usual
// order is load, initialise, create, configure, any number of executions, then finish.
// componentLives_ tells whether error details can be asked for and whether finish() still has to
// destroy. Output is read in blocks, or row by row if the module offers no bulk fetch.
constexpr uint32_t kFirstCapacity = 64 * 1024;
// Upper limit for the size a module may ask for its data model; outputColumns() does not ask again
// with a larger buffer than this.
constexpr uint32_t kLargestText = 64 * 1024 * 1024;
// First size tried for an error detail; errorDetail() goes up to kFirstCapacity if the module says
// it needs more.
constexpr uint32_t kDetailCapacity = 4096;
// An output longer than this is taken for one that never ends.
constexpr uint64_t kMaxOutputRows = 2000000;

}  // namespace

std::string describeSessionError(const SessionError& error, const std::string& call) {
  switch (error.kind()) {
    case SessionError::Kind::Crashed:
      if (error.exitCode() && *error.exitCode() == kOverrunExitStatus) {
        return "wrote past the capacity of the buffer of " + call +
               " (the checking remote's guard page behind the buffer was hit)";
      }
      if (error.signal()) {
        return "the remote process died of " + signalName(*error.signal()) + " (" +
               std::to_string(*error.signal()) + ") in " + call;
      }
      if (error.exitCode()) {
        return "the remote process exited with status " + exitStatusText(*error.exitCode()) + " in " + call;
      }
      return std::string("the remote process ended in ") + call + ": " + error.what();
    case SessionError::Kind::DeadlinePassed:
      return "hang: " + call + " did not return within the deadline (" + error.what() + ")";
    case SessionError::Kind::Protocol:
      return std::string("the session broke (protocol): ") + error.what();
    case SessionError::Kind::Transport:
      return std::string("the session broke (transport): ") + error.what();
    case SessionError::Kind::Cancelled:
      return std::string("the session was cancelled: ") + error.what();
    case SessionError::Kind::ResourceLimit:
      return std::string("the remote reached a resource limit in ") + call + ": " + error.what();
    case SessionError::Kind::Unavailable:
      return std::string("the session is not available: ") + error.what();
  }
  return error.what();
}

std::string showValue(const Value& value) {
  if (!value) return "null";
  constexpr size_t kShown = 40;
  std::string shown = value->substr(0, kShown);
  for (char& c : shown) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return "\"" + shown +
         (value->size() > kShown ? "...\" (" + std::to_string(value->size()) + " bytes)" : "\"");
}

std::string outputDifference(const Rows& got, const Rows& expected) {
  const size_t common = std::min(got.size(), expected.size());
  for (size_t r = 0; r < common; ++r) {
    if (got[r] == expected[r]) continue;
    if (got[r].size() != expected[r].size()) {
      return "row " + std::to_string(r + 1) + " has " + std::to_string(got[r].size()) + " values, " +
             std::to_string(expected[r].size()) + " expected";
    }
    for (size_t c = 0; c < got[r].size(); ++c) {
      if (got[r][c] != expected[r][c]) {
        return "row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1) + ": " +
               showValue(got[r][c]) + ", expected " + showValue(expected[r][c]);
      }
    }
  }
  if (got.size() != expected.size()) {
    return std::to_string(got.size()) + " rows, " + std::to_string(expected.size()) + " expected";
  }
  return std::string();
}

ModuleDriver::ModuleDriver(const CheckSetup& setup, CallLog& log, std::string check, InputTable input,
                           uint64_t seed)
    : setup_(setup),
      log_(log),
      check_(std::move(check)),
      services_(ServiceDocuments{setup.component, setup.parameters}, std::move(input), seed) {
  SessionOptions options;
  options.remotePath = setup.remote;
  options.callDeadline = setup.deadline;
  // Cancelling gets the call deadline but at most ten seconds: a deadline of 30 seconds gives 10,
  // one of 2 seconds gives 2.
  options.cancelDeadline = std::min(setup.deadline, std::chrono::milliseconds(10000));
  options.exitDeadline = std::chrono::milliseconds(5000);
  try {
    // There is no session yet for call() to work on, so the SessionError is turned into a
    // CheckFailed by hand and this step is not logged.
    session_ = HostSession::start(services_, options);
  } catch (const SessionError& error) {
    throw CheckFailed(Failure{"(start)", "", std::string("cannot start VornRemote: ") + error.what()});
  }
  // Remembers whether the remote has a checking mode; facts() depends on it.
  checking_ = call("_check_begin", "", [this] { return beginChecking(*session_); });
}

ModuleDriver::~ModuleDriver() = default;

void ModuleDriver::logCall(const std::string& name, double seconds) { log_.add(check_, name, seconds); }

// Always throws, which is why call() needs no return after it. Clearing componentLives_ first
// keeps later steps from asking a broken session for an error detail or a destroy.
void ModuleDriver::broken(const std::string& name, const std::string& with, const SessionError& error) {
  dead_ = true;
  componentLives_ = false;
  throw CheckFailed(Failure{name, with, describeSessionError(error, name)});
}

std::string ModuleDriver::answered(const std::string& name, uint32_t result) {
  std::string text = "answered " + std::to_string(result);
  const std::string meaning = resultMeaning(result, name);
  if (!meaning.empty()) text += " (" + meaning + ")";
  // Only a live component can explain itself, and only when the result came from the module.
  // Asking is a remote call too: if the session breaks during it, the failure thrown names
  // vorn_component_getErrorDetail instead of the first call.
  if (componentLives_ && !answeredWithoutTheModule(result)) {
    const std::string detail = errorDetail();
    text += detail.empty() ? ", and gives no error detail" : "; the module says: " + detail;
  }
  return text;
}

// Ends the running check by throwing; the message is built only on failure, as answered() may make
// further calls to the module.
void ModuleDriver::requireOk(const std::string& name, const std::string& with, uint32_t result) {
  if (result != VORN_RESULT_OK) throw CheckFailed(Failure{name, with, answered(name, result)});
}

LoadResult ModuleDriver::load() {
  const LoadResult loaded = call("_define_target_library", setup_.module, [this] {
    return session_->defineTargetLibrary(setup_.module, setup_.entry);
  });
  if (loaded.result != VORN_RESULT_OK) {
    throw CheckFailed(
        Failure{"_define_target_library", setup_.module,
                "the module does not load: " +
                    (loaded.failure.empty() ? "result " + std::to_string(loaded.result) : loaded.failure)});
  }
  return loaded;
}

void ModuleDriver::initialise() {
  const CallResult r = call("vorn_initialise", "", [this] { return session_->initialise(kHostHandle); });
  requireOk("vorn_initialise", "", r.result);
}

void ModuleDriver::create() {
  const CallResult r = call("vorn_create_component", "\"" + setup_.component + "\"",
                            [this] { return session_->createComponent(kContextHandle, setup_.component); });
  requireOk("vorn_create_component", "", r.result);
  // Set only after success, so a failed creation leads neither to a question for error details nor
  // to a destroy in finish().
  componentLives_ = true;
  // Makes the next outputColumns() ask the new component instead of relying on the earlier answer.
  askedModel_ = false;
}

void ModuleDriver::configure() {
  const CallResult r = call("vorn_component_configure", "", [this] { return session_->configure(); });
  requireOk("vorn_component_configure", "the parameters and input model given", r.result);
}

// Takes a fresh remote to the point where an execution can begin. The order is fixed, and the
// first step that fails throws and leaves the others out.
void ModuleDriver::prepare() {
  load();
  initialise();
  create();
  configure();
}

std::optional<std::vector<std::string>> ModuleDriver::outputColumns() {
  // The module is asked once per created component, and having no usable model is remembered as
  // well.
  if (askedModel_) return model_;
  askedModel_ = true;
  uint32_t capacity = kFirstCapacity;
  BufferResult model;
  for (int attempt = 0; attempt < 3; ++attempt) {
    model = call("vorn_component_getDataModel", "0, capacity " + std::to_string(capacity),
                 [&] { return session_->getDataModel(0, capacity); });
    // Asks again only if a larger buffer can help. If 65536 is too small and the module names
    // 100000, the second call offers 100000. An OK, a size that already fitted or one above
    // kLargestText ends the loop.
    if (model.result == VORN_RESULT_OK || model.size <= capacity || model.size > kLargestText) break;
    capacity = model.size;
  }
  // A module need not describe its output; callers then get no columns and skip the checks on
  // width.
  if (model.result == VORN_RESULT_NOT_PROVIDED) return model_;
  requireOk("vorn_component_getDataModel", "0, after a successful configure", model.result);
  pugi::xml_document document;
  // A model that cannot be parsed or has another root is treated like no model here, not as a
  // failure.
  if (!document.load_buffer(model.bytes.data(), model.bytes.size()) ||
      std::strcmp(document.document_element().name(), "DataModel") != 0) {
    return model_;
  }
  std::vector<std::string> columns;
  for (const pugi::xml_node column : document.document_element().children("Column")) {
    // A column without a name still gets an entry, an empty one, because read() uses the number of
    // entries as the row width.
    columns.emplace_back(column.attribute("name").value());
  }
  model_ = std::move(columns);
  return model_;
}

void ModuleDriver::begin() {
  // Comes before the call, since the module may use the services as soon as the execution begins.
  services_.startOver();
  const CallResult r = call("vorn_component_beginExecution", "",
                            [this] { return session_->beginExecution(kIteratorHandle, kProgressHandle); });
  requireOk("vorn_component_beginExecution", "", r.result);
}

void ModuleDriver::end() {
  const CallResult r = call("vorn_component_endExecution", "", [this] { return session_->endExecution(); });
  requireOk("vorn_component_endExecution", "", r.result);
}

void ModuleDriver::destroy() {
  // Cleared before the call: if destroying fails, the component is not asked for details and
  // finish() does not try to destroy it again.
  componentLives_ = false;
  const CallResult r = call("vorn_destroy_component", "", [this] { return session_->destroyComponent(); });
  requireOk("vorn_destroy_component", "", r.result);
}

Output ModuleDriver::read(uint32_t count, bool keepRows) {
  static const std::string kName = "vorn_component_bulkFetch";
  const std::optional<std::vector<std::string>> columns = outputColumns();
  Output output;
  std::optional<uint32_t> width;
  for (bool first = true;; first = false) {
    const std::string with =
        "count " + std::to_string(count) + ", after " + std::to_string(output.rowCount) + " rows";
    BulkFetchResult block = call(kName, with, [&] { return session_->bulkFetch(count); });
    if (first && block.result == VORN_RESULT_NOT_PROVIDED) {
      if (!columns) {
        throw CheckFailed(
            Failure{kName, with,
                    "the module offers no bulk fetch, and without an output data model the width "
                    "of its rows for vorn_component_getRecordValue is unknown"});
      }
      return readRowByRow(static_cast<uint32_t>(columns->size()));
    }
    // "Ask again for one row": legal when not even one row fits the count.
    if (block.result == VORN_RESULT_ONE_ROW_PER_FETCH && block.valuesPerRow > count) {
      const uint32_t one = block.valuesPerRow;
      block = call(kName, "count " + std::to_string(one) + " (one row, as the module asked)",
                   [&] { return session_->bulkFetch(one); });
    }
    requireOk(kName, with, block.result);
    if (block.rows == 0) return output;
    if (columns && block.valuesPerRow != columns->size()) {
      throw CheckFailed(Failure{kName, with,
                                "gave " + std::to_string(block.valuesPerRow) +
                                    " values per row, but the output "
                                    "data model has " +
                                    std::to_string(columns->size()) + " columns"});
    }
    if (width && *width != block.valuesPerRow) {
      throw CheckFailed(Failure{kName, with,
                                "gave " + std::to_string(block.valuesPerRow) + " values per row after " +
                                    std::to_string(*width) + " in the blocks before"});
    }
    width = block.valuesPerRow;
    output.rowCount += block.rows;
    if (keepRows) {
      for (uint32_t r = 0; r < block.rows; ++r) {
        const auto from = block.values.begin() + static_cast<ptrdiff_t>(r) * block.valuesPerRow;
        output.rows.emplace_back(from, from + block.valuesPerRow);
      }
    }
    if (output.rowCount > kMaxOutputRows) {
      throw CheckFailed(Failure{
          kName, with, "the output does not end: more than " + std::to_string(kMaxOutputRows) + " rows"});
    }
  }
}

Output ModuleDriver::readRowByRow(uint32_t width) {
  Output output;
  output.rowByRow = true;
  for (;;) {
    const std::string with = "after " + std::to_string(output.rowCount) + " rows";
    const CallResult step =
        call("vorn_component_nextRecord", with, [this] { return session_->nextRecord(); });
    if (step.result == VORN_RESULT_NO_ROW) return output;
    requireOk("vorn_component_nextRecord", with, step.result);
    Row row(width);
    for (uint32_t column = 0; column < width; ++column) {
      const std::string at = "column " + std::to_string(column) + ", " + with;
      RecordValueResult value =
          call("vorn_component_getRecordValue", at, [&] { return session_->getRecordValue(column); });
      requireOk("vorn_component_getRecordValue", at, value.result);
      row[column] = std::move(value.value);
    }
    output.rows.push_back(std::move(row));
    if (++output.rowCount > kMaxOutputRows) {
      throw CheckFailed(
          Failure{"vorn_component_nextRecord", with,
                  "the output does not end: more than " + std::to_string(kMaxOutputRows) + " rows"});
    }
  }
}

// One whole execution on a configured component; it can be repeated. If begin() or read() throws,
// end() is not called.
Output ModuleDriver::execute(uint32_t count) {
  begin();
  Output output = read(count);
  end();
  return output;
}

void ModuleDriver::finish() {
  // A component still alive is released first, so callers may leave out destroy().
  if (componentLives_) destroy();
  const int status = call("TERMINATE", "", [this] { return session_->terminate(); });
  // Set before the status is judged, because the session is over whatever the status was.
  dead_ = true;
  if (status != 0) {
    throw CheckFailed(Failure{"TERMINATE", "",
                              "the remote process ended with status " + std::to_string(status) +
                                  " after TERMINATE (128 + N: killed by signal N), 0 expected"});
  }
}

// Does not use requireOk() on purpose: that calls answered(), which calls this method, so a module
// failing here would send it round in circles. A failure gives an empty string, and the result
// code goes to the caller if a pointer was passed.
std::string ModuleDriver::errorDetail(uint32_t* result) {
  BufferResult detail = call("vorn_component_getErrorDetail", "capacity " + std::to_string(kDetailCapacity),
                             [this] { return session_->getErrorDetail(kDetailCapacity); });
  // Asks once more with the size the module named, if that is at most kFirstCapacity. A detail of
  // 10000 bytes takes a second call; one of 100000 is given up.
  if (detail.result != VORN_RESULT_OK && detail.size > kDetailCapacity && detail.size <= kFirstCapacity) {
    detail = call("vorn_component_getErrorDetail", "capacity " + std::to_string(detail.size),
                  [&] { return session_->getErrorDetail(detail.size); });
  }
  if (result != nullptr) *result = detail.result;
  if (detail.result != VORN_RESULT_OK || !detail.present) return std::string();
  std::string text = detail.bytes;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

std::optional<RemoteFacts> ModuleDriver::facts() {
  // Without a checking mode the remote is not asked at all, and callers must be ready for no
  // facts.
  if (!checking_) return std::nullopt;
  return call("_check_facts", "", [this] { return readFacts(*session_); });
}

}  // namespace vorn
