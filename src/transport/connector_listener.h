// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The receiver of each whole message that a connector takes in.
#pragma once

#include <cstdint>

namespace Remote {

class ConnectorListener {
 public:
  virtual ~ConnectorListener() = default;

  // One received message of n > 0 bytes. The bytes are valid only during the call; a listener that
  // needs them copies them. Runs on the thread that called the connector's receive().
  virtual void dataReceived(const unsigned char* bytes, uint32_t n) = 0;
};

}  // namespace Remote
