// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "protocol/remote_call.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "protocol/wire_constants.h"

namespace Remote {
namespace {

void storeLittleEndian(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t loadLittleEndian(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

RemoteCall::RemoteCall() : blocks_(kInitialCallBufferSize) {}

void RemoteCall::reset() {
  // Parsed again, a message written with a span is read whole.
  if (borrowed_ != nullptr) joinSpan();
  readCursor_ = 0;
  writeCursor_ = 0;
  length_ = 0;
  readFailed_ = false;
}

void RemoteCall::startRequest(const char* name, int32_t number) {
  dropSpan();  // the message before has been sent: a new one begins
  reset();
  writeString(name);
  writeInt(number);
}

void RemoteCall::startRequest(const std::string& name, int32_t number) {
  dropSpan();
  reset();
  writeString(name);
  writeInt(number);
}

void RemoteCall::startReply() {
  dropSpan();
  reset();
  writeString(kReturn);
}

void RemoteCall::ensureRoom(uint32_t n) {
  // Messages are limited to what the signed length can count.
  constexpr uint32_t kMaxMessage = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  if (n > kMaxMessage - writeCursor_ - borrowedLength_) throw std::bad_alloc();
  // A message written while the last one is pinned goes to another block.
  blocks_.leaveIfPinned(writeCursor_);
  const uint32_t needed = writeCursor_ + n;
  if (needed <= blocks_.capacity()) return;
  blocks_.grow(std::max(needed, blocks_.capacity() > kMaxMessage / 2 ? kMaxMessage : 2 * blocks_.capacity()),
               writeCursor_, false, false);
}

void RemoteCall::writeInt(int32_t value) {
  ensureRoom(4);
  storeLittleEndian(blocks_.data() + writeCursor_, static_cast<uint32_t>(value));
  writeCursor_ += 4;
  length_ = static_cast<int32_t>(writeCursor_ + borrowedLength_);
  readLimit_ = writeCursor_;
}

void RemoteCall::writeString(const char* text) {
  const size_t n = text == nullptr ? 0 : std::strlen(text);
  if (n > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  writeInt(static_cast<int32_t>(n));
  writeBytes(text, static_cast<uint32_t>(n));
}

void RemoteCall::writeString(const std::string& text) {
  const size_t n = ::strnlen(text.data(), text.size());
  if (n > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  writeInt(static_cast<int32_t>(n));
  writeBytes(text.data(), static_cast<uint32_t>(n));
}

void RemoteCall::writeText(const char* text, uint32_t n) {
  writeInt(static_cast<int32_t>(n));
  writeBytes(text, n);
}

bool RemoteCall::terminateInPlace(const unsigned char* view, uint32_t n) {
  const auto start = reinterpret_cast<uintptr_t>(blocks_.data());
  const auto at = reinterpret_cast<uintptr_t>(view);
  if (at < start || at - start >= receivedLength_ || n >= receivedLength_ - (at - start)) return false;
  blocks_.data()[at - start + n] = 0;
  return true;
}

void RemoteCall::writeFlag(bool value) {
  ensureRoom(1);
  blocks_.data()[writeCursor_] = value ? 1 : 0;
  writeCursor_ += 1;
  length_ = static_cast<int32_t>(writeCursor_ + borrowedLength_);
  readLimit_ = writeCursor_;
}

void RemoteCall::writeBytes(const void* bytes, uint32_t n) {
  if (n == 0) return;
  ensureRoom(n);
  std::memcpy(blocks_.data() + writeCursor_, bytes, n);
  writeCursor_ += n;
  length_ = static_cast<int32_t>(writeCursor_ + borrowedLength_);
  readLimit_ = writeCursor_;
}

bool RemoteCall::beginSpan(const void* bytes, uint32_t n) {
  if (n < kInPlaceBytes || borrowed_ != nullptr) {
    writeBytes(bytes, n);
    return false;
  }
  ensureRoom(0);  // the checks of any write: the message's size, a pinned block left
  if (n > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) - writeCursor_) throw std::bad_alloc();
  borrowed_ = static_cast<const unsigned char*>(bytes);
  borrowedLength_ = n;
  spanAt_ = writeCursor_;
  length_ = static_cast<int32_t>(writeCursor_ + n);
  return true;
}

void RemoteCall::writeStringInPlace(const std::string& text) {
  const size_t n = ::strnlen(text.data(), text.size());
  if (n > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  writeInt(static_cast<int32_t>(n));
  beginSpan(text.data(), static_cast<uint32_t>(n));
}

void RemoteCall::writeTextInPlace(const char* text, uint32_t n, uint32_t pin) {
  writeInt(static_cast<int32_t>(n));
  // The text stays in its pinned block only while this message holds the pin too.
  if (n >= kInPlaceBytes && borrowed_ == nullptr && blocks_.holdPin(pin)) {
    beginSpan(text, n);
    spanPin_ = pin;
    return;
  }
  writeBytes(text, n);
}

void RemoteCall::writeInPlace(ScratchLease lease, uint32_t n) {
  if (beginSpan(lease.data(), n)) spanLease_ = std::move(lease);
}

RemoteCall::Parts RemoteCall::parts() const {
  const unsigned char* block = blocks_.data();
  if (borrowed_ == nullptr) return Parts{block, writeCursor_, nullptr, 0, nullptr, 0};
  return Parts{block, spanAt_, borrowed_, borrowedLength_, block + spanAt_, writeCursor_ - spanAt_};
}

void RemoteCall::joinSpan() {
  const uint32_t tail = writeCursor_ - spanAt_;
  const uint32_t total = writeCursor_ + borrowedLength_;
  blocks_.grow(total, writeCursor_, true, false);
  unsigned char* block = blocks_.data();
  std::memmove(block + spanAt_ + borrowedLength_, block + spanAt_, tail);
  std::memcpy(block + spanAt_, borrowed_, borrowedLength_);
  borrowedLength_ = 0;  // before the cursors: the span is now part of the block
  writeCursor_ = total;
  readLimit_ = total;
  length_ = static_cast<int32_t>(total);
  dropSpan();
}

void RemoteCall::dropSpan() {
  if (borrowed_ == nullptr && spanPin_ == 0) return;
  if (borrowedLength_ > 0) {
    // Dropped unjoined: the message ends where the block's bytes end.
    length_ = static_cast<int32_t>(writeCursor_);
  }
  borrowed_ = nullptr;
  borrowedLength_ = 0;
  spanAt_ = 0;
  if (spanPin_ != 0) blocks_.unpin(spanPin_);
  spanPin_ = 0;
  spanLease_.giveBack();
}

void RemoteCall::writeEntry(bool isNull, const unsigned char* bytes, uint32_t n) {
  if (isNull) {
    writeFlag(true);
    return;
  }
  constexpr uint32_t kHead = 5;  // the flag and the length
  constexpr uint32_t kMaxMessage = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  // What ensureRoom() checks, without the call where the block has room already (most entries).
  const uint32_t limit = std::min(blocks_.capacity(), kMaxMessage);
  const bool fits = borrowed_ == nullptr && !blocks_.pinned() && n <= limit && kHead <= limit - n &&
                    writeCursor_ <= limit - n - kHead;
  if (!fits) {
    // ensureRoom() refuses what the message cannot hold, once the sum cannot wrap around.
    if (n > std::numeric_limits<uint32_t>::max() - kHead) throw std::bad_alloc();
    ensureRoom(kHead + n);
  }
  unsigned char* at = blocks_.data() + writeCursor_;
  at[0] = 0;
  storeLittleEndian(at + 1, n);
  if (n > 0) std::memcpy(at + kHead, bytes, n);
  writeCursor_ += kHead + n;
  length_ = static_cast<int32_t>(writeCursor_ + borrowedLength_);
  readLimit_ = writeCursor_;
}

bool RemoteCall::readEntry(const unsigned char*& bytes, uint32_t& n) {
  bytes = nullptr;
  n = 0;
  if (borrowed_ != nullptr) joinSpan();  // a written message read back is read whole
  // The checks of take(), once for the whole entry.
  if (readFailed_ || readCursor_ >= readLimit_) {
    readFailed_ = true;
    return false;
  }
  const uint32_t left = readLimit_ - readCursor_;
  const unsigned char* at = blocks_.data() + readCursor_;
  if (at[0] == 1) {
    readCursor_ += 1;
    return true;
  }
  constexpr uint32_t kHead = 5;  // the flag and the length
  const uint32_t length = left >= kHead ? loadLittleEndian(at + 1) : 0;
  if (left < kHead || length > left - kHead) {
    readFailed_ = true;
    return false;
  }
  bytes = at + kHead;
  n = length;
  readCursor_ += kHead + length;
  return true;
}

bool RemoteCall::take(uint32_t n) {
  if (borrowed_ != nullptr) joinSpan();  // a written message read back is read whole
  if (readFailed_ || readCursor_ > readLimit_ || n > readLimit_ - readCursor_) {
    readFailed_ = true;
    return false;
  }
  return true;
}

int32_t RemoteCall::readInt() {
  if (!take(4)) return 0;
  const uint32_t v = loadLittleEndian(blocks_.data() + readCursor_);
  readCursor_ += 4;
  return static_cast<int32_t>(v);
}

std::string RemoteCall::readString() {
  const uint32_t n = readUint();
  const unsigned char* bytes = readView(n);
  if (bytes == nullptr) return std::string();
  const char* text = reinterpret_cast<const char*>(bytes);
  return std::string(text, ::strnlen(text, n));
}

void RemoteCall::readString(std::string& text) {
  const uint32_t n = readUint();
  const unsigned char* bytes = readView(n);
  if (bytes == nullptr) {
    text.clear();
    return;
  }
  const char* begin = reinterpret_cast<const char*>(bytes);
  text.assign(begin, ::strnlen(begin, n));
}

bool RemoteCall::readFlag() {
  if (!take(1)) return false;
  return blocks_.data()[readCursor_++] == 1;
}

void RemoteCall::readBytes(void* destination, uint32_t n) {
  const unsigned char* bytes = readView(n);
  if (bytes != nullptr && n > 0) std::memcpy(destination, bytes, n);
}

const unsigned char* RemoteCall::readView(uint32_t n) {
  if (!take(n)) return nullptr;
  const unsigned char* p = blocks_.data() + readCursor_;
  readCursor_ += n;
  return p;
}

void RemoteCall::dataReceived(const unsigned char* bytes, uint32_t n) {
  dropSpan();
  blocks_.leaveIfPinned(0);
  // Nothing of the old block needs to survive: the copy below overwrites it.
  blocks_.grow(n, 0, false, false);
  if (n > 0) std::memcpy(blocks_.data(), bytes, n);  // an empty message may come without bytes
  received(n);
}

unsigned char* RemoteCall::receiveRoom(uint32_t n, uint32_t kept) {
  if (kept == 0) {
    // The message held until now is being overwritten: nothing may read it any more.
    receivedLength_ = 0;
    readLimit_ = 0;
    length_ = 0;
    readCursor_ = 0;
    writeCursor_ = 0;
  }
  if (kept == 0) {
    dropSpan();
    blocks_.leaveIfPinned(0);
  }
  // Doubling keeps the copies of a long message few. The block left behind may hold a secret of an
  // earlier message, so it is wiped before it goes back to the heap.
  blocks_.grow(n, kept, true, true);
  return blocks_.data();
}

void RemoteCall::received(uint32_t n) {
  receivedLength_ = n;
  readLimit_ = n;
  readCursor_ = 0;
  writeCursor_ = 0;
  length_ = 0;
  readFailed_ = false;
}

}  // namespace Remote
