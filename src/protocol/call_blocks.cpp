// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "protocol/call_blocks.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "transport/secure_wipe.h"

namespace Remote {

CallBlocks::CallBlocks(uint32_t initialCapacity) : initialCapacity_(initialCapacity) {
  current_.bytes.reset(new unsigned char[initialCapacity]);
  current_.capacity = initialCapacity;
}

void CallBlocks::grow(uint32_t n, uint32_t kept, bool doubling, bool wipe) {
  if (n <= current_.capacity) return;
  uint32_t grown = n;
  if (doubling) grown = std::max(n, current_.capacity > UINT32_MAX / 2 ? UINT32_MAX : current_.capacity * 2);
  std::unique_ptr<unsigned char[]> block(new unsigned char[grown]);
  if (kept > 0) std::memcpy(block.get(), current_.bytes.get(), kept);
  if (wipe) secureWipe(current_.bytes.get(), current_.capacity);
  current_.bytes = std::move(block);
  current_.capacity = grown;
}

uint32_t CallBlocks::pin() {
  // A second pin on the same block returns the same token with holds at 2, so it takes two unpin()
  // calls to free it.
  if (current_.pin == 0) {
    if (nextPin_ == 0) nextPin_ = 1;  // 0 means "not pinned"
    current_.pin = nextPin_++;
  }
  ++current_.holds;
  return current_.pin;
}

void CallBlocks::unpin(uint32_t token) {
  if (token == 0) return;
  if (current_.pin == token) {
    // The block stays in use, and the next leaveIfPinned() then has nothing to set aside.
    if (--current_.holds == 0) current_.pin = 0;
    return;
  }
  for (auto block = aside_.begin(); block != aside_.end(); ++block) {
    if (block->pin != token) continue;
    if (--block->holds == 0) {
      // Moved out first, since erase() destroys the element and invalidates the iterator.
      Block released = std::move(*block);
      aside_.erase(block);
      keepSpare(std::move(released));
    }
    return;
  }
}

bool CallBlocks::holdPin(uint32_t token) {
  if (token == 0) return false;
  if (current_.pin == token) {
    ++current_.holds;
    return true;
  }
  for (Block& block : aside_) {
    if (block.pin != token) continue;
    ++block.holds;
    return true;
  }
  return false;
}

void CallBlocks::leaveIfPinned(uint32_t kept) {
  if (current_.pin == 0) return;
  Block next = std::move(spare_);
  spare_ = Block{};
  // A spare too small for the kept bytes is replaced, never by less than the initial capacity.
  if (!next.bytes || next.capacity < kept) {
    next.bytes.reset(new unsigned char[std::max(kept, initialCapacity_)]);
    next.capacity = std::max(kept, initialCapacity_);
  }
  if (kept > 0) std::memcpy(next.bytes.get(), current_.bytes.get(), kept);
  // Pin and holds travel with the block, so unpin() still finds it by token.
  aside_.push_back(std::move(current_));
  current_ = std::move(next);
  current_.pin = 0;
  current_.holds = 0;
}

void CallBlocks::keepSpare(Block block) {
  block.pin = 0;
  block.holds = 0;
  if (!spare_.bytes || block.capacity > spare_.capacity) spare_ = std::move(block);
}

ScratchLease CallBlocks::takeScratch(uint32_t n) {
  ScratchLease lease;
  // While one lease is out the slot is empty, so a second request allocates its own block.
  if (scratch_->block && scratch_->capacity >= n) {
    lease.block_ = std::move(scratch_->block);
    lease.capacity_ = scratch_->capacity;
    scratch_->capacity = 0;
  } else {
    lease.block_.reset(new unsigned char[n == 0 ? 1 : n]);
    lease.capacity_ = n;
  }
  lease.home_ = scratch_;
  return lease;
}

ScratchLease& ScratchLease::operator=(ScratchLease&& other) noexcept {
  if (this != &other) {
    giveBack();
    block_ = std::move(other.block_);
    capacity_ = other.capacity_;
    home_ = std::move(other.home_);
  }
  return *this;
}

void ScratchLease::giveBack() {
  if (!block_) return;
  const std::shared_ptr<ScratchSlot> home = home_.lock();
  // A returning block of 4096 replaces a kept one of 1024, but a smaller or equal one is freed
  // below.
  if (home && (!home->block || home->capacity < capacity_)) {
    home->block = std::move(block_);
    home->capacity = capacity_;
  }
  block_.reset();
  home_.reset();
}

}  // namespace Remote
