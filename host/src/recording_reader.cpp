// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <pcap/pcap.h>

#include <stdexcept>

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

}  // namespace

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
