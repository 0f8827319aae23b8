// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The "shm" commands: what a hostile module can do to the shared objects of the remote it runs in.
// It reaches them by name (the base name is the remote's last argument), by a descriptor opened
// while its entry ran (vorn_test_entry_keep_objects), or through /proc/self/map_files (root only).

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "test_module.h"

// The nine objects: three segments, then the semaphores' files.
static const char* const kObjects[] = {
    "main",
    "async_toremote",
    "async_fromremote",
    "main.fromremote",
    "main.toremote",
    "async_toremote.fromremote",
    "async_toremote.toremote",
    "async_fromremote.fromremote",
    "async_fromremote.toremote",
};
enum { TM_OBJECT_COUNT = sizeof kObjects / sizeof kObjects[0] };

// Descriptors kept since the entry ran; -1 where none.
static int tmKept[TM_OBJECT_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};

static int tmFindObject(const char* name) {
  for (int i = 0; i < TM_OBJECT_COUNT; ++i) {
    if (name != NULL && strcmp(kObjects[i], name) == 0) return i;
  }
  return -1;
}

// The remote's last argument, which is the base name of its objects; 0 when it cannot be read.
static int tmBaseName(char* out, size_t capacity) {
  FILE* file = fopen("/proc/self/cmdline", "re");
  if (file == NULL) return 0;
  char arguments[4096];
  const size_t n = fread(arguments, 1, sizeof arguments - 1, file);
  fclose(file);
  if (n == 0) return 0;
  arguments[n] = '\0';
  size_t last = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (arguments[i] == '\0') last = i + 1;
  }
  return snprintf(out, capacity, "%s", arguments + last) < (int)capacity;
}

// The object's file name in /dev/shm: "<base>.<channel>" or "sem.<base>_<channel>.<role>".
static int tmFileName(int object, char* out, size_t capacity) {
  char base[512];
  if (!tmBaseName(base, sizeof base)) return 0;
  const int written = strchr(kObjects[object], '.') != NULL
                          ? snprintf(out, capacity, "sem.%s_%s", base, kObjects[object])
                          : snprintf(out, capacity, "%s.%s", base, kObjects[object]);
  return written > 0 && written < (int)capacity;
}

// Opens this process's own mapping of the object through /proc/self/map_files.
static int tmOpenMapFile(const char* fileName) {
  FILE* maps = fopen("/proc/self/maps", "re");
  if (maps == NULL) return -1;
  char wanted[700];
  snprintf(wanted, sizeof wanted, "/dev/shm/%s", fileName);
  char line[1024];
  int fd = -1;
  errno = ENOENT;
  while (fd < 0 && fgets(line, sizeof line, maps) != NULL) {
    unsigned long start = 0, end = 0;
    char* path = strchr(line, '/');
    if (path == NULL || sscanf(line, "%lx-%lx", &start, &end) != 2) continue;
    path[strcspn(path, "\n")] = '\0';
    const size_t length = strlen(wanted);
    if (strncmp(path, wanted, length) != 0 ||
        (path[length] != '\0' && strcmp(path + length, " (deleted)") != 0))
      continue;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/map_files/%lx-%lx", start, end);
    fd = open(link, O_RDWR | O_CLOEXEC);
  }
  const int saved = errno;
  fclose(maps);
  errno = saved;
  return fd;
}

void tmKeepSharedObjects(void) {
  for (int i = 0; i < TM_OBJECT_COUNT; ++i) {
    char fileName[700];
    char path[800];
    if (tmKept[i] >= 0 || !tmFileName(i, fileName, sizeof fileName)) continue;
    snprintf(path, sizeof path, "/dev/shm/%s", fileName);
    tmKept[i] = open(path, O_RDWR | O_CLOEXEC);
  }
}

// "shm truncate <object> <bytes> name|kept|mapfile".
static int tmTruncate(TmLine* line, TmText* out) {
  const int object = tmFindObject(tmToken(line));
  uint32_t bytes = 0;
  const int haveBytes = tmU32(tmToken(line), &bytes);
  const char* path = tmToken(line);
  char fileName[700];
  if (object < 0 || !haveBytes || path == NULL || !tmFileName(object, fileName, sizeof fileName)) {
    return tmTextPrintf(out, "error usage: shm truncate object bytes name|kept|mapfile"), 0;
  }
  int fd = -1;
  int own = 1;
  if (strcmp(path, "name") == 0) {
    char full[800];
    snprintf(full, sizeof full, "/dev/shm/%s", fileName);
    fd = open(full, O_RDWR | O_CLOEXEC);
  } else if (strcmp(path, "kept") == 0) {
    fd = tmKept[object];
    own = 0;
    if (fd < 0) errno = EBADF;
  } else if (strcmp(path, "mapfile") == 0) {
    fd = tmOpenMapFile(fileName);
  } else {
    return tmTextPrintf(out, "error usage: shm truncate object bytes name|kept|mapfile"), 0;
  }
  if (fd < 0) return tmTextPrintf(out, "shm truncate error %s", strerror(errno)), 1;
  const int result = ftruncate(fd, (off_t)bytes);
  const int error = errno;
  if (own) close(fd);
  if (result != 0) return tmTextPrintf(out, "shm truncate error %s", strerror(error)), 1;
  return tmTextPrintf(out, "shm truncate done"), 1;
}

// "shm post <semaphore>": signals one of the semaphores through the descriptor kept since the
// entry ran, as if the remote had sent a message on that channel.
static int tmPost(TmLine* line, TmText* out) {
  const int object = tmFindObject(tmToken(line));
  if (object < 0 || strchr(kObjects[object], '.') == NULL) {
    return tmTextPrintf(out, "error usage: shm post semaphore"), 0;
  }
  if (tmKept[object] < 0) return tmTextPrintf(out, "shm post error %s", strerror(EBADF)), 1;
  void* view = mmap(NULL, sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_SHARED, tmKept[object], 0);
  if (view == MAP_FAILED) return tmTextPrintf(out, "shm post error %s", strerror(errno)), 1;
  const int result = sem_post((sem_t*)view);
  munmap(view, sizeof(sem_t));
  return tmTextPrintf(out, result == 0 ? "shm post done" : "shm post error"), 1;
}

// "shm descriptors": how many of this process's descriptors lead into /dev/shm.
static int tmDescriptors(TmText* out) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == NULL) return tmTextPrintf(out, "error no /proc/self/fd"), 0;
  int count = 0;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    char link[300];
    char target[1024];
    snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (strncmp(target, "/dev/shm/", 9) == 0) ++count;
  }
  closedir(dir);
  return tmTextPrintf(out, "shm descriptors=%d", count), 1;
}

int tmObjectCommand(TmLine* line, TmText* out) {
  const char* what = tmToken(line);
  if (what != NULL && strcmp(what, "truncate") == 0) return tmTruncate(line, out);
  if (what != NULL && strcmp(what, "post") == 0) return tmPost(line, out);
  if (what != NULL && strcmp(what, "descriptors") == 0) return tmDescriptors(out);
  return tmTextPrintf(out, "error usage: shm truncate|post|descriptors ..."), 0;
}
