// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::CheckServices: the host services a checked module talks to. They answer the host and
// context information, the parameters and the input data model, feed the record iterator from an
// InputTable in blocks whose size follows a BlockPattern, and can fail on purpose: a text service
// that answers 23 or "too small" for ever, an input fetch that fails from its Nth request on. For
// the cancellation check the input can go on without end until stopFeeding().
//
// Thread safety: the module's requests arrive on the thread of the session call; report() on the
// session's receiver thread; rowsServed(), stopFeeding() and reports() from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <vorn/host/host_services.h>

#include "vorn-check/input_table.h"

namespace vorn {

// How many rows each answer to the module's BulkFetch carries.
enum class BlockPattern {
  kFull,    // as many whole rows as the capacity holds
  kOneRow,  // one row per answer
  kRandom,  // between one and that many, chosen from the seed
};

const char* blockPatternName(BlockPattern pattern);

struct ServiceDocuments {
  std::string component;
  std::vector<std::pair<std::string, std::string>> parameters;
};

class CheckServices : public HostServices {
 public:
  CheckServices(ServiceDocuments documents, InputTable input, uint64_t seed);

  // Replaces the input (and starts it over).
  void setInput(InputTable input);
  void setPattern(BlockPattern pattern) { pattern_ = pattern; }
  // Every later ask of `which` answers `result` (23, or VORN_RESULT_BUFFER_TOO_SMALL with the size).
  void failText(TextService which, uint32_t result) { textFailures_[which] = result; }
  // Input fetches from the `nth` (1-based, counting from now) on answer 23.
  void failFetchesFrom(uint32_t nth);
  // The input starts again whenever it ends, until stopFeeding().
  void setEndless(bool endless) { endless_ = endless; }
  void stopFeeding() { stopped_ = true; }
  // The input from its first row again, finite and feeding.
  void restartInput();
  // Every execution reads the input from its first row: the driver calls this before each.
  void startOver() { position_ = 0; }
  uint64_t rowsServed() const { return rowsServed_.load(); }
  uint32_t rewinds() const { return rewinds_; }

  ServiceAnswer text(TextService which, int32_t handle, int32_t status) override;
  FetchAnswer bulkFetch(const FetchRequest& request) override;
  StatusAnswer rewind(int32_t handle, int32_t status) override;
  StatusAnswer report(int32_t handle, const std::string& data, int32_t status) override;
  StatusAnswer send(int32_t handle, const std::string& data, int32_t status) override;
  void trace(int32_t handle, const std::string& text) override;

 private:
  bool nextRow(Row& row);

  ServiceDocuments documents_;
  InputTable input_;
  std::string dataModel_;
  std::mt19937_64 random_;
  BlockPattern pattern_ = BlockPattern::kFull;
  std::map<TextService, uint32_t> textFailures_;
  uint32_t fetches_ = 0;
  uint32_t failFetchesFrom_ = 0;
  size_t position_ = 0;
  bool endless_ = false;
  std::atomic<bool> stopped_{false};
  std::atomic<uint64_t> rowsServed_{0};
  uint32_t rewinds_ = 0;
};

}  // namespace vorn
