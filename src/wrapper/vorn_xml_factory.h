// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// VornXMLFactory turns a VornXMLWrapper into a VornXML handle for the module, and vornRuntime() is
// the VornRuntime table whose XML functions reach the document behind a handle. The runtime's
// functions are safe from any thread (they serialise on one process-wide lock), never let a C++
// exception out, and treat a null, released or unknown handle as an invalid document.
#pragma once

#include <cstddef>

#include <vorn/module.h>

#include "wrapper/vorn_xml_wrapper.h"

namespace vorn {

class VornXMLFactory {
 public:
  // Takes ownership of `wrapper` (allocated with new) and returns its handle, which stays live until
  // the runtime's xmlRelease or VornXMLWrapper::shutdown(). Null for a null wrapper, and when the
  // handle cannot be recorded (the wrapper is then destroyed). Never throws.
  static VornXML create(VornXMLWrapper* wrapper);

  // Documents with a live handle; for tests and diagnostics.
  static size_t liveCount();
};

// The process-wide runtime table handed to every module entry; valid until the process ends.
const VornRuntime* vornRuntime();

}  // namespace vorn
