// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <pcap/pcap.h>

#include <charconv>
#include <functional>
#include <map>
#include <stdexcept>

#include "sha256.h"
#include "vorn/host/session_recording.h"

namespace vorn {
namespace {

// Reads a recorded session back from a capture file, one entry per call of next(). The constructor
// opens the file and refuses a foreign link type; next() then joins consecutive capture records
// into one entry until its announced total is there. Errors leave through State::fail(), which
// puts the path into the message.
uint64_t littleEndian(const unsigned char* at, int bytes) {
  uint64_t value = 0;
  // Starts at the last byte, the highest: 34 12 gives 0x12, then 0x1234.
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

const char* const kChannels[] = {"main", "async_toremote", "async_fromremote"};

std::string unescape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == '\\' || value[i + 1] == 'n')) {
      out += value[++i] == 'n' ? '\n' : '\\';
    } else {
      out += value[i];
    }
  }
  return out;
}

// The whole of `text` as a number of type T; none when it is not one or out of T's range.
template <typename T>
std::optional<T> number(const std::string& text) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

std::optional<bool> flag(const std::string& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> moduleDigest(const std::string& path) { return Sha256::ofFile(path); }

std::vector<std::pair<std::string, std::string>> recordLines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const size_t space = line.find(' ');
    if (space == std::string::npos) {
      lines.emplace_back(line, std::string());
    } else {
      lines.emplace_back(line.substr(0, space), unescape(line.substr(space + 1)));
    }
  }
  return lines;
}

RecordedSession readSessionRecord(const std::string& text) {
  RecordedSession recorded;
  SessionOptions& options = recorded.options;
  bool limitsSet = false, limitsGiven = false, sandboxSet = false, sandboxGiven = false;
  // Each key that sets an option: false when its value is not one this reader can use.
  using Setter = std::function<bool(const std::string&)>;
  const auto into = [](auto& field) {
    return [&field](const std::string& value) {
      using T = std::decay_t<decltype(field)>;
      const std::optional<T> parsed = number<T>(value);
      if (parsed) field = *parsed;
      return parsed.has_value();
    };
  };
  const auto milliseconds = [](std::chrono::milliseconds& field) {
    return [&field](const std::string& value) {
      const std::optional<int64_t> parsed = number<int64_t>(value);
      if (parsed && *parsed >= 0) field = std::chrono::milliseconds(*parsed);
      return parsed && *parsed >= 0;
    };
  };
  const auto limits = [&options]() -> ResourceLimits& {
    if (!options.limits) options.limits.emplace();
    return *options.limits;
  };
  const auto sandbox = [&options]() -> SandboxOptions& {
    if (!options.sandbox) options.sandbox.emplace();
    return *options.sandbox;
  };
  const auto limit = [&limits](auto member) {
    return [&limits, member](const std::string& value) {
      using T = typename std::decay_t<decltype(limits().*member)>::value_type;
      const std::optional<T> parsed = number<T>(value);
      if (parsed) limits().*member = *parsed;
      return parsed.has_value();
    };
  };
  const std::map<std::string, Setter> setters = {
      {"program", [&](const std::string& v) { return recorded.program = v, true; }},
      {"remote", [&](const std::string& v) { return recorded.remote = v, true; }},
      {"mainSegmentSize", into(options.mainSegmentSize)},
      {"asyncToRemoteSegmentSize", into(options.asyncToRemoteSegmentSize)},
      {"asyncFromRemoteSegmentSize", into(options.asyncFromRemoteSegmentSize)},
      {"mainMaxMessageSize", into(options.mainMaxMessageSize)},
      {"asyncToRemoteMaxMessageSize", into(options.asyncToRemoteMaxMessageSize)},
      {"asyncFromRemoteMaxMessageSize", into(options.asyncFromRemoteMaxMessageSize)},
      {"callDeadlineMs", milliseconds(options.callDeadline)},
      {"cancelDeadlineMs", milliseconds(options.cancelDeadline)},
      {"exitDeadlineMs", milliseconds(options.exitDeadline)},
      {"limits", [&](const std::string& v) { return limitsSet = v == "set", v == "set" || v == "none"; }},
      {"limits.memoryBytes", limit(&ResourceLimits::memoryBytes)},
      {"limits.openFiles", limit(&ResourceLimits::openFiles)},
      {"limits.threads", limit(&ResourceLimits::threads)},
      {"limits.cpuTimeSeconds",
       [&](const std::string& v) {
         const std::optional<int64_t> seconds = number<int64_t>(v);
         if (seconds && *seconds >= 0) limits().cpuTime = std::chrono::seconds(*seconds);
         return seconds && *seconds >= 0;
       }},
      {"limits.coreFiles",
       [&](const std::string& v) {
         const std::optional<bool> on = flag(v);
         if (on) limits().coreFiles = *on;
         return on.has_value();
       }},
      {"sandbox", [&](const std::string& v) { return sandboxSet = v == "set", v == "set" || v == "none"; }},
      {"sandbox.module", [&](const std::string& v) { return sandbox().module = v, true; }},
      {"sandbox.allowRead", [&](const std::string& v) { return sandbox().allowRead.push_back(v), true; }},
      {"sandbox.allowWrite", [&](const std::string& v) { return sandbox().allowWrite.push_back(v), true; }},
      {"sandbox.allowNetwork",
       [&](const std::string& v) {
         const std::optional<bool> on = flag(v);
         if (on) sandbox().allowNetwork = *on;
         return on.has_value();
       }},
      {"sandbox.strict",
       [&](const std::string& v) {
         const std::optional<bool> on = flag(v);
         if (on) sandbox().strict = *on;
         return on.has_value();
       }},
  };
  for (const auto& [key, value] : recordLines(text)) {
    limitsGiven = limitsGiven || key.rfind("limits.", 0) == 0;
    sandboxGiven = sandboxGiven || key.rfind("sandbox.", 0) == 0;
    const auto setter = setters.find(key);
    // A key this reader does not know is left alone, as the format asks.
    if (setter != setters.end() && !setter->second(value)) recorded.unread.push_back(key + " " + value);
  }
  // "set" alone: the recorder of an earlier version named no values.
  if (limitsSet && !limitsGiven) recorded.unread.push_back("limits set");
  if (sandboxSet && !sandboxGiven) recorded.unread.push_back("sandbox set");
  if (limitsSet && limitsGiven) limits();
  if (sandboxSet && sandboxGiven) sandbox();
  if (!limitsSet || !limitsGiven) options.limits.reset();
  if (!sandboxSet || !sandboxGiven) options.sandbox.reset();
  return recorded;
}

