// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Two connected in-memory connector ends for protocol tests: what one end sends, the other receives.
// Each end is used by its own thread; close() of an end wakes a receive() waiting on that end.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "base/cond_var.h"
#include "base/mutex.h"
#include "transport/connector.h"

namespace vorn::test {

class MemoryConnector : public Remote::Connector {
 public:
  // Makes the two ends of one channel.
  static std::pair<std::unique_ptr<MemoryConnector>, std::unique_ptr<MemoryConnector>> makePair();

  bool send(const unsigned char* bytes, uint32_t n) override;
  bool receive() override;
  void close() override;
  void addListener(Remote::ConnectorListener& listener) override;
  // Zeros the copy of the last message received that this end keeps.
  void wipeLastReceived() override;

  // Every message this end has sent, for byte-exact checks.
  std::vector<std::vector<unsigned char>> sentMessages() const;
  bool isClosed() const override { return closed_.load(); }

 private:
  struct Inbox {
    Remote::Mutex mutex;
    Remote::CondVar ready;
    std::deque<std::vector<unsigned char>> messages GUARDED_BY(mutex);
    bool woken GUARDED_BY(mutex) = false;  // close() of the receiving end
  };

  MemoryConnector() = default;

  std::shared_ptr<Inbox> inbox_;   // what this end receives
  std::shared_ptr<Inbox> outbox_;  // the peer's inbox
  std::vector<Remote::ConnectorListener*> listeners_;
  std::vector<unsigned char> lastReceived_;  // kept, as a transport keeps its receive buffer
  std::atomic<bool> closed_{false};
  mutable Remote::Mutex sentMutex_;
  std::vector<std::vector<unsigned char>> sent_ GUARDED_BY(sentMutex_);
};

}  // namespace vorn::test
