// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "transport/shared_memory_connector.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "transport/object_names.h"
#include "transport/remote_exception.h"
#include "transport/secure_wipe.h"
#include "transport/segment_layout.h"

namespace Remote {
namespace {

constexpr const char kAwaitingMessage[] = "a message";
constexpr const char kAwaitingNextChunk[] = "the next chunk of a message";
constexpr const char kAwaitingChunkTaken[] = "the peer to take a chunk";

}  // namespace

SharedMemoryConnector::SharedMemoryConnector(const std::string& baseName, const std::string& channelName,
                                             Role role, uint32_t segmentSize, bool reserveLater)
    : role_(role),
      channelName_(channelName),
      segment_(baseName, channelName),
      fromRemote_(baseName, channelName, kFromRemoteRole),
      toRemote_(baseName, channelName, kToRemoteRole),
      signalled_(role == Role::Remote ? &fromRemote_ : &toRemote_),
      awaited_(role == Role::Remote ? &toRemote_ : &fromRemote_) {
  // On failure the members already built are destroyed, and with them the names created here.
  if (role_ == Role::Host) {
    segment_.create(segmentSize, !reserveLater);
    fromRemote_.create();
    toRemote_.create();
  } else {
    segment_.open();
    fromRemote_.open();
    toRemote_.open();
  }
  capacity_ = segment_.size() - kSegmentHeaderSize;
}

SharedMemoryConnector::~SharedMemoryConnector() = default;

bool SharedMemoryConnector::send(const unsigned char* bytes, uint32_t n) {
  return sendParts(bytes, n, nullptr, 0, nullptr, 0);
}

bool SharedMemoryConnector::sendParts(const unsigned char* head, uint32_t headLength,
                                      const unsigned char* middle, uint32_t middleLength,
                                      const unsigned char* tail, uint32_t tailLength) {
  if (closed_.load()) return false;
  const struct {
    const unsigned char* bytes;
    uint32_t length;
  } parts[] = {{head, headLength}, {middle, middleLength}, {tail, tailLength}};
  const uint64_t total = static_cast<uint64_t>(headLength) + middleLength + tailLength;
  if (total > UINT32_MAX) throw std::bad_alloc();  // no length word could say it
  const auto n = static_cast<uint32_t>(total);
  unsigned char* header = segment_.view();
  unsigned char* data = header + kSegmentHeaderSize;
  storeWord(header + kMessageLengthOffset, n);
  if (n == 0) {
    // The empty message is the peer's signal to stop receiving, so it has to wake the peer.
    storeWord(header + kChunkLengthOffset, 0);
    segment_.throwIfLost();
    signalled_->signal();
    return true;
  }
  uint32_t sent = 0;
  size_t part = 0;
  uint32_t inPart = 0;  // bytes of parts[part] already sent
  for (;;) {
    const uint32_t chunk = std::min(n - sent, capacity_);
    storeWord(header + kChunkLengthOffset, chunk);
    // The chunk is filled from as many parts as it spans.
    for (uint32_t filled = 0; filled < chunk;) {
      while (inPart == parts[part].length) {
        ++part;
        inPart = 0;
      }
      const uint32_t take = std::min(chunk - filled, parts[part].length - inPart);
      std::memcpy(data + filled, parts[part].bytes + inPart, take);
      filled += take;
      inPart += take;
    }
    segment_.throwIfLost();  // after every access to the segment: what it read or wrote is void then
    signalled_->signal();
    sent += chunk;
    if (sent == n) return true;  // the last chunk is not acknowledged
    wait(kAwaitingChunkTaken);
  }
}

bool SharedMemoryConnector::signalPending() const { return signalled_->pending(); }

bool SharedMemoryConnector::receive() {
  // Once closed, a receive ends at once: only the first one after close() could consume its signal,
  // and any further one would otherwise wait for good.
  if (closed_.load()) return false;
  wait(kAwaitingMessage);
  if (closed_.load()) return false;
  const unsigned char* header = segment_.view();
  const unsigned char* data = header + kSegmentHeaderSize;
  const uint32_t length = loadWord(header + kMessageLengthOffset);
  segment_.throwIfLost();
  if (length == 0) return false;
  if (length > messageLimit_) {
    malformed("message length " + std::to_string(length) + " exceeds the limit of " +
              std::to_string(messageLimit_) + " bytes");
  }

  // The first listener that offers a block of its own gets the message assembled there; otherwise
  // it is assembled in this connector's buffer.
  unsigned char* assembly = nullptr;
  uint32_t received = 0;
  for (;;) {
    // Read once: the peer may change the header, and the check must hold for the copy.
    const uint32_t chunk = loadWord(header + kChunkLengthOffset);
    segment_.throwIfLost();
    const uint32_t missing = length - received;
    if (chunk == 0) {
      malformed("chunk length 0 with " + std::to_string(missing) + " of " + std::to_string(length) +
                " bytes still missing");
    }
    if (chunk > capacity_) {
      malformed("chunk length " + std::to_string(chunk) + " exceeds the chunk capacity " +
                std::to_string(capacity_));
    }
    if (chunk > missing) {
      malformed("chunk length " + std::to_string(chunk) + " exceeds the " + std::to_string(missing) + " of " +
                std::to_string(length) + " bytes still missing");
    }
    // The buffer grows with the bytes that actually arrived, never to a length the peer merely
    // claims: a hostile length costs nothing until its bytes come.
    if (target_ != nullptr) {
      assembly = target_->receiveRoom(received + chunk, received);
    } else {
      if (receiveCapacity_ - received < chunk) growReceiveBuffer(received + chunk);
      assembly = receiveBuffer_.get();
    }
    std::memcpy(assembly + received, data, chunk);
    segment_.throwIfLost();
    received += chunk;
    if (received == length) break;  // the last chunk is not acknowledged
    signalled_->signal();
    wait(kAwaitingNextChunk);
    // close() on another thread woke this wait: the message in transfer is dropped.
    if (closed_.load()) return false;
  }

  lastLength_ = length;
  for (ConnectorListener* listener : listeners_) {
    if (listener == targetListener_) {
      target_->received(length);
    } else {
      listener->dataReceived(assembly, length);
    }
  }
  return true;
}

void SharedMemoryConnector::growReceiveBuffer(uint32_t needed) {
  // Doubling keeps the copies of a long message few; the old block may hold part of a secret, so
  // it is wiped before it goes back to the heap.
  uint32_t grown = receiveCapacity_ > UINT32_MAX / 2 ? UINT32_MAX : std::max(receiveCapacity_ * 2, 256u);
  if (grown < needed) grown = needed;
  std::unique_ptr<unsigned char[]> block(new unsigned char[grown]);
  if (receiveCapacity_ > 0) {
    std::memcpy(block.get(), receiveBuffer_.get(), receiveCapacity_);
    secureWipe(receiveBuffer_.get(), receiveCapacity_);
  }
  receiveBuffer_ = std::move(block);
  receiveCapacity_ = grown;
}

void SharedMemoryConnector::wipeLastReceived() {
  if (receiveBuffer_ && target_ == nullptr) secureWipe(receiveBuffer_.get(), lastLength_);
  // Every chunk starts at the data area's start: one chunk covered its own length, several the
  // whole area. secureWipe, since nothing reads these bytes again and a plain store may be dropped.
  secureWipe(segment_.view() + kSegmentHeaderSize, std::min(lastLength_, capacity_));
  lastLength_ = 0;
}

void SharedMemoryConnector::close() {
  // Only the flag is written: this end does not have the turn on the segment, and the peer may be
  // writing a chunk into it right now. A receive() woken by the signal reads the flag, not the header.
  closed_.store(true);
  awaited_->signal();
}

void SharedMemoryConnector::removeNames() {
  segment_.removeName();
  fromRemote_.removeName();
  toRemote_.removeName();
}

void SharedMemoryConnector::addListener(ConnectorListener& listener) {
  listeners_.push_back(&listener);
  if (target_ == nullptr && (target_ = listener.receiveBuffer()) != nullptr) targetListener_ = &listener;
}

void SharedMemoryConnector::wait(const char* awaited) {
  awaited_->wait(monitor_, channelName_.c_str(), awaited);
}

void SharedMemoryConnector::malformed(const std::string& detail) const {
  throw RemoteException(RemoteException::kMalformedHeader, "channel \"" + channelName_ + "\": " + detail, 0,
                        segment_.name());
}

}  // namespace Remote
