// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// SharedSegment: one named shared-memory segment, opened by the remote end (open()) or created by
// the host end (create()). The segment's size is read from, or written to, its first word once.
// Only the creating end removes the name, in removeName() or else in the destructor; both ends
// unmap there.
//
// The platforms (shared_segment_posix.cpp, shared_segment_win32.cpp) honour one contract, with
// these differences:
// - POSIX (shm_open of "/" + name, mmap): no descriptor is kept once the segment is mapped, and the
//   mapping is guarded (MappingGuard): another process that shrinks the object makes lost() true,
//   not SIGBUS. removeName() unlinks the name at once.
// - Windows (OpenFileMappingA and MapViewOfFile with FILE_MAP_ALL_ACCESS, CreateFileMappingA; the
//   name as it is): the mapping's handle is kept until destruction. A section cannot shrink, so
//   lost() stays false. The name goes with the last handle, which no end can hasten: removeName()
//   only marks it done, and a killed host leaves no name behind. Created with access for the
//   current user alone; open() checks the owner.
//
// Thread safety: open()/create() and destruction on one thread; view(), lost() and
// throwIfLost() may then be used anywhere, removeName() on one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/mapping_guard.h"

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
  //   user than the one this program runs as or root, or on Windows the system (detail: the
  //   system's text for EACCES, ERROR_ACCESS_DENIED);
  // - "Error Creating View Of File" when it cannot be mapped, or when its first word is not a size
  //   between 13 and the mapped length (detail: names the sizes; errorNumber 0).
  void open();

  // Host end: creates the segment exclusively (mode 0600: this user alone) with `segmentSize` bytes,
  // at least 13, reserves its storage, maps it and writes `segmentSize` into its first word. Raises
  // "Error Creating File Mapping" (errorNumber EEXIST, ERROR_ALREADY_EXISTS on Windows, when the name
  // is taken; ENOSPC, ERROR_COMMITMENT_LIMIT on Windows, when the system has no room for the bytes;
  // on POSIX EFBIG when they exceed the file-size limit, and no SIGXFSZ reaches the process) or
  // "Error Creating View Of File"; std::invalid_argument for a size of 12 or less.
  //
  // With `reserveAll` false, only the first page's storage (the header's) is reserved now and the
  // rest by reserveRest(), which must come before anything but the header is accessed: the host
  // reserves a large segment while the remote it just started loads (POSIX; on Windows everything
  // is committed here and reserveRest() does nothing).
  void create(uint32_t segmentSize, bool reserveAll = true);
  // Host end: reserves the storage create() left, raising as create() does; nothing the second time.
  void reserveRest();

  // Host end: removes the name now (POSIX; on Windows it goes with the last handle); the object
  // lives on while mapped. Once the peer has opened
  // the segment, nobody else can reach it by name. Nothing happens at the remote end or the
  // second time.
  void removeName();

  // True once another process shrank the object and this end's pages were replaced (their
  // contents are then zeros, and whatever is written to them reaches nobody).
  bool lost() const { return guard_.lost(); }
  // Raises RemoteException "Shared Object Shrunk" when lost().
  void throwIfLost() const {
    if (lost()) throwLost();
  }

  const std::string& name() const { return name_; }
  // The mapped segment, header included; null before open()/create().
  unsigned char* view() const { return view_; }
  // The size read at opening (or given at creation); 0 before. Later changes of the first word
  // have no effect.
  uint32_t size() const { return size_; }
  bool created() const { return created_; }

 private:
  [[noreturn]] void throwLost() const;
  // The size in the first word of the view just mapped (mappedLength_ bytes long); raises "Error
  // Creating View Of File" when it leaves no data area or exceeds the mapping.
  uint32_t sizeFromHeader() const;

  std::string name_;
  std::string platformName_;
  unsigned char* view_ = nullptr;
  std::size_t mappedLength_ = 0;
  // Windows: the mapping's HANDLE, kept while mapped; POSIX keeps none.
  [[maybe_unused]] void* mapping_ = nullptr;
  int unreserved_ = -1;  // POSIX: the descriptor kept until reserveRest()
  uint32_t size_ = 0;
  bool created_ = false;
  bool named_ = false;  // the name this end created is still there
  MappingGuard guard_;
};

}  // namespace Remote
