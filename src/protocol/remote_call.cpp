// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "protocol/remote_call.h"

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

RemoteCall::RemoteCall()
    : buffer_(new unsigned char[kInitialCallBufferSize]), capacity_(kInitialCallBufferSize) {}

void RemoteCall::reset() {
  readCursor_ = 0;
  writeCursor_ = 0;
  length_ = 0;
  readFailed_ = false;
}

void RemoteCall::startRequest(const char* name, int32_t number) {
  reset();
  writeString(name);
  writeInt(number);
}

void RemoteCall::startRequest(const std::string& name, int32_t number) {
  reset();
  writeString(name);
  writeInt(number);
}

void RemoteCall::startReply() {
  reset();
  writeString(kReturn);
}

void RemoteCall::ensureRoom(uint32_t n) {
  // Messages are limited to what the signed length can count.
  constexpr uint32_t kMaxMessage = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  if (n > kMaxMessage - writeCursor_) throw std::bad_alloc();
  const uint32_t needed = writeCursor_ + n;
  if (needed <= capacity_) return;
  uint32_t grown = capacity_ > kMaxMessage / 2 ? kMaxMessage : capacity_ * 2;
  if (grown < needed) grown = needed;
  std::unique_ptr<unsigned char[]> block(new unsigned char[grown]);
  std::memcpy(block.get(), buffer_.get(), writeCursor_);
  buffer_ = std::move(block);
  capacity_ = grown;
}

void RemoteCall::writeInt(int32_t value) {
  ensureRoom(4);
  storeLittleEndian(buffer_.get() + writeCursor_, static_cast<uint32_t>(value));
  writeCursor_ += 4;
  length_ = static_cast<int32_t>(writeCursor_);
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

void RemoteCall::writeFlag(bool value) {
  ensureRoom(1);
  buffer_[writeCursor_] = value ? 1 : 0;
  writeCursor_ += 1;
  length_ = static_cast<int32_t>(writeCursor_);
  readLimit_ = writeCursor_;
}

void RemoteCall::writeBytes(const void* bytes, uint32_t n) {
  if (n == 0) return;
  ensureRoom(n);
  std::memcpy(buffer_.get() + writeCursor_, bytes, n);
  writeCursor_ += n;
  length_ = static_cast<int32_t>(writeCursor_);
  readLimit_ = writeCursor_;
}

bool RemoteCall::take(uint32_t n) {
  if (readFailed_ || readCursor_ > readLimit_ || n > readLimit_ - readCursor_) {
    readFailed_ = true;
    return false;
  }
  return true;
}

int32_t RemoteCall::readInt() {
  if (!take(4)) return 0;
  const uint32_t v = loadLittleEndian(buffer_.get() + readCursor_);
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

bool RemoteCall::readFlag() {
  if (!take(1)) return false;
  return buffer_[readCursor_++] == 1;
}

void RemoteCall::readBytes(void* destination, uint32_t n) {
  const unsigned char* bytes = readView(n);
  if (bytes != nullptr && n > 0) std::memcpy(destination, bytes, n);
}

const unsigned char* RemoteCall::readView(uint32_t n) {
  if (!take(n)) return nullptr;
  const unsigned char* p = buffer_.get() + readCursor_;
  readCursor_ += n;
  return p;
}

void RemoteCall::dataReceived(const unsigned char* bytes, uint32_t n) {
  if (n > capacity_) {
    // Nothing of the old block needs to survive: the copy below overwrites it.
    buffer_.reset(new unsigned char[n]);
    capacity_ = n;
  }
  std::memcpy(buffer_.get(), bytes, n);
  receivedLength_ = n;
  readLimit_ = n;
  readCursor_ = 0;
  writeCursor_ = 0;
  length_ = 0;
  readFailed_ = false;
}

}  // namespace Remote
