// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <stdexcept>

#include "transport/file_size_limit_scope.h"
#include "transport/posix_call.h"
#include "transport/remote_exception.h"
#include "transport/segment_layout.h"
#include "transport/shared_segment.h"

namespace Remote {
namespace {

// Closes the descriptor when the scope ends: the mapping outlives it.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

unsigned char* mapWhole(int fd, std::size_t length, const std::string& name) {
  void* address = checkedCall(
      RemoteException::kCreatingViewOfFile, name,
      [&] { return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0); },
      [](void* result) { return result == MAP_FAILED; });
  return static_cast<unsigned char*>(address);
}

// Gives the new object its size and the storage behind its first `reserved` bytes. A size alone
// reserves nothing: on a full file system the first access to a page without storage raises
// SIGBUS, in whichever process makes it, at whatever moment. Reserved, a lack of room is an error
// here.
void reserve(int fd, uint32_t size, uint32_t reserved, const std::string& name) {
  FileSizeLimitScope quiet;
  checkedCall(RemoteException::kCreatingFileMapping, name, [&] { return ::ftruncate(fd, size); });
  // posix_fallocate returns its error rather than setting errno.
  int error = 0;
  do {
    error = ::posix_fallocate(fd, 0, reserved);
  } while (error == EINTR);
  if (error != 0) throw RemoteException::fromErrno(RemoteException::kCreatingFileMapping, error, name);
}

}  // namespace

SharedSegment::~SharedSegment() {
  guard_.disarm();
  if (view_ != nullptr) ::munmap(view_, mappedLength_);
  if (unreserved_ >= 0) ::close(unreserved_);
  removeName();
}

void SharedSegment::removeName() {
  if (!named_) return;
  named_ = false;
  ::shm_unlink(platformName_.c_str());
}

void SharedSegment::throwLost() const {
  throw RemoteException(RemoteException::kObjectShrunk,
                        "segment \"" + name_ + "\" was shrunk by another process while mapped here", 0,
                        name_);
}

void SharedSegment::open() {
  FileDescriptor fd(checkedCall(RemoteException::kOpeningFileMapping, name_,
                                [&] { return ::shm_open(platformName_.c_str(), O_RDWR | O_CLOEXEC, 0); }));

  // The owner is read from the descriptor just opened, so it is the object that will be mapped.
  // Another local user must not be able to feed this program through objects under a guessed name.
  struct stat status {};
  checkedCall(RemoteException::kOpeningFileMapping, name_, [&] { return ::fstat(fd.get(), &status); });
  if (status.st_uid != ::geteuid() && status.st_uid != 0) {
    throw RemoteException::fromErrno(RemoteException::kOpeningFileMapping, EACCES, name_);
  }

  if (status.st_size < static_cast<off_t>(sizeof(uint32_t)) ||
      static_cast<std::make_unsigned_t<off_t>>(status.st_size) > std::numeric_limits<std::size_t>::max()) {
    throw RemoteException(
        RemoteException::kCreatingViewOfFile,
        "the object is " + std::to_string(status.st_size) + " bytes long, too short for a header", 0, name_);
  }
  const auto length = static_cast<std::size_t>(status.st_size);
  view_ = mapWhole(fd.get(), length, name_);
  mappedLength_ = length;
  guard_.arm(view_, mappedLength_);

  size_ = sizeFromHeader();
}

void SharedSegment::create(uint32_t segmentSize, bool reserveAll) {
  if (segmentSize <= kSegmentHeaderSize) {
    throw std::invalid_argument("segment size " + std::to_string(segmentSize) + " leaves no room for data");
  }
  FileDescriptor fd(checkedCall(RemoteException::kCreatingFileMapping, name_, [&] {
    return ::shm_open(platformName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  }));
  created_ = true;
  named_ = true;  // from here on the destructor removes the name, whatever fails next
  const auto page = static_cast<uint32_t>(::sysconf(_SC_PAGESIZE));
  reserve(fd.get(), segmentSize, reserveAll ? segmentSize : std::min(segmentSize, page), name_);
  view_ = mapWhole(fd.get(), segmentSize, name_);
  mappedLength_ = segmentSize;
  guard_.arm(view_, mappedLength_);
  size_ = segmentSize;
  // The new object is zero-filled, the rest of the header included.
  storeWord(view_ + kSegmentSizeOffset, segmentSize);
  if (!reserveAll && segmentSize > page) {
    // Close-on-exec from the start, so that no process this host starts meanwhile inherits it.
    unreserved_ = checkedCall(RemoteException::kCreatingFileMapping, name_,
                              [&] { return ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0); });
  }
}

void SharedSegment::reserveRest() {
  if (unreserved_ < 0) return;
  const int fd = unreserved_;
  unreserved_ = -1;
  const FileDescriptor closing(fd);
  FileSizeLimitScope quiet;
  int error = 0;
  do {
    error = ::posix_fallocate(fd, 0, size_);
  } while (error == EINTR);
  if (error != 0) throw RemoteException::fromErrno(RemoteException::kCreatingFileMapping, error, name_);
}

}  // namespace Remote
