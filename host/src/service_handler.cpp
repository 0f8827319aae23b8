// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "service_handler.h"

#include <utility>

#include <vorn/module.h>

#include "protocol/message_catalogue.h"
#include "protocol/row_block.h"

namespace vorn {
namespace {

namespace services = Remote::services;
using Remote::BlockKind;
using Remote::BufferKind;
using Remote::hasKinds;
using Remote::Status;
using Remote::Text;
using Remote::Uint;

// The fields each serve* step below reads and writes by hand, held to the catalogue's messages.
static_assert(hasKinds<services::GetHostInformation, BufferKind, Status> &&
              hasKinds<services::GetContextInformation, BufferKind, Status> &&
              hasKinds<services::GetParameters, BufferKind, Status> &&
              hasKinds<services::GetDataModel, BufferKind, Status> &&
              hasKinds<services::GetSQLGeneration, BufferKind, Status> &&
              hasKinds<services::GetOutputDataModel, BufferKind, Status>,
              "serveText");
static_assert(hasKinds<services::GetPassword, Text, BufferKind, Status> &&
              hasKinds<services::GetFilePath, Text, BufferKind, Status>,
              "serveKeyed");
static_assert(hasKinds<services::Trace, Text>, "serveTrace");
static_assert(hasKinds<services::Report, Text, Status> && hasKinds<services::Send, Text, Status>, "serveMessage");
static_assert(hasKinds<services::BulkFetch, Uint, BlockKind, Uint, Uint, Status>, "serveBulkFetch");
static_assert(hasKinds<services::Rewind, Status>, "serveRewind");

struct TextServiceName {
  const char* name;
  TextService which;
};

// These six requests share one wire form, so handleCall needs only this lookup to pick the enum
// value for serveText. An entry added here must have the same fields, which the "serveText"
// assertion above checks.
constexpr TextServiceName kTextServices[] = {
    {services::GetHostInformation::name, TextService::HostInformation},
    {services::GetContextInformation::name, TextService::ContextInformation},
    {services::GetParameters::name, TextService::Parameters},
    {services::GetDataModel::name, TextService::DataModel},
    {services::GetSQLGeneration::name, TextService::SQLGeneration},
    {services::GetOutputDataModel::name, TextService::OutputDataModel},
};

}  // namespace

// Holds HostServices by reference, so it must outlive the handler. Either callback may be empty;
// both are tested before use.
ServiceHandler::ServiceHandler(HostServices& services, int32_t handle,
                               std::function<void(uint32_t, uint32_t)> onSecret,
                               std::function<void(const std::string&)> onServe)
    : services_(services), handle_(handle), onSecret_(std::move(onSecret)), onServe_(std::move(onServe)) {}

// False means either that the name belongs to another service or that serveMessage could not read
// the request; in both cases no reply has been started.
bool ServiceHandler::handleMessage(const std::string& name, Remote::RemoteCall& call) {
  if (name == services::Report::name) return serveMessage(true, call);
  if (name == services::Send::name) return serveMessage(false, call);
  return false;
}

bool ServiceHandler::handleCall(const std::string& name, Remote::RemoteCall& call) {
  // Refused before onServe_ runs, so a Report or Send arriving here is not noted as a served
  // request.
  if (name == services::Report::name || name == services::Send::name) return false;
  // Called ahead of the service itself: the session stores the name as the current call's last
  // service, so an error raised while serving or waiting afterwards can mention it.
  if (onServe_) onServe_(name);
  for (const TextServiceName& service : kTextServices) {
    if (name == service.name) return serveText(service.which, call);
  }
  if (name == services::GetPassword::name) return serveKeyed(true, call);
  if (name == services::GetFilePath::name) return serveKeyed(false, call);
  if (name == services::Trace::name) return serveTrace(call);
  if (name == services::BulkFetch::name) return serveBulkFetch(call);
  if (name == services::Rewind::name) return serveRewind(call);
  return false;
}

// Leaves null behind, so one failure is rethrown once. The lock is needed because Report and Send
// store failures from the receiver thread while the session takes them on the calling thread.
std::exception_ptr ServiceHandler::takeFailure() {
  std::lock_guard<std::mutex> lock(failureMutex_);
  return std::exchange(failure_, nullptr);
}

void ServiceHandler::remember(std::exception_ptr failure) {
  std::lock_guard<std::mutex> lock(failureMutex_);
  // Keeps the earliest failure; later ones are dropped until takeFailure empties the slot.
  if (!failure_) failure_ = std::move(failure);
}

// With a capacity of 8, an answer of 12 bytes turns from success into
// VORN_RESULT_BUFFER_TOO_SMALL, while one of exactly 8 passes. The bytes stay in the answer, so
// writeBuffer can still report the length that was needed.
void ServiceHandler::settle(ServiceAnswer& answer, uint32_t capacity) {
  if (answer.result == 0 && answer.bytes.size() > capacity) answer.result = VORN_RESULT_BUFFER_TOO_SMALL;
}

uint32_t ServiceHandler::writeBuffer(Remote::RemoteCall& call, const ServiceAnswer& answer) {
  const bool present = answer.result == 0;
  // The length goes out even when the bytes do not: 12 bytes refused for a capacity of 8 are
  // written as 12, then 0, and nothing more. The flag tells the reader whether bytes follow.
  call.writeUint(static_cast<uint32_t>(answer.bytes.size()));
  call.writeInt(present ? 1 : 0);
  // Taken after the length and the flag, so that the offset points at the first content byte.
  const uint32_t offset = call.writePosition();
  if (present) call.writeBytes(answer.bytes.data(), static_cast<uint32_t>(answer.bytes.size()));
  return offset;
}

// The request and the reply share one call object, so every field is read, in wire order, before
// startReply. A request cut short returns false without asking the application.
bool ServiceHandler::serveText(TextService which, Remote::RemoteCall& call) {
  const uint32_t capacity = call.readUint();
  const int32_t status = call.readInt();
  if (call.readFailed()) return false;
  // If the service throws, the assignment below never happens and this default is the reply: not
  // provided, no bytes, the caller's status unchanged.
  ServiceAnswer answer{VORN_RESULT_NOT_PROVIDED, {}, status};
  try {
    answer = services_.text(which, handle_, status);
  } catch (...) {
    // The exception must not cross the channel: the remote still gets its reply, and the session
    // rethrows the failure to the application once the outer call is done.
    remember(std::current_exception());
  }
  // Must come before the result is written, since it can change it.
  settle(answer, capacity);
  call.startReply();
  call.writeUint(answer.result);
  writeBuffer(call, answer);
  call.writeInt(answer.status);
  return true;
}

bool ServiceHandler::serveKeyed(bool password, Remote::RemoteCall& call) {
  const std::string key = call.readString();
  const uint32_t capacity = call.readUint();
  const int32_t status = call.readInt();
  if (call.readFailed()) return false;
  ServiceAnswer answer{VORN_RESULT_NOT_PROVIDED, {}, status};
  try {
    answer = password ? services_.password(handle_, key, status) : services_.filePath(handle_, key, status);
  } catch (...) {
    remember(std::current_exception());
  }
  settle(answer, capacity);
  call.startReply();
  call.writeUint(answer.result);
  // The reply repeats the key ahead of the buffer, because the text field comes first in these
  // messages.
  call.writeString(key);
  const uint32_t offset = writeBuffer(call, answer);
  call.writeInt(answer.status);
  // Reported only when bytes were really written, and before this function returns, because the
  // session applies the range to the next message it sends on the main channel.
  if (password && answer.result == 0 && onSecret_) {
    onSecret_(offset, static_cast<uint32_t>(answer.bytes.size()));
  }
  // The secret's copy held here is wiped; the one in the call buffer is overwritten by the next message.
  for (char& c : answer.bytes) c = '\0';
  return true;
}

bool ServiceHandler::serveTrace(Remote::RemoteCall& call) {
  const std::string text = call.readString();
  if (call.readFailed()) return false;
  try {
    services_.trace(handle_, text);
  } catch (...) {
    remember(std::current_exception());
  }
  // A trace that threw gets the same reply as one that worked; the failure is seen on the host's
  // side alone.
  call.startReply();
  call.writeInt(0);
  call.writeString("");
  return true;
}

// Runs on the receiver thread, so a failure remembered here surfaces from whichever main-channel
// call next collects failures, not necessarily the one during which the message was sent.
bool ServiceHandler::serveMessage(bool report, Remote::RemoteCall& call) {
  const std::string data = call.readString();
  const int32_t status = call.readInt();
  if (call.readFailed()) return false;
  StatusAnswer answer{VORN_RESULT_NOT_PROVIDED, status};
  try {
    answer = report ? services_.report(handle_, data, status) : services_.send(handle_, data, status);
  } catch (...) {
    remember(std::current_exception());
  }
  call.startReply();
  call.writeUint(answer.result);
  // The message text is not sent back; an empty string fills its field.
  call.writeString("");
  call.writeInt(answer.status);
  return true;
}

bool ServiceHandler::serveBulkFetch(Remote::RemoteCall& call) {
  FetchRequest request;
  request.handle = handle_;
  request.capacity = call.readUint();
  request.valuesPerRow = call.readUint();
  request.rows = call.readUint();
  request.status = call.readInt();
  if (call.readFailed()) return false;
  FetchAnswer answer;
  // Stands if bulkFetch throws: the answer then carries no values, and the request's row width and
  // status go back as they came.
  answer.result = VORN_RESULT_NOT_PROVIDED;
  answer.valuesPerRow = request.valuesPerRow;
  answer.status = request.status;
  try {
    answer = services_.bulkFetch(request);
  } catch (...) {
    remember(std::current_exception());
  }
  // The host's own answer is held to the same bounds it asks of the remote: never more values than
  // the capacity, and the counts always describe the values sent.
  uint64_t claimed = static_cast<uint64_t>(answer.valuesPerRow) * answer.rows;
  // Cuts to whole rows. With 4 values per row, 3 rows, 12 values and a capacity of 10, claimed is
  // 12 and fit is 10, so rows becomes 2 and claimed 8. The product is taken in 64 bits, since
  // 65536 times 65536 would wrap to 0 in 32.
  if (claimed > answer.values.size() || claimed > request.capacity) {
    const uint64_t fit = std::min<uint64_t>(answer.values.size(), request.capacity);
    answer.rows = answer.valuesPerRow == 0 ? 0 : static_cast<uint32_t>(fit / answer.valuesPerRow);
    claimed = static_cast<uint64_t>(answer.valuesPerRow) * answer.rows;
  }
  // Can only shrink, as claimed is by now at most the number of values. It also drops a surplus
  // beyond the counted rows: 9 values for 2 rows of 4 become 8.
  answer.values.resize(static_cast<size_t>(claimed));

  // The values go from the answer straight into the reply, in a block's wire form.
  call.startReply();
  call.writeUint(answer.result);
  call.writeInt(0);
  call.writeUint(static_cast<uint32_t>(answer.values.size()));
  // An unset value is marked null with length 0; an empty string also has length 0 but is not
  // marked, so the two stay distinct.
  for (const Value& value : answer.values) {
    Remote::writeRowEntry(call, !value,
                          value ? reinterpret_cast<const unsigned char*>(value->data()) : nullptr,
                          value ? static_cast<uint32_t>(value->size()) : 0);
  }
  call.writeUint(answer.valuesPerRow);
  call.writeUint(answer.rows);
  call.writeInt(answer.status);
  // Has to stay last: the answer is moved from, and the lines above still read its values and
  // counts.
  services_.recycleAnswer(std::move(answer));
  return true;
}

bool ServiceHandler::serveRewind(Remote::RemoteCall& call) {
  const int32_t status = call.readInt();
  if (call.readFailed()) return false;
  StatusAnswer answer{VORN_RESULT_NOT_PROVIDED, status};
  try {
    answer = services_.rewind(handle_, status);
  } catch (...) {
    remember(std::current_exception());
  }
  call.startReply();
  call.writeUint(answer.result);
  call.writeInt(answer.status);
  return true;
}

}  // namespace vorn
