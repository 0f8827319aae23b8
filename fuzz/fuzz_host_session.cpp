// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Fuzzes the host session's side of the protocol: its parsing of the module's replies and service
// requests, its service handler, its main-channel call path with nested calls, its cancellation
// and its tap, over the session's real shared objects and connectors. The session is a real
// HostSession; the program it starts is an idle stand-in (fuzz_idle_remote, beside this binary),
// and the remote's end of the channels is played by a FakeRemoteEnd in this process. The input is
//   byte 0:           the number of host calls k (mod 25)
//   2 bytes per call: its kind and a parameter (capacity, handle, status, ...)
//   the rest:         the remote's script, as parseScript() reads it: steps separated by "#~#~",
//                     each a tag byte and its bytes: 'A' a request on async_fromremote, 'H' a raw
//                     chunk answering the host, 'R' a raw chunk on async_fromremote, any other tag:
//                     the answer itself.
// Each call must return or raise SessionError (or the application's own exception from a service);
// the first SessionError is a Protocol error, and every later call raises the same kind; the
// results stay inside what was asked for; the tap sees the traffic exactly, with the password
// blanked; the host's replies have the layouts the remote reads; nothing is left behind.

#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "protocol/message_catalogue.h"
#include "protocol/wire_constants.h"
#include "support/fake_remote_end.h"
#include "traffic_checks.h"
#include "transport/object_names.h"
#include "vorn/host/host_session.h"
#include "vorn/host/record_source.h"
#include "vorn/host/session_error.h"

namespace {

using vorn::HostSession;
using vorn::SessionError;
using vorn::test::Bytes;
using vorn::test::FakeRemoteEnd;

constexpr uint32_t kCallKinds = 25;
constexpr char kSecret[] = "pw:Zq8-sekrit";
// How deep the services call the module again from inside a service.
constexpr int kDeepestNesting = 3;

// The base name of the session under test, whose objects a failed check removes before it ends
// the run: an aborted process runs no destructor.
std::string currentBaseName;

void removeObjects() {
  for (const char* channel :
       {Remote::kMainChannel, Remote::kAsyncToRemoteChannel, Remote::kAsyncFromRemoteChannel}) {
    const Remote::ChannelObjectNames names = Remote::channelObjectNames(currentBaseName, channel);
    ::shm_unlink(Remote::platformName(names.segment).c_str());
    ::sem_unlink(Remote::platformName(names.fromRemote).c_str());
    ::sem_unlink(Remote::platformName(names.toRemote).c_str());
  }
}

void require(bool condition, const std::string& what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_host_session: %s\n", what.c_str());
  if (!currentBaseName.empty()) removeObjects();
  std::abort();
}

// The application's exception, thrown by a service and raised again from the waiting call.
struct ServiceFailure {};

// Answers every service so that each reply path runs; records and rows from a real TableSource.
class Services : public vorn::HostServices {
 public:
  Services() : rows_(3, makeRows()) { setRecordSource(&rows_); }
  void attach(HostSession* session, FakeRemoteEnd* remote) {
    session_ = session;
    remote_ = remote;
  }

  vorn::ServiceAnswer text(vorn::TextService which, int32_t handle, int32_t status) override {
    if (status == 13) throw ServiceFailure{};
    return {0, std::string("text of ") + vorn::serviceName(which) + " for " + std::to_string(handle),
            status + 1};
  }
  vorn::ServiceAnswer password(int32_t, const std::string&, int32_t status) override {
    return {0, kSecret, status};
  }
  vorn::ServiceAnswer filePath(int32_t, const std::string& name, int32_t status) override {
    return {name.empty() ? 1u : 0u, "files/" + name, status};
  }
  // "nest..." calls the module again from inside the service, as an application may.
  void trace(int32_t, const std::string& text) override {
    if (text.compare(0, 4, "nest") != 0 || session_ == nullptr || depth_ >= kDeepestNesting) return;
    ++depth_;
    try {
      session_->request(text);
    } catch (const SessionError&) {
      // The session ended the remote; from now on the remote's end is gone.
      remote_->playDead();
      --depth_;
      throw;
    } catch (...) {
      --depth_;
      throw;
    }
    --depth_;
  }
  // Rows from the table, or with status 7 an answer that breaks the application's side of the
  // contract (more values than asked for, counts that do not describe them), which the session
  // must cut to what it may send.
  vorn::FetchAnswer bulkFetch(const vorn::FetchRequest& request) override {
    if (request.status != 7) return HostServices::bulkFetch(request);
    vorn::FetchAnswer answer;
    answer.values.assign(std::min<uint32_t>(request.capacity, 32) + 3, std::string("x"));
    answer.valuesPerRow = request.valuesPerRow;
    answer.rows = request.rows + 1;
    answer.status = request.status;
    return answer;
  }
  // Report and Send come on the session's receiver thread.
  vorn::StatusAnswer send(int32_t, const std::string& data, int32_t status) override {
    if (data == "throw") throw ServiceFailure{};
    return {0, status + 1};
  }

