// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::bench::BenchSession: a HostSession on the real VornRemote with vorn_bench_module loaded,
// initialised and one component created, and the host services the figures need: a short data
// model for the nested call, the input records of a TableSource, and optionally answers of one row
// per fetch. Raises SessionError (or std::runtime_error when the module refuses a step).
//
// Not thread-safe: one thread uses a session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/host/host_services.h"
#include "vorn/host/host_session.h"
#include "vorn/host/record_source.h"

namespace vorn::bench {

class BenchServices : public HostServices {
 public:
  ServiceAnswer text(TextService which, int32_t handle, int32_t status) override;
  // The next GetDataModel answers `text` (moved in, so that making it is not part of the call that
  // takes it); later ones the short model again.
  void answerNextDataModel(std::string text) { nextDataModel_ = std::move(text); }
  // With oneRowPerFetch, every answer carries a single row, whatever the module asks for.
  FetchAnswer bulkFetch(const FetchRequest& request) override;
  void setOneRowPerFetch(bool on) { oneRowPerFetch_ = on; }

 private:
  bool oneRowPerFetch_ = false;
  std::string nextDataModel_;
};

class BenchSession {
 public:
  explicit BenchSession(uint32_t mainSegmentSize = SessionOptions{}.mainSegmentSize);
  // With benchOptions() changed as the caller's figure needs (a recording, say).
  explicit BenchSession(const SessionOptions& options);

  HostSession& session() { return *session_; }
  BenchServices& services() { return services_; }
  // Runs a command of the bench module; raises when it does not answer 0.
  void command(const std::string& text);

 private:
  BenchServices services_;
  std::unique_ptr<HostSession> session_;
};

// `rows` rows of `columns` values of `width` bytes, for a TableSource.
std::vector<std::vector<Value>> benchTable(uint32_t rows, uint32_t columns, uint32_t width);

// The options every figure's session uses.
SessionOptions benchOptions();

}  // namespace vorn::bench
