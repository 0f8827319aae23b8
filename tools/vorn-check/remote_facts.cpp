// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-check/remote_facts.h"

#include <algorithm>
#include <sstream>

#include <vorn/module.h>

#include "protocol/message_ends.h"
#include "protocol/remote_call.h"

namespace vorn {
namespace {

namespace calls = Remote::calls;
// Used twice by readFacts(): sent as the room offered for the text, and applied again as the upper
// limit on what is taken from the reply.
constexpr uint32_t kFactsCapacity = 64 * 1024;

// One call of the checking extension through the session's raw exchange, written and read through
// the message's entry in the catalogue: the result, or nothing when the remote answers it as a
// request it does not know, or with a reply that does not fit the message.
template <typename Message, typename... Forms>
std::optional<uint32_t> callExtension(HostSession& session, Forms&... forms) {
  Remote::RemoteCall call;
  Remote::writeRequestOf<Message>(call, Remote::kDispatcherHandlerNumber, forms...);
  const std::vector<unsigned char> reply =
      session.exchangeRaw(std::vector<unsigned char>(call.data(), call.data() + call.length()));
  if (reply.empty()) return std::nullopt;
  call.dataReceived(reply.data(), static_cast<uint32_t>(reply.size()));
  // The session hands back only the reply that ends the exchange, which starts with "return".
  call.readString();
  const std::optional<uint32_t> result = Remote::readReplyUnlessNoHandler<Message>(call, forms...);
  if (call.readFailed() || call.remaining() != 0) return std::nullopt;
  return result;
}

}  // namespace

bool RemoteFacts::offers(const std::string& operation) const {
  return std::find(offered.begin(), offered.end(), operation) != offered.end();
}

bool beginChecking(HostSession& session) {
  return callExtension<calls::CheckBegin>(session) == VORN_RESULT_OK;
}

std::optional<RemoteFacts> readFacts(HostSession& session) {
  Remote::ReplyBuffer facts{kFactsCapacity};
  if (callExtension<calls::CheckFacts>(session, facts) != VORN_RESULT_OK || !facts.present)
    return std::nullopt;
  return parseFacts(facts.bytes);
}

// Lines may come in any order, and a key that is missing leaves its field at the default from the
// struct.
RemoteFacts parseFacts(const std::string& text) {
  RemoteFacts facts;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // A stream per line keeps an unreadable number from spoiling the lines after it.
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "heap") {
      words >> facts.heapInUse;
    } else if (key == "descriptors") {
      words >> facts.descriptors;
    } else if (key == "threads") {
      words >> facts.threads;
    } else if (key == "module") {
      facts.loaded = true;
      words >> facts.abiVersion >> facts.tableSize >> facts.flags;
    } else if (key == "offered") {
      std::string name;
      while (words >> name) facts.offered.push_back(name);
    } else if (key == "usage") {
      words >> facts.cpuMicroseconds >> facts.peakResidentKiB;
    } else if (key == "watch") {
      // Takes the rest of the line, because the reason may be several words; std::ws removes the
      // blank after the key, which would otherwise begin the text.
      std::getline(words >> std::ws, facts.watch);
    } else if (key == "touched") {
      RemoteFacts::Touch touch;
      // The detail is optional but kind and count are not: a line lacking either is dropped, while
      // "touched thread 3" is kept with an empty detail.
      if (!(words >> touch.kind >> touch.count)) continue;
      // Takes off the one separating blank and no more, so blanks belonging to a path survive:
      // "touched file-read 2 /tmp/a b" gives the detail "/tmp/a b".
      if (words.peek() == ' ') words.get();
      std::getline(words, touch.detail);
      facts.touched.push_back(std::move(touch));
    } else if (key == "touched-more") {
      words >> facts.touchedMore;
    } else if (key == "refused") {
      std::string entry;
      uint64_t count = 0;
      if (words >> entry >> count) facts.refused.emplace_back(entry, count);
    }
  }
  return facts;
}

}  // namespace vorn
