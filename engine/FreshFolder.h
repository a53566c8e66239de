#pragma once
#include <string>
#include <string_view>

// A new folder of our own below the private temporary folder, removed with
// what it holds when the object goes. A file fetched into it replaces no file
// that happens to have its name, such as the control file itself. Throws
// std::system_error when it cannot be made.
class TFreshFolder {
 public:
  // The folder is named `prefix` followed by "-" and six random characters.
  explicit TFreshFolder(std::string_view prefix);
  ~TFreshFolder();
  TFreshFolder(const TFreshFolder&) = delete;
  TFreshFolder& operator=(const TFreshFolder&) = delete;

  // Without a trailing '/'.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
