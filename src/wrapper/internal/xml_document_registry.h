// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// XmlDocumentRegistry: the process-wide owner of every document that has a VornXML handle. A handle
// is only ever looked up, never dereferenced, so a null, released or made-up handle is merely
// unknown. Every use of a document through its handle runs under the registry's lock, so a release
// or a shutdown on one thread cannot free a document that another thread is reading.
#pragma once

#include <memory>
#include <unordered_map>

#include <vorn/module.h>

#include "base/mutex.h"
#include "wrapper/vorn_xml_wrapper.h"

namespace vorn::internal {

class XmlDocumentRegistry {
 public:
  // The one registry; never destroyed, so module threads may still call in while the process exits.
  static XmlDocumentRegistry& instance();

  // Takes the document and returns its new handle; null for a null document. May throw bad_alloc.
  VornXML add(std::unique_ptr<VornXMLWrapper> document);

  // Calls use(VornXMLWrapper&) under the lock and returns its value, or `missing` for an unknown handle.
  template <typename Result, typename Use>
  Result with(VornXML handle, Result missing, Use&& use) {
    Remote::MutexLock lock(mutex_);
    const auto found = documents_.find(handle);
    return found == documents_.end() ? missing : use(*found->second);
  }

  // Destroys the document behind `handle`; false when it is unknown.
  bool release(VornXML handle);
  // Destroys every document; their handles become unknown.
  void releaseAll();
  size_t liveCount();

  void setStarted(bool started);
  bool started();

 private:
  XmlDocumentRegistry() = default;

  Remote::Mutex mutex_;
  std::unordered_map<VornXML, std::unique_ptr<VornXMLWrapper>> documents_ GUARDED_BY(mutex_);
  bool started_ GUARDED_BY(mutex_) = false;
};

}  // namespace vorn::internal
