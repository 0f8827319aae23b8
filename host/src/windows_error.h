// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn::windowsErrors(): the error category of Windows' own codes (GetLastError()), for the
// std::system_error the host raises on Windows. Its message is the system's text (FormatMessageA,
// without its line ending) followed by the code: "%1 is not a valid Win32 application. (error 193)".
// The C++ runtime's system_category() knows a few dozen codes and words every other one "Unknown
// error code", ERROR_BAD_EXE_FORMAT among them, so that a failure would lose its reason.
// Windows only (windows_error_win32.cpp).
#pragma once

#include <system_error>

namespace vorn {

const std::error_category& windowsErrors();

}  // namespace vorn
