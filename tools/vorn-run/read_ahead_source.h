// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::ReadAheadSource: a RecordSource that reads another one on a thread of its own, a few blocks
// of rows ahead of the rows it serves, so that reading and parsing the input overlaps the module's
// work. The rows keep their storage: a block that was served goes back to the reader, whose
// source fills the same strings again. A failure of the source (RunError for malformed input, say)
// comes out of next() after the rows read before it, as it would without the thread.
//
// Thread safety: one thread at a time calls next(), rewind() and the destructor; only the reader
// thread calls the source's next(), and only while that thread runs (rewind() stops it first).
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <thread>
#include <vector>

#include <vorn/host/record_source.h>

#include "base/cond_var.h"
#include "base/mutex.h"

namespace vorn {

class ReadAheadSource : public RecordSource {
 public:
  // Values per block (at least one row); blocks read ahead at most.
  static constexpr size_t kValuesPerBlock = 16384;
  static constexpr size_t kBlocksAhead = 2;

  // `source` is not owned and must outlive this one; nothing is read before the first next().
  explicit ReadAheadSource(RecordSource& source);
  ~ReadAheadSource() override;
  ReadAheadSource(const ReadAheadSource&) = delete;
  ReadAheadSource& operator=(const ReadAheadSource&) = delete;

  uint32_t columns() const override { return columns_; }
  bool next(std::vector<Value>& row) override;
  // Stops the reader and rewinds the source; when it could, the rows read ahead are dropped and the
  // next row is the first one again, else the input goes on as it was.
  bool rewind() override;

 private:
  struct Block {
    std::vector<std::vector<Value>> rows;
    size_t count = 0;
    bool last = false;  // the source had no row after these
    std::exception_ptr failure;
  };
  void start();
  void stop();
  void readLoop();

  RecordSource& source_;
  uint32_t columns_;
  size_t rowsPerBlock_;
  std::thread reader_;
  Remote::Mutex mutex_;
  Remote::CondVar changed_;
  std::deque<Block> full_ GUARDED_BY(mutex_);    // read, not yet served
  std::vector<Block> empty_ GUARDED_BY(mutex_);  // served, for the reader to fill again
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool lastRead_ GUARDED_BY(mutex_) = false;  // the reader queued the block that ends the input
  Block current_;                             // the block being served; the consumer's alone
  size_t position_ = 0;
  bool started_ = false;
  bool ended_ = false;  // the last block was served
};

}  // namespace vorn
