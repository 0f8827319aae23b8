// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-replay/recorded_message.h"

#include <cstring>

#include "protocol/wire_constants.h"

namespace vorn {

// Gives the replay its views of recorded bytes: a one-line description for people, or a RemoteCall
// loaded for the header's templates to read. The word "return" is looked for behind the 4 bytes
// that precede the leading string, after a size check, because compare() throws when its position
// lies past the end.
bool isReply(const std::string& bytes) {
  const size_t word = std::strlen(Remote::kReturn);
  return bytes.size() >= 4 + word && bytes.compare(4, word, Remote::kReturn) == 0;
}

Remote::DecodedMessage decode(const std::string& bytes, const std::string& answering) {
  return Remote::decodeMessage(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), answering);
}

std::string describe(const std::string* bytes, const std::string& answering) {
  if (bytes == nullptr) return "nothing";
  return Remote::describeMessage(decode(*bytes, isReply(*bytes) ? answering : std::string()));
}

std::string holdRecorded(Remote::RemoteCall& call, const std::string& bytes) {
  call.dataReceived(reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<uint32_t>(bytes.size()));
  return call.readString();
}

// Leftover bytes count as a failure just like missing ones.
bool readWhole(const Remote::RemoteCall& call) { return !call.readFailed() && call.remaining() == 0; }

}  // namespace vorn
