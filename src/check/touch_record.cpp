// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "check/touch_record.h"

#include <atomic>

#include "base/mutex.h"

namespace Remote {
namespace {

// Guards the list and the dropped count. The two start counters are atomics outside it, so
// noteStart() neither locks nor allocates.
Mutex mutex;
// Made on first use, never freed.
std::vector<TouchRecord::Entry>* record GUARDED_BY(mutex) PT_GUARDED_BY(mutex) = nullptr;
uint64_t droppedCount GUARDED_BY(mutex) = 0;
std::atomic<uint64_t> processes{0};
std::atomic<uint64_t> threads{0};

// Cuts before it replaces, so details that differ only past byte 512 become the same text and
// share an entry. The unsigned cast keeps bytes from 0x80 up, as in UTF-8 paths, from comparing as
// negative and turning into '?'.
std::string printable(const std::string& text) {
  std::string out = text.substr(0, TouchRecord::kMaxDetail);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

}  // namespace

void TouchRecord::note(const char* kind, const std::string& detail) noexcept {
  try {
    const std::string shown = printable(detail);
    const MutexLock lock(mutex);
    if (record == nullptr) record = new std::vector<Entry>();
    for (Entry& entry : *record) {
      if (entry.kind == kind && entry.detail == shown) {
        ++entry.count;
        return;
      }
    }
    // Tested after the search, so a thing already listed still counts when the list is full. Each
    // note of an unlisted thing adds one here, repeats included.
    if (record->size() >= kMaxEntries) {
      ++droppedCount;
      return;
    }
    record->push_back(Entry{kind, shown, 1});
  } catch (...) {
    // Out of memory: the record misses this one, the module's call goes on.
  }
}

void TouchRecord::noteStart(bool thread) noexcept { (thread ? threads : processes).fetch_add(1); }

std::vector<TouchRecord::Entry> TouchRecord::entries() {
  std::vector<Entry> out;
  {
    const MutexLock lock(mutex);
    if (record != nullptr) out = *record;
  }
  // Read after the lock is released, so these counts may include starts later than the copied
  // list.
  if (const uint64_t n = processes.load()) out.push_back(Entry{"process", "", n});
  if (const uint64_t n = threads.load()) out.push_back(Entry{"thread", "", n});
  return out;
}

uint64_t TouchRecord::dropped() {
  const MutexLock lock(mutex);
  return droppedCount;
}

}  // namespace Remote
