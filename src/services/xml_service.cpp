// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/xml_service.h"

#include <memory>

#include "protocol/wire_constants.h"
#include "wrapper/vorn_xml_factory.h"
#include "wrapper/vorn_xml_wrapper.h"

namespace Remote {

uint32_t xmlService(XmlSource source, const char* text, VornXML* out) noexcept {
  if (out == nullptr) return 0;
  try {
    auto wrapper = std::make_unique<vorn::VornXMLWrapper>();
    // An unusable root name or malformed contents leave the document invalid, which the module can
    // ask; the entry itself succeeds as long as there is a document to hand over.
    if (source == XmlSource::NewRoot) {
      wrapper->createNew(text);
    } else {
      wrapper->loadFromContents(text);
    }
    const VornXML document = vorn::VornXMLFactory::create(wrapper.release());
    *out = document;
    return document != nullptr ? 0 : kChannelFailedResult;
  } catch (...) {
    *out = nullptr;
    return kChannelFailedResult;
  }
}

}  // namespace Remote
