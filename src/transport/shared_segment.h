// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// SharedSegment: one named shared-memory segment, opened by the remote end (open()) or created by
// the host end (create()). The segment's size is read from, or written to, its first word once.
// Only the creating end removes the name, in the destructor; both ends unmap there.
//
// Thread safety: open()/create() and destruction on one thread; view() may then be used anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Remote {

class SharedSegment {
 public:
  // Composes the name "<baseName>.<channelName>"; opens nothing.
  SharedSegment(const std::string& baseName, const std::string& channelName);
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;
  ~SharedSegment();

  // Remote end: opens the existing segment, maps all of it and reads `size()` from its first word.
  // Raises RemoteException:
  // - "Error Opening File Mapping" when the object cannot be opened, or when it belongs to another
  //   user than the one this program runs as or root (detail: the system's text for EACCES);
  // - "Error Creating View Of File" when it cannot be mapped, or when its first word is not a size
  //   between 13 and the mapped length (detail: names the sizes; errorNumber 0).
  void open();

  // Host end: creates the segment exclusively (mode 0600) with `segmentSize` bytes, at least 13,
  // maps it and writes `segmentSize` into its first word. Raises "Error Creating File Mapping"
  // (errorNumber EEXIST when the name is taken) or "Error Creating View Of File";
  // std::invalid_argument for a size of 12 or less.
  void create(uint32_t segmentSize);

  const std::string& name() const { return name_; }
  // The mapped segment, header included; null before open()/create().
  unsigned char* view() const { return view_; }
  // The size read at opening (or given at creation); 0 before. Later changes of the first word
  // have no effect.
  uint32_t size() const { return size_; }
  bool created() const { return created_; }

 private:
  std::string name_;
  std::string platformName_;
  unsigned char* view_ = nullptr;
  std::size_t mappedLength_ = 0;
  uint32_t size_ = 0;
  bool created_ = false;
};

}  // namespace Remote
