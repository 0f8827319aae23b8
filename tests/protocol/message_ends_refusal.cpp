// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Must not build: each case hands a message of the catalogue arguments of other kinds than its own,
// as an end that changed a message the other end did not would. The tests that build it expect the
// build to fail with the message ends' own words (tests/protocol/CMakeLists.txt).

#include "protocol/message_ends.h"

namespace {

[[maybe_unused]] void misuse(Remote::RemoteCall& call) {
  Remote::Status status;
  Remote::Int count;
#if VORN_REFUSAL_CASE == 1
  // The caller of Rewind, which carries the status alone, writes a count too.
  Remote::writeRequestOf<Remote::services::Rewind>(call, 1, count, status);
#elif VORN_REFUSAL_CASE == 2
  // The callee of GetDataModel (an integer, a buffer, the status) reads the buffer first.
  Remote::BufferArg buffer;
  Remote::readRequestOf<Remote::calls::GetDataModel>(call, buffer, count, status);
#else
  // The caller of Configure reads a reply without its status.
  Remote::readReplyOf<Remote::calls::Configure>(call, count);
  (void)status;
#endif
}

}  // namespace
