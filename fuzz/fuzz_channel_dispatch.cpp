// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Fuzzes a channel's serve loop over the in-memory connector pair. The input is one or more messages
// separated by kSeparator; all of them are queued for the channel, followed by the empty messages
// that end its loop. The first is the request that the serve loop must answer; the others are what
// the peer sends later: further requests, or the answers to the nested calls that a handler makes.
//
// Handler 0 reads a text, a handle, a capacity, a flag and a status, as a dispatcher's call does,
// and answers them; for the request "nested" it first calls the peer ("GetParameters") and waits
// for its reply, serving the peer's requests meanwhile (to any depth). Handler 5 answers with a row
// block. Whatever the bytes, the loop must answer the first request, every message the channel sends
// must begin with "return" or the nested request's name, and nothing may read outside a buffer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "protocol/buffer_arg.h"
#include "protocol/call_handler.h"
#include "protocol/channel.h"
#include "protocol/handler_registry.h"
#include "protocol/remote_call.h"
#include "protocol/row_block.h"
#include "protocol/wire_constants.h"
#include "support/memory_connector.h"

namespace {

using Remote::BufferArg;
using Remote::Channel;
using Remote::RemoteCall;

constexpr char kSeparator[] = "#~#~";
constexpr size_t kSeparatorLength = sizeof kSeparator - 1;
constexpr char kNestedRequest[] = "nested";
// Replies carry at most this much of the capacity the request names.
constexpr uint32_t kLargestReplyBuffer = 64 * 1024;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_channel_dispatch: %s\n", what);
  std::abort();
}

class ArgumentHandler : public Remote::CallHandler {
 public:
  void setChannel(Channel& channel) { channel_ = &channel; }

  bool handleCall(const std::string& name, RemoteCall& call) override {
    const std::string text = call.readString();
    const int32_t handle = call.readInt();
    const uint32_t capacity = call.readUint();
    const bool flag = call.readFlag();
    int32_t status = call.readInt();
    if (call.readFailed()) return false;

    uint32_t result = 0;
    std::string fromPeer;
    if (name == kNestedRequest) {
      // The arguments are read; the buffer now carries the outbound request and then its reply.
      std::vector<char> answer(64);
      uint32_t size = 0;
      call.startRequest(Remote::kGetParameters, handle);
      BufferArg out = BufferArg::caller(answer.data(), static_cast<uint32_t>(answer.size()), &size);
      out.write(call);
      call.writeInt(status);
      if (channel_->call()) {
        result = call.readUint();
        out.read(call);
        status = call.readInt();
        if (call.readFailed()) result = Remote::kChannelFailedResult;
        fromPeer.assign(answer.data(), std::min<size_t>(size, answer.size()));
      } else {
        result = Remote::kChannelFailedResult;
      }
    }

    const uint32_t n = std::min(capacity, kLargestReplyBuffer);
    std::vector<char> block(n, flag ? 'y' : 'n');
    BufferArg reply = BufferArg::callee();
    reply.data = block.data();  // not owned
    reply.capacity = n;
    reply.sizeVariable() = capacity;  // may claim more than the block holds
    reply.present = result == 0;
    call.startReply();
    call.writeUint(result);
    call.writeString(text + fromPeer);
    reply.write(call);
    call.writeInt(status);
    return true;
  }

 private:
  Channel* channel_ = nullptr;
};

class BlockHandler : public Remote::CallHandler {
 public:
  bool handleCall(const std::string&, RemoteCall& call) override {
    const uint32_t count = call.readUint() % 64;
    if (call.readFailed()) return false;
    Remote::RowBlock block;
    block.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      if (i % 3 == 2) {
        block.setNull(i);
      } else {
        const std::string value = std::to_string(i);
        block.setValue(i, reinterpret_cast<const unsigned char*>(value.data()),
                       static_cast<uint32_t>(value.size()));
      }
    }
    call.startReply();
    call.writeUint(0);
    block.write(call);
    return true;
  }
};

std::vector<std::vector<unsigned char>> splitMessages(const uint8_t* data, size_t size) {
  std::vector<std::vector<unsigned char>> messages;
  const uint8_t* end = data + size;
  const uint8_t* start = data;
  for (;;) {
    const void* at = ::memmem(start, static_cast<size_t>(end - start), kSeparator, kSeparatorLength);
    const uint8_t* stop = at != nullptr ? static_cast<const uint8_t*>(at) : end;
    messages.emplace_back(start, stop);
    if (at == nullptr) break;
    start = stop + kSeparatorLength;
  }
  return messages;
}

// The message's first field, decoded here on its own rather than by the call buffer under test.
std::string leadingString(const std::vector<unsigned char>& message) {
  if (message.size() < 4) return "<cut>";
  const uint32_t n = static_cast<uint32_t>(message[0]) | static_cast<uint32_t>(message[1]) << 8 |
                     static_cast<uint32_t>(message[2]) << 16 | static_cast<uint32_t>(message[3]) << 24;
  if (n > message.size() - 4) return "<cut>";
  const char* text = reinterpret_cast<const char*>(message.data() + 4);
  return std::string(text, ::strnlen(text, n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::vector<unsigned char>> messages = splitMessages(data, size);
  // An empty message ends the loop before any request; it is no request to answer.
  if (messages.front().empty()) return 0;

  auto [remoteEnd, peerEnd] = vorn::test::MemoryConnector::makePair();
  RemoteCall call;
  remoteEnd->addListener(call);
  Remote::HandlerRegistry registry;
  ArgumentHandler arguments;
  BlockHandler blocks;
  registry.add(Remote::kDispatcherHandlerNumber, arguments);
  registry.add(5, blocks);
  Channel channel("main", *remoteEnd, call, registry);
  arguments.setChannel(channel);

  // Every message is queued before the loop runs; an empty one among them ends it early. Each empty
  // message ends one receive: a nested call that meets one fails, and its caller then waits on, so
  // there is one for every level the messages can nest to and one for the loop.
  for (const auto& message : messages) {
    if (message.empty()) break;
    peerEnd->send(message.data(), static_cast<uint32_t>(message.size()));
  }
  for (size_t i = 0; i <= messages.size(); ++i) peerEnd->send(nullptr, 0);
  channel.serve(nullptr);

  const std::vector<std::vector<unsigned char>> sent = remoteEnd->sentMessages();
  require(!sent.empty(), "the first request got no answer");
  for (const auto& message : sent) {
    const std::string word = leadingString(message);
    require(word == Remote::kReturn || word == Remote::kGetParameters,
            "a sent message that is neither a reply nor the nested request");
  }
  return 0;
}
