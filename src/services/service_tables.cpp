// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "services/service_tables.h"

#include <map>
#include <memory>

#include "base/mutex.h"
#include "protocol/wire_constants.h"
#include "services/buffer_service.h"
#include "services/keyed_service.h"
#include "services/message_service.h"
#include "services/record_iterator.h"
#include "services/trace_service.h"
#include "services/xml_service.h"

// The entries as the module calls them: functions of C language linkage, each binding its message of
// the catalogue to the one implementation of its family.
extern "C" {

static uint32_t vornGetHostInformation(int32_t handle, char* buffer, uint32_t capacity, uint32_t* size,
                                       int32_t* status) {
  return Remote::bufferService<Remote::services::GetHostInformation>(handle, buffer, capacity, size, status);
}
static uint32_t vornGetContextInformation(int32_t handle, char* buffer, uint32_t capacity, uint32_t* size,
                                          int32_t* status) {
  return Remote::bufferService<Remote::services::GetContextInformation>(handle, buffer, capacity, size,
                                                                        status);
}
static uint32_t vornGetParameters(int32_t handle, char* buffer, uint32_t capacity, uint32_t* size,
                                  int32_t* status) {
  return Remote::bufferService<Remote::services::GetParameters>(handle, buffer, capacity, size, status);
}
static uint32_t vornGetDataModel(int32_t handle, char* buffer, uint32_t capacity, uint32_t* size,
                                 int32_t* status) {
  return Remote::bufferService<Remote::services::GetDataModel>(handle, buffer, capacity, size, status);
}
static uint32_t vornGetSQLGeneration(int32_t handle, char* buffer, uint32_t capacity, uint32_t* size,
                                     int32_t* status) {
  return Remote::bufferService<Remote::services::GetSQLGeneration>(handle, buffer, capacity, size, status);
}
static uint32_t vornGetOutputDataModel(int32_t handle, char* buffer, uint32_t capacity, uint32_t* size,
                                       int32_t* status) {
  return Remote::bufferService<Remote::services::GetOutputDataModel>(handle, buffer, capacity, size, status);
}

static uint32_t vornGetPassword(int32_t handle, const char* text, char* buffer, uint32_t capacity,
                                uint32_t* size, int32_t* status) {
  return Remote::keyedService<Remote::services::GetPassword>(Remote::Secrecy::Secret, handle, text, buffer,
                                                             capacity, size, status);
}
static uint32_t vornGetFilePath(int32_t handle, const char* text, char* buffer, uint32_t capacity,
                                uint32_t* size, int32_t* status) {
  return Remote::keyedService<Remote::services::GetFilePath>(Remote::Secrecy::Plain, handle, text, buffer,
                                                             capacity, size, status);
}

static void vornTrace(int32_t handle, const char* text) { Remote::traceService(handle, text); }

static uint32_t vornCreateNewXML(int32_t /*handle*/, const char* text, VornXML* out) {
  return Remote::xmlService(Remote::XmlSource::NewRoot, text, out);
}
static uint32_t vornLoadXMLFromContents(int32_t /*handle*/, const char* text, VornXML* out) {
  return Remote::xmlService(Remote::XmlSource::Contents, text, out);
}

static uint32_t vornReport(int32_t handle, const char* data, uint32_t length, int32_t* status) {
  return Remote::messageService<Remote::services::Report>(handle, data, length, status);
}
static uint32_t vornSend(int32_t handle, const char* data, uint32_t length, int32_t* status) {
  return Remote::messageService<Remote::services::Send>(handle, data, length, status);
}

static uint32_t vornNext(int32_t handle, int32_t* status) { return Remote::iteratorNext(handle, status); }
static uint32_t vornGetValue(int32_t handle, uint32_t column, const unsigned char** value, uint32_t* length) {
  return Remote::iteratorGetValue(handle, column, value, length);
}
static uint32_t vornRewind(int32_t handle, int32_t* status) { return Remote::iteratorRewind(handle, status); }
static uint32_t vornBulkFetch(int32_t handle, uint32_t capacity, const unsigned char** values,
                              uint32_t* lengths, uint32_t* valuesPerRow, uint32_t* rows, int32_t* status) {
  return Remote::iteratorBulkFetch(handle, capacity, values, lengths, valuesPerRow, rows, status);
}

}  // extern "C"

namespace Remote {
namespace {

// A table of the given kind, zeroed (so that unprovided slots are null), with its handle.
template <typename Table>
std::unique_ptr<Table> blankTable(int32_t handle) {
  auto table = std::make_unique<Table>();
  table->handle = handle;
  return table;
}

// The one table of its kind for `handle`, filled by `fill` when it is first asked for. Tables are
// never freed, and the store itself is never destroyed, so that a thread of the module still
// holding a table while the program exits never sees it freed. Its contents depend on the handle
// alone, so a later request with the same handle gets the same table: a process that runs many
// executions keeps as many tables as its host uses handles, not one per execution.
template <typename Table>
struct TableStore {
  Mutex mutex;
  std::map<int32_t, std::unique_ptr<Table>> tables GUARDED_BY(mutex);
};

template <typename Table, typename Fill>
Table* tableFor(int32_t handle, Fill fill) {
  static TableStore<Table>* const store = new TableStore<Table>;
  const MutexLock lock(store->mutex);
  std::unique_ptr<Table>& table = store->tables[handle];
  if (!table) {
    table = blankTable<Table>(handle);
    fill(*table);
  }
  return table.get();
}

}  // namespace

VornHost* makeHostTable(int32_t handle) {
  return tableFor<VornHost>(handle, [](VornHost& table) {
    table.GetHostInformation = vornGetHostInformation;
    table.CreateNewXML = vornCreateNewXML;
    table.LoadXMLFromContents = vornLoadXMLFromContents;
    table.Trace = vornTrace;
  });
}

VornContext* makeContextTable(int32_t handle) {
  return tableFor<VornContext>(handle, [](VornContext& table) {
    table.GetContextInformation = vornGetContextInformation;
    table.GetParameters = vornGetParameters;
    table.GetDataModel = vornGetDataModel;
    table.GetSQLGeneration = vornGetSQLGeneration;
    table.GetPassword = vornGetPassword;
    table.GetFilePath = vornGetFilePath;
    table.GetOutputDataModel = vornGetOutputDataModel;
  });
}

VornProgress* makeProgressTable(int32_t handle) {
  return tableFor<VornProgress>(handle, [](VornProgress& table) { table.Report = vornReport; });
}

VornChannel* makeChannelTable(int32_t handle) {
  return tableFor<VornChannel>(handle, [](VornChannel& table) { table.Send = vornSend; });
}

VornIterator* makeIteratorTable(int32_t handle) {
  return tableFor<VornIterator>(handle, [](VornIterator& table) {
    table.Next = vornNext;
    table.GetValue = vornGetValue;
    table.Rewind = vornRewind;
    table.BulkFetch = vornBulkFetch;
  });
}

}  // namespace Remote
