// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The receiver of each whole message that a connector takes in, and the buffer a receiver may offer
// the connector to assemble the message in, so that it is not copied once more after it arrived.
#pragma once

#include <cstdint>

namespace Remote {

// A block that a connector assembles a message in, chunk by chunk, from its first byte.
class ReceiveBuffer {
 public:
  virtual ~ReceiveBuffer() = default;

  // Room for `n` bytes from the block's start, the first `kept` of which (the chunks assembled so
  // far) stay as they are; returns the start. The block grows with the bytes that arrive, never
  // to a length merely claimed. Raises std::bad_alloc when it cannot grow.
  virtual unsigned char* receiveRoom(uint32_t n, uint32_t kept) = 0;
  // The whole message of `n` bytes now lies at the block's start.
  virtual void received(uint32_t n) = 0;
};

class ConnectorListener {
 public:
  virtual ~ConnectorListener() = default;

  // One received message of n > 0 bytes. The bytes are valid only during the call; a listener that
  // needs them copies them. Runs on the thread that called the connector's receive().
  virtual void dataReceived(const unsigned char* bytes, uint32_t n) = 0;

  // A listener that keeps each message in a block of its own may offer that block: a connector that
  // can assemble in place then writes the message there and calls received() on it instead of
  // dataReceived() on this listener. Null (the default): the bytes come through dataReceived().
  virtual ReceiveBuffer* receiveBuffer() { return nullptr; }
};

}  // namespace Remote
