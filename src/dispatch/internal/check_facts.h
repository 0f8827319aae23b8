// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The text of the checking mode's "_check_facts" reply: one "key value..." line each, in this order
// (docs/protocol.md lists them):
//   heap <bytes in use>          descriptors <open>          threads <running>
//   module <abi> <table size> <flags>, offered <operation>...   (once a module is loaded)
//   refused <entry> <count>      (one line per main-channel entry refused on a wrong thread)
#pragma once

#include <string>

#include <vorn/module.h>

namespace Remote::internal {

// `table` is the loaded module's (null when none is loaded).
std::string checkFactsText(const VornModuleApi* table);

}  // namespace Remote::internal
