// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// What both platforms share; the opening, mapping and creating are shared_segment_posix.cpp's and
// shared_segment_win32.cpp's.

#include "transport/shared_segment.h"

#include "transport/object_names.h"
#include "transport/remote_exception.h"
#include "transport/segment_layout.h"

namespace Remote {

SharedSegment::SharedSegment(const std::string& baseName, const std::string& channelName)
    : name_(segmentName(baseName, channelName)), platformName_(platformName(name_)) {}

uint32_t SharedSegment::sizeFromHeader() const {
  const uint32_t size = loadWord(view_ + kSegmentSizeOffset);
  if (size <= kSegmentHeaderSize || size > mappedLength_) {
    throw RemoteException(RemoteException::kCreatingViewOfFile,
                          "segment size " + std::to_string(size) + " does not fit: it must exceed " +
                              std::to_string(kSegmentHeaderSize) + " and be at most the mapped " +
                              std::to_string(mappedLength_) + " bytes",
                          0, name_);
  }
  return size;
}

}  // namespace Remote
