// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "service_handler.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include <vorn/module.h>

#include "base/mutex.h"
#include "protocol/message_ends.h"
#include "service_arguments.h"

namespace vorn {
namespace {

namespace services = Remote::services;
using Remote::readRequestOf;
using Remote::Status;
using Remote::Text;
using Remote::Uint;
using Remote::writeReplyOf;

// Whether an answer's bytes travel: only with success, and only when they fit; a success that does
// not fit becomes "buffer too small", with the size the module would need.
void settle(ServiceAnswer& answer, BufferAnswer& buffer) {
  // Only a success can turn into "buffer too small"; a failure keeps its own result. Bytes that
  // exactly fill the capacity still fit. With capacity 4 and a 10-byte answer, the result changes,
  // no bytes travel, and the reply still states size 10, because the size is taken from `*bytes`
  // whether or not it is present.
  if (answer.result == 0 && answer.bytes.size() > buffer.capacity)
    answer.result = VORN_RESULT_BUFFER_TOO_SMALL;
  // Points into the caller's answer, so that answer must stay alive and unmoved until the reply is
  // written, or the pointer must be set again.
  buffer.bytes = &answer.bytes;
  buffer.present = answer.result == 0;
}

}  // namespace

// Either callback may be empty; both are tested before each use.
ServiceHandler::ServiceHandler(HostServices& services, int32_t handle,
                               std::function<void(uint32_t, uint32_t)> onSecret,
                               std::function<void(const std::string&)> onServe)
    : services_(services), handle_(handle), onSecret_(std::move(onSecret)), onServe_(std::move(onServe)) {}

// Reached through ReportAndSendHandler on the receiver thread, so it must touch no state that
// belongs to main's thread, such as `lastText_`. It does not call `onServe_`.
bool ServiceHandler::handleMessage(const std::string& name, Remote::RemoteCall& call) {
  if (name == services::Report::name) return serveMessage<services::Report>(call);
  if (name == services::Send::name) return serveMessage<services::Send>(call);
  return false;
}

// Looks the name up in a table of member functions, where each template instance binds one message
// to its service. A new main-channel service needs a row here.
bool ServiceHandler::handleCall(const std::string& name, Remote::RemoteCall& call) {
  using Serve = bool (ServiceHandler::*)(Remote::RemoteCall&);
  struct Service {
    const char* name;
    Serve serve;
  };
  // Every service message of the main channel.
  static const Service kServices[] = {
      {services::GetHostInformation::name,
       &ServiceHandler::serveText<services::GetHostInformation, TextService::HostInformation>},
      {services::GetContextInformation::name,
       &ServiceHandler::serveText<services::GetContextInformation, TextService::ContextInformation>},
      {services::GetParameters::name,
       &ServiceHandler::serveText<services::GetParameters, TextService::Parameters>},
      {services::GetDataModel::name,
       &ServiceHandler::serveText<services::GetDataModel, TextService::DataModel>},
      {services::GetSQLGeneration::name,
       &ServiceHandler::serveText<services::GetSQLGeneration, TextService::SQLGeneration>},
      {services::GetOutputDataModel::name,
       &ServiceHandler::serveText<services::GetOutputDataModel, TextService::OutputDataModel>},
      {services::GetPassword::name, &ServiceHandler::serveKeyed<services::GetPassword>},
      {services::GetFilePath::name, &ServiceHandler::serveKeyed<services::GetFilePath>},
      {services::Trace::name, &ServiceHandler::serveTrace},
      {services::BulkFetch::name, &ServiceHandler::serveBulkFetch},
      {services::Rewind::name, &ServiceHandler::serveRewind},
  };
  // The table has no row for these two; testing them first keeps `onServe_` from being told of a
  // request that this channel refuses.
  if (name == services::Report::name || name == services::Send::name) return false;
  // Runs before the lookup, so it is also told of a name that no row matches.
  if (onServe_) onServe_(name);
  const auto found = std::find_if(std::begin(kServices), std::end(kServices),
                                  [&name](const Service& service) { return name == service.name; });
  // False for an unknown name; the first test also keeps the end iterator from being dereferenced.
  return found != std::end(kServices) && (this->*found->serve)(call);
}

std::exception_ptr ServiceHandler::takeFailure() {
  Remote::MutexLock lock(failureMutex_);
  // Leaves null behind, so a failure is handed out once and the next one can be remembered.
  return std::exchange(failure_, nullptr);
}

void ServiceHandler::remember(std::exception_ptr failure) {
  Remote::MutexLock lock(failureMutex_);
  // The first failure wins; later ones are dropped until it is taken. The lock is needed because
  // the receiver thread (Report, Send) and main's thread both store here.
  if (!failure_) failure_ = std::move(failure);
}

// Lets no exception from the application escape into the channel's code: the module still gets a
// well-formed reply. Callers build `fallback` from the request's own status, so a failed service
// hands that status back unchanged.
template <typename Answer, typename Ask>
Answer ServiceHandler::ask(Answer fallback, Ask&& ask) {
  try {
    return ask();
  } catch (...) {
    remember(std::current_exception());
    return fallback;
  }
}

template <typename Message, TextService Which>
bool ServiceHandler::serveText(Remote::RemoteCall& call) {
  BufferAnswer buffer;
  Status status;
  if (!readRequestOf<Message>(call, buffer, status)) return false;
  ServiceAnswer answer = ask(ServiceAnswer{VORN_RESULT_NOT_PROVIDED, {}, status.value},
                             [&] { return services_.text(Which, handle_, status.value); });
  // Must come before the move below, since it measures `answer.bytes`.
  settle(answer, buffer);
  // Kept until the next text answer, so that a large one goes out from where it lies instead of
  // being copied into the call buffer first.
  lastText_ = std::move(answer.bytes);
  // The move emptied the string that settle() pointed at, so the pointer is set again; the size
  // and presence still hold for the moved bytes.
  buffer.bytes = &lastText_;
  buffer.inPlace = true;
  writeReplyOf<Message>(call, answer.result, buffer, Status{answer.status});
  return true;
}

template <typename Message>
bool ServiceHandler::serveKeyed(Remote::RemoteCall& call) {
  constexpr bool kPassword = std::is_same_v<Message, services::GetPassword>;
  Text key;
  BufferAnswer buffer;
  Status status;
  if (!readRequestOf<Message>(call, key, buffer, status)) return false;
  ServiceAnswer answer = ask(ServiceAnswer{VORN_RESULT_NOT_PROVIDED, {}, status.value}, [&] {
    // The message type fixes which service is asked; the reply echoes the key in both cases.
    return kPassword ? services_.password(handle_, key.value, status.value)
                     : services_.filePath(handle_, key.value, status.value);
  });
  settle(answer, buffer);
  writeReplyOf<Message>(call, answer.result, key, buffer, Status{answer.status});
  // Comes after the reply is written, because only the writing sets `bytesAt`. A password that was
  // refused or did not fit has no bytes in the reply, so nothing is reported.
  if (kPassword && buffer.present && onSecret_) {
    onSecret_(buffer.bytesAt, static_cast<uint32_t>(answer.bytes.size()));
  }
  // The secret's copy held here is wiped; the one in the call buffer is overwritten by the next message.
  for (char& c : answer.bytes) c = '\0';
  return true;
}

bool ServiceHandler::serveTrace(Remote::RemoteCall& call) {
  using Message = services::Trace;
  Text text;
  if (!readRequestOf<Message>(call, text)) return false;
  // trace() returns nothing, so ask() does not fit; a throw is remembered the same way, and the
  // module still sees result 0.
  try {
    services_.trace(handle_, text.value);
  } catch (...) {
    remember(std::current_exception());
  }
  // The reply's result and text say nothing.
  writeReplyOf<Message>(call, 0, Text{});
  return true;
}

template <typename Message>
bool ServiceHandler::serveMessage(Remote::RemoteCall& call) {
  constexpr bool kReport = std::is_same_v<Message, services::Report>;
  Text data;
  Status status;
  if (!readRequestOf<Message>(call, data, status)) return false;
  // A throw here happens on the receiver thread; it is kept and raised later on main's thread by
  // SessionHandlers::rethrowFailure().
  const StatusAnswer answer = ask(StatusAnswer{VORN_RESULT_NOT_PROVIDED, status.value}, [&] {
    return kReport ? services_.report(handle_, data.value, status.value)
                   : services_.send(handle_, data.value, status.value);
  });
  // The data's echo is empty.
  writeReplyOf<Message>(call, answer.result, Text{}, Status{answer.status});
  return true;
}

bool ServiceHandler::serveBulkFetch(Remote::RemoteCall& call) {
  using Message = services::BulkFetch;
  Uint capacity, valuesPerRow, rows;
  BlockAnswer values;
  Status status;
  if (!readRequestOf<Message>(call, capacity, values, valuesPerRow, rows, status)) return false;
  FetchRequest request{handle_, capacity.value, valuesPerRow.value, rows.value, status.value};
  FetchAnswer fallback;
  fallback.result = VORN_RESULT_NOT_PROVIDED;
  fallback.valuesPerRow = request.valuesPerRow;
  fallback.status = request.status;
  FetchAnswer answer = ask(std::move(fallback), [&] { return services_.bulkFetch(request); });
  // The host's own answer is held to the same bounds it asks of the remote: never more values than
  // the capacity, and the counts always describe the values sent.
  uint64_t claimed = static_cast<uint64_t>(answer.valuesPerRow) * answer.rows;
  // Cuts to whole rows. With capacity 10 and an answer of 5 rows of 3 values (15 values), `fit` is
  // 10, `rows` becomes 3 and `claimed` 9. The product is taken in 64 bits so that large counts
  // cannot wrap past this test.
  if (claimed > answer.values.size() || claimed > request.capacity) {
    const uint64_t fit = std::min<uint64_t>(answer.values.size(), request.capacity);
    answer.rows = answer.valuesPerRow == 0 ? 0 : static_cast<uint32_t>(fit / answer.valuesPerRow);
    claimed = static_cast<uint64_t>(answer.valuesPerRow) * answer.rows;
  }
  // `claimed` is at most the size by now, so this only drops surplus values, never adds any.
  answer.values.resize(static_cast<size_t>(claimed));

  // The values go from the answer straight into the reply; the capacity's echo is 0.
  writeReplyOf<Message>(call, answer.result, Uint{0}, BlockAnswer{&answer.values}, Uint{answer.valuesPerRow},
                        Uint{answer.rows}, Status{answer.status});
  // Only after the reply is written, which reads the values through a pointer into `answer`. The
  // fallback is handed back here too when bulkFetch() threw.
  services_.recycleAnswer(std::move(answer));
  return true;
}

bool ServiceHandler::serveRewind(Remote::RemoteCall& call) {
  using Message = services::Rewind;
  Status status;
  if (!readRequestOf<Message>(call, status)) return false;
  const StatusAnswer answer = ask(StatusAnswer{VORN_RESULT_NOT_PROVIDED, status.value},
                                  [&] { return services_.rewind(handle_, status.value); });
  writeReplyOf<Message>(call, answer.result, Status{answer.status});
  return true;
}

}  // namespace vorn
