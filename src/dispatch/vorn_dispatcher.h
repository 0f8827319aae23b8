// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// VornDispatcher: the remote program's one call handler. It maps each inbound request name to one
// call of the extension module through the ExtensionWrapper it owns, and keeps what lives from call
// to call: the wrapper, the component handle and the latest service table of each kind.
//
// Thread safety: every call runs on the main thread except "vorn_component_cancelExecution", which
// the background thread serves while the main thread may be inside any other call. The wrapper and
// the component handle are the only state the cancellation reads; the main thread publishes them
// under a short lock, and never replaces a wrapper or destroys a component while a cancellation is
// inside the module. A cancellation reaches the module only while a component lives; it never waits
// for a module call of the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <vorn/module.h>

#include "base/cond_var.h"
#include "base/mutex.h"
#include "dispatch/call_description.h"
#include "dispatch/module_fetch_block.h"
#include "process/process.h"
#include "protocol/argument_kinds.h"
#include "protocol/call_handler.h"
#include "wrapper/extension_wrapper.h"
#include "wrapper/extension_wrapper_trace_output.h"

namespace Remote {

class VornDispatcher : public CallHandler, public vorn::ExtensionWrapperTraceOutput {
 public:
  // Takes the process object from Process::instance(), which must be set (the plain text exception
  // "no process object" otherwise). No wrapper, no component, no tables yet.
  VornDispatcher();
  VornDispatcher(const VornDispatcher&) = delete;
  VornDispatcher& operator=(const VornDispatcher&) = delete;
  // The program never destroys its dispatcher; tests may, once no call is in progress.
  ~VornDispatcher() override;

  // Serves `name` from and into `call`, the buffer of the channel on which it arrived, and returns
  // true. Returns false, having written nothing, when the name is not a call of this program, when
  // a call other than the cancellation arrives on async_toremote (the module's host services would
  // then use the main channel from the wrong thread), or when the request is cut short.
  bool handleCall(const std::string& name, RemoteCall& call) override;

  // The trace sink's one operation; the program never hands the dispatcher to the library as one.
  void writeTrace(const char* text) override;

  // Test inspection, main thread only.
  const std::string& loadText1ForTesting() const { return loadText1_; }
  const std::string& loadText2ForTesting() const { return loadText2_; }
  void* componentForTesting() const { return component_; }
  const VornHost* hostTableForTesting() const { return hostTable_; }
  const VornContext* contextTableForTesting() const { return contextTable_; }
  const VornIterator* iteratorTableForTesting() const { return iteratorTable_; }
  const VornProgress* progressTableForTesting() const { return progressTable_; }
  const VornChannel* channelTableForTesting() const { return channelTable_; }

 private:
  using Call = CallDescription<VornDispatcher>;

  // The 22 calls and the extensions, in the order in which names are compared (vorn_dispatcher_calls.cpp).
  static std::vector<std::unique_ptr<const Call>> describeCalls();

  // Main thread: the wrapper that calls go to. Before the first "_define_target_library", and while
  // one replaces the wrapper, a never-loaded stand-in answers every operation with
  // VORN_RESULT_NOT_PROVIDED in the call's own reply layout, outputs untouched.
  vorn::ExtensionWrapper& module() { return wrapper_ ? *wrapper_ : noModule_; }

  // "_define_target_library": replaces the wrapper and loads the module; 0 or 1.
  uint32_t defineTargetLibrary(const TextView& text1, const TextView& text2, Flag& interaction);
  // "_last_load_failure", an extension the host asks after a failed load: why it failed.
  uint32_t lastLoadFailure(BufferArg& buffer);
  // "_check_facts", the checking mode's extension: what only this process sees (check_facts.h).
  uint32_t checkFacts(BufferArg& buffer);
  // Makes the creation call `create` with a local handle that the module writes, then publishes it.
  template <typename Create>
  uint32_t createComponent(Create create);
  uint32_t destroyComponent(Status& status);
  // Main thread: the block of the bulk fetch at the current level of nested module calls, kept from
  // fetch to fetch (a bulk fetch nested inside another's service request must not touch the arrays
  // the outer one's module is still filling).
  ModuleFetchBlock& fetchBlock();
  // Any thread: the cancellation, with the wrapper and component read under the lock. Without a live
  // component it answers VORN_RESULT_NOT_PROVIDED without calling the module: before the first
  // creation the handle is null, after a destruction it points at freed memory.
  uint32_t cancelExecution(Status& status);

  Process& process_;
  std::vector<std::unique_ptr<const Call>> calls_;

  std::string loadText1_;
  std::string loadText2_;
  // Main thread: why the last "_define_target_library" failed; empty after a success.
  std::string loadFailure_;
  // Tables are never released by anyone: the services keep every one for the life of the process.
  VornHost* hostTable_ = nullptr;
  VornContext* contextTable_ = nullptr;
  // Written by the main thread under mutex_; read by it freely and by the cancellation under mutex_.
  void* component_ = nullptr;
  VornProgress* progressTable_ = nullptr;
  VornIterator* iteratorTable_ = nullptr;
  VornChannel* channelTable_ = nullptr;
  // Written by the main thread under mutex_; read by it freely and by the cancellation under mutex_.
  std::unique_ptr<vorn::ExtensionWrapper> wrapper_;
  vorn::ExtensionWrapper noModule_;

  Mutex mutex_;
  CondVar cancellationsEnded_;
  // Cancellations inside the module right now, and whether component_ is a live
  // component of the loaded module: set when a creation succeeds, cleared when a destruction begins
  // and when the wrapper is replaced (the component belonged to the library that goes away).
  int cancellationsInProgress_ GUARDED_BY(mutex_) = 0;
  bool componentLive_ GUARDED_BY(mutex_) = false;
  // Main thread: module operations in progress, counting nested ones; a "_define_target_library"
  // nested inside one is refused, since it would unload code that is still on the stack.
  int moduleCallDepth_ = 0;
  // One per level of nesting reached so far; see fetchBlock().
  std::vector<std::unique_ptr<ModuleFetchBlock>> fetchBlocks_;
};

template <typename Create>
uint32_t VornDispatcher::createComponent(Create create) {
  // The module writes the new handle into a local while a cancellation may still read the old one;
  // the field changes only once the creation has returned.
  void* const previous = component_;
  void* created = previous;
  const uint32_t result = create(&created);
  const MutexLock lock(mutex_);
  component_ = created;
  // A failed creation leaves a live component live only if the module left its handle alone.
  componentLive_ = result == VORN_RESULT_OK || (componentLive_ && created == previous);
  return result;
}

}  // namespace Remote
