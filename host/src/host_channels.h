// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::HostChannels: the host's end of the three channels "main", "async_toremote" and
// "async_fromremote". It creates all nine shared objects, exclusively and readable by this user
// only, under a fresh unguessable base name, which the remote program is then started with; the
// destructor removes all nine, whatever became of the remote.
//
// Thread safety: built and destroyed on one thread; each connector is used as its own class says.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transport/shared_memory_connector.h"

namespace vorn {

// Segment size of each channel in bytes, header included; every size must exceed 12.
struct ChannelSizes {
  uint32_t main = 1024 * 1024;
  uint32_t asyncToRemote = 4096;
  uint32_t asyncFromRemote = 64 * 1024;
};

class HostChannels {
 public:
  // Creates the objects under "vorn-" and 32 hex digits of randomness from the operating system,
  // trying a new name when one is taken. Raises Remote::RemoteException when an object cannot be
  // created, std::system_error when no randomness can be had, std::invalid_argument for a size
  // of 12 or less.
  explicit HostChannels(const ChannelSizes& sizes = ChannelSizes());
  HostChannels(const HostChannels&) = delete;
  HostChannels& operator=(const HostChannels&) = delete;
  ~HostChannels();

  // The base name the remote program is given as its last argument.
  const std::string& baseName() const { return baseName_; }

  Remote::SharedMemoryConnector& main() { return *main_; }
  Remote::SharedMemoryConnector& asyncToRemote() { return *asyncToRemote_; }
  Remote::SharedMemoryConnector& asyncFromRemote() { return *asyncFromRemote_; }

  // A fresh base name: "vorn-" and 128 random bits as 32 lower-case hex digits.
  static std::string freshBaseName();

 private:
  void createAll(const ChannelSizes& sizes);

  std::string baseName_;
  std::unique_ptr<Remote::SharedMemoryConnector> main_;
  std::unique_ptr<Remote::SharedMemoryConnector> asyncToRemote_;
  std::unique_ptr<Remote::SharedMemoryConnector> asyncFromRemote_;
};

}  // namespace vorn
