// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The call buffer: one growable byte block in which every message of a channel is built and parsed.
// Fields are packed back to back: 4-byte little-endian integers, strings as a length and that many
// bytes with no terminator, one-byte flags, raw bytes whose count travels elsewhere.
//
// Bounds: every write grows the block first when it would not fit, keeping what was written. Every read
// stays inside the message currently held (the last one received, or the one last written); a read
// that would leave it yields zero/empty, moves nothing and sets readFailed(), which stays set until the
// next reset. Callers read all fields of a message and then test readFailed() once.
//
// Thread safety: none; each call buffer is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "protocol/call_blocks.h"
#include "transport/connector_listener.h"

namespace Remote {

class RemoteCall : public ConnectorListener, private ReceiveBuffer {
 public:
  RemoteCall();
  RemoteCall(const RemoteCall&) = delete;
  RemoteCall& operator=(const RemoteCall&) = delete;

  // Both cursors to the start, length 0, readFailed() cleared; the block's contents stay, so the
  // message held can be parsed again from its first byte.
  void reset();
  // `name` is written up to its first NUL; the const char* form builds no temporary string.
  void startRequest(const char* name, int32_t number);
  void startRequest(const std::string& name, int32_t number);
  void startReply();

  void writeInt(int32_t value);
  void writeUint(uint32_t value) { writeInt(static_cast<int32_t>(value)); }
  // Writes the bytes before the text's first NUL (all of them when it has none).
  void writeString(const char* text);
  void writeString(const std::string& text);
  // Writes `n` bytes of `text` as a string (the caller has cut it where it must end).
  void writeText(const char* text, uint32_t n);
  void writeFlag(bool value);
  void writeBytes(const void* bytes, uint32_t n);
  // One entry of a block of values in its wire form: the byte 01 for a null entry, else the byte 00,
  // the length and the bytes. The same as writeFlag(), writeUint() and writeBytes(), with one check
  // of room for all three: a block carries thousands.
  void writeEntry(bool isNull, const unsigned char* bytes, uint32_t n);

  // Large spans written in place: the message then consists of the block's bytes before the span,
  // the span where it lies, and the block's bytes written after it. Channel::sendBuffer sends the
  // three parts as they are; data() and any read join them first. One span per message, of at
  // least kInPlaceBytes; other bytes are copied as writeBytes() does. The span must stay as it is
  // until the next message is begun (written or received): for a string of the caller, the caller
  // sees to it; a scratch block is kept by the call buffer until then, and a pinned message is held
  // pinned until then.
  static constexpr uint32_t kInPlaceBytes = 64 * 1024;
  void writeStringInPlace(const std::string& text);
  void writeTextInPlace(const char* text, uint32_t n, uint32_t pin);
  void writeInPlace(ScratchLease lease, uint32_t n);
  // Raw bytes in place (as writeBytes() would write them), which the caller keeps as they are until
  // the next message is begun.
  void writeBytesInPlace(const void* bytes, uint32_t n) { beginSpan(bytes, n); }
  struct Parts {
    const unsigned char* head;
    uint32_t headLength;
    const unsigned char* middle;
    uint32_t middleLength;
    const unsigned char* tail;
    uint32_t tailLength;
  };
  // The outgoing message in its parts; middle and tail are empty without a span.
  Parts parts() const;

  int32_t readInt();
  uint32_t readUint() { return static_cast<uint32_t>(readInt()); }
  // The text up to the first NUL among the field's bytes; the cursor passes all of them.
  std::string readString();
  // The same into `text`, whose storage is reused.
  void readString(std::string& text);
  // True only for a byte of 1.
  bool readFlag();
  void readBytes(void* destination, uint32_t n);
  // The next n bytes in place, or null (and readFailed()) when fewer remain. The cursor passes them.
  const unsigned char* readView(uint32_t n);
  // One entry as writeEntry() writes it, as readFlag(), readUint() and readView() would read it: a
  // null entry (a flag byte of 1) gives `bytes` null and `n` 0, a value a view of its bytes. False
  // (and readFailed()) when the message ends inside the entry.
  bool readEntry(const unsigned char*& bytes, uint32_t& n);
  // Bytes left between the read cursor and the end of the message held.
  uint32_t remaining() const { return readCursor_ < readLimit_ ? readLimit_ - readCursor_ : 0; }
  bool readFailed() const { return readFailed_; }
  // Marks the message held as malformed, for a check that the field reads alone cannot make.
  void failRead() { readFailed_ = true; }
  // Ends the `n` bytes at `view` (a view of the message received) with a NUL, written over the
  // byte after them, and returns true; false, writing nothing, when that byte is not part of the
  // message. For a field whose following bytes have all been read.
  bool terminateInPlace(const unsigned char* view, uint32_t n);

  // Takes in one received message: the block grows to exactly n when n exceeds the capacity, the
  // bytes are copied to its start, the cursors reset and length() is 0.
  void dataReceived(const unsigned char* bytes, uint32_t n) override;
  // A connector may assemble each message straight in the block; afterwards the call buffer holds
  // it as after dataReceived(). The block only grows, and a block it leaves is wiped first.
  ReceiveBuffer* receiveBuffer() override { return this; }

  // Keeps the message held now where it is, so that views read from it stay valid until
  // unpinMessage(): later messages, written or received, go to another block meanwhile. Returns the
  // token to unpin with. For an inbound call whose module reads its arguments in place while it
  // calls host services.
  uint32_t pinMessage() { return blocks_.pin(); }
  void unpinMessage(uint32_t token) { blocks_.unpin(token); }

  // A block for a callee to fill (a module's reply buffer) of at least `n` bytes, reused from call
  // to call: it comes back when the lease ends. Raises std::bad_alloc.
  ScratchLease takeScratch(uint32_t n) { return blocks_.takeScratch(n); }

  // The outgoing message is the first length() bytes of data().
  const unsigned char* data() const {
    if (borrowed_ != nullptr) const_cast<RemoteCall*>(this)->joinSpan();
    return blocks_.data();
  }
  int32_t length() const { return length_; }
  uint32_t capacity() const { return blocks_.capacity(); }
  uint32_t readPosition() const { return readCursor_; }
  uint32_t writePosition() const { return writeCursor_; }
  // Length of the last message taken in by dataReceived().
  uint32_t receivedLength() const { return receivedLength_; }

 private:
  void ensureRoom(uint32_t n);
  unsigned char* receiveRoom(uint32_t n, uint32_t kept) override;
  void received(uint32_t n) override;
  bool take(uint32_t n);  // checks that n bytes remain; marks the failure otherwise
  // Begins the bytes written in place; copies them instead when they are few or a span is there.
  bool beginSpan(const void* bytes, uint32_t n);
  void joinSpan();  // copies the span into the block, after the bytes before it
  void dropSpan();  // the message is done with: what kept the span alive goes

  CallBlocks blocks_;
  int32_t length_ = 0;
  uint32_t readCursor_ = 0;
  uint32_t writeCursor_ = 0;
  uint32_t receivedLength_ = 0;
  // End of the message currently held: what was received, or what has been written since.
  uint32_t readLimit_ = 0;
  bool readFailed_ = false;
  // The span written in place, if any: it follows the block's first spanAt_ bytes.
  const unsigned char* borrowed_ = nullptr;
  uint32_t borrowedLength_ = 0;
  uint32_t spanAt_ = 0;
  uint32_t spanPin_ = 0;
  ScratchLease spanLease_;
};

}  // namespace Remote
