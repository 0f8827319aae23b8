// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// A scratch folder of a test's own under the system's temporary folder, removed with everything in
// it when the object goes; and the working directory changed for a scope.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace vorn::test {

class ScratchFolder {
 public:
  // Made exclusively under a random name (a name that exists is passed over), for this user.
  ScratchFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / ("vorn-scratch-" + std::to_string(random()));
      std::error_code error;
      if (!std::filesystem::create_directory(candidate, error)) continue;
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
      path_ = candidate.string();
    }
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }

  // Writes `text` to `name` (folders on the way are made) with `mode`, and returns its path.
  std::string write(const std::string& name, const std::string& text, unsigned mode = 0644) const {
    const std::filesystem::path file = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    std::error_code ignored;
    std::filesystem::permissions(file, static_cast<std::filesystem::perms>(mode), ignored);
    return file.string();
  }

 private:
  std::string path_;
};

// Makes `folder` the working directory until the scope ends.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  ~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

}  // namespace vorn::test
