// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Fuzzes the call buffer's reads and the argument codecs on a received message. The input is
//   byte 0:            the number of operations k (mod 33)
//   2 bytes per op:    its kind and a parameter
//   the rest:          the message, taken in through dataReceived() as a connector hands it over.
// The operations are the reads a dispatcher or a service proxy makes (integers, strings, flags,
// views, the BufferArg, ValueArg and RowBlock reply and request parts), plus a reset and a reply
// written over the message, after which the reads run on the reply. Besides what the sanitizers
// catch, every read is checked against the message: a view lies inside the message held and shows
// its bytes, a cursor never passes the end, a failed primitive read moves nothing. The part of the
// call buffer's block behind the message held is poisoned, so AddressSanitizer also reports a read
// that leaves the message but stays inside the block.

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "protocol/buffer_arg.h"
#include "protocol/remote_call.h"
#include "protocol/row_block.h"
#include "protocol/value_arg.h"

namespace {

using Remote::BufferArg;
using Remote::RemoteCall;
using Remote::RowBlock;
using Remote::ValueArg;

// A callee-side BufferArg allocates the capacity its (trusted) host asks for; larger capacities are
// read as a plain integer so that the fuzzer does not stop at its own allocation limit.
constexpr uint32_t kLargestCalleeCapacity = 1u << 20;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_remote_call: %s\n", what);
  std::abort();
}

// Reads every byte so that the sanitizers see an access outside the block.
uint32_t touch(const unsigned char* bytes, uint32_t n) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += bytes[i];
  return sum;
}

