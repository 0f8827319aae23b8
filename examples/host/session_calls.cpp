// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A host program that makes every module call itself with vorn::HostSession and checks each
// result: what vorn::ModuleRun does for a host, spelled out.
//   session_calls MODULE.so     e.g. session_calls upper_columns.so

#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>

// [readme:sessionServices]
#include <vorn/host/host_session.h>
#include <vorn/host/record_source.h>
#include <vorn/host/result_text.h>

// The module asks for its parameters and for its input's columns while it is configured.
class MyServices : public vorn::HostServices {
 public:
  vorn::ServiceAnswer text(vorn::TextService which, int32_t handle, int32_t status) override {
    if (which == vorn::TextService::Parameters)
      return {0, "<Parameters><Parameter name=\"columns\">name</Parameter></Parameters>", status};
    if (which == vorn::TextService::DataModel)
      return {0, "<DataModel><Column name=\"id\"/><Column name=\"name\"/></DataModel>", status};
    return vorn::HostServices::text(which, handle, status);  // not provided
  }
};
// [/readme:sessionServices]

// [readme:sessionCalls]
// A failing result is a value, not an exception: check every one, and ask the module why.
void check(vorn::HostSession& session, const char* call, uint32_t result, bool component = true) {
  if (result == 0) return;
  std::string message = std::string(call) + " answered " + std::to_string(result);
  const std::string meaning = vorn::resultMeaning(result, call);
  if (!meaning.empty()) message += ": " + meaning;
  if (component) {
    const vorn::BufferResult detail = session.getErrorDetail(4096);
    if (detail.result == 0 && detail.present) message += " (" + detail.bytes + ")";
  }
  throw std::runtime_error(message);
}

void runModule(const std::string& path) {
  MyServices services;
  vorn::TableSource input(2, {{"1", "ada"}, {"2", std::nullopt}});
  services.setRecordSource(&input);

  vorn::SessionOptions options;
  options.callDeadline = std::chrono::seconds(30);
  auto session = vorn::HostSession::start(services, options);
  const vorn::LoadResult load = session->defineTargetLibrary(path);
  if (load.result != 0) throw std::runtime_error("cannot load " + path + ": " + load.failure);
  check(*session, "vorn_initialise", session->initialise(/*host handle*/ 1).result, false);
  check(*session, "vorn_create_component", session->createComponent(/*context handle*/ 2, "").result, false);
  check(*session, "vorn_component_configure", session->configure().result);
  check(*session, "vorn_component_beginExecution",
        session->beginExecution(/*iterator*/ 3, /*progress*/ 4).result);
  for (;;) {
    const vorn::BulkFetchResult block = session->bulkFetch(2000);
    check(*session, "vorn_component_bulkFetch", block.result);
    if (block.rows == 0) break;
    // block.values holds rows × valuesPerRow values, row by row; std::nullopt is null.
    for (size_t i = 0; i < block.values.size(); ++i) {
      std::cout << (block.values[i] ? *block.values[i] : "(null)")
                << ((i + 1) % block.valuesPerRow ? ' ' : '\n');
    }
  }
  check(*session, "vorn_component_endExecution", session->endExecution().result);
  check(*session, "vorn_destroy_component", session->destroyComponent().result, false);
  const int status = session->terminate();  // the remote's exit code: 0 when it ended in order
  if (status != 0) throw std::runtime_error("the remote ended with status " + std::to_string(status));
}
// [/readme:sessionCalls]

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: session_calls MODULE.so\n";
    return 2;
  }
  try {
    runModule(argv[1]);
  } catch (const std::exception& e) {  // a failing result, or a vorn::SessionError
    std::cerr << "session_calls: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
