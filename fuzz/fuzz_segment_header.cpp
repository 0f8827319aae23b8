// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Fuzzes what a shared-memory connector's receive() makes of the segment its peer writes. One pair
// of connectors over real named objects (host role creates, remote role opens) lives for the whole
// run; the segment is kSegmentSize bytes. The input is
//   byte 0:   bit 0 picks the receiving end (0: the remote role, 1: the host role)
//   the rest: segment images of kSegmentSize bytes each (header, then data area; the last one may
//             be short and is padded with zeros).
// A peer thread writes image k over the segment and signals the receiver, then waits for the chunk
// to be acknowledged before it writes image k + 1; once the images are used up it writes a zeroed
// segment, whose chunk length of 0 ends any transfer. receive() must then do exactly what a model
// of the chunk protocol says: deliver the message assembled from the chunks, return false for the
// empty message, or raise RemoteException for a header that does not fit, never copying outside.
// The host role refuses a message longer than kHostMessageLimit at its first header, as a session's
// connectors do; the remote role takes any length, and its buffer grows only with what arrives.

#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "transport/connector_listener.h"
#include "transport/named_semaphore.h"
#include "transport/object_names.h"
#include "transport/remote_exception.h"
#include "transport/segment_layout.h"
#include "transport/shared_memory_connector.h"
#include "transport/shared_segment.h"

namespace {

using Remote::SharedMemoryConnector;
using Role = SharedMemoryConnector::Role;
using Bytes = std::vector<unsigned char>;

constexpr char kChannel[] = "main";
constexpr uint32_t kSegmentSize = 64;
constexpr uint32_t kCapacity = kSegmentSize - Remote::kSegmentHeaderSize;
// The host role's limit on a message's length, as a session sets one per channel; the remote role
// has none. Small, so that inputs reach both sides of it.
constexpr uint32_t kHostMessageLimit = 1000;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_segment_header: %s\n", what);
  std::abort();
}

class Capture : public Remote::ConnectorListener {
 public:
  void dataReceived(const unsigned char* bytes, uint32_t n) override {
    ++calls;
    message.assign(bytes, bytes + n);
  }
  int calls = 0;
  Bytes message;
};

// Both connectors, a view of their segment and the two semaphores, as the peer sees them. Made once
// and never destroyed; the names are removed as soon as everything is open, so that nothing is left
// in the system however the run ends.
struct Objects {
  Objects()
      : baseName("vorn-fuzz-" + std::to_string(::getpid())),
        host(baseName, kChannel, Role::Host, kSegmentSize),
        remote(baseName, kChannel, Role::Remote),
        segment(baseName, kChannel),
        fromRemote(baseName, kChannel, Remote::kFromRemoteRole),
        toRemote(baseName, kChannel, Remote::kToRemoteRole) {
    segment.open();
    fromRemote.open();
    toRemote.open();
    host.setMessageLimit(kHostMessageLimit);
    host.addListener(hostCapture);
    remote.addListener(remoteCapture);
    const Remote::ChannelObjectNames names = Remote::channelObjectNames(baseName, kChannel);
    ::shm_unlink(Remote::platformName(names.segment).c_str());
    ::sem_unlink(Remote::platformName(names.fromRemote).c_str());
    ::sem_unlink(Remote::platformName(names.toRemote).c_str());
  }

  std::string baseName;
  SharedMemoryConnector host;
  SharedMemoryConnector remote;
  Remote::SharedSegment segment;
  Remote::NamedSemaphore fromRemote;
  Remote::NamedSemaphore toRemote;
  Capture hostCapture;
  Capture remoteCapture;
};

Objects& objects() {
  static Objects* made = new Objects();  // never destroyed, see above
  return *made;
}

void drain(Remote::NamedSemaphore& semaphore) {
  while (::sem_trywait(semaphore.handle()) == 0) {
  }
}

// Image k of the input, padded with zeros; past the last one, all zeros.
Bytes image(const uint8_t* images, size_t size, size_t k) {
  Bytes bytes(kSegmentSize, 0);
  const size_t at = k * kSegmentSize;
  if (at < size) std::memcpy(bytes.data(), images + at, std::min<size_t>(kSegmentSize, size - at));
  return bytes;
}

enum class Outcome { Delivered, Empty, Malformed };

// What receive() must do with these images, and the message it must deliver.
Outcome model(bool hostReceives, const uint8_t* images, size_t size, Bytes& expected) {
  const Bytes first = image(images, size, 0);
  const uint32_t length = Remote::loadWord(first.data() + Remote::kMessageLengthOffset);
  if (length == 0) return Outcome::Empty;
  if (hostReceives && length > kHostMessageLimit) return Outcome::Malformed;  // before any chunk
  expected.clear();
  for (size_t k = 0;; ++k) {
    const Bytes chunkImage = image(images, size, k);
    const uint32_t chunk = Remote::loadWord(chunkImage.data() + Remote::kChunkLengthOffset);
    const uint32_t missing = length - static_cast<uint32_t>(expected.size());
    if (chunk == 0 || chunk > kCapacity || chunk > missing) return Outcome::Malformed;
    const unsigned char* data = chunkImage.data() + Remote::kSegmentHeaderSize;
    expected.insert(expected.end(), data, data + chunk);
    if (expected.size() == length) return Outcome::Delivered;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool hostReceives = (data[0] & 1) != 0;
  const uint8_t* images = data + 1;
  const size_t imagesSize = size - 1;
  Bytes expected;
  const Outcome outcome = model(hostReceives, images, imagesSize, expected);

  Objects& o = objects();
  SharedMemoryConnector& receiver = hostReceives ? o.host : o.remote;
  Capture& capture = hostReceives ? o.hostCapture : o.remoteCapture;
  // The peer signals what the receiver waits on, and waits on what the receiver signals.
  Remote::NamedSemaphore& peerSignals = hostReceives ? o.fromRemote : o.toRemote;
  Remote::NamedSemaphore& peerAwaits = hostReceives ? o.toRemote : o.fromRemote;
  capture.calls = 0;
  capture.message.clear();

  std::atomic<bool> done{false};
  std::thread peer([&] {
    for (size_t k = 0;; ++k) {
      const Bytes next = image(images, imagesSize, k);
      std::memcpy(o.segment.view(), next.data(), kSegmentSize);
      peerSignals.signal();
      peerAwaits.wait(nullptr, "main", "the chunk to be taken");
      if (done.load()) return;
    }
  });

  Outcome seen = Outcome::Malformed;
  try {
    seen = receiver.receive() ? Outcome::Delivered : Outcome::Empty;
  } catch (const Remote::RemoteException& e) {
    require(std::strcmp(e.message().c_str(), Remote::RemoteException::kMalformedHeader) == 0,
            "receive() raised another failure than a malformed header");
  }
  done.store(true);
  peerAwaits.signal();  // releases the peer from its wait for an acknowledgement
  peer.join();
  drain(o.fromRemote);
  drain(o.toRemote);

  require(seen == outcome, "receive() did not do what the chunk protocol says");
  require(capture.calls == (outcome == Outcome::Delivered ? 1 : 0), "the listener was called wrongly");
  if (outcome == Outcome::Delivered)
    require(capture.message == expected, "the message was assembled wrongly");
  return 0;
}
