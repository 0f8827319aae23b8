// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::HostSession: one module, run in a VornRemote process of its own. start() creates the nine
// shared objects under a fresh base name and starts the program; every method below is one call of
// the module and returns the module's result, status and outputs. While a call waits, the module's
// service requests are answered from the application's HostServices, which may call the session
// again: calls nest up to 256 levels, and the one that would go deeper raises SessionError (Protocol).
//
// Failures of the session itself (the remote died, a deadline passed, a malformed reply, a transport
// failure) raise vorn::SessionError; after one, the remote is ended and every later call raises the
// same kind again. The destructor ends the remote (TERMINATE, then kill past a deadline) and removes
// the shared objects, also after a crash.
//
// Thread safety: the module calls are made from one thread at a time; cancelExecution() may be called
// from any thread while one of them runs. Report and Send reach HostServices on a receiver thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/host/containment.h"
#include "vorn/host/host_services.h"
#include "vorn/host/session_error.h"

namespace vorn {

struct SessionOptions {
  // The VornRemote program to start. A path with a '/' is used as it is; a bare name is looked up in
  // the absolute folders of PATH; empty: the one beside the running executable, else the one
  // installed with this library, else the one of the build tree it came from. The working directory
  // is never searched; start() raises Crashed, listing the places looked at, when none is found.
  std::string remotePath;
  // Segment sizes of the three channels; small sizes work (down to 13 bytes), only slower.
  uint32_t mainSegmentSize = 1024 * 1024;
  uint32_t asyncToRemoteSegmentSize = 4096;
  uint32_t asyncFromRemoteSegmentSize = 64 * 1024;
  // The longest message the host takes in on each channel. A message's header claims its length
  // before any of its bytes arrive; a claim above the limit breaks the session (SessionError
  // Protocol, naming the channel, the length and the limit) before anything is allocated for it.
  // Main carries the module's replies and service requests; async_toremote only the replies to
  // cancelExecution(); async_fromremote Report and Send. A message on main may be held up to three
  // times at once (the transport's buffer, the call buffer, a text read from it).
  uint32_t mainMaxMessageSize = 256 * 1024 * 1024;
  uint32_t asyncToRemoteMaxMessageSize = 64 * 1024;
  uint32_t asyncFromRemoteMaxMessageSize = 16 * 1024 * 1024;
  // Longest time one module call may take, counted from its start and checked whenever the host
  // wakes, however busy the remote keeps the channel. It covers the calls the host makes while it
  // serves the module's requests (none of them ends later), so it bounds a whole execution made in
  // one call. Past it the call raises DeadlinePassed and the remote is ended. Zero: no limit. The
  // default ends a module that hangs within the hour, yet leaves a long execution its room; an
  // application whose calls may run longer sets its own figure, or zero.
  std::chrono::milliseconds callDeadline{std::chrono::hours(1)};
  // Longest wait for a cancellation's reply.
  std::chrono::milliseconds cancelDeadline{10000};
  // How long the remote gets to answer TERMINATE (past it terminate() raises DeadlinePassed), and
  // then to exit, before it is killed.
  std::chrono::milliseconds exitDeadline{5000};
  // Sees every message on every channel (channel name, sent by the host?, bytes); off when empty.
  // Called on the thread that moves the message. GetPassword replies pass it with their bytes blanked.
  std::function<void(const char* channel, bool sent, const unsigned char* bytes, uint32_t n)> tap;
  // Records every message of every channel, in order, into this file (a pcap capture described in
  // vorn/host/session_recording.h and docs/formats.md); none when empty. GetPassword replies are
  // recorded blanked, as the tap sees them. start() raises SessionError Unavailable when the file
  // cannot be written.
  std::string record;
  // Resource limits of the remote process; none when empty (the remote inherits the host's own).
  std::optional<ResourceLimits> limits;
  // The sandbox the remote applies to itself before it loads the module; none when empty.
  std::optional<SandboxOptions> sandbox;
};

struct CallResult {
  uint32_t result = 0;
  int32_t status = 0;
};

struct LoadResult {
  uint32_t result = 0;
  bool supportsInteraction = false;
  // Why a load failed, in the loader's words ("undefined symbol: foo"); empty after a success, and
  // from a remote that cannot tell (see lastLoadFailure()).
  std::string failure;
};

struct BufferResult {
  uint32_t result = 0;
  int32_t status = 0;
  uint32_t size = 0;  // the module's size; may exceed the capacity when it needs more
  bool present = false;
  std::string bytes;
};

struct RecordValueResult {
  uint32_t result = 0;
  int32_t status = 0;
  Value value;
};

struct BulkFetchResult {
  uint32_t result = 0;
  int32_t status = 0;
  uint32_t valuesPerRow = 0;
  uint32_t rows = 0;
  std::vector<Value> values;
};

class HostSession {
 public:
  // Creates the shared objects and starts the remote program. `services` must outlive the session.
  // Raises SessionError (Transport when the objects cannot be made, Crashed when the program cannot
  // be started).
  static std::unique_ptr<HostSession> start(HostServices& services, const SessionOptions& options = {});
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;
  ~HostSession();

