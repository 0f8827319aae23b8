// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "dispatch/vorn_dispatcher.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/scope_exit.h"
#include "check/check_extension.h"
#include "check/check_mode.h"
#include "dispatch/internal/check_facts.h"

namespace Remote {
namespace {

Process& requireProcess() {
  Process* process = Process::instance();
  if (process == nullptr) throw "no process object";
  return *process;
}

}  // namespace

VornDispatcher::VornDispatcher() : process_(requireProcess()), calls_(describeCalls()) {}

VornDispatcher::~VornDispatcher() = default;

bool VornDispatcher::handleCall(const std::string& name, RemoteCall& call) {
  const Call* found = nullptr;
  for (const auto& description : calls_) {
    if (description->named(name)) {
      found = description.get();
      break;
    }
  }
  if (found == nullptr) return false;
  // Until a host asks for the checking mode, its facts are no request of this program's.
  if (!CheckMode::enabled() && name == kCheckFacts) return false;

  // Every call is read from and answered in the buffer it arrived in, whatever channel the table
  // gives it: reading another channel's buffer would parse fields that are not there.
  if (&call == &process_.asyncToRemoteCall()) {
    // Only the cancellation may run beside the main thread; any other call would let the module's
    // host services use the main channel's buffer from this thread.
    if (found->channel() != CallChannel::kAsyncToRemote) return false;
    return found->serve(*this, call);
  }
  if (&call != &process_.mainCall()) return false;
  // One level of module calls on the main thread, for as long as the call is served.
  ++moduleCallDepth_;
  const ScopeExit leave([this] { --moduleCallDepth_; });
  return found->serve(*this, call);
}

void VornDispatcher::writeTrace(const char*) {}

ModuleFetchBlock& VornDispatcher::fetchBlock() {
  const auto level = static_cast<size_t>(moduleCallDepth_ > 0 ? moduleCallDepth_ - 1 : 0);
  while (fetchBlocks_.size() <= level) fetchBlocks_.push_back(std::make_unique<ModuleFetchBlock>());
  return *fetchBlocks_[level];
}

uint32_t VornDispatcher::defineTargetLibrary(const TextView& text1, const TextView& text2,
                                             Flag& interaction) {
  // Nested inside a module operation (the host calls back while the module waits for a service),
  // a replacement would unload the library whose code is still running: refuse it as a failed load,
  // leaving the loaded module and the stored texts as they are.
  if (moduleCallDepth_ > 1) {
    loadFailure_ = "a module cannot be replaced while one of its operations runs";
    return VORN_RESULT_LOAD_FAILED;
  }

  loadText1_.assign(text1.c_str(), text1.size());
  loadText2_.assign(text2.c_str(), text2.size());

  std::unique_ptr<vorn::ExtensionWrapper> retired;
  {
    MutexLock lock(mutex_);
    // The old library stays loaded until no cancellation is inside it; from here on, cancellations
    // find no wrapper and answer without reaching a module.
    cancellationsEnded_.wait(mutex_, [this]() REQUIRES(mutex_) { return cancellationsInProgress_ == 0; });
    retired = std::move(wrapper_);
    componentLive_ = false;
  }
  retired.reset();

  // The new wrapper is published once load() is done, so a cancellation never meets a wrapper in
  // the middle of loading; it stays published whether or not the module loaded.
  auto loaded = std::make_unique<vorn::ExtensionWrapper>();
  const bool ok = loaded->load(loadText1_.c_str(), loadText2_.c_str(), nullptr);
  if (ok) interaction.value = loaded->supportsInteraction();
  loadFailure_ = ok ? std::string() : loaded->lastError();
  {
    const MutexLock lock(mutex_);
    wrapper_ = std::move(loaded);
  }
  return ok ? VORN_RESULT_OK : VORN_RESULT_LOAD_FAILED;
}

uint32_t VornDispatcher::lastLoadFailure(BufferArg& buffer) {
  const auto length = static_cast<uint32_t>(std::min<size_t>(loadFailure_.size(), UINT32_MAX));
  // The reply carries at most the capacity's bytes; the size says how long the whole text is.
  std::memcpy(buffer.data, loadFailure_.data(), std::min(length, buffer.capacity));
  buffer.sizeVariable() = length;
  return VORN_RESULT_OK;
}

uint32_t VornDispatcher::checkFacts(BufferArg& buffer) {
  const std::string text = internal::checkFactsText(wrapper_ ? wrapper_->table() : nullptr);
  const auto length = static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX));
  std::memcpy(buffer.data, text.data(), std::min(length, buffer.capacity));
  buffer.sizeVariable() = length;
  return VORN_RESULT_OK;
}

uint32_t VornDispatcher::destroyComponent(Status& status) {
  {
    MutexLock lock(mutex_);
    // From here on no cancellation enters the module; those inside it leave before the component
    // is freed. The component stays dead whatever the destruction answers: the module may have
    // freed it before it failed.
    componentLive_ = false;
    cancellationsEnded_.wait(mutex_, [this]() REQUIRES(mutex_) { return cancellationsInProgress_ == 0; });
  }
  return module().vorn_destroy_component(component_, &status.value);
}

uint32_t VornDispatcher::cancelExecution(Status& status) {
  vorn::ExtensionWrapper* target = nullptr;
  void* component = nullptr;
  {
    const MutexLock lock(mutex_);
    // No component yet, or one being destroyed or gone: nothing to cancel, and nothing the module
    // could be handed. Waiting for a destruction could take as long as the module likes, so the
    // answer comes at once.
    if (!componentLive_) return VORN_RESULT_NOT_PROVIDED;
    target = wrapper_ ? wrapper_.get() : &noModule_;
    component = component_;
    ++cancellationsInProgress_;
  }
  const ScopeExit leave([this] {
    {
      const MutexLock lock(mutex_);
      --cancellationsInProgress_;
    }
    cancellationsEnded_.notifyAll();
  });
  return target->vorn_component_cancelExecution(component, &status.value);
}

}  // namespace Remote