 private:
  static std::vector<std::vector<vorn::Value>> makeRows() {
    std::vector<std::vector<vorn::Value>> rows;
    for (int r = 0; r < 5; ++r) rows.push_back({std::to_string(r), std::nullopt, std::string(r, 'v')});
    return rows;
  }

  vorn::TableSource rows_;
  HostSession* session_ = nullptr;
  FakeRemoteEnd* remote_ = nullptr;
  int depth_ = 0;
};

struct Tap {
  void record(const char* channel, bool sent, const unsigned char* bytes, uint32_t n) {
    std::lock_guard<std::mutex> lock(mutex);
    vorn::test::TapRecord& record = channels[indexOf(channel)];
    (sent ? record.sent : record.received).emplace_back(bytes, bytes + n);
  }
  static int indexOf(const char* channel) {
    if (std::strcmp(channel, Remote::kMainChannel) == 0) return vorn::test::kMain;
    if (std::strcmp(channel, Remote::kAsyncToRemoteChannel) == 0) return vorn::test::kToRemote;
    require(std::strcmp(channel, Remote::kAsyncFromRemoteChannel) == 0, "the tap named an unknown channel");
    return vorn::test::kFromRemote;
  }
  std::mutex mutex;
  vorn::test::TapRecord channels[vorn::test::kChannelCount];
};

// A capacity or count from a parameter byte: small ones as they are, the top ones huge.
uint32_t amount(uint8_t p) { return p < 0xf0 ? p : 0xffffffffu >> (p - 0xf0); }
int32_t handleFrom(uint8_t p) { return 1 + p % 4; }

void checkBuffer(const vorn::BufferResult& r, uint32_t capacity) {
  require(!r.present || (r.bytes.size() == r.size && r.size <= capacity),
          "a buffer result beyond its capacity");
  require(r.present || r.bytes.empty(), "bytes in a buffer result that is not present");
}

// Makes host call `kind` with parameter `p`.
void callOnce(HostSession& session, uint8_t kind, uint8_t p) {
  const int32_t status = static_cast<int8_t>(p);
  switch (kind % kCallKinds) {
    case 0: {
      // A failed load asks the remote why ("_last_load_failure").
      const vorn::LoadResult r = session.defineTargetLibrary("module.so", p % 2 != 0 ? "entry" : "");
      require(r.result != 0 || r.failure.empty(), "a load that succeeded with a failure's text");
      break;
    }
    case 1:
      session.initialise(handleFrom(p), status);
      break;
    case 2:
      checkBuffer(session.getModuleInformation(amount(p)), amount(p));
      break;
    case 3:
      session.createComponent(handleFrom(p), "component", status);
      break;
    case 4:
      session.createPeer(handleFrom(p), p, "peer");
      break;
    case 5:
      session.configure(status);
      break;
    case 6:
      checkBuffer(session.getDataModel(p % 3, amount(p)), amount(p));
      break;
    case 7:
      checkBuffer(session.getExecutionRequirements(amount(p)), amount(p));
      break;
    case 8:
      session.beginExecution(handleFrom(p), handleFrom(p + 1), status);
      break;
    case 9:
      session.endExecution(status);
      break;
    case 10:
      session.cancelExecution(status);
      break;
    case 11:
      session.beginInteraction(handleFrom(p), status);
      break;
    case 12:
      session.endInteraction(status);
      break;
    case 13:
      session.request("request", status);
      break;
    case 14:
      checkBuffer(session.getRequestReply(amount(p)), amount(p));
      break;
    case 15:
      session.nextRecord(status);
      break;
    case 16:
      session.getRecordValue(p, status);
      break;
    case 17: {
      const vorn::BulkFetchResult r = session.bulkFetch(amount(p), p % 4, p / 4);
      require(r.values.size() == static_cast<uint64_t>(r.valuesPerRow) * r.rows, "fetch counts that lie");
      require(r.values.size() <= amount(p), "a fetch with more values than asked for");
      break;
    }
    case 18:
      checkBuffer(session.getErrorDetail(amount(p)), amount(p));
      break;
    case 19:
      checkBuffer(session.getSQLGeneration(amount(p)), amount(p));
      break;
    case 20:
      checkBuffer(session.getCatalogueInformation("catalogue", amount(p)), amount(p));
      break;
    case 21:
      session.destroyComponent(status);
      break;
    case 22:
      session.terminate();
      break;
    case 23: {
      // A request written by hand, as a tool that speaks the wire format sends it.
      std::vector<unsigned char> raw = {24, 0, 0, 0};
      const std::string name = "vorn_component_configure";
      raw.insert(raw.end(), name.begin(), name.end());
      raw.insert(raw.end(), {0, 0, 0, 0, p, 0, 0, 0});
      session.exchangeRaw(raw);
      break;
    }
    case 24:
      session.lastLoadFailure();
      break;
  }
}

// The names of every request the host may send on `channel`, from the protocol's catalogue.
std::set<std::string> hostRequestNames(Remote::MessageChannel channel) {
  std::set<std::string> names;
  for (const Remote::MessageInfo& message : Remote::messageCatalogue()) {
    if (message.sender == Remote::Sender::Host && message.channel == channel) names.insert(message.name);
  }
  return names;
}

std::string idleRemotePath() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  require(n > 0, "cannot find this program's own path");
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + "fuzz_idle_remote";
}