  // "_define_target_library": loads `library`, resolving `entry` (empty: the default entry symbol).
  // After a failed load it asks lastLoadFailure() for the reason.
  LoadResult defineTargetLibrary(const std::string& library, const std::string& entry = "");
  // "_last_load_failure", an extension of this program's own: why the last load failed. A remote that
  // does not know the request answers it with the no-handler reply; the text is empty then.
  std::string lastLoadFailure();
  CallResult initialise(int32_t hostHandle, int32_t status = 0);
  BufferResult getModuleInformation(uint32_t capacity, int32_t status = 0);
  CallResult createComponent(int32_t contextHandle, const std::string& text, int32_t status = 0);
  CallResult createPeer(int32_t contextHandle, int32_t peer, const std::string& text, int32_t status = 0);
  CallResult configure(int32_t status = 0);
  BufferResult getDataModel(int32_t which, uint32_t capacity, int32_t status = 0);
  BufferResult getExecutionRequirements(uint32_t capacity, int32_t status = 0);
  CallResult beginExecution(int32_t iteratorHandle, int32_t progressHandle, int32_t status = 0);
  CallResult endExecution(int32_t status = 0);
  // Any thread, also while another call runs: asks the module to cancel its execution.
  CallResult cancelExecution(int32_t status = 0);
  CallResult beginInteraction(int32_t channelHandle, int32_t status = 0);
  CallResult endInteraction(int32_t status = 0);
  CallResult request(const std::string& text, int32_t status = 0);
  BufferResult getRequestReply(uint32_t capacity, int32_t status = 0);
  // The same into `into`, whose bytes' storage is reused: a host that takes large replies again and
  // again keeps one result, and its string is not allocated (and its pages touched) anew each time.
  void getRequestReply(BufferResult& into, uint32_t capacity, int32_t status = 0);
  CallResult nextRecord(int32_t status = 0);
  RecordValueResult getRecordValue(uint32_t column, int32_t status = 0);
  // At most `count` values, in whole rows; a count above 4 194 304 is served as that many.
  BulkFetchResult bulkFetch(uint32_t count, uint32_t valuesPerRow = 0, uint32_t rows = 0, int32_t status = 0);
  // The same into `into`, overwriting what it held: the values' strings keep their storage, so a
  // host that keeps one result from fetch to fetch allocates nothing per value once its strings are
  // as long as the values. On a SessionError `into` holds no usable values.
  void bulkFetch(BulkFetchResult& into, uint32_t count, uint32_t valuesPerRow = 0, uint32_t rows = 0,
                 int32_t status = 0);
  BufferResult getErrorDetail(uint32_t capacity, int32_t status = 0);
  BufferResult getSQLGeneration(uint32_t capacity, int32_t status = 0);
  BufferResult getCatalogueInformation(const std::string& text, uint32_t capacity, int32_t status = 0);
  CallResult destroyComponent(int32_t status = 0);

  // Sends "TERMINATE" and waits for the remote to exit (killing it past the exit deadline). Returns
  // its exit code (or 128 + the signal). An answer that does not come within the exit deadline
  // raises DeadlinePassed. Later calls raise SessionError.
  int terminate();

  // Changes the deadline of the following calls.
  void setCallDeadline(std::chrono::milliseconds deadline);
  // Any thread: from pauseDeadlines() until resumeDeadlines() the time does not count against the
  // deadlines (callDeadline, cancelDeadline) of the calls in progress, nested ones included, and of
  // those made meanwhile. For a host that stops the remote with itself (job control: Ctrl-Z, then
  // fg). Each does nothing when the deadlines are already paused, or running.
  void pauseDeadlines();
  void resumeDeadlines();
  // The base name of the shared objects, and the remote's process id.
  const std::string& baseName() const;
  int remotePid() const;

  // Sends raw bytes on the main channel as one request and returns the raw reply, serving the
  // module's requests meanwhile; for tests and tools that speak the wire format themselves.
  std::vector<unsigned char> exchangeRaw(const std::vector<unsigned char>& request);
  // Answers the module's service requests on this table handle from HostServices. The calls above
  // do it for the handles they pass; a tool that passes handles through exchangeRaw() says so here.
  void serveHandle(int32_t handle);

 private:
  class Impl;

  explicit HostSession(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn
