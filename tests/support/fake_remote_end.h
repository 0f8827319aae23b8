// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The remote's end of a host session, played by threads of this process over the session's real
// shared objects and real connectors: every message the host sends on "main" or "async_toremote" is
// answered with the next step of a script, and the script's own requests go out on
// "async_fromremote" before that answer, each waiting for the host's reply. A step may write a raw
// segment header instead, to show the host a chunk that breaks the chunk protocol; after one that
// the host must refuse, this end answers nothing more, as a remote that broke down. Once the script
// is used up, every host message is answered with the empty message, which ends the host's wait.
//
// Thread safety: the constructor, stop() and the destructor on one thread; playDead() from any.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "transport/named_semaphore.h"
#include "transport/shared_memory_connector.h"
#include "transport/shared_segment.h"

namespace vorn::test {

using Bytes = std::vector<unsigned char>;

struct ScriptStep {
  enum class Kind {
    Answer,      // the message that answers the host's message
    Request,     // a request on async_fromremote, sent before the next answer
    RawHeader,   // a raw chunk that answers the host's message
    RawRequest,  // a raw chunk on async_fromremote, before the next answer
  };
  Kind kind = Kind::Answer;
  // The message; for the raw kinds the message length (4 bytes, little-endian), the chunk length
  // (4 bytes) and the bytes put at the start of the data area.
  Bytes bytes;
};

// The script in its written form: steps separated by kScriptSeparator, each a tag byte and the
// step's bytes; the tag 'A' makes a Request, 'H' a RawHeader, 'R' a RawRequest, any other an Answer.
// A step without even its tag is the empty answer.
inline constexpr char kScriptSeparator[] = "#~#~";
std::deque<ScriptStep> parseScript(const unsigned char* data, size_t size);

// The channels, in the order the host creates them.
enum ChannelIndex { kMain = 0, kToRemote = 1, kFromRemote = 2, kChannelCount = 3 };

// The whole messages that moved on one channel, as this end saw them.
struct Traffic {
  std::vector<Bytes> fromHost;
  std::vector<Bytes> toHost;
  // Each request this end sent (anything but a reply) with the host's reply to it.
  std::vector<std::pair<Bytes, Bytes>> served;
};

class FakeRemoteEnd {
 public:
  // Opens the three channels of `baseName` as the remote program does and starts serving. `remotePid`
  // is the process the host watches as its remote. Raises Remote::RemoteException when a channel
  // cannot be opened.
  FakeRemoteEnd(const std::string& baseName, int remotePid, std::deque<ScriptStep> script);
  FakeRemoteEnd(const FakeRemoteEnd&) = delete;
  FakeRemoteEnd& operator=(const FakeRemoteEnd&) = delete;
  ~FakeRemoteEnd();

  // From now on nothing is answered, as when the remote was killed: for a host that killed it.
  void playDead() { dead_.store(true); }
  // Ends the serving threads wherever they wait; the traffic is complete afterwards.
  void stop();

  const Traffic& traffic(ChannelIndex channel) const { return channels_[channel]->traffic; }
  // What went wrong at this end's side of the wire (the host broke the chunk protocol, ...); empty
  // when nothing did.
  std::string failure() const;

 private:
  struct Capture : Remote::ConnectorListener {
    void dataReceived(const unsigned char* bytes, uint32_t n) override { message.assign(bytes, bytes + n); }
    Bytes message;
  };
  // Ends a wait of this end once stop() was called.
  struct StopMonitor : Remote::WaitMonitor {
    void check(const char*, const char*) override;
    std::atomic<bool> stopping{false};
  };
  struct Stopped {};
  struct Channel {
    Channel(const std::string& baseName, const char* name);
    std::string name;
    Remote::SharedMemoryConnector connector;
    // The same segment and semaphores once more, for the raw chunks.
    Remote::SharedSegment segment;
    Remote::NamedSemaphore fromRemote;
    Remote::NamedSemaphore toRemote;
    Capture capture;
    Traffic traffic;
    // This end's requests not answered yet, innermost last: the host may call again before it answers.
    std::vector<Bytes> pending;
  };

  void serve(ChannelIndex channel);
  // Record a whole message this end sent, and the one it took in from the host.
  static void sent(Channel& channel, const Bytes& message);
  static void received(Channel& channel);
  // Answers the host's message on `channel` from the script, unless this end plays dead.
  void answer(Channel& channel);
  void request(const Bytes& message);
  // Writes a raw chunk on `channel`; true when the host takes it as a whole message.
  bool writeRaw(Channel& channel, const Bytes& step);
  // Waits until the host has ended the remote process (without reaping it), or stop().
  void awaitRemoteEnd();
  void fail(const std::string& what);

  std::unique_ptr<Channel> channels_[kChannelCount];
  int remotePid_;
  StopMonitor monitor_;
  bool fromRemoteClosed_ = false;  // the empty message went out on it
  std::atomic<bool> dead_{false};
  Remote::Mutex scriptMutex_;  // one answer at a time: the host waits for one message at a time
  std::deque<ScriptStep> script_ GUARDED_BY(scriptMutex_);
  mutable Remote::Mutex failureMutex_;
  std::string failure_ GUARDED_BY(failureMutex_);
  std::thread mainServer_;
  std::thread cancelServer_;
};

}  // namespace vorn::test
