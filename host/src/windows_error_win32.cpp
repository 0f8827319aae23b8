// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include <windows.h>

#include <string>

#include "windows_error.h"

namespace vorn {
namespace {

class WindowsErrors : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }

  std::string message(int code) const override {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text),
        0, nullptr);
    std::string words =
        length > 0 && text != nullptr ? std::string(text, length) : std::string("unknown error");
    if (text != nullptr) ::LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
      words.pop_back();
    return words + " (error " + std::to_string(code) + ")";
  }

  // The generic conditions (std::errc) the C++ runtime maps these codes to.
  std::error_condition default_error_condition(int code) const noexcept override {
    return std::system_category().default_error_condition(code);
  }
};

}  // namespace

const std::error_category& windowsErrors() {
  static const WindowsErrors category;
  return category;
}

}  // namespace vorn
