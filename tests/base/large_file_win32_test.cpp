// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// Files of 2 GiB and more as the tree's code sees them through the C runtime on Windows: stat,
// fstat and lseek must give their whole size. mingw-w64's plain `struct stat`, `off_t` and lseek
// are 32 bits wide unless the build asks for 64; vorn-run compares an input file's size so to the
// bytes it read, and would call every input of 2 GiB or more "changed while it was read".

#include <windows.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

// A file of `size` bytes that takes (where the file system allows) no room: sparse, all zeros.
bool makeSparseFile(const std::string& path, uint64_t size) {
  const HANDLE file =
      ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);  // where offered
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  const bool sized = ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
  ::CloseHandle(file);
  return sized;
}

TEST(LargeFileWin32Test, AFileOfTwoGiBOrMoreShowsItsWholeSizeToStatFstatAndLseek) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("vorn-large-file-" + std::to_string(::GetCurrentProcessId()) + ".csv"))
                               .string();
  // Past the sign of 32 bits, and past 32 bits altogether.
  for (const uint64_t size : {3ull << 30, 5000000000ull}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    ASSERT_TRUE(makeSparseFile(path, size)) << "error " << ::GetLastError();
    struct stat byName {};
    ASSERT_EQ(::stat(path.c_str(), &byName), 0);
    EXPECT_EQ(static_cast<uint64_t>(byName.st_size), size);

    const int fd = ::open(path.c_str(), O_RDONLY | _O_BINARY);
    ASSERT_GE(fd, 0);
    struct stat opened {};
    EXPECT_EQ(::fstat(fd, &opened), 0);
    EXPECT_EQ(static_cast<uint64_t>(opened.st_size), size);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    EXPECT_EQ(static_cast<uint64_t>(end), size);
    const off_t back = static_cast<off_t>(size - 1);
    EXPECT_EQ(::lseek(fd, back, SEEK_SET), back) << "a seek past 4 GiB arrives where it was sent";
    ::close(fd);
  }
  std::filesystem::remove(path);
}

}  // namespace
