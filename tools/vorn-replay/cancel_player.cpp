// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-replay/cancel_player.h"

#include "base/mutex.h"
#include "protocol/message_catalogue.h"
#include "vorn-replay/recorded_message.h"

namespace vorn {

// Plays the recorded cancellations one at a time, each on its own thread, and keeps the first
// mismatch. send() waits for the previous thread, publishes the entry in sending_ under the mutex
// and starts the next; onMessage() compares the traffic with that entry, and finish() joins and
// hands over the failure or divergence. Destroying a joinable std::thread would end the process,
// hence the join here.
CancelPlayer::~CancelPlayer() { join(); }

void CancelPlayer::join() noexcept {
  if (sender_.joinable()) sender_.join();
  Remote::MutexLock lock(mutex_);
  sending_ = nullptr;
  failure_ = nullptr;
}

const ScriptCancel* CancelPlayer::due(size_t played) const {
  return next_ < cancels_.size() && cancels_[next_].position <= played ? &cancels_[next_] : nullptr;
}

void CancelPlayer::send(HostSession& session, const std::string& where, bool wait) {
  finish();
  // Advances before the checks below, so an entry that is not sent after a divergence no longer
  // counts as unsent.
  const ScriptCancel& cancel = cancels_[next_++];
  whileRunning_ = wait ? nullptr : &cancel;
  Remote::Status recorded;
  const bool cancellation =
      readRecordedRequest<Remote::calls::CancelExecution>(cancel.request, recorded).has_value();
  {
    Remote::MutexLock lock(mutex_);
    if (divergence_) return;
    if (!cancellation) {
      divergence_ = "first divergence in " + where +
                    ": the recording holds a message the host cannot send on async_toremote\n  recorded: " +
                    describe(&cancel.request) + "\n  replayed: nothing";
      return;
    }
    // Set before the thread starts, since onMessage() ignores messages while this is null.
    sending_ = &cancel;
    where_ = where;
  }
  const int32_t status = recorded.value;
  sender_ = std::thread([this, &session, status] {
    try {
      // An exception leaving the thread's function would terminate the process, so it is kept for
      // finish() to raise.
      session.cancelExecution(status);
    } catch (...) {
      Remote::MutexLock lock(mutex_);
      failure_ = std::current_exception();
    }
  });
  if (wait) finish();
}

std::optional<std::string> CancelPlayer::finish() {
  if (sender_.joinable()) sender_.join();
  Remote::MutexLock lock(mutex_);
  sending_ = nullptr;
  if (failure_) {
    // Cleared before the rethrow, so a failure is raised only once.
    const std::exception_ptr failure = failure_;
    failure_ = nullptr;
    std::rethrow_exception(failure);
  }
  return divergence_;
}

void CancelPlayer::onMessage(bool sent, const std::string& bytes) {
  Remote::MutexLock lock(mutex_);
  if (divergence_ || sending_ == nullptr) return;
  const std::string* recorded = sent ? &sending_->request : &sending_->reply;
  // A recording that ends before the answer came holds none to compare with.
  if (*recorded == bytes || (!sent && recorded->empty())) return;
  const std::string cancel = Remote::calls::CancelExecution::name;
  divergence_ = "first divergence in " + where_ + ": " +
                (sent ? "the replay could not send the recorded cancellation"
                      : "the module's answer to the cancellation differs") +
                "\n  recorded: " + describe(recorded, cancel) + "\n  replayed: " + describe(&bytes, cancel);
}

}  // namespace vorn
