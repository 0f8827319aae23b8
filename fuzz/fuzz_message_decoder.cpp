// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Fuzzes the message decoder, which reads recordings and whatever a tool is given. The input is a
// stream of messages separated by the four bytes "\xffMSG"; each message's first byte picks its
// channel (mod 3), the rest is the message. Every message goes through a MessageDecoder as a
// recording is read, then alone as the answer to every message of the catalogue, and each decoded
// form is described. Besides what the sanitizers catch: a decoded request of a known name names it,
// a block's entries never exceed the message's bytes, and the open requests stay bounded.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/message_catalogue.h"
#include "protocol/message_decoder.h"
#include "protocol/wire_constants.h"

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_message_decoder: %s\n", what);
  std::abort();
}

void check(const Remote::DecodedMessage& message, uint32_t n) {
  require(message.size == n, "the size is the message's");
  for (const Remote::DecodedArgument& argument : message.arguments) {
    require(argument.bytes.size() <= n, "an argument's bytes come from the message");
    require(argument.entries.size() <= n, "a block has at most one entry per byte");
  }
  if (!message.reply && message.known) require(Remote::findMessage(message.name) != nullptr, "a known name");
  const std::string line = Remote::describeMessage(message, 16);
  require(!line.empty(), "a description");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kChannels[] = {"main", "async_toremote", "async_fromremote"};
  static constexpr unsigned char kSeparator[] = {0xff, 'M', 'S', 'G'};
  Remote::MessageDecoder decoder;
  size_t start = 0;
  while (start < size) {
    size_t end = start;
    while (end < size && !(size - end >= sizeof kSeparator &&
                           std::memcmp(data + end, kSeparator, sizeof kSeparator) == 0)) {
      ++end;
    }
    if (end > start) {
      const char* channel = kChannels[data[start] % 3];
      const unsigned char* bytes = data + start + 1;
      const auto n = static_cast<uint32_t>(end - start - 1);
      check(decoder.decode(channel, bytes, n), n);
      require(decoder.open(channel).size() <= 2 * Remote::kMaxNestingDepth, "open requests stay bounded");
      for (const Remote::MessageInfo& info : Remote::messageCatalogue())
        check(Remote::decodeMessage(bytes, n, info.name), n);
    }
    start = end + sizeof kSeparator;
  }
  return 0;
}
