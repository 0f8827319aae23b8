// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <stdexcept>

#include "transport/object_security_win32.h"
#include "transport/remote_exception.h"
#include "transport/segment_layout.h"
#include "transport/shared_segment.h"

namespace Remote {
namespace {

unsigned char* mapWhole(HANDLE mapping, const std::string& name) {
  void* address = ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (address == nullptr) throw RemoteException::fromLastError(RemoteException::kCreatingViewOfFile, name);
  return static_cast<unsigned char*>(address);
}

// NtQuerySection, the one way to read a section's own size; ntdll exports it, the SDK does not
// declare it.
struct SectionBasicInformation {
  void* baseAddress;
  ULONG attributes;
  LARGE_INTEGER size;
};
using QuerySection = LONG(WINAPI*)(HANDLE, int, void*, SIZE_T, SIZE_T*);

// The bytes of the section that a view of it may use: the section's size when the system tells it,
// else the view's length (the size rounded up to whole pages). The host's first word must fit the
// section itself, as on POSIX it must fit the object.
std::size_t usableLength(HANDLE mapping, const unsigned char* view) {
  MEMORY_BASIC_INFORMATION region{};
  if (::VirtualQuery(view, &region, sizeof region) == 0) return 0;
  HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  FARPROC address = ntdll != nullptr ? ::GetProcAddress(ntdll, "NtQuerySection") : nullptr;
  if (address == nullptr) return region.RegionSize;
  QuerySection query = nullptr;
  static_assert(sizeof query == sizeof address, "function pointers differ in size");
  __builtin_memcpy(&query, &address, sizeof query);
  SectionBasicInformation information{};
  // SectionBasicInformation is class 0; a status of 0 is success.
  if (query(mapping, 0, &information, sizeof information, nullptr) != 0 || information.size.QuadPart <= 0 ||
      static_cast<ULONGLONG>(information.size.QuadPart) > region.RegionSize) {
    return region.RegionSize;
  }
  return static_cast<std::size_t>(information.size.QuadPart);
}

}  // namespace

SharedSegment::~SharedSegment() {
  if (view_ != nullptr) ::UnmapViewOfFile(view_);
  if (mapping_ != nullptr) ::CloseHandle(mapping_);
}

// A named section lives while a handle to it is open and its name with it; nothing removes a name
// sooner. The host's handle goes with this object, the remote's with its process.
void SharedSegment::removeName() { named_ = false; }

// create() committed the whole section.
void SharedSegment::reserveRest() {}

// Never reached: a section keeps the size it was created with, and lost() stays false.
void SharedSegment::throwLost() const {
  throw RemoteException(RemoteException::kObjectShrunk,
                        "segment \"" + name_ + "\" was shrunk by another process while mapped here", 0,
                        name_);
}

void SharedSegment::open() {
  HANDLE mapping = ::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, platformName_.c_str());
  if (mapping == nullptr) throw RemoteException::fromLastError(RemoteException::kOpeningFileMapping, name_);
  mapping_ = mapping;

  // Another local user must not be able to feed this program through an object under a guessed name.
  if (ownedByAnotherUser(mapping)) {
    throw RemoteException::fromErrno(RemoteException::kOpeningFileMapping, ERROR_ACCESS_DENIED, name_);
  }

  view_ = mapWhole(mapping, name_);
  mappedLength_ = usableLength(mapping, view_);
  if (mappedLength_ < sizeof(uint32_t)) {
    throw RemoteException(
        RemoteException::kCreatingViewOfFile,
        "the object is " + std::to_string(mappedLength_) + " bytes long, too short for a header", 0, name_);
  }
  size_ = sizeFromHeader();
}

void SharedSegment::create(uint32_t segmentSize, bool /*reserveAll*/) {
  if (segmentSize <= kSegmentHeaderSize) {
    throw std::invalid_argument("segment size " + std::to_string(segmentSize) + " leaves no room for data");
  }
  OwnerOnlySecurity security;
  if (!security.valid()) throw RemoteException::fromLastError(RemoteException::kCreatingFileMapping, name_);
  // Backed by the paging file and committed whole (SEC_COMMIT): a lack of room fails here, never at
  // a later access.
  HANDLE mapping = ::CreateFileMappingA(INVALID_HANDLE_VALUE, security.attributes(),
                                        PAGE_READWRITE | SEC_COMMIT, 0, segmentSize, platformName_.c_str());
  const DWORD error = ::GetLastError();
  if (mapping == nullptr)
    throw RemoteException::fromErrno(RemoteException::kCreatingFileMapping, static_cast<int>(error), name_);
  if (error == ERROR_ALREADY_EXISTS) {
    // Someone else's object under this name: this end must not use it.
    ::CloseHandle(mapping);
    throw RemoteException::fromErrno(RemoteException::kCreatingFileMapping, ERROR_ALREADY_EXISTS, name_);
  }
  mapping_ = mapping;
  created_ = true;
  named_ = true;
  view_ = mapWhole(mapping, name_);
  mappedLength_ = segmentSize;
  size_ = segmentSize;
  // The new section is zero-filled, the rest of the header included.
  storeWord(view_ + kSegmentSizeOffset, segmentSize);
}

}  // namespace Remote
