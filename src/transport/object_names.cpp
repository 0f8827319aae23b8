// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "transport/object_names.h"

namespace Remote {

std::string segmentName(const std::string& baseName, const std::string& channelName) {
  return baseName + "." + channelName;
}

std::string semaphoreName(const std::string& baseName, const std::string& channelName,
                          const std::string& role) {
  // Stays without the leading slash: platformName() adds it, and the POSIX owner check appends
  // this bare form to "/dev/shm/sem.".
  return baseName + "_" + channelName + "." + role;
}

ChannelObjectNames channelObjectNames(const std::string& baseName, const std::string& channelName) {
  // Filled by position, so the order must follow the struct's fields; all three are strings, and a
  // swap would still compile.
  return {segmentName(baseName, channelName), semaphoreName(baseName, channelName, kFromRemoteRole),
          semaphoreName(baseName, channelName, kToRemoteRole)};
}

}  // namespace Remote
