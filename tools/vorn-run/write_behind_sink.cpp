// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/write_behind_sink.h"

#include <pthread.h>

#include <utility>

#include "base/mutex.h"

namespace vorn {

WriteBehindSink::WriteBehindSink(RowSink& sink) : sink_(sink) {}

WriteBehindSink::~WriteBehindSink() {
  try {
    drain();
  } catch (...) {
    // A failure of the output was the run's to hear of, through drain().
  }
  if (writer_.joinable()) {
    {
      Remote::MutexLock lock(mutex_);
      stopping_ = true;
    }
    changed_.notifyAll();
    writer_.join();
  }
}

void WriteBehindSink::throwIfFailed() {
  Remote::MutexLock lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
}

void WriteBehindSink::begin(const std::vector<std::string>& columns) {
  throwIfFailed();
  filling_.columns = columns;
}

void WriteBehindSink::write(const Value* values, size_t n) {
  if (filling_.used == 0) throwIfFailed();
  // Values are assigned over the strings of a block written before: their storage is reused.
  if (filling_.values.size() < filling_.used + n) filling_.values.resize(filling_.used + n);
  for (size_t i = 0; i < n; ++i) filling_.values[filling_.used + i] = values[i];
  filling_.used += n;
  filling_.rowEnds.push_back(filling_.used);
}

void WriteBehindSink::flush() { handOver(false); }

void WriteBehindSink::drain() {
  handOver(true);
  throwIfFailed();
}

void WriteBehindSink::handOver(bool wait) {
  Remote::MutexLock lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
  if (!filling_.columns && filling_.rowEnds.empty() && !wait) return;
  if (!writer_.joinable())
    writer_ = std::thread([this] {
      // Named, so that a profile or a debugger tells it from the others.
      ::pthread_setname_np(::pthread_self(), "vorn-run-write");
      writeLoop();
    });
  // One block at a time goes to the writer: the caller waits while the one before is written.
  changed_.wait(mutex_, [this]() REQUIRES(mutex_) { return !handed_ && !busy_; });
  if (failure_) std::rethrow_exception(failure_);
  Block next = spare_ ? std::move(*spare_) : Block{};
  spare_.reset();
  next.columns.reset();
  next.rowEnds.clear();
  next.used = 0;
  handed_ = std::move(filling_);
  filling_ = std::move(next);
  changed_.notifyAll();
  if (wait) changed_.wait(mutex_, [this]() REQUIRES(mutex_) { return !handed_ && !busy_; });
}

void WriteBehindSink::writeLoop() {
  Remote::MutexLock lock(mutex_);
  for (;;) {
    changed_.wait(mutex_, [this]() REQUIRES(mutex_) { return stopping_ || handed_; });
    if (!handed_) return;
    Block block = std::move(*handed_);
    handed_.reset();
    busy_ = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
      if (block.columns) sink_.begin(*block.columns);
      size_t start = 0;
      for (const size_t end : block.rowEnds) {
        sink_.write(block.values.data() + start, end - start);
        start = end;
      }
      sink_.flush();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    busy_ = false;
    if (failure && !failure_) failure_ = failure;
    spare_ = std::move(block);
    changed_.notifyAll();
  }
}

}  // namespace vorn