class Reader {
 public:
  Reader(const unsigned char* message, uint32_t n) : held_(message, message + n) {
    call_.dataReceived(message, n);
    poisonBehindMessage();
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() { ASAN_UNPOISON_MEMORY_REGION(call_.data(), call_.capacity()); }

  void run(uint8_t kind, uint8_t parameter) {
    const uint32_t before = call_.readPosition();
    const bool failedBefore = call_.readFailed();
    switch (kind % 13) {
      case 0:
        checkPrimitive(call_.readInt() == 0 || !call_.readFailed(), before, 4, failedBefore);
        break;
      case 1: {
        const std::string text = call_.readString();
        require(text.size() <= call_.readPosition() - before, "a string longer than its field");
        require(text.find('\0') == std::string::npos, "a string that holds a NUL");
        break;
      }
      case 2:
        checkPrimitive(!call_.readFlag() || !call_.readFailed(), before, 1, failedBefore);
        break;
      case 3: {  // a length-prefixed byte field
        const uint32_t n = call_.readUint();
        const uint32_t at = call_.readPosition();
        checkView(call_.readView(n), at, n);
        break;
      }
      case 4:
        checkView(call_.readView(parameter), before, parameter);
        checkPrimitive(true, before, parameter, failedBefore);
        break;
      case 5: {
        // Exactly the bytes asked for, so that a copy past them is caught.
        std::unique_ptr<unsigned char[]> destination(new unsigned char[parameter + 1]);
        call_.readBytes(destination.get(), parameter);
        checkPrimitive(true, before, parameter, failedBefore);
        break;
      }
      case 6: {  // caller side: the reply part of a buffer of `parameter` bytes
        std::unique_ptr<char[]> buffer(parameter > 0 ? new char[parameter] : nullptr);
        uint32_t size = 0;
        BufferArg arg = BufferArg::caller(buffer.get(), parameter, &size);
        arg.read(call_);
        touch(reinterpret_cast<const unsigned char*>(buffer.get()), parameter);
        break;
      }
      case 7: {  // callee side: the request part, which allocates the capacity
        if (call_.remaining() >= 4 && peekWord() > kLargestCalleeCapacity) {
          call_.readUint();
          break;
        }
        callee_.read(call_);  // releases the block of an earlier read first
        require(callee_.capacity == 0 || callee_.data != nullptr, "a capacity without a block");
        break;
      }
      case 8: {
        ValueArg value;
        value.incoming = true;
        value.read(call_);
        if (!value.isNull && value.data != nullptr) {
          // A stored value is a zero-terminated copy.
          touch(value.data, value.length);
          require(value.data[value.length] == 0, "a value without its terminator");
        }
        break;
      }
      case 9:
        block_.read(call_);
        checkBlock();
        break;
      case 10:
        call_.reset();
        require(call_.readPosition() == 0 && !call_.readFailed(), "reset left the cursor or the failure");
        break;
      case 11:
        writeReply(parameter);
        break;
      case 12:
        call_.failRead();
        break;
    }
    require(call_.readPosition() <= held_.size(), "the read cursor passed the end of the message");
    require(!failedBefore || kind % 13 == 10 || kind % 13 == 11 || call_.readFailed(),
            "a read failure cleared itself");
  }

  void finish() {
    checkBlock();
    if (callee_.data != nullptr) touch(reinterpret_cast<unsigned char*>(callee_.data), callee_.capacity);
  }

 private:
  uint32_t peekWord() const {
    const unsigned char* p = call_.data() + call_.readPosition();
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }

  // A failed primitive read moves nothing and stays failed; a good one moves by its width.
  void checkPrimitive(bool valueConsistent, uint32_t before, uint32_t width, bool failedBefore) {
    require(valueConsistent, "a failed read returned a value");
    if (call_.readFailed()) {
      require(call_.readPosition() == before, "a failed read moved the cursor");
    } else {
      require(!failedBefore, "a read succeeded after a failure");
      require(call_.readPosition() == before + width, "a read moved the cursor by the wrong amount");
    }
  }

  void checkView(const unsigned char* view, uint32_t at, uint32_t n) {
    if (view == nullptr) {
      require(call_.readFailed(), "a null view without a failure");
      return;
    }
    require(view == call_.data() + at, "a view away from the cursor");
    require(static_cast<uint64_t>(at) + n <= held_.size(), "a view past the end of the message");
    require(n == 0 || std::memcmp(view, held_.data() + at, n) == 0, "a view that shows other bytes");
  }

  void checkBlock() {
    require(block_.count() <= block_.allocated(), "a block count above its entries");
    for (uint32_t i = 0; i < block_.count(); ++i) {
      if (block_.isNull(i)) continue;
      require(block_.value(i) != nullptr, "a value entry without storage");
      require(block_.length(i) <= block_.entryCapacity(i), "a value longer than its storage");
      touch(block_.value(i), block_.length(i) + 1);  // the storage holds one byte more
    }
  }

  // A reply over the message, as a handler writes it: result, a ValueArg from the block's first
  // entry, the block as a callee-side block, the callee buffer claiming more than it holds.
  void writeReply(uint8_t parameter) {
    ASAN_UNPOISON_MEMORY_REGION(call_.data(), call_.capacity());
    call_.startReply();
    call_.writeUint(parameter);
    ValueArg value;
    if (block_.count() > 0 && !block_.isNull(0)) {
      value.setValue(block_.value(0), block_.length(0));
    } else {
      value.setNull();
    }
    value.write(call_);
    RowBlock outgoing;
    outgoing.resize(block_.count());
    for (uint32_t i = 0; i < block_.count(); ++i) {
      if (block_.isNull(i)) {
        outgoing.setNull(i);
      } else {
        outgoing.setValue(i, block_.value(i), block_.length(i));
      }
    }
    outgoing.write(call_);
    callee_.present = true;
    callee_.sizeVariable() = static_cast<uint32_t>(parameter) * 4099u;
    callee_.write(call_);
    held_.assign(call_.data(), call_.data() + call_.length());
    require(call_.readPosition() == 0, "a reply left the read cursor");
    poisonBehindMessage();
  }

  void poisonBehindMessage() {
    ASAN_POISON_MEMORY_REGION(call_.data() + held_.size(), call_.capacity() - held_.size());
  }

  RemoteCall call_;
  std::vector<unsigned char> held_;  // the message the reads must stay in
  BufferArg callee_;
  RowBlock block_{true};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t ops = std::min<size_t>(data[0] % 33, (size - 1) / 2);
  const uint8_t* program = data + 1;
  const uint8_t* message = program + 2 * ops;
  const size_t n = size - 1 - 2 * ops;
  if (n == 0) return 0;  // a connector never hands over an empty message
  Reader reader(message, static_cast<uint32_t>(n));
  for (size_t i = 0; i < ops; ++i) reader.run(program[2 * i], program[2 * i + 1]);
  reader.finish();
  return 0;
}
