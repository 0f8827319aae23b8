// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// The remote program's one process object: the three channels to the host with their call buffers,
// the background thread that serves the asynchronous channel toward the remote, the outbound lock,
// the handler registry and the record iterator's row cache.
//
// Thread safety: the main thread serves and makes nested calls; the background thread runs run();
// callAsync() runs on any thread that holds outboundLock(). Everything is set up by the constructor
// and not changed afterwards, except the registry (guarded) and the row cache (main thread only).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "process/background_thread.h"
#include "process/outbound_lock.h"
#include "process/runnable.h"
#include "protocol/channel.h"
#include "protocol/handler_registry.h"
#include "protocol/remote_call.h"
#include "protocol/row_block.h"
#include "transport/shared_memory_connector.h"

namespace Remote {

class Process : public Runnable {
 public:
  // Opens the channels "main", "async_toremote" and "async_fromremote" under the last argument as
  // base name, starts the background thread and creates the outbound lock. Raises RemoteException
  // when a shared object cannot be opened (no thread is started then), and the plain text exceptions
  // "start error" and "mutex creation failed". `confine`, when given, runs once the channels are open
  // and before the background thread starts, so that what it applies to the calling thread holds for
  // every thread of the process; what it raises propagates.
  Process(int argc, char** argv, const std::function<void()>& confine = {});
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Waits for the background thread (see join()), then releases everything the object owns.
  ~Process() override;

  // The asynchronous serve loop; the background thread's body.
  void run() override;

  // Registers a handler; safe while the background thread already serves.
  void addCallHandler(int32_t number, CallHandler& handler);
  // Serves the main channel until "TERMINATE", then closes the asynchronous channel toward the remote.
  void serve();
  // The nested outbound call on the main channel; main thread only, inside a served request.
  bool call();
  // One exchange on the asynchronous channel toward the host; the caller holds outboundLock().
  bool callAsync();
  // Waits for the background thread. Raises the plain text exception "join error".
  void join();

  const std::string& baseName() const { return baseName_; }
  Channel& mainChannel() { return *mainChannel_; }
  Channel& asyncToRemoteChannel() { return *asyncToRemoteChannel_; }
  Channel& asyncFromRemoteChannel() { return *asyncFromRemoteChannel_; }
  RemoteCall& mainCall() { return *mainCall_; }
  RemoteCall& asyncToRemoteCall() { return *asyncToRemoteCall_; }
  RemoteCall& asyncFromRemoteCall() { return *asyncFromRemoteCall_; }
  OutboundLock& outboundLock() { return *outboundLock_; }
  RowCache& rowCache() { return rowCache_; }
  bool backgroundThreadStarted() const { return thread_.started(); }

  // The process-wide reference, set by the entry point once construction has finished.
  static Process* instance();
  static void setInstance(Process* process);

 private:
  std::string baseName_;
  std::unique_ptr<SharedMemoryConnector> mainConnector_;
  std::unique_ptr<SharedMemoryConnector> asyncToRemoteConnector_;
  std::unique_ptr<SharedMemoryConnector> asyncFromRemoteConnector_;
  std::unique_ptr<RemoteCall> mainCall_;
  std::unique_ptr<RemoteCall> asyncToRemoteCall_;
  std::unique_ptr<RemoteCall> asyncFromRemoteCall_;
  HandlerRegistry registry_;
  std::unique_ptr<Channel> mainChannel_;
  std::unique_ptr<Channel> asyncToRemoteChannel_;
  std::unique_ptr<Channel> asyncFromRemoteChannel_;
  RowCache rowCache_;
  BackgroundThread thread_;
  std::unique_ptr<OutboundLock> outboundLock_;
};

}  // namespace Remote
