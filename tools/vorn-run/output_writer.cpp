// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/output_writer.h"

#include <errno.h>
#include <string.h>

#include "vorn-run/run_error.h"

namespace vorn {

void OutputWriter::flush() {
  errno = 0;
  out_.flush();
  if (out_) return;
  const int error = errno;
  std::string text = "cannot write the output";
  if (error != 0) {
    char buffer[256];
    text += std::string(": ") + ::strerror_r(error, buffer, sizeof buffer);
  }
  throw RunError(ExitCode::kInputOutput, text);
}

}  // namespace vorn
