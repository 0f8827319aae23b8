// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::GuardedBlock: zeroed memory whose last byte touches an inaccessible page, so that a write
// one byte past it faults at the writing instruction, and the OverrunTrap tells that fault from any
// other. The checking mode places the buffers a module writes into in such blocks. A block of 0
// bytes is null, as the program hands a buffer of capacity 0 to the module, and watches the null
// page for as long as it lives: a write through it counts as a write past the capacity.
//
// Thread safety: one block is used by one thread at a time; blocks may be made on any thread.
#pragma once

#include <cstddef>

namespace Remote {

class GuardedBlock {
 public:
  // Maps the block; valid() is false when the system gave no memory for it.
  explicit GuardedBlock(size_t bytes);
  ~GuardedBlock();
  GuardedBlock(const GuardedBlock&) = delete;
  GuardedBlock& operator=(const GuardedBlock&) = delete;

  bool valid() const { return valid_; }
  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void* mapping_ = nullptr;
  size_t mappingLength_ = 0;
  char* data_ = nullptr;
  size_t size_ = 0;
  bool valid_ = false;
  bool watchesNullPage_ = false;
  int slot_ = -1;
};

}  // namespace Remote
