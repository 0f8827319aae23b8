// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::CallBlocks: the byte blocks behind one call buffer. One block is in use at a time. A
// message whose bytes someone still reads in place (texts handed to a module as pointers) can be
// pinned: the call buffer then goes on in another block, so that the host services called
// meanwhile and the reply never overwrite those bytes. A block whose pins are all gone becomes the
// spare that the next switch takes, so two blocks take turns rather than new ones being made. The
// store also keeps one scratch block for buffers a callee fills (what a module writes its reply
// into), so that a large reply does not cost a fresh allocation, and its page faults, every time.
//
// Thread safety: none, as the call buffer's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Remote {

// Where a call buffer keeps its scratch block between leases.
struct ScratchSlot {
  std::unique_ptr<unsigned char[]> block;
  uint32_t capacity = 0;
};

// A scratch block taken from a call buffer. It goes back to the call buffer when the lease ends
// (the larger of it and the one kept there stays), or is freed when the call buffer is gone.
class ScratchLease {
 public:
  ScratchLease() = default;
  ScratchLease(ScratchLease&&) noexcept = default;
  ScratchLease& operator=(ScratchLease&& other) noexcept;
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  ~ScratchLease() { giveBack(); }

  unsigned char* data() const { return block_.get(); }
  void giveBack();

 private:
  friend class CallBlocks;
  std::unique_ptr<unsigned char[]> block_;
  uint32_t capacity_ = 0;
  std::weak_ptr<ScratchSlot> home_;
};

class CallBlocks {
 public:
  explicit CallBlocks(uint32_t initialCapacity);
  CallBlocks(const CallBlocks&) = delete;
  CallBlocks& operator=(const CallBlocks&) = delete;

  unsigned char* data() const { return current_.bytes.get(); }
  uint32_t capacity() const { return current_.capacity; }
  // Whether the current block is pinned: the next message must go to another one.
  bool pinned() const { return current_.pin != 0; }

  // Gives the current block room for `n` bytes, keeping its first `kept`: exactly n, or at least
  // twice the old capacity with `doubling`. With `wipe`, the block left behind is zeroed before it
  // is freed. Raises std::bad_alloc.
  void grow(uint32_t n, uint32_t kept, bool doubling, bool wipe);

  // Pins the message in the current block; returns the token for unpin(). Pins of one block add up.
  uint32_t pin();
  // Drops a pin; a block set aside whose last pin goes becomes the spare (the larger one is kept).
  void unpin(uint32_t token);
  // One more pin on the block pinned under `token`, to be dropped with unpin(token) as well; false
  // when no block holds that pin.
  bool holdPin(uint32_t token);
  // Before a new message is written or received: a pinned current block is set aside and the spare
  // (or a new block) takes its place, with the first `kept` bytes copied over.
  void leaveIfPinned(uint32_t kept);

  // A scratch block of at least `n` bytes: the one kept when it is large enough, else a new one.
  // Raises std::bad_alloc.
  ScratchLease takeScratch(uint32_t n);

 private:
  struct Block {
    std::unique_ptr<unsigned char[]> bytes;
    uint32_t capacity = 0;
    uint32_t pin = 0;    // 0: not pinned
    uint32_t holds = 0;  // pins taken on it and not yet dropped
  };
  void keepSpare(Block block);

  uint32_t initialCapacity_;
  Block current_;
  std::vector<Block> aside_;  // pinned blocks no longer in use
  Block spare_;
  std::shared_ptr<ScratchSlot> scratch_ = std::make_shared<ScratchSlot>();
  uint32_t nextPin_ = 1;
};

}  // namespace Remote
