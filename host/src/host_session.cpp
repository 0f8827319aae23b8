// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The module calls of a host session. Each names its arguments once, in request order, with the
// protocol's argument kinds; the session writes their request forms and reads the result and their
// reply forms back, the same kinds the remote's dispatcher reads and writes at its end.

#include "vorn/host/host_session.h"

#include <vorn/module.h>

#include "base/mutex.h"
#include "session_impl.h"

namespace vorn {
namespace {

using Remote::Flag;
using Remote::Int;
using Remote::ReplyBlock;
using Remote::ReplyBuffer;
using Remote::ReplyValue;
using Remote::Status;
using Remote::TextRef;
using Remote::Uint;
namespace calls = Remote::calls;

// Turns each module call into a request and a reply: a method wraps its arguments, hands them to
// the Impl in request order, and builds its result from what the reply left in the same variables.
// Handles passed to the module are registered before the call that carries them. Two methods go
// through the steps themselves: lastLoadFailure(), which allows for a remote that does not know
// the request, and cancelExecution(), which has a lock, a buffer and a channel apart from the
// other calls.
BufferResult bufferResult(uint32_t result, ReplyBuffer& buffer, const Status& status) {
  // The bytes are moved out, so the buffer is spent afterwards.
  return BufferResult{result, status.value, buffer.size, buffer.present, std::move(buffer.bytes)};
}

// The calls that carry the status alone. `Session` is HostSession's private Impl.
template <typename Message, typename Session>
CallResult statusCall(Session& impl, int32_t status) {
  // `s` carries the caller's status out and the module's back, so the status returned is the one
  // the reply left there.
  Status s{status};
  const uint32_t result = impl.template call<Message>(s);
  return CallResult{result, s.value};
}

// The calls that carry a capacity and the status, answered with a buffer.
template <typename Message, typename Session>
BufferResult bufferCall(Session& impl, uint32_t capacity, int32_t status) {
  // One variable serves both ways: the capacity goes out in it, and the size, the presence and the
  // bytes come back.
  ReplyBuffer buffer{capacity};
  Status s{status};
  const uint32_t result = impl.template call<Message>(buffer, s);
  return bufferResult(result, buffer, s);
}

}  // namespace

HostSession::HostSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here, where Impl is a complete type, as std::unique_ptr needs in order to delete it.
HostSession::~HostSession() = default;

// The Impl is built first, so when its constructor throws, no HostSession comes into being.
std::unique_ptr<HostSession> HostSession::start(HostServices& services, const SessionOptions& options) {
  return std::unique_ptr<HostSession>(new HostSession(std::make_unique<Impl>(services, options)));
}

LoadResult HostSession::defineTargetLibrary(const std::string& library, const std::string& entry) {
  TextRef path{library}, symbol{entry};
  Flag interaction;
  const uint32_t result = impl_->call<calls::DefineTargetLibrary>(path, symbol, interaction);
  LoadResult load{result, interaction.value, {}};
  // The reason takes a second round trip, made only after a refusal; on success `failure` stays
  // empty.
  if (result != VORN_RESULT_OK) load.failure = lastLoadFailure();
  return load;
}

std::string HostSession::lastLoadFailure() {
  using Message = calls::LastLoadFailure;
  static constexpr uint32_t kCapacity = 4096;
  ReplyBuffer buffer{kCapacity};
  Remote::RemoteCall& call = impl_->mainCall();
  // The steps are written out here so that the reply can be read by readReplyUnlessNoHandler(),
  // which leaves the result empty when the remote has no handler for the request.
  Remote::writeRequestOf<Message>(call, Remote::kDispatcherHandlerNumber, buffer);
  impl_->invoke(Message::name);
  // A remote that predates the request answers it as one it does not know: no text then.
  const std::optional<uint32_t> result = Remote::readReplyUnlessNoHandler<Message>(call, buffer);
  impl_->finish(call, Message::name);
  // An empty optional also compares unequal to VORN_RESULT_OK, so an unknown request, a failed one
  // and an absent buffer all end as an empty string.
  if (result != VORN_RESULT_OK || !buffer.present) return std::string();
  return buffer.bytes;
}

CallResult HostSession::initialise(int32_t hostHandle, int32_t status) {
  // Registered ahead of the call, so that the handle is already known if the module uses it while
  // still initialising.
  impl_->registerHandle(hostHandle);
  Int handle{hostHandle};
  Status s{status};
  const uint32_t result = impl_->call<calls::Initialise>(handle, s);
  return CallResult{result, s.value};
}

BufferResult HostSession::getModuleInformation(uint32_t capacity, int32_t status) {
  ReplyBuffer buffer{capacity};
  Status s{status};
  const uint32_t result = impl_->call<calls::GetModuleInformation>(buffer, s);
  return bufferResult(result, buffer, s);
}

CallResult HostSession::createComponent(int32_t contextHandle, const std::string& text, int32_t status) {
  impl_->registerHandle(contextHandle);
  Int handle{contextHandle};
  TextRef t{text};
  Status s{status};
  const uint32_t result = impl_->call<calls::CreateComponent>(handle, t, s);
  return CallResult{result, s.value};
}

CallResult HostSession::createPeer(int32_t contextHandle, int32_t peer, const std::string& text,
                                   int32_t status) {
  impl_->registerHandle(contextHandle);
  Int handle{contextHandle}, value{peer};
  TextRef t{text};
  Status s{status};
  const uint32_t result = impl_->call<calls::CreatePeer>(handle, value, t, s);
  return CallResult{result, s.value};
}

BufferResult HostSession::getDataModel(int32_t which, uint32_t capacity, int32_t status) {
  Int value{which};
  ReplyBuffer buffer{capacity};
  Status s{status};
  const uint32_t result = impl_->call<calls::GetDataModel>(value, buffer, s);
  return bufferResult(result, buffer, s);
}

CallResult HostSession::beginExecution(int32_t iteratorHandle, int32_t progressHandle, int32_t status) {
  // Both handles must be known before the request leaves, since execution may use either one
  // before this call returns.
  impl_->registerHandle(iteratorHandle);
  impl_->registerHandle(progressHandle);
  Int iterator{iteratorHandle}, progress{progressHandle};
  Status s{status};
  const uint32_t result = impl_->call<calls::BeginExecution>(iterator, progress, s);
  return CallResult{result, s.value};
}

CallResult HostSession::cancelExecution(int32_t status) {
  using Message = calls::CancelExecution;
  // The code below picks the cancel buffer and invokeCancel() by hand, so it would not follow if
  // the catalogue moved this message to another channel; the build stops instead.
  static_assert(Message::channel == Remote::MessageChannel::AsyncToRemote);
  // The cancellation travels on its own channel, so it reaches the module while a call runs.
  const Remote::MutexLock lock(impl_->cancelMutex());
  Remote::RemoteCall& call = impl_->cancelBuffer();
  Status s{status};
  Remote::writeRequestOf<Message>(call, Remote::kDispatcherHandlerNumber, s);
  impl_->invokeCancel();
  const uint32_t result = Remote::readReplyOf<Message>(call, s);
  // No service is served for a cancellation: a failure kept meanwhile belongs to the call on main.
  impl_->checkReply(call, Message::name);
  return CallResult{result, s.value};
}

CallResult HostSession::beginInteraction(int32_t channelHandle, int32_t status) {
  impl_->registerHandle(channelHandle);
  Int handle{channelHandle};
  Status s{status};
  const uint32_t result = impl_->call<calls::BeginInteraction>(handle, s);
  return CallResult{result, s.value};
}

CallResult HostSession::request(const std::string& text, int32_t status) {
  TextRef t{text};
  Status s{status};
  const uint32_t result = impl_->call<calls::Request>(t, s);
  return CallResult{result, s.value};
}

RecordValueResult HostSession::getRecordValue(uint32_t column, int32_t status) {
  Uint c{column};
  ReplyValue value;
  Status s{status};
  const uint32_t result = impl_->call<calls::GetRecordValue>(c, value, s);
  return RecordValueResult{result, s.value, value.value};
}

// Starts from an empty result each time; the overload below lets a caller keep one result, and its
// storage, over many fetches.
BulkFetchResult HostSession::bulkFetch(uint32_t count, uint32_t valuesPerRow, uint32_t rows, int32_t status) {
  BulkFetchResult out;
  bulkFetch(out, count, valuesPerRow, rows, status);
  return out;
}

// Fetches into the caller's result, whose `values` the reply block refers to directly. The other
// fields are set only after the reply has been read, so if the call throws they still describe the
// earlier fetch, while `values` may no longer match them.
void HostSession::bulkFetch(BulkFetchResult& into, uint32_t count, uint32_t valuesPerRow, uint32_t rows,
                            int32_t status) {
  // The row width and the row count are read again after the call, when they hold the module's
  // figures and no longer the caller's.
  Uint n{count}, perRow{valuesPerRow}, rowCount{rows};
  ReplyBlock block{count, into.values};
  Status s{status};
  const uint32_t result = impl_->call<calls::BulkFetch>(n, block, perRow, rowCount, s);
  // The remote echoes the counts as the module left them, and a module may claim more than the block
  // carries: the rows reported are cut to the whole rows that arrived, so that rows × valuesPerRow
  // never indexes past the values.
  const uint64_t arrived = perRow.value == 0 ? 0 : into.values.size() / perRow.value;
  // With 10 values arrived at 4 per row, 10 / 4 gives 2 whole rows, so a claim of 5 rows becomes
  // 2. A claim of 1 stays 1, as the count is only ever lowered. A row width of 0 gives 0 rows
  // without dividing. The cast loses nothing, since `arrived` is below a 32-bit count here.
  if (rowCount.value > arrived) rowCount.value = static_cast<uint32_t>(arrived);
  // Drops what lies past the reported rows: in the example 8 of the 10 values stay and the half
  // row goes. The product cannot exceed the present size, so this never adds values that did not
  // arrive.
  into.values.resize(static_cast<size_t>(perRow.value) * rowCount.value);
  into.result = result;
  into.status = s.value;
  into.valuesPerRow = perRow.value;
  into.rows = rowCount.value;
}

BufferResult HostSession::getCatalogueInformation(const std::string& text, uint32_t capacity,
                                                  int32_t status) {
  TextRef t{text};
  ReplyBuffer buffer{capacity};
  Status s{status};
  const uint32_t result = impl_->call<calls::GetCatalogueInformation>(t, buffer, s);
  return bufferResult(result, buffer, s);
}

CallResult HostSession::configure(int32_t status) { return statusCall<calls::Configure>(*impl_, status); }
CallResult HostSession::endExecution(int32_t status) {
  return statusCall<calls::EndExecution>(*impl_, status);
}
CallResult HostSession::endInteraction(int32_t status) {
  return statusCall<calls::EndInteraction>(*impl_, status);
}
CallResult HostSession::nextRecord(int32_t status) { return statusCall<calls::NextRecord>(*impl_, status); }
CallResult HostSession::destroyComponent(int32_t status) {
  return statusCall<calls::DestroyComponent>(*impl_, status);
}

BufferResult HostSession::getExecutionRequirements(uint32_t capacity, int32_t status) {
  return bufferCall<calls::GetExecutionRequirements>(*impl_, capacity, status);
}
BufferResult HostSession::getRequestReply(uint32_t capacity, int32_t status) {
  return bufferCall<calls::GetRequestReply>(*impl_, capacity, status);
}
// Lends the caller's bytes to the reply buffer and moves them back with the result, so a caller
// polling with one result can reuse its storage. If the call throws, `into.bytes` has already been
// moved from, and its old content must not be relied on.
void HostSession::getRequestReply(BufferResult& into, uint32_t capacity, int32_t status) {
  ReplyBuffer buffer{capacity, std::move(into.bytes)};
  Status s{status};
  const uint32_t result = impl_->call<calls::GetRequestReply>(buffer, s);
  into = bufferResult(result, buffer, s);
}
BufferResult HostSession::getErrorDetail(uint32_t capacity, int32_t status) {
  return bufferCall<calls::GetErrorDetail>(*impl_, capacity, status);
}
BufferResult HostSession::getSQLGeneration(uint32_t capacity, int32_t status) {
  return bufferCall<calls::GetSQLGeneration>(*impl_, capacity, status);
}

int HostSession::terminate() { return impl_->terminate(); }

void HostSession::pauseDeadlines() { impl_->clock().pause(); }

void HostSession::resumeDeadlines() { impl_->clock().resume(); }

void HostSession::setCallDeadline(std::chrono::milliseconds deadline) { impl_->setCallDeadline(deadline); }

const std::string& HostSession::baseName() const { return impl_->baseName(); }

int HostSession::remotePid() const { return impl_->remotePid(); }

std::vector<unsigned char> HostSession::exchangeRaw(const std::vector<unsigned char>& request) {
  return impl_->exchangeRaw(request);
}

// For a handle that reaches the module by some way other than the calls above, which register
// their own.
void HostSession::serveHandle(int32_t handle) { impl_->registerHandle(handle); }

}  // namespace vorn
