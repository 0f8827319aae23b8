// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The service tables handed to the module: each holds the handle that the host supplied, then the
// entries in their fixed slot order. A table is made the first time a request hands one of its kind
// over with a given handle, and handed out again for that kind and handle; it is never released and
// stays valid (and reachable, so leak checks see no loss) until the process ends.
//
// Thread safety: the makers may be called from any thread. The entries follow the thread rules of
// include/vorn/module.h, and no C++ exception ever leaves one of them.
#pragma once

#include <cstdint>

#include <vorn/module.h>

namespace Remote {

// GetHostInformation, CreateNewXML, LoadXMLFromContents, Trace.
VornHost* makeHostTable(int32_t handle);
// GetContextInformation, GetParameters, GetDataModel, GetSQLGeneration, GetPassword, GetFilePath,
// GetOutputDataModel; slots 8 to 12 null.
VornContext* makeContextTable(int32_t handle);
// Report.
VornProgress* makeProgressTable(int32_t handle);
// Send.
VornChannel* makeChannelTable(int32_t handle);
// Next, GetValue, Rewind, BulkFetch.
VornIterator* makeIteratorTable(int32_t handle);

// Starts a new iteration over the process's row cache (no rows in the block, row index 0), as every
// beginning of an execution does. Main thread only.
void restartRowCache();

}  // namespace Remote
