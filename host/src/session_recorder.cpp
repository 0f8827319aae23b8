// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "session_recorder.h"

#include <pcap/pcap.h>
#include <sys/time.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/mutex.h"
#include "protocol/message_catalogue.h"
#include "protocol/message_decoder.h"
#include "protocol/wire_constants.h"

namespace vorn {
namespace {

// The result indexes open_, which has three entries, and is stored as the record's channel byte. A
// name that is neither asynchronous channel counts as main, 0.
uint8_t channelNumber(const char* channel) {
  if (std::strcmp(channel, Remote::kAsyncToRemoteChannel) == 0) return 1;
  if (std::strcmp(channel, Remote::kAsyncFromRemoteChannel) == 0) return 2;
  return 0;
}

// True when the message's leading string is `name`, without decoding the rest.
bool named(const unsigned char* bytes, uint32_t n, const char* name) {
  const size_t length = std::strlen(name);
  // Checked before a byte is read: the length prefix and the comparison below together touch 4 +
  // length bytes.
  if (n < 4 + length) return false;
  const uint32_t claimed = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return claimed == length && std::memcmp(bytes + 4, name, length) == 0;
}

// A reply opens with the string "return", held as a four-byte little-endian length of 6 and then
// its letters. A message too short for those ten bytes counts as a request.
bool isReply(const unsigned char* bytes, uint32_t n) {
  static constexpr unsigned char kReturnField[] = {6, 0, 0, 0, 'r', 'e', 't', 'u', 'r', 'n'};
  return n >= sizeof kReturnField && std::memcmp(bytes, kReturnField, sizeof kReturnField) == 0;
}

// Writes the low `bytes` bytes, lowest first, whatever the machine's own order: 0x0102 in four
// bytes becomes 02 01 00 00. `bytes` must not exceed 8, the width of the value.
void putLittleEndian(unsigned char* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The snapshot length every reader accepts; fragments stay below it.
constexpr int kSnapshotLength = 262144;

}  // namespace

// The backslash has to be escaped as well as the line break, or a value holding a backslash
// followed by an n would read back as a line break. C:\new becomes C:\\new.
std::string escapeRecordValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string describeSession(const SessionOptions& options, const std::string& remotePath) {
  std::string text;
  // Each value passes through the escaping here, so it stays on one line whatever it holds.
  const auto line = [&text](const char* key, const std::string& value) {
    text += key;
    text += ' ';
    text += escapeRecordValue(value);
    text += '\n';
  };
  const auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
  line("program", "vorn-host " VORN_VERSION);
  line("remote", remotePath);
  line("mainSegmentSize", std::to_string(options.mainSegmentSize));
  line("asyncToRemoteSegmentSize", std::to_string(options.asyncToRemoteSegmentSize));
  line("asyncFromRemoteSegmentSize", std::to_string(options.asyncFromRemoteSegmentSize));
  line("mainMaxMessageSize", std::to_string(options.mainMaxMessageSize));
  line("asyncToRemoteMaxMessageSize", std::to_string(options.asyncToRemoteMaxMessageSize));
  line("asyncFromRemoteMaxMessageSize", std::to_string(options.asyncFromRemoteMaxMessageSize));
  line("callDeadlineMs", std::to_string(options.callDeadline.count()));
  line("cancelDeadlineMs", std::to_string(options.cancelDeadline.count()));
  line("exitDeadlineMs", std::to_string(options.exitDeadline.count()));
  // Written in both cases, so that limits given with nothing set in them differ from no limits at
  // all.
  line("limits", options.limits ? "set" : "none");
  if (options.limits) {
    // Each limit that was set, so that a replay gives the module the same room.
    const ResourceLimits& limits = *options.limits;
    if (limits.memoryBytes) line("limits.memoryBytes", std::to_string(*limits.memoryBytes));
    if (limits.cpuTime) line("limits.cpuTimeSeconds", std::to_string(limits.cpuTime->count()));
    if (limits.openFiles) line("limits.openFiles", std::to_string(*limits.openFiles));
    if (limits.threads) line("limits.threads", std::to_string(*limits.threads));
    line("limits.coreFiles", flag(limits.coreFiles));
  }
  line("sandbox", options.sandbox ? "set" : "none");
  if (options.sandbox) {
    const SandboxOptions& sandbox = *options.sandbox;
    if (!sandbox.module.empty()) line("sandbox.module", sandbox.module);
    // The key repeats, one line per path in the list's order; an empty list leaves no line.
    for (const std::string& path : sandbox.allowRead) line("sandbox.allowRead", path);
    for (const std::string& path : sandbox.allowWrite) line("sandbox.allowWrite", path);
    line("sandbox.allowNetwork", flag(sandbox.allowNetwork));
    line("sandbox.strict", flag(sandbox.strict));
  }
  return text;
}

SessionRecorder::SessionRecorder(const std::string& path) : start_(std::chrono::steady_clock::now()) {
  // A handle without a capture device; it supplies the link type and snapshot length for the
  // recording.
  pcap_ = pcap_open_dead(kRecordingLinkType, kSnapshotLength);
  if (pcap_ == nullptr) throw std::runtime_error("the recording \"" + path + "\" cannot be made");
  dumper_ = pcap_dump_open(pcap_, path.c_str());
  if (dumper_ == nullptr) {
    // Copied before the handle is closed, since the text lives inside it. The handle is closed by
    // hand because a constructor that throws never reaches the destructor.
    const std::string cause = pcap_geterr(pcap_);
    pcap_close(pcap_);
    throw std::runtime_error("the recording \"" + path + "\" cannot be written: " + cause);
  }
}

SessionRecorder::~SessionRecorder() {
  pcap_dump_close(dumper_);
  pcap_close(pcap_);
}

void SessionRecorder::recordText(RecordKind kind, const std::string& text) {
  Remote::MutexLock lock(mutex_);
  // Text belongs to no call, so it takes channel 0, the host as sender and depth 0.
  write(kind, 0, true, 0, reinterpret_cast<const unsigned char*>(text.data()),
        static_cast<uint32_t>(text.size()));
  pcap_dump_flush(dumper_);
}

// A request is recorded at the number of requests already open on its channel, and its reply at
// the same depth. If the host calls (0), the module calls back (1), that is answered (1) and then
// the first call is answered (0), the count goes 1, 2, 1, 0. The lock spans counting and writing,
// so the file's order agrees with the depths.
void SessionRecorder::recordMessage(const char* channel, bool sentByHost, const unsigned char* bytes,
                                    uint32_t n) {
  const uint8_t number = channelNumber(channel);
  Remote::MutexLock lock(mutex_);
  uint32_t& open = open_[number];
  uint32_t depth = open;
  if (isReply(bytes, n)) {
    // A reply with no open request leaves the count at 0; the unsigned value would otherwise wrap.
    if (open > 0) --open;
    depth = open;
  } else {
    // The cheap tests come first, so only the load request is decoded in full.
    if (sentByHost && number == 0 && named(bytes, n, Remote::calls::DefineTargetLibrary::name)) {
      // The load request names the module: its path and digest go just before it.
      const Remote::DecodedMessage request = Remote::decodeMessage(bytes, n);
      if (request.name == Remote::calls::DefineTargetLibrary::name && !request.arguments.empty()) {
        const std::string& path = request.arguments[0].bytes;
        const std::string text = "path " + escapeRecordValue(path) + "\nsha256 " +
                                 moduleDigest(path).value_or("unreadable") + "\n";
        write(RecordKind::Module, 0, true, 0, reinterpret_cast<const unsigned char*>(text.data()),
              static_cast<uint32_t>(text.size()));
      }
    }
    ++open;
  }
  write(RecordKind::Message, number, sentByHost, depth, bytes, n);
  // A call of the host answered at the top: what happened so far is on disk should the host end.
  if (depth == 0 && !sentByHost) pcap_dump_flush(dumper_);
}

// Splits the payload into fragments of at most kRecordingFragment bytes, each a record with its
// own header. The total length and the fragment's offset let a reader join them:
// kRecordingFragment + 10 bytes give two records, the second holding 10 bytes.
void SessionRecorder::write(RecordKind kind, uint8_t channel, bool sentByHost, uint32_t depth,
                            const unsigned char* bytes, uint32_t n) {
  // Taken once, so all fragments of a message share one time. This clock never runs back, unlike
  // the wall time in the pcap header, which can jump when the system's clock is set.
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
  timeval wall{};
  gettimeofday(&wall, nullptr);
  // The record's buffer is kept from message to message: a recorded session allocates nothing per
  // message once it has seen its longest.
  std::vector<unsigned char>& record = record_;
  uint32_t offset = 0;
  // The test comes last so that an empty payload still leaves one record, a header alone.
  do {
    const uint32_t fragment = n - offset < kRecordingFragment ? n - offset : kRecordingFragment;
    // Sized anew for each fragment, because the size becomes the captured length below and the
    // last fragment may be shorter.
    record.resize(kRecordingHeaderSize + fragment);
    record[0] = kRecordingVersion;
    record[1] = static_cast<unsigned char>(kind);
    record[2] = channel;
    record[3] = sentByHost ? 0 : 1;
    // Depth fills bytes 4 to 7, elapsed nanoseconds 8 to 15, total length 16 to 19 and offset 20
    // to 23, so kRecordingHeaderSize must be at least 24.
    putLittleEndian(&record[4], depth, 4);
    putLittleEndian(&record[8], static_cast<uint64_t>(elapsed.count()), 8);
    putLittleEndian(&record[16], n, 4);
    putLittleEndian(&record[20], offset, 4);
    // With no payload, `bytes` may be null and the index would lie past the record's end.
    if (fragment > 0) std::memcpy(&record[kRecordingHeaderSize], bytes + offset, fragment);
    pcap_pkthdr header{};
    header.ts = wall;
    header.caplen = header.len = static_cast<bpf_u_int32>(record.size());
    pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, record.data());
    offset += fragment;
  } while (offset < n);
}

}  // namespace vorn
