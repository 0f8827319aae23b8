// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::ModuleDriver: one module in a fresh VornRemote of its own, in the checking mode when the
// remote has it, driven one call at a time for a check. Every call is timed into the CallLog.
// A session that breaks (a crash, a hang past the deadline, the checking remote's report of a
// write past a buffer) raises CheckFailed naming the call, what it was given and what happened;
// the driver is dead then and the check starts another one to go on.
//
// Not thread-safe, except cancel(), which may come from any thread while a call runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vorn/host/host_session.h>
#include <vorn/host/session_error.h>

#include "vorn-check/call_log.h"
#include "vorn-check/check.h"
#include "vorn-check/check_services.h"
#include "vorn-check/check_setup.h"
#include "vorn-check/remote_facts.h"

namespace vorn {

// The handles of the tables handed to the module.
inline constexpr int32_t kHostHandle = 1;
inline constexpr int32_t kContextHandle = 2;
inline constexpr int32_t kIteratorHandle = 3;
inline constexpr int32_t kProgressHandle = 4;
inline constexpr int32_t kChannelHandle = 5;

// The count vorn-check asks per vorn_component_bulkFetch unless a check says otherwise.
inline constexpr uint32_t kOrdinaryFetchCount = 2000;

struct Output {
  Rows rows;
  uint64_t rowCount = 0;  // also when the rows were not kept
  bool rowByRow = false;
};

class ModuleDriver {
 public:
  ModuleDriver(const CheckSetup& setup, CallLog& log, std::string check, InputTable input, uint64_t seed);
  ~ModuleDriver();
  ModuleDriver(const ModuleDriver&) = delete;
  ModuleDriver& operator=(const ModuleDriver&) = delete;

  HostSession& session() { return *session_; }
  CheckServices& services() { return services_; }
  // The remote is in its checking mode: buffers are guarded and facts() answers.
  bool checking() const { return checking_; }

  // The ordinary steps; a failing result raises CheckFailed with the module's error detail.
  LoadResult load();
  void initialise();
  void create();
  void configure();
  // load, initialise, create, configure.
  void prepare();
  // The output data model's column names; none when the module does not say (24) or says something
  // that is not a <DataModel>. The first call asks the module; later ones repeat its answer.
  std::optional<std::vector<std::string>> outputColumns();
  void begin();
  void end();
  void destroy();
  // The output of the running execution: bulk fetches of `count` values until one gives no row,
  // or row by row when the module has no bulk fetch. Rows beyond the output model's width, a width
  // that changes and an output that does not end raise CheckFailed.
  Output read(uint32_t count = kOrdinaryFetchCount, bool keepRows = true);
  Output readRowByRow(uint32_t width);
  // begin, read, end.
  Output execute(uint32_t count = kOrdinaryFetchCount);
  // destroy (when a component lives), TERMINATE; the remote must end with status 0.
  void finish();

  // The module's error detail (empty when it gives none; the call's result goes to `result`).
  std::string errorDetail(uint32_t* result = nullptr);
  // The checking remote's facts; nothing without the checking mode.
  std::optional<RemoteFacts> facts();

  // Makes one call under the clock; a SessionError becomes CheckFailed{name, with, what happened}.
  template <typename Make>
  auto call(const std::string& name, const std::string& with, Make&& make) -> decltype(make());
  // CheckFailed when `result` is not 0: the result in words and the module's error detail.
  void requireOk(const std::string& name, const std::string& with, uint32_t result);
  // "answered 103 (the module says: ...)".
  std::string answered(const std::string& name, uint32_t result);

  bool componentLives() const { return componentLives_; }
  bool dead() const { return dead_; }

 private:
  [[noreturn]] void broken(const std::string& name, const std::string& with, const SessionError& error);
  void logCall(const std::string& name, double seconds);

  const CheckSetup& setup_;
  CallLog& log_;
  std::string check_;
  CheckServices services_;
  std::unique_ptr<HostSession> session_;
  bool checking_ = false;
  // Also written by a call that breaks on a cancelling thread.
  std::atomic<bool> componentLives_{false};
  std::atomic<bool> dead_{false};
  bool askedModel_ = false;
  std::optional<std::vector<std::string>> model_;
};

// What a broken session means, in the words of a failure.
std::string describeSessionError(const SessionError& error, const std::string& call);
// Where two outputs differ ("" when they are equal): "12 rows, 40 expected" or "row 3, column 2: ...".
std::string outputDifference(const Rows& got, const Rows& expected);
// A value for a message: "null", or the text quoted and cut to a readable length.
std::string showValue(const Value& value);

}  // namespace vorn

#include "vorn-check/internal/module_driver_inl.h"
