// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "support/memory_connector.h"

#include <algorithm>

#include "base/mutex.h"

namespace vorn::test {

// Crosses two queues: each end's outbox is the other's inbox, held by shared pointer, so a send
// still has a queue after the peer is destroyed.
std::pair<std::unique_ptr<MemoryConnector>, std::unique_ptr<MemoryConnector>> MemoryConnector::makePair() {
  std::unique_ptr<MemoryConnector> a(new MemoryConnector());
  std::unique_ptr<MemoryConnector> b(new MemoryConnector());
  a->inbox_ = std::make_shared<Inbox>();
  b->inbox_ = std::make_shared<Inbox>();
  a->outbox_ = b->inbox_;
  b->outbox_ = a->inbox_;
  return {std::move(a), std::move(b)};
}

bool MemoryConnector::send(const unsigned char* bytes, uint32_t n) {
  if (closed_.load()) return false;
  std::vector<unsigned char> message(bytes, bytes + n);
  {
    Remote::MutexLock lock(sentMutex_);
    sent_.push_back(message);
  }
  {
    Remote::MutexLock lock(outbox_->mutex);
    outbox_->messages.push_back(std::move(message));
  }
  outbox_->ready.notifyAll();
  return true;
}

bool MemoryConnector::receive() {
  std::vector<unsigned char> message;
  {
    Remote::MutexLock lock(inbox_->mutex);
    inbox_->ready.wait(inbox_->mutex,
                       [&]() REQUIRES(inbox_->mutex) { return inbox_->woken || !inbox_->messages.empty(); });
    if (inbox_->woken) {
      inbox_->woken = false;
      return false;
    }
    message = std::move(inbox_->messages.front());
    inbox_->messages.pop_front();
  }
  if (message.empty()) return false;
  lastReceived_ = std::move(message);
  for (Remote::ConnectorListener* listener : listeners_) {
    listener->dataReceived(lastReceived_.data(), static_cast<uint32_t>(lastReceived_.size()));
  }
  return true;
}

void MemoryConnector::wipeLastReceived() { std::fill(lastReceived_.begin(), lastReceived_.end(), 0); }

void MemoryConnector::close() {
  closed_.store(true);
  {
    Remote::MutexLock lock(inbox_->mutex);
    inbox_->woken = true;
  }
  inbox_->ready.notifyAll();
}

// Keeps only the address, so the listener must outlive its use by receive().
void MemoryConnector::addListener(Remote::ConnectorListener& listener) { listeners_.push_back(&listener); }

std::vector<std::vector<unsigned char>> MemoryConnector::sentMessages() const {
  Remote::MutexLock lock(sentMutex_);
  return sent_;
}

}  // namespace vorn::test
