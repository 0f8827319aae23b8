// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Remote::Sandbox: what the remote applies to itself, once its shared objects are open and before
// any other thread runs or any module is loaded: no new privileges, then the filesystem rules, then
// the system-call filter. The module may then read the system's libraries and the paths allowed
// (the host adds the module's folder), and write only the paths allowed; the shared-memory folder
// is never allowed, since the remote's objects are open already.
#pragma once

#include <string>

#include "containment/containment_settings.h"

namespace Remote {

class Sandbox {
 public:
  // The paths every sandboxed module may read: the system's libraries and the files the C
  // runtime reads. With the network allowed, also the name-service and certificate files.
  static const char* const kSystemReadable[];
  static const char* const kNetworkReadable[];

  // Applies `settings` to the calling thread and everything it starts later (the system-call filter
  // to every thread). Returns an empty text when everything was applied, else what is missing;
  // what could be applied stays applied.
  static std::string apply(const ContainmentSettings& settings);
};

}  // namespace Remote
