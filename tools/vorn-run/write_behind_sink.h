// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::WriteBehindSink: a RowSink that hands its rows to another sink on a thread of its own, so
// that formatting and writing the output overlaps the module's work. Rows are kept in a block
// until flush(), which passes the block to the writer and returns at once, unless the writer is
// still busy with the block before (two blocks take turns, their strings reused). drain() waits
// until every row handed over is written and flushed. A failure of the other sink (RunError when
// the output cannot be written, say) comes out of the next write(), flush() or drain().
//
// Thread safety: one thread calls begin(), write(), flush(), drain() and the destructor; only the
// writer thread calls the other sink, begin() included.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <vorn/host/row_sink.h>

#include "base/cond_var.h"
#include "base/mutex.h"

namespace vorn {

class WriteBehindSink : public RowSink {
 public:
  // `sink` is not owned and must outlive this one.
  explicit WriteBehindSink(RowSink& sink);
  // Writes what was handed over, then stops the writer; a failure then is dropped (drain() first
  // to hear of it).
  ~WriteBehindSink() override;
  WriteBehindSink(const WriteBehindSink&) = delete;
  WriteBehindSink& operator=(const WriteBehindSink&) = delete;

  void begin(const std::vector<std::string>& columns) override;
  void write(const Value* values, size_t n) override;
  void flush() override;
  void drain();

 private:
  struct Block {
    std::optional<std::vector<std::string>> columns;  // begin() comes before these rows
    std::vector<Value> values;
    std::vector<size_t> rowEnds;  // where each row's values end
    size_t used = 0;
  };
  void handOver(bool wait);
  void writeLoop();
  void throwIfFailed();

  RowSink& sink_;
  Block filling_;  // the caller's
  std::thread writer_;
  Remote::Mutex mutex_;
  Remote::CondVar changed_;
  std::optional<Block> handed_ GUARDED_BY(mutex_);  // waiting for the writer or being written
  std::optional<Block> spare_ GUARDED_BY(mutex_);   // written, for the caller to fill again
  bool busy_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::exception_ptr failure_ GUARDED_BY(mutex_);
};

}  // namespace vorn
