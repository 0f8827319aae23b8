// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-replay/recorded_message.h"

#include <cstring>

#include "protocol/wire_constants.h"

namespace vorn {

bool isReply(const std::string& bytes) {
  const size_t word = std::strlen(Remote::kReturn);
  return bytes.size() >= 4 + word && bytes.compare(4, word, Remote::kReturn) == 0;
}

Remote::DecodedMessage decode(const std::string& bytes, const std::string& answering) {
  return Remote::decodeMessage(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), answering);
}

const Remote::DecodedArgument* argumentOf(const Remote::DecodedMessage& m, Remote::ArgumentKind kind,
                                          size_t nth) {
  for (const Remote::DecodedArgument& argument : m.arguments) {
    if (argument.kind == kind && nth-- == 0) return &argument;
  }
  return nullptr;
}

int32_t statusOf(const Remote::DecodedMessage& m) {
  const Remote::DecodedArgument* status = argumentOf(m, Remote::ArgumentKind::Status);
  return status ? static_cast<int32_t>(status->number) : 0;
}

std::string describe(const std::string* bytes, const std::string& answering) {
  if (bytes == nullptr) return "nothing";
  return Remote::describeMessage(decode(*bytes, isReply(*bytes) ? answering : std::string()));
}

}  // namespace vorn
