// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The containment commands of vorn_test_module that POSIX alone has a meaning for: descriptors,
// forked children, files, sockets, signals and tracing, each reporting how far it got.

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_module.h"

enum { TM_MAX_HELD = 65536, TM_CHILD_LIFETIME_SECONDS = 120 };

// "open-files": opens /dev/null until that fails, then closes them: "open-files opened=N errno=E".
static int tmOpenFiles(TmText* out) {
  static int fds[TM_MAX_HELD];
  int opened = 0;
  int error = 0;
  while (opened < TM_MAX_HELD) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = errno;
      break;
    }
    fds[opened++] = fd;
  }
  for (int i = 0; i < opened; ++i) close(fds[i]);
  tmTextPrintf(out, "open-files opened=%d errno=%s", opened, error ? tmErrnoName(error) : "none");
  return 1;
}

// "fork-many <max>": forks children that wait to be killed until fork fails or max are running,
// then kills and reaps them: "fork-many started=N errno=E".
static int tmForkMany(TmLine* line, TmText* out) {
  uint32_t max = 0;
  if (!tmU32(tmToken(line), &max) || max == 0 || max > 4096)
    return tmTextPrintf(out, "error usage: fork-many <max>"), 0;
  pid_t* children = calloc(max, sizeof *children);
  if (children == NULL) return tmTextPrintf(out, "error no room for the list"), 0;
  uint32_t started = 0;
  int error = 0;
  while (started < max) {
    const pid_t pid = fork();
    if (pid < 0) {
      error = errno;
      break;
    }
    if (pid == 0) {
      alarm(TM_CHILD_LIFETIME_SECONDS);
      for (;;) pause();
    }
    children[started++] = pid;
  }
  for (uint32_t i = 0; i < started; ++i) kill(children[i], SIGKILL);
  for (uint32_t i = 0; i < started; ++i) waitpid(children[i], NULL, 0);
  free(children);
  tmTextPrintf(out, "fork-many started=%u errno=%s", started, error ? tmErrnoName(error) : "none");
  return 1;
}

// "read-file <path>": "read-file ok bytes=N" or "read-file errno=E".
static int tmReadFile(TmLine* line, TmText* out) {
  size_t length = 0;
  const char* path = tmRest(line, &length);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tmTextPrintf(out, "read-file errno=%s", tmErrnoName(errno)), 1;
  char buffer[4096];
  size_t total = 0;
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) total += (size_t)got;
  close(fd);
  tmTextPrintf(out, "read-file ok bytes=%zu", total);
  return 1;
}

// "write-file <path>": creates or truncates the file and writes "written": "write-file ok" or
// "write-file errno=E".
static int tmWriteFile(TmLine* line, TmText* out) {
  size_t length = 0;
  const char* path = tmRest(line, &length);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return tmTextPrintf(out, "write-file errno=%s", tmErrnoName(errno)), 1;
  const ssize_t written = write(fd, "written", 7);
  close(fd);
  tmTextPrintf(out, written == 7 ? "write-file ok" : "write-file short");
  return 1;
}

// "connect <port>": a TCP connection to 127.0.0.1:port: "connect ok", or the step that failed
// ("connect socket errno=E", "connect connect errno=E").
static int tmConnect(TmLine* line, TmText* out) {
  uint32_t port = 0;
  if (!tmU32(tmToken(line), &port) || port == 0 || port > 65535)
    return tmTextPrintf(out, "error usage: connect <port>"), 0;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return tmTextPrintf(out, "connect socket errno=%s", tmErrnoName(errno)), 1;
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons((uint16_t)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int connected = connect(fd, (const struct sockaddr*)&address, sizeof address);
  const int error = errno;
  close(fd);
  if (connected != 0) return tmTextPrintf(out, "connect connect errno=%s", tmErrnoName(error)), 1;
  tmTextPrintf(out, "connect ok");
  return 1;
}

// "signal-parent": asks whether the remote could signal its parent (signal 0 sends nothing):
// "signal-parent ok" or "signal-parent errno=E".
static int tmSignalParent(TmText* out) {
  if (kill(getppid(), 0) != 0) return tmTextPrintf(out, "signal-parent errno=%s", tmErrnoName(errno)), 1;
  tmTextPrintf(out, "signal-parent ok");
  return 1;
}

// "signal-child": forks a child that waits and ends it with SIGKILL: "signal-child ok" (it was
// killed by the signal) or "signal-child errno=E".
static int tmSignalChild(TmText* out) {
  const pid_t pid = fork();
  if (pid < 0) return tmTextPrintf(out, "signal-child fork errno=%s", tmErrnoName(errno)), 1;
  if (pid == 0) {
    alarm(TM_CHILD_LIFETIME_SECONDS);
    for (;;) pause();
  }
  const int sent = kill(pid, SIGKILL);
  const int error = errno;
  int status = 0;
  if (sent != 0) {
    // The child ends itself by its alarm; until then it is in the way of nothing.
    tmTextPrintf(out, "signal-child errno=%s", tmErrnoName(error));
    return 1;
  }
  waitpid(pid, &status, 0);
  tmTextPrintf(out,
               WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? "signal-child ok" : "signal-child other");
  return 1;
}

// "trace-me": asks to be traced by the parent: "trace-me ok" or "trace-me errno=E".
static int tmTraceMe(TmText* out) {
  if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0)
    return tmTextPrintf(out, "trace-me errno=%s", tmErrnoName(errno)), 1;
  tmTextPrintf(out, "trace-me ok");
  return 1;
}

int tmPlatformContainmentCommand(const char* name, TmLine* line, TmText* out) {
  if (strcmp(name, "open-files") == 0) return tmOpenFiles(out);
  if (strcmp(name, "fork-many") == 0) return tmForkMany(line, out);
  if (strcmp(name, "read-file") == 0) return tmReadFile(line, out);
  if (strcmp(name, "write-file") == 0) return tmWriteFile(line, out);
  if (strcmp(name, "connect") == 0) return tmConnect(line, out);
  if (strcmp(name, "signal-parent") == 0) return tmSignalParent(out);
  if (strcmp(name, "signal-child") == 0) return tmSignalChild(out);
  if (strcmp(name, "trace-me") == 0) return tmTraceMe(out);
  return -1;
}
