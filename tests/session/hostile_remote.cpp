// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A remote end that breaks the protocol, for the host session's tests: a host session starts it in
// place of VornRemote (its one argument is the base name). It opens the main channel as the remote
// does and answers the session's calls; the texts of "vorn_component_request" choose its breach:
//   extra <k>               from now on, a bulk fetch answers with k values more than were asked for
//   header <length> <chunk> writes this message length and chunk length into the segment's header,
//                           wakes the host as if a reply had come, and waits until it is killed
//   claim <channel> <bytes> sends a message on <channel> (main: as the reply; async_fromremote: as
//                           a Report) whose header claims <bytes>, in full chunks, each as soon as
//                           the host took the one before, and waits until it is killed
//   trickle <bytes> <ms>    replies with a message that claims <bytes> and comes one byte every
//                           <ms> milliseconds
//   async-password <name>   asks for the password <name> of the host table 1 on the asynchronous
//                           channel toward the host, which carries only Report and Send, and waits
//                           for the reply
//   mute-terminate          from now on, "TERMINATE" gets no answer: the program waits until killed
// The claims and the trickle end by themselves after kGiveUpSeconds (by SIGALRM on POSIX), so
// that a host that waits for good fails its test instead of hanging it.
// Such a request answers result 0 with the text and status it came with; "vorn_component_bulkFetch"
// answers with count + k values "v0", "v1", ..., one per row; "vorn_initialise" answers result 0;
// "_define_target_library" answers that the load failed (result 1), as a remote would that knows no
// "_last_load_failure" (which gets the no-handler reply like every call not named here);
// "TERMINATE" answers and exits 0; any other call gets the no-handler reply. Exit 100 when the
// channel fails, 101 on an unknown text.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "protocol/remote_call.h"
#include "protocol/wire_constants.h"
#include "support/test_platform.h"
#include "transport/raw_peer.h"
#include "transport/remote_exception.h"
#include "transport/shared_memory_connector.h"