bool objectExists(const std::string& name) {
  struct stat status {};
  return ::stat(("/dev/shm" + Remote::platformName(name)).c_str(), &status) == 0 ||
         ::stat(("/dev/shm/sem." + name).c_str(), &status) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t calls = std::min<size_t>(data[0] % 25, (size - 1) / 2);
  const uint8_t* program = data + 1;
  const size_t scriptAt = 1 + 2 * calls;

  static const std::string remotePath = idleRemotePath();
  Services services;
  Tap tap;
  vorn::SessionOptions options;
  options.remotePath = remotePath;
  // Small segments, so that most messages travel in several chunks.
  options.mainSegmentSize = 96;
  options.asyncToRemoteSegmentSize = 48;
  options.asyncFromRemoteSegmentSize = 64;
  // Limits that inputs can pass, so that the refusal of a longer message is reached on each channel.
  options.mainMaxMessageSize = 1024;
  options.asyncToRemoteMaxMessageSize = 128;
  options.asyncFromRemoteMaxMessageSize = 256;
  // Only the fake end answers, and it always does or plays dead; no deadline, so that no outcome
  // depends on timing. The stand-in never exits on its own: it is killed at once after TERMINATE.
  options.callDeadline = std::chrono::milliseconds(0);
  options.exitDeadline = std::chrono::milliseconds(0);
  options.tap = [&tap](const char* channel, bool sent, const unsigned char* bytes, uint32_t n) {
    tap.record(channel, sent, bytes, n);
  };

  std::unique_ptr<HostSession> session = HostSession::start(services, options);
  const std::string baseName = session->baseName();
  currentBaseName = baseName;
  const int pid = session->remotePid();
  FakeRemoteEnd remote(baseName, pid, vorn::test::parseScript(data + scriptAt, size - scriptAt));
  services.attach(session.get(), &remote);

  std::optional<SessionError::Kind> broken;
  bool terminated = false;
  for (size_t i = 0; i < calls; ++i) {
    const uint8_t kind = program[2 * i];
    try {
      callOnce(*session, kind, program[2 * i + 1]);
      require(!broken && !terminated, "a call succeeded on a session that had ended");
      if (kind % kCallKinds == 22) terminated = true;
    } catch (const SessionError& e) {
      if (broken) {
        require(e.kind() == *broken, std::string("a later call raised ") + vorn::kindName(e.kind()) +
                                         " after " + vorn::kindName(*broken) + ": " + e.what());
      } else if (terminated) {
        require(e.kind() == SessionError::Kind::Cancelled, std::string("after terminate: ") + e.what());
      } else {
        // Nothing but the remote's bytes can break this session.
        require(e.kind() == SessionError::Kind::Protocol, std::string("the first failure: ") + e.what());
        broken = e.kind();
      }
    } catch (const ServiceFailure&) {
      require(!broken && !terminated, "a service failure raised from a session that had ended");
    }
  }
  session.reset();
  remote.stop();

  require(remote.failure().empty(), remote.failure());
  static const char* const kNames[] = {Remote::kMainChannel, Remote::kAsyncToRemoteChannel,
                                       Remote::kAsyncFromRemoteChannel};
  static const std::set<std::string> names[] = {hostRequestNames(Remote::MessageChannel::Main),
                                                hostRequestNames(Remote::MessageChannel::AsyncToRemote),
                                                hostRequestNames(Remote::MessageChannel::AsyncFromRemote)};
  for (int c = 0; c < vorn::test::kChannelCount; ++c) {
    const auto channel = static_cast<vorn::test::ChannelIndex>(c);
    const std::string tapFault =
        vorn::test::checkTap(kNames[c], tap.channels[c], remote.traffic(channel), kSecret);
    require(tapFault.empty(), tapFault);
    const std::string hostFault = vorn::test::checkHostMessages(kNames[c], remote.traffic(channel), names[c]);
    require(hostFault.empty(), hostFault);
    const Remote::ChannelObjectNames objects = Remote::channelObjectNames(baseName, kNames[c]);
    require(!objectExists(objects.segment) && !objectExists(objects.fromRemote) &&
                !objectExists(objects.toRemote),
            "a shared object of the session was left behind");
  }
  currentBaseName.clear();
  int ignored = 0;
  require(::waitpid(pid, &ignored, WNOHANG) == -1 && errno == ECHILD, "the remote process was not reaped");
  return 0;
}
