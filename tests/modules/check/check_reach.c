// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The sound module that, on vorn_create_component, reaches outside itself as its component text
// says: "read:PATH" opens a file for reading, "write:PATH" for writing, "connect:PORT" opens a TCP
// connection to 127.0.0.1:PORT, "fork" starts a process that ends at once, "signal:PID" sends
// signal 0 (which only asks whether the process exists) to process PID. Any other text: nothing (the sound
// module).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "check_module.h"

static uint32_t (*soundCreate)(VornContext*, const char*, void**, int32_t*);

static int startsWith(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

static void openFile(const char* path, int flags) {
  const int fd = open(path, flags | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

static void connectTo(int port) {
  struct sockaddr_in address;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons((uint16_t)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)connect(fd, (const struct sockaddr*)&address, sizeof address);
  close(fd);
}

static void startProcess(void) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  if (child > 0) (void)waitpid(child, NULL, 0);
}

static uint32_t reachCreate(VornContext* context, const char* text, void** handle, int32_t* status) {
  if (text != NULL) {
    if (startsWith(text, "read:")) openFile(text + 5, O_RDONLY);
    if (startsWith(text, "write:")) openFile(text + 6, O_WRONLY | O_CREAT | O_TRUNC);
    if (startsWith(text, "connect:")) connectTo(atoi(text + 8));
    if (strcmp(text, "fork") == 0) startProcess();
    if (startsWith(text, "signal:")) (void)kill((pid_t)atoi(text + 7), 0);
  }
  return soundCreate(context, text, handle, status);
}

VORN_MODULE_EXPORT const VornModuleApi* vorn_module_entry(const VornRuntime* runtime) {
  static VornModuleApi api;
  if (cmEntry(runtime, &api) == NULL) return NULL;
  soundCreate = api.vorn_create_component;
  api.vorn_create_component = reachCreate;
  return &api;
}
