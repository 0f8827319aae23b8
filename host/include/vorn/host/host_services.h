// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::HostServices: what the host application answers when its module calls back. A session
// calls these while one of its calls waits for the module (nested up to 256 levels, on the calling
// thread), and report()/send() on the session's receiver thread. Every method has a default that
// answers VORN_RESULT_NOT_PROVIDED, so an application overrides only what its modules use.
//
// A method that throws makes the session answer the module with VORN_RESULT_NOT_PROVIDED; the
// exception is raised again from the session call that was waiting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn {

class RecordSource;

// One nullable record value.
using Value = std::optional<std::string>;

// The answer to a service that returns a text. The bytes travel only with result 0 and only when
// they fit the capacity the module offered; otherwise the module learns the size it would need.
struct ServiceAnswer {
  uint32_t result = 0;
  std::string bytes;
  int32_t status = 0;
};

// The answer to a message (Report, Send) or Rewind.
struct StatusAnswer {
  uint32_t result = 0;
  int32_t status = 0;
};

// The module asks for up to `capacity` values of its input, whole rows, row by row. The capacity is
// the module's: it may name any figure up to 2^32 - 1, and an answer may carry fewer rows than fit
// (the module asks again), so bound what one answer reads (RecordSource::fetch does).
struct FetchRequest {
  int32_t handle = 0;
  uint32_t capacity = 0;
  uint32_t valuesPerRow = 0;
  uint32_t rows = 0;
  int32_t status = 0;
};

struct FetchAnswer {
  uint32_t result = 0;
  std::vector<Value> values;  // rows × valuesPerRow values, row by row
  uint32_t valuesPerRow = 0;
  uint32_t rows = 0;
  int32_t status = 0;
};

// The six services that answer with a text and take nothing but a capacity.
enum class TextService {
  HostInformation,
  ContextInformation,
  Parameters,
  DataModel,
  SQLGeneration,
  OutputDataModel,
};

class HostServices {
 public:
  virtual ~HostServices() = default;

  // GetHostInformation, GetContextInformation, GetParameters, GetDataModel, GetSQLGeneration,
  // GetOutputDataModel. `handle` is slot 0 of the table the module used.
  virtual ServiceAnswer text(TextService which, int32_t handle, int32_t status);
  // GetPassword: the secret never passes through the session's tap or trace.
  virtual ServiceAnswer password(int32_t handle, const std::string& name, int32_t status);
  virtual ServiceAnswer filePath(int32_t handle, const std::string& name, int32_t status);
  virtual void trace(int32_t handle, const std::string& text);
  // Report (progress) and Send (interaction messages); called on the session's receiver thread.
  virtual StatusAnswer report(int32_t handle, const std::string& data, int32_t status);
  virtual StatusAnswer send(int32_t handle, const std::string& data, int32_t status);
  // BulkFetch and Rewind of the module's record iterator. By default they are answered from the
  // record source given to setRecordSource(), if any.
  virtual FetchAnswer bulkFetch(const FetchRequest& request);
  virtual StatusAnswer rewind(int32_t handle, int32_t status);

  // The ready-made answer to BulkFetch and Rewind: rows of `source` (not owned; may be null).
  void setRecordSource(RecordSource* source) { recordSource_ = source; }
  RecordSource* recordSource() const { return recordSource_; }

  // The session hands every bulkFetch() answer back here once it has been sent, and the default
  // bulkFetch() fills that answer's storage again, so that serving the record source allocates
  // nothing per value from fetch to fetch. An override of bulkFetch() need not care.
  void recycleAnswer(FetchAnswer&& sent) { spareAnswer_ = std::move(sent); }

 private:
  RecordSource* recordSource_ = nullptr;
  FetchAnswer spareAnswer_;
};

// Text name of a service ("GetParameters", ...), for messages.
const char* serviceName(TextService which);

}  // namespace vorn
