// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The far end of a connector under test, driven byte by byte: it owns the channel's objects
// directly, so a test can write any header it likes and see every chunk the connector writes.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "transport/named_semaphore.h"
#include "transport/object_names.h"
#include "transport/segment_layout.h"
#include "transport/shared_memory_connector.h"
#include "transport/shared_segment.h"

namespace vorn::test {

using Bytes = std::vector<unsigned char>;
using Role = Remote::SharedMemoryConnector::Role;

inline const char* roleName(Role role) { return role == Role::Remote ? "remote role" : "host role"; }

// n bytes that differ from position to position and from seed to seed.
inline Bytes pattern(std::size_t n, unsigned seed = 1) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 31 + seed * 7 + (i >> 8));
  return bytes;
}

class RawPeer {
 public:
  // The peer of a connector of role `sutRole`: for a remote-role connector it creates the objects
  // with `segmentSize` bytes, as the host does; for a host-role connector it opens the existing ones.
  RawPeer(const std::string& baseName, const std::string& channel, Role sutRole, uint32_t segmentSize = 112)
      : sutRole_(sutRole),
        segment_(baseName, channel),
        fromRemote_(baseName, channel, Remote::kFromRemoteRole),
        toRemote_(baseName, channel, Remote::kToRemoteRole) {
    if (sutRole == Role::Remote) {
      segment_.create(segmentSize);
      fromRemote_.create();
      toRemote_.create();
    } else {
      segment_.open();
      fromRemote_.open();
      toRemote_.open();
    }
  }

  unsigned char* header() { return segment_.view(); }
  uint32_t chunkCapacity() const { return segment_.size() - Remote::kSegmentHeaderSize; }
  unsigned char* data() { return segment_.view() + Remote::kSegmentHeaderSize; }
  uint32_t word(uint32_t offset) { return Remote::loadWord(header() + offset); }
  void setWord(uint32_t offset, uint32_t value) { Remote::storeWord(header() + offset, value); }

  // Wakes the connector under test / waits until it signals.
  void signal() { (sutRole_ == Role::Remote ? toRemote_ : fromRemote_).signal(); }
  void wait() { (sutRole_ == Role::Remote ? fromRemote_ : toRemote_).wait(nullptr, "peer", "the connector"); }
  // Takes a signal of the connector under test if there is one; never blocks.
  bool trySignalled() {
    return Remote::tryTake((sutRole_ == Role::Remote ? fromRemote_ : toRemote_).handle()) ==
           Remote::TakeAttempt::kTaken;
  }

  // Sends `message` in chunks of the given lengths (which need not fit it), waiting between chunks
  // as a peer does. The chunk lengths are written as given; the bytes copied are clamped to both
  // the message and the data area.
  void sendChunks(const Bytes& message, uint32_t messageLength, const std::vector<uint32_t>& chunkLengths) {
    setWord(Remote::kMessageLengthOffset, messageLength);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < chunkLengths.size(); ++i) {
      if (i > 0) wait();
      const std::size_t capacity = segment_.size() - Remote::kSegmentHeaderSize;
      const std::size_t copy = std::min<std::size_t>(
          {chunkLengths[i], capacity, message.size() - std::min(offset, message.size())});
      setWord(Remote::kChunkLengthOffset, chunkLengths[i]);
      if (copy > 0) std::memcpy(data(), message.data() + offset, copy);
      offset += copy;
      signal();
    }
  }

  struct Received {
    Bytes bytes;
    std::vector<uint32_t> chunkLengths;
  };

  // Receives one message as a peer does, acknowledging every chunk but the last. Trusts the
  // connector under test: that is what is being checked.
  Received receive() {
    Received received;
    wait();
    const uint32_t length = word(Remote::kMessageLengthOffset);
    while (received.bytes.size() < length) {
      const uint32_t chunk = word(Remote::kChunkLengthOffset);
      received.chunkLengths.push_back(chunk);
      received.bytes.insert(received.bytes.end(), data(), data() + chunk);
      if (received.bytes.size() >= length || chunk == 0) break;
      signal();
      wait();
    }
    return received;
  }

 private:
  Role sutRole_;
  Remote::SharedSegment segment_;
  Remote::NamedSemaphore fromRemote_;
  Remote::NamedSemaphore toRemote_;
};

// A connector under test and its raw peer, made in the order the roles need.
struct Ends {
  std::unique_ptr<RawPeer> peer;
  std::unique_ptr<Remote::SharedMemoryConnector> sut;  // destroyed before the peer
};

inline Ends makeEnds(const std::string& baseName, Role role, uint32_t segmentSize = 112,
                     const std::string& channel = "main") {
  Ends ends;
  if (role == Role::Remote) {
    ends.peer = std::make_unique<RawPeer>(baseName, channel, role, segmentSize);
    ends.sut = std::make_unique<Remote::SharedMemoryConnector>(baseName, channel);
  } else {
    ends.sut = std::make_unique<Remote::SharedMemoryConnector>(baseName, channel, role, segmentSize);
    ends.peer = std::make_unique<RawPeer>(baseName, channel, role);
  }
  return ends;
}

}  // namespace vorn::test
