// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-check/remote_facts.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include <vorn/module.h>

namespace vorn {
namespace {

using Remote::kCheckBegin;
using Remote::kCheckFacts;
// Used twice by readFacts(): sent as the room offered for the text, and applied again as the upper
// limit on what is taken from the reply.
constexpr uint32_t kFactsCapacity = 64 * 1024;

// Lowest byte first, whatever the host's own byte order: 65536 goes out as 0, 0, 1, 0. readUint()
// is the reverse.
void putUint(std::vector<unsigned char>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The length goes first and leaves out the terminating null, which is not sent: "return" would be
// 6, 0, 0, 0 and then its six letters.
void putString(std::vector<unsigned char>& out, const char* text) {
  const auto n = static_cast<uint32_t>(std::strlen(text));
  putUint(out, n);
  out.insert(out.end(), text, text + n);
}

// A request without arguments is complete as returned; arguments are appended behind the handler
// number, as readFacts() does with its capacity.
std::vector<unsigned char> request(const char* name) {
  std::vector<unsigned char> out;
  putString(out, name);
  putUint(out, 0);  // the dispatcher's handler number
  return out;
}

// Reads the reply's fields in order; a reply cut short reads as failed.
class ReplyReader {
 public:
  // Keeps a reference, so the reply must outlive the reader; a temporary vector passed here would
  // leave it dangling.
  explicit ReplyReader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  // `at_` never passes the end, so the unsigned subtraction cannot wrap. With fewer than 4 bytes
  // left, neither `value` nor the position changes. The cast comes before the shift because a byte
  // of 128 or more, promoted to int, would overflow when shifted by 24.
  bool readUint(uint32_t& value) {
    if (bytes_.size() - at_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes_[at_ + i]) << (8 * i);
    at_ += 4;
    return true;
  }
  // The length must be exactly 6 before the word itself is compared. A reply that starts with any
  // other word stops here, which is how a remote without the extension is told apart.
  bool readReturn() {
    uint32_t n = 0;
    if (!readUint(n) || n != 6 || bytes_.size() - at_ < 6) return false;
    const bool ok = std::memcmp(bytes_.data() + at_, "return", 6) == 0;
    at_ += 6;
    return ok;
  }
  bool readBytes(uint32_t n, std::string& out) {
    if (bytes_.size() - at_ < n) return false;
    out.assign(reinterpret_cast<const char*>(bytes_.data() + at_), n);
    at_ += n;
    return true;
  }
  bool atEnd() const { return at_ == bytes_.size(); }

 private:
  const std::vector<unsigned char>& bytes_;
  size_t at_ = 0;
};

}  // namespace

bool RemoteFacts::offers(const std::string& operation) const {
  return std::find(offered.begin(), offered.end(), operation) != offered.end();
}

// The && chain reads the fields in the order they arrive and stops at the first mismatch. Bytes
// left over after the result also count as not understood. The outcome is a plain false, so a
// remote without the checking mode is no error here.
bool beginChecking(HostSession& session) {
  const std::vector<unsigned char> reply = session.exchangeRaw(request(kCheckBegin));
  ReplyReader reader(reply);
  uint32_t result = 0;
  return reader.readReturn() && reader.readUint(result) && result == VORN_RESULT_OK && reader.atEnd();
}

std::optional<RemoteFacts> readFacts(HostSession& session) {
  std::vector<unsigned char> bytes = request(kCheckFacts);
  putUint(bytes, kFactsCapacity);
  const std::vector<unsigned char> reply = session.exchangeRaw(bytes);
  ReplyReader reader(reply);
  uint32_t result = 0, size = 0, present = 0;
  std::string text;
  if (!reader.readReturn() || !reader.readUint(result) || result != VORN_RESULT_OK) return std::nullopt;
  // The text is read only if `present` is exactly 1; any other value means no facts.
  if (!reader.readUint(size) || !reader.readUint(present) || present != 1) return std::nullopt;
  // Should `size` exceed the capacity, just the capacity is read: 70000 announced means 65536
  // bytes taken. A reply holding fewer bytes than that gives no facts.
  if (!reader.readBytes(std::min(size, kFactsCapacity), text)) return std::nullopt;
  return parseFacts(text);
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