struct RecordingReader::State {
  std::string path;
  pcap_t* pcap = nullptr;
  ~State() {
    // Runs also when the constructor throws after opening, because state_ is complete by then.
    if (pcap != nullptr) pcap_close(pcap);
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("the recording \"" + path + "\" " + what);
  }
};

RecordingReader::RecordingReader(const std::string& path) : state_(std::make_unique<State>()) {
  state_->path = path;
  char error[PCAP_ERRBUF_SIZE] = "";
  state_->pcap = pcap_open_offline(path.c_str(), error);
  if (state_->pcap == nullptr) state_->fail(std::string("cannot be read: ") + error);
  if (pcap_datalink(state_->pcap) != kRecordingLinkType) {
    state_->fail("is a capture of link type " + std::to_string(pcap_datalink(state_->pcap)) +
                 ", not a recorded session");
  }
}

RecordingReader::~RecordingReader() = default;

bool RecordingReader::next(RecordedEntry& entry) {
  uint32_t expected = 0;  // bytes of the message still to come
  for (;;) {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int got = pcap_next_ex(state_->pcap, &header, &data);
    if (got == PCAP_ERROR_BREAK) {
      // The end of the file is a normal end only between entries; `entry` is then left untouched.
      if (expected != 0) state_->fail("ends inside a message");
      return false;
    }
    if (got != 1) state_->fail(std::string("is damaged: ") + pcap_geterr(state_->pcap));
    // The length is tested first, so a record shorter than a header is refused unread. The bound
    // on data[2] keeps the index into kChannels within its three names.
    if (header->caplen < kRecordingHeaderSize || data[0] != kRecordingVersion || data[1] > 2 || data[2] > 2) {
      state_->fail("holds a record that is not of this format");
    }
    const auto total = static_cast<uint32_t>(littleEndian(data + 16, 4));
    const auto offset = static_cast<uint32_t>(littleEndian(data + 20, 4));
    const uint32_t fragment = header->caplen - kRecordingHeaderSize;
    if (offset == 0) {
      entry.kind = static_cast<RecordKind>(data[1]);
      entry.channel = entry.kind == RecordKind::Message ? kChannels[data[2]] : "";
      entry.sentByHost = data[3] == 0;
      entry.depth = static_cast<uint32_t>(littleEndian(data + 4, 4));
      entry.nanoseconds = littleEndian(data + 8, 8);
      entry.bytes.clear();
      expected = total;
    }
    // Fragments follow one another in order; anything else is a damaged file.
    if (offset != entry.bytes.size() || fragment > expected || total != entry.bytes.size() + expected) {
      state_->fail("holds a fragment out of order");
    }
    entry.bytes.append(reinterpret_cast<const char*>(data + kRecordingHeaderSize), fragment);
    // The bytes joined plus `expected` make up the total: of 100, a fragment of 60 leaves 40, and
    // the next one must start at 60. An entry of no bytes is complete at once.
    expected -= fragment;
    if (expected == 0) return true;
  }
}

}  // namespace vorn
