// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/read_ahead_source.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "base/mutex.h"

namespace vorn {

ReadAheadSource::ReadAheadSource(RecordSource& source)
    : source_(source),
      columns_(source.columns()),
      rowsPerBlock_(std::max<size_t>(1, kValuesPerBlock / std::max<uint32_t>(1, source.columns()))) {}

ReadAheadSource::~ReadAheadSource() { stop(); }

void ReadAheadSource::start() {
  {
    // No reader yet; the lock is for the rule that guards the flag.
    const Remote::MutexLock lock(mutex_);
    stopping_ = false;
  }
  started_ = true;
  reader_ = std::thread([this] {
    // Named, so that a profile or a debugger tells it from the others.
    ::pthread_setname_np(::pthread_self(), "vorn-run-read");
    readLoop();
  });
}

void ReadAheadSource::stop() {
  if (!reader_.joinable()) return;
  {
    Remote::MutexLock lock(mutex_);
    stopping_ = true;
  }
  changed_.notifyAll();
  reader_.join();
}

void ReadAheadSource::readLoop() {
  for (;;) {
    Block block;
    {
      Remote::MutexLock lock(mutex_);
      changed_.wait(mutex_, [this]() REQUIRES(mutex_) { return stopping_ || full_.size() < kBlocksAhead; });
      if (stopping_) return;
      if (!empty_.empty()) {
        block = std::move(empty_.back());
        empty_.pop_back();
      }
    }
    block.count = 0;
    block.last = false;
    block.failure = nullptr;
    block.rows.resize(rowsPerBlock_);
    try {
      while (block.count < rowsPerBlock_ && source_.next(block.rows[block.count])) ++block.count;
      block.last = block.count < rowsPerBlock_;
    } catch (...) {
      block.failure = std::current_exception();
      block.last = true;
    }
    const bool last = block.last;
    {
      Remote::MutexLock lock(mutex_);
      full_.push_back(std::move(block));
      lastRead_ = last;
    }
    changed_.notifyAll();
    if (last) return;
  }
}

bool ReadAheadSource::next(std::vector<Value>& row) {
  if (!started_) start();
  while (position_ >= current_.count) {
    if (current_.failure) std::rethrow_exception(std::exchange(current_.failure, nullptr));
    if (ended_ || current_.last) {
      ended_ = true;
      return false;
    }
    Remote::MutexLock lock(mutex_);
    if (current_.rows.capacity() > 0) empty_.push_back(std::move(current_));
    changed_.notifyAll();
    changed_.wait(mutex_, [this]() REQUIRES(mutex_) { return !full_.empty(); });
    current_ = std::move(full_.front());
    full_.pop_front();
    position_ = 0;
  }
  // The row's strings go to the consumer and the consumer's to the block, both to be filled again.
  row.swap(current_.rows[position_++]);
  return true;
}

bool ReadAheadSource::rewind() {
  stop();
  // The reader has ended here; the locks are for the rule that guards what it shared.
  if (!source_.rewind()) {
    // The input goes on where it was: the rows read ahead are still to come, and so is the rest.
    bool readOn = false;
    {
      const Remote::MutexLock lock(mutex_);
      readOn = started_ && !lastRead_;
    }
    if (readOn) start();
    return false;
  }
  {
    const Remote::MutexLock lock(mutex_);
    full_.clear();
    lastRead_ = false;
  }
  current_ = Block{};
  position_ = 0;
  ended_ = false;
  started_ = false;
  return true;
}

}  // namespace vorn
