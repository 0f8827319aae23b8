// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "process/process.h"

#include <atomic>

#include "protocol/wire_constants.h"
#include "transport/remote_exception.h"

namespace Remote {
namespace {

std::atomic<Process*> processInstance{nullptr};

std::string baseNameFrom(int argc, char** argv) {
  // Without even the program's name there is nothing to open: fail as a missing object would.
  if (argc < 1 || argv == nullptr || argv[argc - 1] == nullptr) {
    throw RemoteException(RemoteException::kOpeningFileMapping, "no base name given");
  }
  return argv[argc - 1];
}

}  // namespace

Process::Process(int argc, char** argv, const std::function<void()>& confine)
    : baseName_(baseNameFrom(argc, argv)) {
  mainConnector_ = std::make_unique<SharedMemoryConnector>(baseName_, kMainChannel);
  asyncToRemoteConnector_ = std::make_unique<SharedMemoryConnector>(baseName_, kAsyncToRemoteChannel);
  asyncFromRemoteConnector_ = std::make_unique<SharedMemoryConnector>(baseName_, kAsyncFromRemoteChannel);

  mainCall_ = std::make_unique<RemoteCall>();
  asyncToRemoteCall_ = std::make_unique<RemoteCall>();
  asyncFromRemoteCall_ = std::make_unique<RemoteCall>();

  mainConnector_->addListener(*mainCall_);
  asyncToRemoteConnector_->addListener(*asyncToRemoteCall_);
  asyncFromRemoteConnector_->addListener(*asyncFromRemoteCall_);

  mainChannel_ = std::make_unique<Channel>(kMainChannel, *mainConnector_, *mainCall_, registry_);
  asyncToRemoteChannel_ = std::make_unique<Channel>(kAsyncToRemoteChannel, *asyncToRemoteConnector_,
                                                    *asyncToRemoteCall_, registry_);
  asyncFromRemoteChannel_ = std::make_unique<Channel>(kAsyncFromRemoteChannel, *asyncFromRemoteConnector_,
                                                      *asyncFromRemoteCall_, registry_);

  // The lock comes before the thread, so that a failure to create it never leaves a running thread
  // behind an object whose construction failed.
  outboundLock_ = std::make_unique<OutboundLock>();
  if (confine) confine();
  // From here on the background thread may receive; the registry answers it safely while empty.
  thread_.start(*this);
}

Process::~Process() {
  try {
    join();
  } catch (const char*) {
    // A failed join cannot be reported from here; the thread's resources stay with the process.
  }
}

void Process::run() { asyncToRemoteChannel_->run(); }

void Process::addCallHandler(int32_t number, CallHandler& handler) { registry_.add(number, handler); }

void Process::serve() { mainChannel_->serve(asyncToRemoteConnector_.get()); }

bool Process::call() { return mainChannel_->call(); }

bool Process::callAsync() { return asyncFromRemoteChannel_->exchange(); }

void Process::join() { thread_.join(); }

Process* Process::instance() { return processInstance.load(); }

void Process::setInstance(Process* process) { processInstance.store(process); }

}  // namespace Remote
