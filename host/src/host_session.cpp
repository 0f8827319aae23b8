// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The module calls of a host session. Each builds its request, waits for the reply and reads it in
// the layout the remote writes: the result, then every argument again with its value after the call.

#include "vorn/host/host_session.h"

#include "session_impl.h"

namespace vorn {
namespace {

// A buffer's reply part. The remote may not send more bytes than the capacity it was offered.
void readBuffer(Remote::RemoteCall& call, uint32_t capacity, BufferResult& out) {
  out.size = call.readUint();
  out.present = call.readInt() != 0;
  if (!out.present) return;
  if (out.size > capacity) {
    call.failRead();
    return;
  }
  const unsigned char* bytes = call.readView(out.size);
  if (bytes != nullptr) out.bytes.assign(reinterpret_cast<const char*>(bytes), out.size);
}

Value readValue(Remote::RemoteCall& call) {
  if (call.readFlag()) return std::nullopt;
  const uint32_t n = call.readUint();
  const unsigned char* bytes = call.readView(n);
  if (bytes == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

}  // namespace

HostSession::HostSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HostSession::~HostSession() = default;

std::unique_ptr<HostSession> HostSession::start(HostServices& services, const SessionOptions& options) {
  return std::unique_ptr<HostSession>(new HostSession(std::make_unique<Impl>(services, options)));
}

LoadResult HostSession::defineTargetLibrary(const std::string& library, const std::string& entry) {
  static constexpr char kName[] = "_define_target_library";
  Remote::RemoteCall& call = impl_->begin(kName);
  call.writeString(library);
  call.writeString(entry);
  call.writeFlag(false);
  impl_->invoke(kName);
  LoadResult out;
  out.result = call.readUint();
  call.readString();
  call.readString();
  out.supportsInteraction = call.readFlag();
  impl_->finish(call, kName);
  return out;
}

// The calls whose request is a handle and a status.
#define VORN_HANDLE_CALL(method, wireName)                       \
  CallResult HostSession::method(int32_t handle, int32_t status) { \
    static constexpr char kName[] = wireName;                    \
    impl_->registerHandle(handle);                               \
    Remote::RemoteCall& call = impl_->begin(kName);              \
    call.writeInt(handle);                                       \
    call.writeInt(status);                                       \
    impl_->invoke(kName);                                        \
    CallResult out;                                              \
    out.result = call.readUint();                                \
    call.readInt();                                              \
    out.status = call.readInt();                                 \
    impl_->finish(call, kName);                                  \
    return out;                                                  \
  }

VORN_HANDLE_CALL(initialise, "vorn_initialise")
VORN_HANDLE_CALL(beginInteraction, "vorn_component_beginInteraction")
#undef VORN_HANDLE_CALL

// The calls whose request is the status alone.
#define VORN_STATUS_CALL(method, wireName)          \
  CallResult HostSession::method(int32_t status) {  \
    static constexpr char kName[] = wireName;       \
    Remote::RemoteCall& call = impl_->begin(kName); \
    call.writeInt(status);                          \
    impl_->invoke(kName);                           \
    CallResult out;                                 \
    out.result = call.readUint();                   \
    out.status = call.readInt();                    \
    impl_->finish(call, kName);                     \
    return out;                                     \
  }

VORN_STATUS_CALL(configure, "vorn_component_configure")
VORN_STATUS_CALL(endExecution, "vorn_component_endExecution")
VORN_STATUS_CALL(endInteraction, "vorn_component_endInteraction")
VORN_STATUS_CALL(nextRecord, "vorn_component_nextRecord")
VORN_STATUS_CALL(destroyComponent, "vorn_destroy_component")
#undef VORN_STATUS_CALL

// The calls whose request is a capacity and a status, answered with a buffer.
#define VORN_BUFFER_CALL(method, wireName)                               \
  BufferResult HostSession::method(uint32_t capacity, int32_t status) {  \
    static constexpr char kName[] = wireName;                            \
    Remote::RemoteCall& call = impl_->begin(kName);                      \
    call.writeUint(capacity);                                            \
    call.writeInt(status);                                               \
    impl_->invoke(kName);                                                \
    BufferResult out;                                                    \
    out.result = call.readUint();                                        \
    readBuffer(call, capacity, out);                                     \
    out.status = call.readInt();                                         \
    impl_->finish(call, kName);                                          \
    return out;                                                          \
  }

VORN_BUFFER_CALL(getModuleInformation, "vorn_getModuleInformation")
VORN_BUFFER_CALL(getExecutionRequirements, "vorn_component_getExecutionRequirements")
VORN_BUFFER_CALL(getRequestReply, "vorn_component_getRequestReply")
VORN_BUFFER_CALL(getErrorDetail, "vorn_component_getErrorDetail")
VORN_BUFFER_CALL(getSQLGeneration, "vorn_component_getSQLGeneration")
#undef VORN_BUFFER_CALL

CallResult HostSession::createComponent(int32_t contextHandle, const std::string& text, int32_t status) {
  static constexpr char kName[] = "vorn_create_component";
  impl_->registerHandle(contextHandle);
  Remote::RemoteCall& call = impl_->begin(kName);
  call.writeInt(contextHandle);
  call.writeString(text);
  call.writeInt(status);
  impl_->invoke(kName);
  CallResult out;
  out.result = call.readUint();
  call.readInt();
  call.readString();
  out.status = call.readInt();
  impl_->finish(call, kName);
  return out;
}

CallResult HostSession::createPeer(int32_t contextHandle, int32_t peer, const std::string& text, int32_t status) {
  static constexpr char kName[] = "quorext_create_peer";
  impl_->registerHandle(contextHandle);
  Remote::RemoteCall& call = impl_->begin(kName);
  call.writeInt(contextHandle);
  call.writeInt(peer);
  call.writeString(text);
  call.writeInt(status);
  impl_->invoke(kName);
  CallResult out;
  out.result = call.readUint();
  call.readInt();
  call.readInt();
  call.readString();
  out.status = call.readInt();
  impl_->finish(call, kName);
  return out;
}

BufferResult HostSession::getDataModel(int32_t which, uint32_t capacity, int32_t status) {
  static constexpr char kName[] = "vorn_component_getDataModel";
  Remote::RemoteCall& call = impl_->begin(kName);
  call.writeInt(which);
  call.writeUint(capacity);
  call.writeInt(status);
  impl_->invoke(kName);
  BufferResult out;
  out.result = call.readUint();
  call.readInt();
  readBuffer(call, capacity, out);
  out.status = call.readInt();
  impl_->finish(call, kName);
  return out;
}

CallResult HostSession::beginExecution(int32_t iteratorHandle, int32_t progressHandle, int32_t status) {
  static constexpr char kName[] = "vorn_component_beginExecution";
  impl_->registerHandle(iteratorHandle);
  impl_->registerHandle(progressHandle);
  Remote::RemoteCall& call = impl_->begin(kName);
  call.writeInt(iteratorHandle);
  call.writeInt(progressHandle);
  call.writeInt(status);
  impl_->invoke(kName);
  CallResult out;
  out.result = call.readUint();
  call.readInt();
  call.readInt();
  out.status = call.readInt();
  impl_->finish(call, kName);
  return out;
}

CallResult HostSession::cancelExecution(int32_t status) {
  static constexpr char kName[] = "vorn_component_cancelExecution";
  std::unique_lock<std::mutex> lock = impl_->lockCancel();
  Remote::RemoteCall& call = impl_->cancelBuffer();
  call.startRequest(kName, 0);
  call.writeInt(status);
  impl_->invokeCancel();
  CallResult out;
  out.result = call.readUint();
  out.status = call.readInt();
  impl_->finish(call, kName);
  return out;
}

CallResult HostSession::request(const std::string& text, int32_t status) {
  static constexpr char kName[] = "vorn_component_request";
  Remote::RemoteCall& call = impl_->begin(kName);
  call.writeString(text);
  call.writeInt(status);
  impl_->invoke(kName);
  CallResult out;
  out.result = call.readUint();
  call.readString();
  out.status = call.readInt();
  impl_->finish(call, kName);
  return out;
}

RecordValueResult HostSession::getRecordValue(uint32_t column, int32_t status) {
  static constexpr char kName[] = "vorn_component_getRecordValue";
  Remote::RemoteCall& call = impl_->begin(kName);
  call.writeUint(column);
  call.writeInt(status);
  impl_->invoke(kName);
  RecordValueResult out;
  out.result = call.readUint();
  call.readUint();
  out.value = readValue(call);
  out.status = call.readInt();
  impl_->finish(call, kName);
  return out;
}

BulkFetchResult HostSession::bulkFetch(uint32_t count, uint32_t valuesPerRow, uint32_t rows, int32_t status) {
  static constexpr char kName[] = "vorn_component_bulkFetch";
  Remote::RemoteCall& call = impl_->begin(kName);
  call.writeUint(count);
  call.writeUint(valuesPerRow);
  call.writeUint(rows);
  call.writeInt(status);
  impl_->invoke(kName);
  BulkFetchResult out;
  out.result = call.readUint();
  call.readUint();
  const uint32_t entries = call.readUint();
  // Never more entries than were asked for, and each takes at least its flag byte.
  if (entries > count || entries > call.remaining()) call.failRead();
  for (uint32_t i = 0; i < entries && !call.readFailed(); ++i) out.values.push_back(readValue(call));
  out.valuesPerRow = call.readUint();
  out.rows = call.readUint();
  out.status = call.readInt();
  impl_->finish(call, kName);
  return out;
}

BufferResult HostSession::getCatalogueInformation(const std::string& text, uint32_t capacity, int32_t status) {
  static constexpr char kName[] = "vorn_component_getCatalogueInformation";
  Remote::RemoteCall& call = impl_->begin(kName);
  call.writeString(text);
  call.writeUint(capacity);
  call.writeInt(status);
  impl_->invoke(kName);
  BufferResult out;
  out.result = call.readUint();
  call.readString();
  readBuffer(call, capacity, out);
  out.status = call.readInt();
  impl_->finish(call, kName);
  return out;
}

int HostSession::terminate() { return impl_->terminate(); }

void HostSession::setCallDeadline(std::chrono::milliseconds deadline) { impl_->setCallDeadline(deadline); }

const std::string& HostSession::baseName() const { return impl_->baseName(); }

int HostSession::remotePid() const { return impl_->remotePid(); }

std::vector<unsigned char> HostSession::exchangeRaw(const std::vector<unsigned char>& request) {
  return impl_->exchangeRaw(request);
}

}  // namespace vorn
