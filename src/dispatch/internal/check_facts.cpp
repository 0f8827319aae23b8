// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "dispatch/internal/check_facts.h"

#include <sstream>

#include "check/process_facts.h"
#include "check/refused_calls.h"
#include "check/system_call_watch.h"
#include "check/touch_record.h"
#include "protocol/message_catalogue.h"

namespace Remote::internal {
namespace {

// The operations the table offers, in its slot order, named as the catalogue names them.
std::string offered(const VornModuleApi& table) {
  // Pairs an operation's name with whether its table pointer is set; the pointer is only compared
  // with null, never called.
  struct Slot {
    const char* name;
    bool present;
  };
  // The row order is the order of the names in the reply. An operation without a row here is left
  // out of the line even when the module provides it.
  const Slot slots[] = {
      {calls::Initialise::name, table.vorn_initialise != nullptr},
      {calls::GetModuleInformation::name, table.vorn_getModuleInformation != nullptr},
      {calls::CreateComponent::name, table.vorn_create_component != nullptr},
      {calls::CreatePeer::name, table.quorext_create_peer != nullptr},
      {calls::Configure::name, table.vorn_component_configure != nullptr},
      {calls::GetDataModel::name, table.vorn_component_getDataModel != nullptr},
      {calls::GetExecutionRequirements::name, table.vorn_component_getExecutionRequirements != nullptr},
      {calls::BeginExecution::name, table.vorn_component_beginExecution != nullptr},
      {calls::EndExecution::name, table.vorn_component_endExecution != nullptr},
      {calls::CancelExecution::name, table.vorn_component_cancelExecution != nullptr},
      {calls::BeginInteraction::name, table.vorn_component_beginInteraction != nullptr},
      {calls::EndInteraction::name, table.vorn_component_endInteraction != nullptr},
      {calls::Request::name, table.vorn_component_request != nullptr},
      {calls::GetRequestReply::name, table.vorn_component_getRequestReply != nullptr},
      {calls::NextRecord::name, table.vorn_component_nextRecord != nullptr},
      {calls::GetRecordValue::name, table.vorn_component_getRecordValue != nullptr},
      {calls::BulkFetch::name, table.vorn_component_bulkFetch != nullptr},
      {calls::GetErrorDetail::name, table.vorn_component_getErrorDetail != nullptr},
      {calls::GetSQLGeneration::name, table.vorn_component_getSQLGeneration != nullptr},
      {calls::GetCatalogueInformation::name, table.vorn_component_getCatalogueInformation != nullptr},
      {calls::DestroyComponent::name, table.vorn_destroy_component != nullptr},
  };
  // With only the first and third slots set, the line is "offered", a space, the first name, a
  // space, the third name. With none set it is the bare word, so a loaded module still gets its
  // line.
  std::string line = "offered";
  for (const Slot& slot : slots) {
    if (slot.present) line += std::string(" ") + slot.name;
  }
  return line;
}

}  // namespace

// Builds the reply from top to bottom in one stream, each line ended by a newline. The counts come
// from separate calls, not from one common snapshot, so a running module may change later lines
// while earlier ones are written.
std::string checkFactsText(const VornModuleApi* table) {
  // Reading the process's own folders is the remote's doing, not the module's.
  const SystemCallWatch::Quiet quiet;
  // Sampled before the stream and its strings exist, so the heap figure does not include the
  // report's own text.
  const ProcessFacts process = ProcessFacts::now();
  std::ostringstream text;
  text << "heap " << process.heapInUse << "\n"
       << "descriptors " << process.descriptors << "\n"
       << "threads " << process.threads << "\n"
       << "usage " << process.cpuMicroseconds << " " << process.peakResidentKiB << "\n"
       << "watch " << SystemCallWatch::status() << "\n";
  // Without a module both lines are missing, rather than present with zeros, so a reader can tell
  // "no module" from a module that offers nothing.
  if (table != nullptr) {
    text << "module " << table->abiVersion << " " << table->structSize << " " << table->flags << "\n"
         << offered(*table) << "\n";
  }
  for (const auto& [entry, count] : RefusedCalls::counts())
    text << "refused " << entry << " " << count << "\n";
  // The path or address last: it may hold spaces.
  for (const TouchRecord::Entry& entry : TouchRecord::entries()) {
    // A "process" or "thread" entry has an empty detail, so three started threads give "touched
    // thread 3" followed by a trailing space. Details noted through TouchRecord::note() have their
    // newlines replaced, so each entry stays on one line.
    text << "touched " << entry.kind << " " << entry.count << " " << entry.detail << "\n";
  }
  // Written only when something was dropped; a missing line means the touched entries are complete
  // up to this point.
  if (const uint64_t more = TouchRecord::dropped()) text << "touched-more " << more << "\n";
  return text.str();
}

}  // namespace Remote::internal
