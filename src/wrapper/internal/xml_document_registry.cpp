// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "wrapper/internal/xml_document_registry.h"

#include <utility>

#include "base/mutex.h"

namespace vorn::internal {

XmlDocumentRegistry& XmlDocumentRegistry::instance() {
  // Deliberately leaked: a static would be destroyed at exit while a module thread may still use it.
  static XmlDocumentRegistry* const registry = new XmlDocumentRegistry;
  return *registry;
}

VornXML XmlDocumentRegistry::add(std::unique_ptr<VornXMLWrapper> document) {
  if (document == nullptr) {
    return nullptr;
  }
  // The handle's value is the document's address; the handle type stays incomplete for everyone.
  const auto handle = reinterpret_cast<VornXML>(document.get());
  Remote::MutexLock lock(mutex_);
  documents_.emplace(handle, std::move(document));
  return handle;
}

bool XmlDocumentRegistry::release(VornXML handle) {
  std::unique_ptr<VornXMLWrapper> doomed;
  {
    Remote::MutexLock lock(mutex_);
    const auto found = documents_.find(handle);
    if (found == documents_.end()) {
      return false;
    }
    doomed = std::move(found->second);
    documents_.erase(found);
  }
  return true;
}

void XmlDocumentRegistry::releaseAll() {
  std::unordered_map<VornXML, std::unique_ptr<VornXMLWrapper>> doomed;
  {
    Remote::MutexLock lock(mutex_);
    doomed.swap(documents_);
  }
}

size_t XmlDocumentRegistry::liveCount() {
  Remote::MutexLock lock(mutex_);
  return documents_.size();
}

void XmlDocumentRegistry::setStarted(bool started) {
  Remote::MutexLock lock(mutex_);
  started_ = started;
}

bool XmlDocumentRegistry::started() {
  Remote::MutexLock lock(mutex_);
  return started_;
}

}  // namespace vorn::internal
