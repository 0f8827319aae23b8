// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "remote_launcher.h"

namespace vorn {

// The remote dies with the host through its job object, which no thread of the host owns: it is
// started here, and thread_ stays empty.
RemoteLauncher::RemoteLauncher(const std::string& path, const std::vector<std::string>& args,
                               const ChildSetup* setup)
    : spawned_(true), child_(ChildProcess::spawn(path, args, setup)) {}

RemoteLauncher::~RemoteLauncher() {
  child_ = ChildProcess();  // kills and reaps a remote that still runs
}

}  // namespace vorn
