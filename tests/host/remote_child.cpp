// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "remote_child.h"

#include <cstdio>
#include <memory>

#include "protocol/wire_constants.h"
#include "transport/remote_exception.h"
#include "transport/shared_memory_connector.h"

namespace vorn::test {

// The "arguments" mode compares its whole argument vector with this list, so count and order
// matter as much as the texts: an empty text lost on the command line shifts every later one. The
// extern declaration in the header gives this const object external linkage.
const std::vector<std::string> kChildArguments = {
    "plain", "two words", "", "\"quoted\"", "back\\slash", "trailing\\", "tab\there", "a\\\"b", "\\\\"};

namespace {

class LastMessage : public Remote::ConnectorListener {
 public:
  // Replaces the previous message instead of appending to it, so echo() sends back just the latest
  // one, from a copy of its own.
  void dataReceived(const unsigned char* bytes, uint32_t n) override { bytes_.assign(bytes, bytes + n); }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

int echo(const std::string& base) {
  // Opened in the order the remote program opens them.
  Remote::SharedMemoryConnector main(base, Remote::kMainChannel);
  Remote::SharedMemoryConnector toRemote(base, Remote::kAsyncToRemoteChannel);
  Remote::SharedMemoryConnector fromRemote(base, Remote::kAsyncFromRemoteChannel);
  // The channels are served one after another: nothing on the second is echoed until receive() has
  // returned false on the first.
  for (Remote::SharedMemoryConnector* connector : {&main, &toRemote, &fromRemote}) {
    LastMessage message;
    connector->addListener(message);
    while (connector->receive()) {
      // A failed send ends the child with 1, distinct from 100 for a RemoteException and 99 for an
      // unknown mode.
      if (!connector->send(message.bytes().data(), static_cast<uint32_t>(message.bytes().size()))) return 1;
    }
  }
  return 0;
}

// Opens "main" and takes one message; what happens next is the mode's.
void openAndReceiveOne(const std::string& base) {
  Remote::SharedMemoryConnector main(base, Remote::kMainChannel);
  // The connector is destroyed on return, before the caller exits, kills itself or sleeps.
  main.receive();
}

}  // namespace

int runChild(const std::string& mode, const std::vector<std::string>& args) {
  try {
    // A known mode with the wrong number of arguments matches no branch and falls through towards
    // the unknown-mode exit, 99.
    if (mode == "echo" && args.size() == 1) return echo(args[0]);
    if (mode == "exit-after-receive" && args.size() == 2) {
      openAndReceiveOne(args[0]);
      return std::stoi(args[1]);
    }
    if (mode == "kill-after-receive" && args.size() == 1) {
      openAndReceiveOne(args[0]);
      killSelf();
    }
    if (mode == "silent" && args.size() == 1) {
      openAndReceiveOne(args[0]);
      sleepForever();
    }
  } catch (const Remote::RemoteException& error) {
    std::fprintf(stderr, "child: %s: %s (%s)\n", error.message().c_str(), error.detail().c_str(),
                 error.objectName().c_str());
    return 100;
  }
  if (mode == "exit" && args.size() == 1) return std::stoi(args[0]);
  if (mode == "exit-at-once" && args.size() == 2) return std::stoi(args[1]);
  if (mode == "sleep") sleepForever();
  int status = 0;
  // status counts only when this returns true.
  if (runPlatformChild(mode, args, status)) return status;
  std::fprintf(stderr, "child: unknown mode %s\n", mode.c_str());
  return 99;
}

std::vector<std::string> childArguments(const std::string& mode, const std::vector<std::string>& args) {
  // For example, mode "exit" with {"9"} gives {"--child=exit", "9"}; the program's own path is
  // passed separately to spawn().
  std::vector<std::string> all{"--child=" + mode};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

ChildProcess startChild(const std::string& mode, const std::vector<std::string>& args) {
  return ChildProcess::spawn(selfPath(), childArguments(mode, args));
}

}  // namespace vorn::test
