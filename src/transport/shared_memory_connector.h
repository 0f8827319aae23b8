// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::SharedMemoryConnector: one channel between the host and the remote program, carrying
// messages of any length through one fixed-size named segment, a chunk at a time, with the turn
// handed back and forth by the channel's two named semaphores. One chunk protocol serves both ends;
// the role only decides whether the objects are opened (remote) or created and removed (host), and
// which semaphore this end signals and which it waits on.
//
// Another process that shrinks the segment or a semaphore's file makes the next send() or receive()
// raise RemoteException "Shared Object Shrunk"; nothing read from the lost pages is acted on.
//
// Thread safety: one thread at a time calls send() and receive(); close() may be called from
// another thread meanwhile. setWaitMonitor() only while no send or receive is in progress;
// removeNames() on one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/connector.h"
#include "transport/named_semaphore.h"
#include "transport/shared_segment.h"
#include "transport/wait_monitor.h"

namespace Remote {

class SharedMemoryConnector : public Connector {
 public:
  enum class Role {
    Remote,  // opens the host's objects; signals fromremote, waits on toremote
    Host,    // creates the objects exclusively; signals toremote, waits on fromremote
  };

  // Opens (Role::Remote) or creates with `segmentSize` bytes (Role::Host, at least 13; the remote
  // role reads the size from the segment and ignores the argument) the channel's segment, then its
  // fromremote and toremote semaphores. The first failure raises RemoteException (see
  // SharedSegment and NamedSemaphore); objects this end created are removed again.
  // With `reserveLater` (host role), the segment's storage past its first page waits for
  // reserveSegment() (see SharedSegment::create).
  SharedMemoryConnector(const std::string& baseName, const std::string& channelName, Role role = Role::Remote,
                        uint32_t segmentSize = 0, bool reserveLater = false);
  SharedMemoryConnector(const SharedMemoryConnector&) = delete;
  SharedMemoryConnector& operator=(const SharedMemoryConnector&) = delete;
  // The host role removes its three objects here.
  ~SharedMemoryConnector() override;

  // Moves one message to the peer: every chunk but the last fills the chunk capacity, and the
  // sender waits for the peer to take each chunk but the last. The empty message writes a message
  // length of 0 and wakes the peer, whose receive() then returns false. False at once when closed.
  // RemoteException when a signal or wait fails; the monitor's exception when it ends a wait.
  bool send(const unsigned char* bytes, uint32_t n) override;
  // The same, copying each chunk from the parts themselves.
  bool sendParts(const unsigned char* head, uint32_t headLength, const unsigned char* middle,
                 uint32_t middleLength, const unsigned char* tail, uint32_t tailLength) override;

  // Waits for one message from the peer, assembles it and hands it to every listener: in the block
  // of the first listener that offers one (ConnectorListener::receiveBuffer()), without a copy
  // after it arrived, else in this connector's own buffer. False for the
  // empty message, and at once (or on waking) once close() has been called. A header that does not
  // fit the protocol (a message longer than messageLimit(), a chunk of 0 bytes, or longer than the
  // chunk capacity or than what is still missing) raises RemoteException "Malformed Segment
  // Header"; nothing is copied then, and a message over the limit is refused before its first chunk.
  bool receive() override;

  // Marks the connector closed and signals the semaphore that this
  // end's own receive() waits on, so that a waiting receive() returns false; so does every later one.
  void close() override;

  bool isClosed() const override { return closed_.load(); }
  void addListener(ConnectorListener& listener) override;

  // Zeros the receive buffer's copy of the last message (assembled in a listener's block, it is the
  // listener's to wipe) and the part of the segment's data area
  // that its chunks covered (all of it for a message of several chunks). The peer does not touch
  // the segment until this end sends again.
  void wipeLastReceived() override;

  // Host role: reserves what the constructor left of the segment's storage; raises as the
  // constructor does. Before the first send or receive.
  void reserveSegment() { segment_.reserveRest(); }

  // Host role: removes the three names now (the objects live on while this end and the peer hold
  // them); the remote role has none to remove. Call it once the peer has opened all three.
  void removeNames();

  // Whether the peer has yet to take the last signal this end gave (the signalled semaphore's count
  // is above 0): after a send, a peer that never waited for it, as one that ended before serving.
  bool signalPending() const;

  // Every later wait of this connector consults `monitor` (not owned; null: wait without limit).
  void setWaitMonitor(WaitMonitor* monitor) { monitor_ = monitor; }
  WaitMonitor* waitMonitor() const { return monitor_; }

  // The longest message receive() takes in; the peer's claim is checked against it before anything
  // is allocated or copied. No limit (the largest length) unless set; the host role sets one per
  // channel, since it trusts nothing the remote sends. Only while no receive is in progress.
  void setMessageLimit(uint32_t bytes) { messageLimit_ = bytes; }
  uint32_t messageLimit() const { return messageLimit_; }

  Role role() const { return role_; }
  const std::string& channelName() const { return channelName_; }
  // Bytes per chunk: the segment size, as read at opening or given at creation, less the header.
  uint32_t chunkCapacity() const { return capacity_; }

 private:
  void wait(const char* awaited);
  [[noreturn]] void malformed(const std::string& detail) const;
  // Makes room for at least `needed` bytes, keeping what the buffer holds.
  void growReceiveBuffer(uint32_t needed);

  std::vector<ConnectorListener*> listeners_;
  Role role_;
  std::string channelName_;
  SharedSegment segment_;
  NamedSemaphore fromRemote_;
  NamedSemaphore toRemote_;
  NamedSemaphore* signalled_;  // the semaphore this end signals
  NamedSemaphore* awaited_;    // the semaphore this end waits on (and close() signals)
  uint32_t capacity_ = 0;
  uint32_t messageLimit_ = UINT32_MAX;
  std::atomic<bool> closed_{false};
  WaitMonitor* monitor_ = nullptr;
  // The block of the listener that assembles messages in place, if any.
  ReceiveBuffer* target_ = nullptr;
  ConnectorListener* targetListener_ = nullptr;
  // Without one, reused from message to message; it only grows, and the block it leaves is wiped
  // first.
  std::unique_ptr<unsigned char[]> receiveBuffer_;
  uint32_t receiveCapacity_ = 0;
  uint32_t lastLength_ = 0;  // of the message received last
};

}  // namespace Remote
