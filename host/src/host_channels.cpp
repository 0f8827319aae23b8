// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "host_channels.h"

#include "protocol/wire_constants.h"
#include "transport/remote_exception.h"

namespace vorn {
namespace {

// A taken name is someone else's object (or a stale one); a handful of fresh tries is plenty with
// 128 random bits, and more would only hide a real fault.
constexpr int kCreationAttempts = 4;
// Each random byte gives two hex digits of the name, so 16 bytes make its 32 digits.
constexpr std::size_t kRandomBytes = 16;

}  // namespace

HostChannels::HostChannels(const ChannelSizes& sizes, bool reserveMainLater) {
  for (int attempt = 1;; ++attempt) {
    baseName_ = freshBaseName();
    try {
      createAll(sizes, reserveMainLater);
      return;
    } catch (const Remote::RemoteException& error) {
      main_.reset();
      asyncToRemote_.reset();
      asyncFromRemote_.reset();
      if (!nameTaken(error) || attempt == kCreationAttempts) throw;
    }
  }
}

HostChannels::~HostChannels() = default;

// A second thread calling at the same time waits in call_once until the first has finished, so on
// return the names are gone for both.
void HostChannels::removeNames() {
  std::call_once(namesRemoved_, [this] {
    main_->removeNames();
    asyncToRemote_->removeNames();
    asyncFromRemote_->removeNames();
  });
}

void HostChannels::createAll(const ChannelSizes& sizes, bool reserveMainLater) {
  using Role = Remote::SharedMemoryConnector::Role;
  main_ = std::make_unique<Remote::SharedMemoryConnector>(baseName_, Remote::kMainChannel, Role::Host,
                                                          sizes.main, reserveMainLater);
  asyncToRemote_ = std::make_unique<Remote::SharedMemoryConnector>(baseName_, Remote::kAsyncToRemoteChannel,
                                                                   Role::Host, sizes.asyncToRemote);
  asyncFromRemote_ = std::make_unique<Remote::SharedMemoryConnector>(
      baseName_, Remote::kAsyncFromRemoteChannel, Role::Host, sizes.asyncFromRemote);
}

std::string HostChannels::freshBaseName() {
  unsigned char random[kRandomBytes];
  fillRandom(random, kRandomBytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "vorn-";
  for (unsigned char byte : random) {
    name += kHex[byte >> 4];
    name += kHex[byte & 0xf];
  }
  return name;
}

}  // namespace vorn
