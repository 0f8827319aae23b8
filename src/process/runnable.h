// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The body of a thread.
#pragma once

namespace Remote {

class Runnable {
 public:
  virtual ~Runnable() = default;
  virtual void run() = 0;
};

}  // namespace Remote
