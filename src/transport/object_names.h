// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// How the three objects of a channel are named from the base name and the channel name, for both
// ends. The names are joined as they are; the platform name only adds the leading "/" that POSIX
// named objects take (on Linux a semaphore then lives in /dev/shm as "sem." + name, a segment as name),
// and is the name itself on Windows.
#pragma once

#include <string>

namespace Remote {

// Semaphore roles: the fromremote semaphore is signalled by the remote and waited on by the host, the
// toremote semaphore the other way round.
inline constexpr const char kFromRemoteRole[] = "fromremote";
inline constexpr const char kToRemoteRole[] = "toremote";

struct ChannelObjectNames {
  std::string segment;     // B.C
  std::string fromRemote;  // B_C.fromremote
  std::string toRemote;    // B_C.toremote
};

std::string segmentName(const std::string& baseName, const std::string& channelName);
std::string semaphoreName(const std::string& baseName, const std::string& channelName,
                          const std::string& role);
ChannelObjectNames channelObjectNames(const std::string& baseName, const std::string& channelName);

// The name under which the system knows an object (shm_open and sem_open; the Win32 calls).
std::string platformName(const std::string& name);

}  // namespace Remote
