// A fresh, empty folder of the test's own under the system's temporary
// folder, removed with everything in it when the test is done. Portable, so
// that the unit tests build for every platform.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>

namespace desk::testing {

class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = std::filesystem::temp_directory_path() / ("lending-desk-test-" + std::to_string(random()));
      std::error_code error;
      // create_directory is false for a name taken already: try another.
      if (std::filesystem::create_directory(path_, error)) return;
      if (error) break;
    }
    throw std::runtime_error("cannot make a temporary folder");
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of a name in the folder, in UTF-8 as the file seam takes names.
  std::string pathOf(const std::string& name) const {
    const std::u8string path = (path_ / name).u8string();
    return std::string(path.begin(), path.end());
  }

  // Writes a file of these bytes in the folder and returns its path.
  std::string write(const std::string& name, std::span<const unsigned char> bytes) const {
    std::ofstream(path_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return pathOf(name);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace desk::testing
