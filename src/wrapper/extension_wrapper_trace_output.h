// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The trace sink interface of the wrapper layer: whoever wants the layer's trace texts implements it.
#pragma once

namespace vorn {

class ExtensionWrapperTraceOutput {
 public:
  virtual ~ExtensionWrapperTraceOutput() = default;

  // Receives one trace text, NUL-terminated and valid only for the call. May be called on any thread
  // that calls into the wrapper layer; implementations must not throw.
  virtual void writeTrace(const char* text) = 0;
};

}  // namespace vorn
