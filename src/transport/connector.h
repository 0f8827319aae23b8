// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A two-way message channel. The call protocol moves whole messages through this interface only, so
// it runs unchanged over shared memory and over the in-memory pair the tests use.
//
// Thread safety: one thread at a time calls send() and receive(); close() may be called from another
// thread while one waits in receive().
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/connector_listener.h"

namespace Remote {

class Connector {
 public:
  virtual ~Connector() = default;

  // Hands the whole message to the peer without waiting for a reply. Returns false at once, sending
  // nothing, once the connector is closed. A length of 0 sends the empty message, which ends the
  // peer's receiver. Transport failures raise the implementation's exception.
  virtual bool send(const unsigned char* bytes, uint32_t n) = 0;

  // One message given in three consecutive parts (any of them may be empty), as send() of their
  // concatenation. A connector that can copy from the parts directly overrides this; the default
  // joins them first.
  virtual bool sendParts(const unsigned char* head, uint32_t headLength, const unsigned char* middle,
                         uint32_t middleLength, const unsigned char* tail, uint32_t tailLength) {
    std::vector<unsigned char> whole;
    whole.reserve(static_cast<size_t>(headLength) + middleLength + tailLength);
    whole.insert(whole.end(), head, head + headLength);
    whole.insert(whole.end(), middle, middle + middleLength);
    whole.insert(whole.end(), tail, tail + tailLength);
    return send(whole.data(), static_cast<uint32_t>(whole.size()));
  }

  // Blocks until the peer sent a message. A non-empty message goes to every listener, in the order
  // they were added, and true is returned; the empty message (or a close()) returns false.
  virtual bool receive() = 0;

  // Marks the connector closed: later sends return false, and a receive() waiting on another thread
  // (or else the next one) returns false.
  virtual void close() = 0;

  // True once close() was called (on any thread): send() sends nothing from then on.
  virtual bool isClosed() const = 0;

  // Appends a listener, which must outlive the connector. Listeners are never removed.
  virtual void addListener(ConnectorListener& listener) = 0;

  // Overwrites with zeros every copy that the connector itself still holds of the message it
  // received last (a secret's, say; the listeners' copies are theirs to wipe). Only between a
  // receive() that returned true and the next send(), while this end holds the turn.
  virtual void wipeLastReceived() = 0;
};

}  // namespace Remote
