// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "dispatch/internal/check_facts.h"

#include <sstream>

#include "check/process_facts.h"
#include "check/refused_calls.h"
#include "check/system_call_watch.h"
#include "check/touch_record.h"

namespace Remote::internal {
namespace {

// The operations in the table's slot order, with their slots.
std::string offered(const VornModuleApi& table) {
  // Pairs the name to print with the result of the null test, so the loop below needs no knowledge
  // of the slots' differing function types.
  struct Slot {
    const char* name;
    bool present;
  };
  // The rows are written out by hand: each name must match the member tested beside it, and an
  // operation added to the table is reported only once it has a row here.
  const Slot slots[] = {
      {"vorn_initialise", table.vorn_initialise != nullptr},
      {"vorn_getModuleInformation", table.vorn_getModuleInformation != nullptr},
      {"vorn_create_component", table.vorn_create_component != nullptr},
      {"quorext_create_peer", table.quorext_create_peer != nullptr},
      {"vorn_component_configure", table.vorn_component_configure != nullptr},
      {"vorn_component_getDataModel", table.vorn_component_getDataModel != nullptr},
      {"vorn_component_getExecutionRequirements", table.vorn_component_getExecutionRequirements != nullptr},
      {"vorn_component_beginExecution", table.vorn_component_beginExecution != nullptr},
      {"vorn_component_endExecution", table.vorn_component_endExecution != nullptr},
      {"vorn_component_cancelExecution", table.vorn_component_cancelExecution != nullptr},
      {"vorn_component_beginInteraction", table.vorn_component_beginInteraction != nullptr},
      {"vorn_component_endInteraction", table.vorn_component_endInteraction != nullptr},
      {"vorn_component_request", table.vorn_component_request != nullptr},
      {"vorn_component_getRequestReply", table.vorn_component_getRequestReply != nullptr},
      {"vorn_component_nextRecord", table.vorn_component_nextRecord != nullptr},
      {"vorn_component_getRecordValue", table.vorn_component_getRecordValue != nullptr},
      {"vorn_component_bulkFetch", table.vorn_component_bulkFetch != nullptr},
      {"vorn_component_getErrorDetail", table.vorn_component_getErrorDetail != nullptr},
      {"vorn_component_getSQLGeneration", table.vorn_component_getSQLGeneration != nullptr},
      {"vorn_component_getCatalogueInformation", table.vorn_component_getCatalogueInformation != nullptr},
      {"vorn_destroy_component", table.vorn_destroy_component != nullptr},
  };
  // A null slot leaves no mark: with only the first and last present the line reads "offered
  // vorn_initialise vorn_destroy_component", and with none it is the bare word.
  std::string line = "offered";
  for (const Slot& slot : slots) {
    if (slot.present) line += std::string(" ") + slot.name;
  }
  return line;
}

}  // namespace

// Gathers the facts in one pass, with the process's figures first, then the module's lines, the
// refusals and the touched things. The sources are read one after another, so the text is not a
// single snapshot while other threads run.
std::string checkFactsText(const VornModuleApi* table) {
  // Reading the process's own folders is the remote's doing, not the module's.
  const SystemCallWatch::Quiet quiet;
  // Taken before the stream exists, so the heap figure does not include the text being built.
  const ProcessFacts process = ProcessFacts::now();
  std::ostringstream text;
  text << "heap " << process.heapInUse << "\n"
       << "descriptors " << process.descriptors << "\n"
       << "threads " << process.threads << "\n"
       << "usage " << process.cpuMicroseconds << " " << process.peakResidentKiB << "\n"
       << "watch " << SystemCallWatch::status() << "\n";
  if (table != nullptr) {
    // With no module loaded both lines are absent, not filled with zeros.
    text << "module " << table->abiVersion << " " << table->structSize << " " << table->flags << "\n"
         << offered(*table) << "\n";
  }
  for (const auto& [entry, count] : RefusedCalls::counts()) text << "refused " << entry << " " << count << "\n";
  // The path or address last: it may hold spaces.
  for (const TouchRecord::Entry& entry : TouchRecord::entries()) {
    // Three reads of "/tmp/a b" give "touched file-read 3 /tmp/a b". The process and thread
    // entries have an empty detail, so their lines end in a space. A newline in a path cannot
    // split the line, because note() has already replaced it.
    text << "touched " << entry.kind << " " << entry.count << " " << entry.detail << "\n";
  }
  // Left out when zero, so a missing line means that the record had not run out of entries.
  if (const uint64_t more = TouchRecord::dropped()) text << "touched-more " << more << "\n";
  return text.str();
}

}  // namespace Remote::internal
