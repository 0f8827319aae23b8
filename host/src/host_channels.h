// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::HostChannels: the host's end of the three channels "main", "async_toremote" and
// "async_fromremote". It creates all nine shared objects, exclusively and readable by this user
// only, under a fresh unguessable base name, which the remote program is then started with. Once
// the remote has opened them, removeNames() takes the nine names away, so that nobody else can open
// them and a host killed later leaves nothing behind; else the destructor removes them, whatever
// became of the remote.
//
// Thread safety: built and destroyed on one thread; removeNames() from any thread, also from two
// at once; each connector is used as its own class says.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "transport/remote_exception.h"
#include "transport/shared_memory_connector.h"

namespace vorn {

// Segment size of each channel in bytes, header included; every size must exceed 12.
struct ChannelSizes {
  uint32_t main = 1024 * 1024;
  uint32_t asyncToRemote = 4096;
  uint32_t asyncFromRemote = 64 * 1024;

  // The storage the three segments take, reserved when they are created.
  uint64_t total() const { return uint64_t{main} + asyncToRemote + asyncFromRemote; }
};

class HostChannels {
 public:
  // Creates the objects under "vorn-" and 32 hex digits of randomness from the operating system,
  // trying a new name when one is taken. Raises Remote::RemoteException when an object cannot be
  // created, std::system_error when no randomness can be had, std::invalid_argument for a size
  // of 12 or less.
  // With `reserveMainLater`, main's storage past its first page waits for reserveMain().
  explicit HostChannels(const ChannelSizes& sizes = ChannelSizes(), bool reserveMainLater = false);
  HostChannels(const HostChannels&) = delete;
  HostChannels& operator=(const HostChannels&) = delete;
  ~HostChannels();

  // The base name the remote program is given as its last argument.
  const std::string& baseName() const { return baseName_; }

  // Reserves what the constructor left of main's storage, raising Remote::RemoteException as the
  // constructor does; before the first call on main. The session does it while the remote it has
  // just started loads, which takes the reservation off the start-up's path.
  void reserveMain() { main_->reserveSegment(); }

  // Removes the nine names, once; the objects stay in use. Call it only when the remote has
  // opened all nine (its first message proves it), since it opens them by name.
  void removeNames();

  Remote::SharedMemoryConnector& main() { return *main_; }
  Remote::SharedMemoryConnector& asyncToRemote() { return *asyncToRemote_; }
  Remote::SharedMemoryConnector& asyncFromRemote() { return *asyncFromRemote_; }

  // A fresh base name: "vorn-" and 128 random bits as 32 lower-case hex digits.
  static std::string freshBaseName();

 private:
  void createAll(const ChannelSizes& sizes, bool reserveMainLater);

  // The platform's parts (host_channels_posix.cpp, host_channels_win32.cpp): `n` bytes from the
  // system's source of randomness, raising std::system_error when it gives none; and whether an
  // object's creation failed because its name was taken.
  static void fillRandom(unsigned char* bytes, std::size_t n);
  static bool nameTaken(const Remote::RemoteException& error);

  std::string baseName_;
  std::once_flag namesRemoved_;
  std::unique_ptr<Remote::SharedMemoryConnector> main_;
  std::unique_ptr<Remote::SharedMemoryConnector> asyncToRemote_;
  std::unique_ptr<Remote::SharedMemoryConnector> asyncFromRemote_;
};

}  // namespace vorn
