// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "support/fake_remote_end.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "base/mutex.h"
#include "protocol/wire_constants.h"
#include "support/test_platform.h"
#include "transport/object_names.h"
#include "transport/remote_exception.h"
#include "transport/segment_layout.h"

namespace vorn::test {
namespace {

constexpr const char* kChannelNames[kChannelCount] = {Remote::kMainChannel, Remote::kAsyncToRemoteChannel,
                                                      Remote::kAsyncFromRemoteChannel};

uint32_t wordAt(const Bytes& bytes, size_t at) {
  unsigned char word[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) word[i] = bytes[at + i];
  return Remote::loadWord(word);
}

// True when the message's leading string reads as "return", as the host reads it: up to a NUL.
bool isReply(const Bytes& message) {
  const uint32_t n = wordAt(message, 0);
  if (message.size() < 4 || n > message.size() - 4) return false;
  const std::string word(message.begin() + 4, message.begin() + 4 + n);
  return word.substr(0, word.find('\0')) == Remote::kReturn;
}

}  // namespace

std::deque<ScriptStep> parseScript(const unsigned char* data, size_t size) {
  constexpr size_t kSeparatorLength = sizeof kScriptSeparator - 1;
  std::deque<ScriptStep> steps;
  const unsigned char* end = data + size;
  const unsigned char* start = data;
  while (start < end) {
    const unsigned char* found =
        std::search(start, end, kScriptSeparator, kScriptSeparator + kSeparatorLength);
    const unsigned char* at = found != end ? found : nullptr;
    const unsigned char* stop = at != nullptr ? at : end;
    ScriptStep step;
    if (stop > start) {
      switch (*start) {
        case 'A':
          step.kind = ScriptStep::Kind::Request;
          break;
        case 'H':
          step.kind = ScriptStep::Kind::RawHeader;
          break;
        case 'R':
          step.kind = ScriptStep::Kind::RawRequest;
          break;
        default:
          step.kind = ScriptStep::Kind::Answer;
          break;
      }
      step.bytes.assign(start + 1, stop);
    }
    steps.push_back(std::move(step));
    if (at == nullptr) break;
    start = stop + kSeparatorLength;
  }
  return steps;
}

void FakeRemoteEnd::StopMonitor::check(const char*, const char*) {
  if (stopping.load()) throw Stopped{};
}

FakeRemoteEnd::Channel::Channel(const std::string& baseName, const char* channelName)
    : name(channelName),
      connector(baseName, channelName, Remote::SharedMemoryConnector::Role::Remote),
      segment(baseName, channelName),
      fromRemote(baseName, channelName, Remote::kFromRemoteRole),
      toRemote(baseName, channelName, Remote::kToRemoteRole) {
  segment.open();
  fromRemote.open();
  toRemote.open();
  connector.addListener(capture);
}

FakeRemoteEnd::FakeRemoteEnd(const std::string& baseName, int remotePid, std::deque<ScriptStep> script)
    : remotePid_(remotePid), script_(std::move(script)) {
  for (int i = 0; i < kChannelCount; ++i) {
    channels_[i] = std::make_unique<Channel>(baseName, kChannelNames[i]);
    channels_[i]->connector.setWaitMonitor(&monitor_);
  }
  mainServer_ = std::thread([this] { serve(kMain); });
  cancelServer_ = std::thread([this] { serve(kToRemote); });
}

FakeRemoteEnd::~FakeRemoteEnd() { stop(); }

void FakeRemoteEnd::stop() {
  monitor_.stopping.store(true);
  // Wakes a receive() that waits without a slice passing, and every later wait ends by the monitor.
  for (auto& channel : channels_) channel->connector.close();
  if (mainServer_.joinable()) mainServer_.join();
  if (cancelServer_.joinable()) cancelServer_.join();
}

std::string FakeRemoteEnd::failure() const {
  Remote::MutexLock lock(failureMutex_);
  return failure_;
}

void FakeRemoteEnd::fail(const std::string& what) {
  Remote::MutexLock lock(failureMutex_);
  if (failure_.empty()) failure_ = what;
}

void FakeRemoteEnd::serve(ChannelIndex index) {
  Channel& channel = *channels_[index];
  try {
    while (channel.connector.receive()) {
      // Taken in even when this end plays dead, so that the traffic shows what the host sent.
      received(channel);
      answer(channel);
    }
  } catch (const Stopped&) {
    // stop() ended a wait.
  } catch (const Remote::RemoteException& e) {
    if (!monitor_.stopping.load())
      fail("channel \"" + channel.name + "\": " + e.message() + ": " + e.detail());
  }
}

void FakeRemoteEnd::answer(Channel& channel) {
  Remote::MutexLock lock(scriptMutex_);
  for (;;) {
    if (dead_.load()) return;
    if (script_.empty()) {
      channel.connector.send(nullptr, 0);
      return;
    }
    const ScriptStep step = std::move(script_.front());
    script_.pop_front();
    switch (step.kind) {
      case ScriptStep::Kind::Request:
        if (!fromRemoteClosed_) request(step.bytes);
        break;
      case ScriptStep::Kind::RawRequest: {
        if (fromRemoteClosed_) break;
        Channel& fromRemote = *channels_[kFromRemote];
        if (writeRaw(fromRemote, step.bytes)) {
          if (fromRemote.connector.receive()) received(fromRemote);
        } else if (wordAt(step.bytes, 0) == 0) {
          fromRemoteClosed_ = true;  // the remote's end of that channel, which the host accepts
        } else {
          // A chunk the host must refuse: it has to end the session, and then this end is gone.
          awaitRemoteEnd();
          playDead();
        }
        break;
      }
      case ScriptStep::Kind::Answer:
        channel.connector.send(step.bytes.data(), static_cast<uint32_t>(step.bytes.size()));
        if (!step.bytes.empty()) sent(channel, step.bytes);
        return;
      case ScriptStep::Kind::RawHeader:
        // A refused chunk ends the host's call with an error, and the session with it.
        if (!writeRaw(channel, step.bytes)) playDead();
        return;
    }
  }
}

void FakeRemoteEnd::request(const Bytes& message) {
  Channel& channel = *channels_[kFromRemote];
  if (message.empty()) {
    channel.connector.send(nullptr, 0);
    fromRemoteClosed_ = true;
    return;
  }
  channel.connector.send(message.data(), static_cast<uint32_t>(message.size()));
  sent(channel, message);
  if (channel.connector.receive()) received(channel);
}

bool FakeRemoteEnd::writeRaw(Channel& channel, const Bytes& step) {
  const uint32_t length = wordAt(step, 0);
  const uint32_t chunk = wordAt(step, 4);
  const uint32_t capacity = channel.connector.chunkCapacity();
  unsigned char* header = channel.segment.view();
  unsigned char* data = header + Remote::kSegmentHeaderSize;
  Remote::storeWord(header + Remote::kMessageLengthOffset, length);
  Remote::storeWord(header + Remote::kChunkLengthOffset, chunk);
  if (step.size() > 8) std::memcpy(data, step.data() + 8, std::min<size_t>(step.size() - 8, capacity));
  const bool refused = length == 0 || chunk == 0 || chunk > capacity || chunk > length;
  // Taken before the signal: the segment is the host's to write from then on.
  if (!refused && chunk == length) sent(channel, Bytes(data, data + length));
  channel.fromRemote.signal();
  if (refused) return false;
  if (chunk == length) return true;
  // The first chunk of a longer message: the host takes it and asks for the next, which breaks the
  // protocol with a chunk of 0 bytes.
  channel.toRemote.wait(&monitor_, channel.name.c_str(), "the host to take a raw chunk");
  Remote::storeWord(header + Remote::kChunkLengthOffset, 0);
  channel.fromRemote.signal();
  return false;
}

void FakeRemoteEnd::sent(Channel& channel, const Bytes& message) {
  channel.traffic.toHost.push_back(message);
  if (!isReply(message)) channel.pending.push_back(message);
}

void FakeRemoteEnd::received(Channel& channel) {
  const Bytes& message = channel.capture.message;
  channel.traffic.fromHost.push_back(message);
  // A reply answers the innermost request; a request of the host's is a call made while serving it.
  if (isReply(message) && !channel.pending.empty()) {
    channel.traffic.served.emplace_back(std::move(channel.pending.back()), message);
    channel.pending.pop_back();
  }
}

void FakeRemoteEnd::awaitRemoteEnd() {
  for (;;) {
    if (processEnded(static_cast<unsigned long>(remotePid_))) return;
    if (monitor_.stopping.load()) throw Stopped{};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace vorn::test
