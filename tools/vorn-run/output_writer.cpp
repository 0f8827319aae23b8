// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-run/output_writer.h"

#include "vorn-run/output_file.h"

namespace vorn {

void OutputWriter::flush() {
  out_.flush();
  if (!out_) throw writeFailure(out_);
}

}  // namespace vorn
