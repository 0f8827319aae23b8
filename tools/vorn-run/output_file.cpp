// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <streambuf>
#include <vector>

#include "vorn-run/system_files.h"
#include "vorn-run/system_text.h"

namespace vorn {
namespace {

// Carries a stream's text to standard output or a file in blocks of up to this size, and turns a
// failed write into a RunError with its cause. The stream fills Buffer, which drains when full or
// flushed, through the guard if one is set. The first error stays in Buffer, where writeFailure()
// finds it through the stream. close() must come last, since only it flushes the remainder and
// reports a failure.
constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

// Writes whole buffers with write(2) and keeps the errno of the first that fails; every later write
// fails at once, so that the stream stays failed and the first cause is the one reported.
class OutputFile::Buffer : public std::streambuf {
 public:
  Buffer(int fd, std::string name) : fd_(fd), name_(std::move(name)), storage_(kBufferSize) { reset(); }
  int error() const { return error_; }
  const std::string& name() const { return name_; }
  void setGuard(std::function<void(const std::function<void()>&)> guard) { guard_ = std::move(guard); }

 protected:
  // Called when the buffer is full: the 65537th character first sends the 65536 before it, then
  // becomes the first of the emptied buffer.
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  // The -1 makes flush() set the stream's bad state, which close() tests.
  int sync() override { return drain() ? 0 : -1; }

 private:
  void reset() { setp(storage_.data(), storage_.data() + storage_.size()); }
  bool drain() {
    if (error_ != 0) return false;
    // With nothing pending the guard is not run either.
    if (pptr() == pbase()) return true;
    if (!guard_) return writeAll();
    // Stays false if the guard does not call the function, so the stream then fails.
    bool wrote = false;
    guard_([&] { wrote = writeAll(); });
    return wrote;
  }
  bool writeAll() {
    const char* next = pbase();
    size_t left = static_cast<size_t>(pptr() - pbase());
    while (left > 0) {
      const ssize_t wrote = ::write(fd_, next, left);
      // A signal arrived before any byte was written, so the same bytes are tried again.
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        // A write of 0 bytes sets no errno; EIO stands in, because an error_ of 0 would mean no
        // failure.
        error_ = wrote < 0 ? writeError() : EIO;
        return false;
      }
      // A write may take only part: after 1000 of 4096 bytes, the loop goes on with the other
      // 3096.
      next += wrote;
      left -= static_cast<size_t>(wrote);
    }
    reset();
    return true;
  }

  int fd_;
  std::string name_;
  std::vector<char> storage_;
  int error_ = 0;
  std::function<void(const std::function<void()>&)> guard_;
};

std::unique_ptr<OutputFile> OutputFile::open(const std::string& path) {
  if (path.empty()) return std::unique_ptr<OutputFile>(new OutputFile(STDOUT_FILENO, false, "the output"));
  const std::string name = "output file \"" + path + "\"";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | privateOpenFlags(), 0666);
  if (fd < 0) throw RunError(ExitCode::kInputOutput, "cannot open " + name + ": " + systemText(errno));
  return std::unique_ptr<OutputFile>(new OutputFile(fd, true, name));
}

// Buffer gets a copy of the name before name_ takes it by move, as members are initialised in
// declaration order.
OutputFile::OutputFile(int fd, bool owned, std::string name)
    : buffer_(std::make_unique<Buffer>(fd, name)),
      stream_(std::make_unique<std::ostream>(buffer_.get())),
      fd_(fd),
      owned_(owned),
      name_(std::move(name)) {}

OutputFile::~OutputFile() {
  // Closes the descriptor without flushing the buffer, as when an exception skips close().
  if (owned_ && fd_ >= 0) ::close(fd_);
}

std::ostream& OutputFile::stream() { return *stream_; }

void OutputFile::setWriteGuard(std::function<void(const std::function<void()>&)> guard) {
  buffer_->setGuard(std::move(guard));
}

void OutputFile::close() {
  stream_->flush();
  if (!*stream_) throw writeFailure(*stream_);
  // Standard output is flushed but left open; a second close() also ends here.
  if (!owned_ || fd_ < 0) return;
  const int fd = fd_;
  // Cleared first, so that the destructor cannot close the number again if the error below is
  // raised.
  fd_ = -1;
  // A file system may report a failed write only here (a quota, a network file system).
  if (::close(fd) != 0 && errno != EINTR) {
    throw RunError(ExitCode::kInputOutput, "cannot write " + name_ + ": " + systemText(errno));
  }
}

RunError writeFailure(const std::ostream& out) {
  // The cast gives null for a stream with another kind of buffer; the message then has a general
  // name and no reason.
  const auto* buffer = dynamic_cast<const OutputFile::Buffer*>(out.rdbuf());
  const int error = buffer != nullptr ? buffer->error() : 0;
  if (error == EPIPE) return RunError::quietEnd();
  std::string text = "cannot write " + (buffer != nullptr ? buffer->name() : std::string("the output"));
  if (error != 0) text += ": " + systemText(error);
  return RunError(ExitCode::kInputOutput, text);
}

}  // namespace vorn
