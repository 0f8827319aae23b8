// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// ModuleFetchBlock: the values of one vorn_component_bulkFetch, kept from fetch to fetch. It holds
// the two arrays the module fills and takes over the malloc blocks the module puts there (the ABI
// passes them to this program), so that a value travels from the module's block straight into the
// reply, with no copy in between. The blocks are freed when the block is prepared for the next
// fetch, or destroyed.
//
// BlockReply is the argument kind through which a call writes such a block into its reply: it has
// no request part, and its reply part is a RowBlock's (the count, then each entry).
//
// Thread safety: none; the main thread uses its blocks, one per level of nested module calls.
#pragma once

#include <cstdint>

#include "protocol/message_catalogue.h"
#include "protocol/remote_call.h"

namespace Remote {

class ModuleFetchBlock {
 public:
  // Arrays up to this many entries are kept and cleared for the next fetch; a larger count gets
  // arrays of its own from calloc, whose untouched pages cost address space only.
  static constexpr uint32_t kKeptEntries = 1u << 16;

  ModuleFetchBlock() = default;
  ModuleFetchBlock(const ModuleFetchBlock&) = delete;
  ModuleFetchBlock& operator=(const ModuleFetchBlock&) = delete;
  ~ModuleFetchBlock();

  // Frees the blocks of the previous fetch, then makes `count` cleared entries in both arrays.
  // Raises std::bad_alloc when the arrays cannot be had.
  void prepare(uint32_t count);
  unsigned char** values() { return values_; }
  uint32_t* lengths() { return lengths_; }
  // The first `entries` entries (at most the count prepared) hold the module's blocks, which are now
  // this program's; a null entry is a null value.
  void adopt(uint32_t entries);
  uint32_t count() const { return adopted_; }

  // The count, then each adopted entry.
  void write(RemoteCall& call) const;

 private:
  void freeValues();
  void freeArrays();

  unsigned char** values_ = nullptr;
  uint32_t* lengths_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t adopted_ = 0;
};

struct BlockReply {
  const ModuleFetchBlock* block = nullptr;  // none: an empty block
};

inline void readArgument(RemoteCall&, BlockReply&) {}
inline void writeArgument(RemoteCall& call, const BlockReply& arg) {
  if (arg.block != nullptr) {
    arg.block->write(call);
  } else {
    call.writeUint(0);
  }
}

template <>
struct KindOf<BlockReply> {
  using type = BlockKind;
};

}  // namespace Remote
