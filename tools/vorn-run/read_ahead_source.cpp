// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/read_ahead_source.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

namespace vorn {

ReadAheadSource::ReadAheadSource(RecordSource& source)
    : source_(source),
      columns_(source.columns()),
      rowsPerBlock_(std::max<size_t>(1, kValuesPerBlock / std::max<uint32_t>(1, source.columns()))) {}

ReadAheadSource::~ReadAheadSource() { stop(); }

void ReadAheadSource::start() {
  stopping_ = false;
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
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

void ReadAheadSource::readLoop() {
  for (;;) {
    Block block;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || full_.size() < kBlocksAhead; });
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
      std::lock_guard<std::mutex> lock(mutex_);
      full_.push_back(std::move(block));
      lastRead_ = last;
    }
    changed_.notify_all();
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
    std::unique_lock<std::mutex> lock(mutex_);
    if (current_.rows.capacity() > 0) empty_.push_back(std::move(current_));
    changed_.notify_all();
    changed_.wait(lock, [this] { return !full_.empty(); });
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
  if (!source_.rewind()) {
    // The input goes on where it was: the rows read ahead are still to come, and so is the rest.
    if (started_ && !lastRead_) start();
    return false;
  }
  full_.clear();
  current_ = Block{};
  position_ = 0;
  ended_ = false;
  started_ = false;
  lastRead_ = false;
  return true;
}

}  // namespace vorn
