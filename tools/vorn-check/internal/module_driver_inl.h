// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// ModuleDriver::call, the one timed call that every step goes through.
#pragma once

#include <chrono>

namespace vorn {

template <typename Make>
auto ModuleDriver::call(const std::string& name, const std::string& with, Make&& make) -> decltype(make()) {
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  try {
    auto result = make();
    logCall(name, seconds());
    return result;
  } catch (const SessionError& error) {
    logCall(name, seconds());
    broken(name, with, error);
  }
}

}  // namespace vorn
