// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "session_impl.h"

#include <cerrno>
#include <new>
#include <system_error>

#include "base/mutex.h"
#include "protocol/nesting_too_deep.h"
#include "protocol/wire_constants.h"
#include "remote_program.h"
#include "session_recorder.h"
#include "transport/remote_exception.h"

namespace vorn {
namespace {

// The slice of the receiver's waits. The receiver waits on async_fromremote for as long as the
// session lives, idle most of the time, and nobody waits for it to see the remote's end: a call
// sees that on main, and the session's end closes the channel, which wakes the receiver at once.
// Its slices only bound a wait that nothing can wake any more, on a semaphore whose file another
// process shrank. Slices of kWaitSlice would wake an idle session twenty times a second.
constexpr std::chrono::milliseconds kReceiverSlice{5000};

ChannelSizes sizesFrom(const SessionOptions& options) {
  ChannelSizes sizes;
  sizes.main = options.mainSegmentSize;
  sizes.asyncToRemote = options.asyncToRemoteSegmentSize;
  sizes.asyncFromRemote = options.asyncFromRemoteSegmentSize;
  return sizes;
}

// "1 MiB", "68 KiB", "900 bytes": to the nearest unit, for a message.
std::string approximateSize(uint64_t bytes) {
  constexpr uint64_t kKiB = 1024;
  constexpr uint64_t kMiB = 1024 * kKiB;
  if (bytes >= kMiB) return std::to_string((bytes + kMiB / 2) / kMiB) + " MiB";
  if (bytes >= kKiB) return std::to_string((bytes + kKiB / 2) / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string creationFailure(const Remote::RemoteException& e, const ChannelSizes& sizes) {
  if (e.errorNumber() == ENOSPC) {
    return "no space for the shared segments: " + approximateSize(sizes.total()) + " needed in /dev/shm";
  }
  if (e.errorNumber() == EFBIG) {
    return "the shared object \"" + e.objectName() +
           "\" exceeds the file-size limit (ulimit -f): " + e.message() + ": " + e.detail();
  }
  return "the shared objects could not be created: " + e.message() + ": " + e.detail();
}

}  // namespace

HostSession::Impl::Impl(HostServices& services, const SessionOptions& options)
    : options_(options),
      tap_(options),
      handlers_(
          services, [this](uint32_t offset, uint32_t length) { tap_.blankNextReply(offset, length); },
          [this](const std::string& service) { frames_->served(service); }) {
  try {
    channels_ = std::make_unique<HostChannels>(sizesFrom(options), true);
  } catch (const Remote::RemoteException& e) {
    throw SessionError(SessionError::Kind::Transport, creationFailure(e, sizesFrom(options)));
  } catch (const std::exception& e) {
    throw SessionError(SessionError::Kind::Transport,
                       std::string("the shared objects could not be created: ") + e.what());
  }
  channels_->main().setMessageLimit(options.mainMaxMessageSize);
  channels_->asyncToRemote().setMessageLimit(options.asyncToRemoteMaxMessageSize);
  channels_->asyncFromRemote().setMessageLimit(options.asyncFromRemoteMaxMessageSize);
  channels_->main().addListener(mainCall_);
  channels_->asyncToRemote().addListener(toRemoteCall_);
  channels_->asyncFromRemote().addListener(fromRemoteCall_);
  mainChannel_ = std::make_unique<Remote::Channel>(Remote::kMainChannel, channels_->main(), mainCall_,
                                                   handlers_.mainRegistry());
  toRemoteChannel_ = std::make_unique<Remote::Channel>(
      Remote::kAsyncToRemoteChannel, channels_->asyncToRemote(), toRemoteCall_, noHandlers_);
  fromRemoteChannel_ =
      std::make_unique<Remote::Channel>(Remote::kAsyncFromRemoteChannel, channels_->asyncFromRemote(),
                                        fromRemoteCall_, handlers_.asyncRegistry());
  if (tap_.active()) {
    mainChannel_->setTap(&tap_);
    toRemoteChannel_->setTap(&tap_);
    fromRemoteChannel_->setTap(&tap_);
  }

  const std::string path = RemoteProgram::standard().find(options_.remotePath);
  remotePath_ = path;
  if (SessionRecorder* recorder = tap_.recorder())
    recorder->recordText(RecordKind::Session, describeSession(options_, path));
  confinement_ = std::make_unique<RemoteConfinement>(options_);
  std::vector<std::string> arguments = confinement_->arguments();
  arguments.push_back(channels_->baseName());  // always the last
  try {
    launcher_ =
        std::make_unique<RemoteLauncher>(path, arguments, confinement_->any() ? confinement_.get() : nullptr);
  } catch (const std::system_error& e) {
    throw SessionError::notStarted("the remote program \"" + path + "\" could not start: " + e.what(),
                                   std::nullopt, std::nullopt);
  }
  // While the remote loads (milliseconds), main's storage is reserved; a lack of room is still an
  // error of the start, and the remote started is ended with the session's parts.
  try {
    channels_->reserveMain();
  } catch (const Remote::RemoteException& e) {
    throw SessionError(SessionError::Kind::Transport, creationFailure(e, sizesFrom(options)));
  }
  mainWatch_ = std::make_unique<RemoteWatch>(&launcher_->child(), &clock_);
  toRemoteWatch_ = std::make_unique<RemoteWatch>(&launcher_->child(), &clock_);
  fromRemoteWatch_ = std::make_unique<RemoteWatch>(&launcher_->child(), &clock_, kReceiverSlice);
  for (RemoteWatch* watch : {mainWatch_.get(), toRemoteWatch_.get(), fromRemoteWatch_.get()})
    watch->setExitExplainer(confinement_.get());
  channels_->main().setWaitMonitor(mainWatch_.get());
  channels_->asyncToRemote().setWaitMonitor(toRemoteWatch_.get());
  channels_->asyncFromRemote().setWaitMonitor(fromRemoteWatch_.get());
  frames_ = std::make_unique<CallFrames>(clock_, *mainWatch_);

  receiver_ = std::make_unique<SessionReceiver>(*fromRemoteChannel_, channels_->asyncFromRemote(),
                                                [this](const SessionError& error) { breakSession(error); });
  receiver_->start();
}

HostSession::Impl::~Impl() {
  bool orderly = false;
  {
    Remote::MutexLock lock(stateMutex_);
    orderly = !terminated_ && !broken_;
  }
  if (orderly) {
    try {
      terminate();
    } catch (...) {
      // The remote is killed below in any case.
    }
  }
  // The receiver polls the remote's state, so it ends before the remote is reaped.
  receiver_->stop();
  launcher_.reset();  // kills and reaps a remote that still runs
}

void HostSession::Impl::throwIfUnusable() const {
  Remote::MutexLock lock(stateMutex_);
  if (broken_) throw *broken_;
  if (terminated_) throw SessionError(SessionError::Kind::Cancelled, "the session was terminated");
}

std::optional<SessionError> HostSession::Impl::breakSession(const SessionError& error) {
  std::optional<SessionError> cause;
  {
    Remote::MutexLock lock(stateMutex_);
    if (broken_) {
      cause = broken_;
    } else {
      broken_ = error;
    }
  }
  // Whatever state the remote is in, it cannot be talked to any more: end it now. Closing main ends
  // at once every wait of the calls this one is nested in, which would otherwise each wait a slice
  // to see the remote gone.
  launcher_->child().kill();
  try {
    channels_->main().close();
  } catch (const Remote::RemoteException&) {
    // No wake-up could be given (the semaphore's file was shrunk under it): the waits see the
    // flag, or the remote's end, at their next slice.
  }
  return cause;
}

void HostSession::Impl::fail(const SessionError& error) {
  const std::optional<SessionError> cause = breakSession(error);
  if (cause) {
    // The session broke on another thread first (a cancellation's deadline, say), and the host's own
    // kill is what this wait saw: report the first cause, not the kill.
    SessionError first(cause->kind(),
                       std::string(error.what()) + "; the session had broken before: " + cause->what());
    if (cause->kind() == SessionError::Kind::Crashed) {
      first = SessionError::crashed(first.what(), cause->exitCode(), cause->signal());
    }
    throw first;
  }
  throw error;
}

Remote::RemoteCall& HostSession::Impl::mainCall() {
  throwIfUnusable();
  return mainCall_;
}

void HostSession::Impl::guarded(const char* name, const char* channel,
                                const std::function<bool()>& exchange) {
  bool answered = false;
  try {
    answered = exchange();
  } catch (const SessionError& e) {
    fail(startFailureOr(e, channel));
  } catch (const Remote::NestingTooDeep& e) {
    fail(SessionError(SessionError::Kind::Protocol,
                      std::string("the call \"") + name + "\" was not sent: " + e.what()));
  } catch (const std::bad_alloc&) {
    fail(SessionError(
        SessionError::Kind::Transport,
        std::string("the call \"") + name + "\" ran out of memory on channel \"" + channel + "\""));
  } catch (const Remote::RemoteException& e) {
    const bool protocol = e.message() == Remote::RemoteException::kMalformedHeader;
    fail(SessionError(protocol ? SessionError::Kind::Protocol : SessionError::Kind::Transport,
                      std::string("the call \"") + name + "\" failed on channel \"" + channel +
                          "\": " + e.message() + ": " + e.detail()));
  }
  if (!answered) {
    fail(SessionError(
        SessionError::Kind::Protocol,
        std::string("the call \"") + name + "\" got no valid reply on channel \"" + channel + "\""));
  }
  // A reply comes from a remote that has opened all nine objects: from now on nothing needs their
  // names, and nobody else shall open the objects by them.
  channels_->removeNames();
}

SessionError HostSession::Impl::startFailureOr(const SessionError& error, const char* channel) const {
  // A remote that ended while the first request still waits to be taken never ran the module: it
  // is not VornRemote, or it failed while starting (code 70: a thread, the lock or memory it could
  // not get; code 0: shared objects it could not open).
  if (served_ || error.kind() != SessionError::Kind::Crashed || error.startFailed() ||
      std::string(channel) != Remote::kMainChannel || !channels_->main().signalPending()) {
    return error;
  }
  const std::string how = ChildExit{error.exitCode(), error.signal()}.describe();
  return SessionError::notStarted("the remote program \"" + remotePath_ + "\" could not start: it " + how +
                                      " before it took the first request (is it VornRemote?)",
                                  error.exitCode(), error.signal());
}

Remote::RemoteCall& HostSession::Impl::invoke(const char* name,
                                              std::optional<std::chrono::milliseconds> deadline) {
  frames_->enter(name, deadline.value_or(options_.callDeadline));
  try {
    guarded(name, Remote::kMainChannel, [this] { return mainChannel_->call(); });
  } catch (...) {
    frames_->leave();
    throw;
  }
  frames_->leave();
  served_ = true;
  return mainCall_;
}

void HostSession::Impl::checkReply(const Remote::RemoteCall& call, const char* name) {
  if (call.readFailed()) {
    fail(SessionError(SessionError::Kind::Protocol,
                      std::string("the reply to \"") + name + "\" is malformed"));
  }
}

void HostSession::Impl::finish(const Remote::RemoteCall& call, const char* name) {
  checkReply(call, name);
  handlers_.rethrowFailure();
}

Remote::RemoteCall& HostSession::Impl::invokeCancel() {
  throwIfUnusable();
  static constexpr const char* kName = Remote::calls::CancelExecution::name;
  toRemoteWatch_->setCallName(kName);
  toRemoteWatch_->setDeadline(clock_.now() + options_.cancelDeadline);
  guarded(kName, Remote::kAsyncToRemoteChannel, [this] { return toRemoteChannel_->call(); });
  return toRemoteCall_;
}

int HostSession::Impl::terminate() {
  using Message = Remote::calls::Terminate;
  Remote::writeRequestOf<Message>(mainCall(), Remote::kDispatcherHandlerNumber);
  // The answer is the protocol layer's own and comes at once from a remote in order; waiting the
  // call deadline (an hour by default) for it would hold a host that only wants to end the session.
  invoke(Message::name, options_.exitDeadline);
  {
    Remote::MutexLock lock(stateMutex_);
    terminated_ = true;
  }
  // Reaping changes the remote's state, which the receiver and a cancellation read: both are done first.
  receiver_->stop();
  Remote::MutexLock cancelLock(cancelMutex_);
  ChildProcess& child = launcher_->child();
  std::optional<ChildExit> exit = child.waitExit(options_.exitDeadline);
  if (!exit) {
    child.kill();
    exit = child.waitExit(std::chrono::milliseconds(2000));
  }
  if (!exit) return -1;
  return exit->exitCode ? *exit->exitCode : 128 + exit->signal.value_or(0);
}

std::vector<unsigned char> HostSession::Impl::exchangeRaw(const std::vector<unsigned char>& request) {
  throwIfUnusable();
  mainCall_.reset();
  mainCall_.writeBytes(request.data(), static_cast<uint32_t>(request.size()));
  invoke("raw request");
  handlers_.rethrowFailure();
  return std::vector<unsigned char>(mainCall_.data(), mainCall_.data() + mainCall_.receivedLength());
}

}  // namespace vorn