namespace {

using vorn::test::RawPeer;

void send(RawPeer& peer, const Remote::RemoteCall& reply) {
  const vorn::test::Bytes bytes(reply.data(), reply.data() + reply.length());
  const auto n = static_cast<uint32_t>(bytes.size());
  peer.sendChunks(bytes, n, {n});
}

constexpr unsigned kGiveUpSeconds = 30;

// Sends a message whose header claims `claimed` bytes in full chunks, waiting for the host to take
// each one but the last.
void sendClaimed(RawPeer& peer, uint32_t claimed) {
  const uint32_t capacity = peer.chunkCapacity();
  std::memset(peer.data(), 'x', capacity);
  peer.setWord(Remote::kMessageLengthOffset, claimed);
  for (uint64_t sent = 0;;) {
    const auto chunk = static_cast<uint32_t>(std::min<uint64_t>(capacity, claimed - sent));
    peer.setWord(Remote::kChunkLengthOffset, chunk);
    peer.signal();
    sent += chunk;
    if (sent >= claimed) return;
    peer.wait();
  }
}

void trickle(RawPeer& peer, uint32_t claimed, int pauseMs) {
  peer.setWord(Remote::kMessageLengthOffset, claimed);
  for (uint32_t sent = 1;; ++sent) {
    peer.setWord(Remote::kChunkLengthOffset, 1);
    peer.data()[0] = 'x';
    peer.signal();
    if (sent == claimed) return;
    peer.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
}

// The asynchronous channel toward the host, with its call buffer.
struct ToHost {
  explicit ToHost(const std::string& base) : connector(base, Remote::kAsyncFromRemoteChannel) {
    connector.addListener(call);
  }
  Remote::SharedMemoryConnector connector;
  Remote::RemoteCall call;
};

// Runs one request's text; false for a text it does not know.
bool command(RawPeer& peer, ToHost& toHost, const std::string& base, const std::string& text,
             uint32_t& extraValues, bool& muteTerminate) {
  std::istringstream words(text);
  std::string verb;
  words >> verb;
  if (verb == "extra") return static_cast<bool>(words >> extraValues);
  if (verb == "mute-terminate") return muteTerminate = true;
  if (verb == "header") {
    uint32_t length = 0, chunk = 0;
    if (!(words >> length >> chunk)) return false;
    peer.setWord(Remote::kMessageLengthOffset, length);
    peer.setWord(Remote::kChunkLengthOffset, chunk);
    peer.signal();
    vorn::test::sleepUntilKilled();
  }
  if (verb == "claim") {
    std::string channel;
    uint32_t claimed = 0;
    if (!(words >> channel >> claimed)) return false;
    vorn::test::endAfter(std::chrono::seconds(kGiveUpSeconds));
    if (channel == Remote::kMainChannel) {
      sendClaimed(peer, claimed);
    } else {
      RawPeer other(base, channel, vorn::test::Role::Host);
      sendClaimed(other, claimed);
    }
    vorn::test::sleepUntilKilled();
  }
  if (verb == "async-password") {
    std::string key;
    if (!(words >> key)) return false;
    Remote::RemoteCall& call = toHost.call;
    call.startRequest(Remote::kGetPassword, 1);
    call.writeString(key);
    call.writeUint(64);  // capacity
    call.writeInt(0);    // status
    return toHost.connector.send(call.data(), static_cast<uint32_t>(call.length())) &&
           toHost.connector.receive();
  }
  if (verb == "trickle") {
    uint32_t claimed = 0;
    int pauseMs = 0;
    if (!(words >> claimed >> pauseMs)) return false;
    vorn::test::endAfter(std::chrono::seconds(kGiveUpSeconds));
    trickle(peer, claimed, pauseMs);
    vorn::test::sleepUntilKilled();
  }
  return false;
}

int serve(const std::string& base) {
  RawPeer peer(base, Remote::kMainChannel, vorn::test::Role::Host);
  // Opened before the first reply, as the remote opens its channels: the host may remove the
  // objects' names once it has one.
  ToHost toHost(base);
  Remote::RemoteCall call;
  uint32_t extraValues = 0;
  bool muteTerminate = false;
  for (;;) {
    const RawPeer::Received request = peer.receive();
    call.dataReceived(request.bytes.data(), static_cast<uint32_t>(request.bytes.size()));
    const std::string name = call.readString();
    call.readInt();  // the handler number
    if (name == Remote::kTerminate) {
      if (muteTerminate) {
        vorn::test::endAfter(std::chrono::seconds(kGiveUpSeconds));
        vorn::test::sleepUntilKilled();
      }
      call.startReply();
      send(peer, call);
      return 0;
    }
    if (name == "vorn_component_request") {
      const std::string text = call.readString();
      const int32_t status = call.readInt();
      if (!command(peer, toHost, base, text, extraValues, muteTerminate)) return 101;
      call.startReply();
      call.writeUint(0);
      call.writeString(text);
      call.writeInt(status);
    } else if (name == "_define_target_library") {
      const std::string library = call.readString();
      const std::string entry = call.readString();
      call.readFlag();
      call.startReply();
      call.writeUint(1);  // the load failed
      call.writeString(library);
      call.writeString(entry);
      call.writeFlag(false);
    } else if (name == "vorn_initialise") {
      const int32_t handle = call.readInt();
      const int32_t status = call.readInt();
      call.startReply();
      call.writeUint(0);
      call.writeInt(handle);
      call.writeInt(status);
    } else if (name == "vorn_component_bulkFetch") {
      const uint32_t count = call.readUint();
      call.readUint();  // values per row
      call.readUint();  // rows
      const int32_t status = call.readInt();
      const uint32_t values = count + extraValues;
      call.startReply();
      call.writeUint(0);
      call.writeUint(count);
      call.writeUint(values);
      for (uint32_t i = 0; i < values; ++i) {
        call.writeFlag(false);
        call.writeString("v" + std::to_string(i));
      }
      call.writeUint(1);
      call.writeUint(values);
      call.writeInt(status);
    } else {
      call.startReply();
      call.writeInt(Remote::kNoHandlerStatus);
    }
    send(peer, call);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  try {
    return serve(argv[1]);
  } catch (const Remote::RemoteException& error) {
    std::fprintf(stderr, "hostile remote: %s: %s\n", error.message().c_str(), error.detail().c_str());
    return 100;
  }
}
