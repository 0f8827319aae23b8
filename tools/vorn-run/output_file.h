// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::OutputFile: where vorn-run writes the records, the replies and the module information:
// standard output or the file of --output. Its stream writes straight to the descriptor and keeps
// the cause of the first write that failed, so that a failure at any point of the output is
// reported with the system's reason. A reader that went away (EPIPE: `| head`) is no failure of the
// run: it ends quietly.
//
// Not thread-safe: one thread writes.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "vorn-run/run_error.h"

namespace vorn {

class OutputFile {
 public:
  // Standard output for an empty path, else the file at `path`, created (mode 0666 less the umask)
  // or emptied. Raises RunError (kInputOutput) when the file cannot be opened, naming the reason.
  static std::unique_ptr<OutputFile> open(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream();
  // Every write to the descriptor runs inside `guard` (which must call the function it is given),
  // e.g. to take a progress bar off the terminal the output shares; none when empty.
  void setWriteGuard(std::function<void(const std::function<void()>&)> guard);
  // Hands everything written to the descriptor and closes a file of its own; raises the failure as
  // writeFailure() does.
  void close();

  class Buffer;

 private:
  OutputFile(int fd, bool owned, std::string name);

  std::unique_ptr<Buffer> buffer_;
  std::unique_ptr<std::ostream> stream_;
  int fd_;
  bool owned_;
  std::string name_;
};

// The RunError for `out` once it has failed: "cannot write the output: <reason>" (kInputOutput),
// the reason being the cause an OutputFile's stream kept (none for another stream); for a reader
// that went away, a quiet end (RunError::quietEnd()).
RunError writeFailure(const std::ostream& out);

}  // namespace vorn
