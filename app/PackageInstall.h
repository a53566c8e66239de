#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What the window passes to the installation of one package archive.
struct TPackageTargets {
  std::string app_folder;           // program-kind files
  std::string docs_folder;          // data-kind files; empty: data-kind entries are passed over
  std::string occasional_dll_name;  // never installed
  std::string own_exe_name;         // installed into the "temp" sub-folder of app_folder
  // The most bytes one archive may write, far above any release, so that a
  // crafted archive cannot fill the disk.
  uint64_t archive_byte_limit = uint64_t(8) << 30;
  // Called with the paths of files about to replace their targets, before any
  // of them does; when it throws, none does.
  std::function<void(const std::vector<std::string>& paths)> before_placing = nullptr;
  // A repair's entries: when not empty, only those installed at these paths
  // are, each only with its sha256 (lower-case hexadecimal); one of another
  // throws before it is placed.
  std::map<std::string, std::string> only_with_sha256 = {};
};

// Installs the entries of one ZIP package archive by file kind and returns how
// many files were written. Each file is the old or the new one after a crash
// at any moment; the files are flushed to disk together, once per archive
// (once per release through a TPackageBatch).
// Temporary files that killed writers left in the folders written into are
// removed, and the "temp" folder is never entered through a link.
// Reader and write errors throw (std::runtime_error / std::system_error) after
// the archive is closed; the files finished before the error are installed.
// `pump_messages` runs once per entry.
int UnzipArchive(const std::string& archive_path, const TPackageTargets& targets,
                 const std::function<void()>& pump_messages);

// The installed file that a package's entry of this bare name replaces, by the
// same rules of kinds and names (the updater's own copy is the one in
// app_folder); empty when no such entry is ever installed.
std::string InstalledPackageFile(const std::string& bare_name, const TPackageTargets& targets);

// Installs a package that the engine rebuilt from a delta: the folder holds
// its rebuilt files and the index of all its files in the package's order,
// those marked unchanged being copied from where they are installed. Each
// file goes where the archive's entry would, through the same batch, and is
// counted as the archive's would be. The folder is removed afterwards.
// Errors throw as UnzipArchive's do.
int InstallRebuiltPackage(const std::string& folder, const TPackageTargets& targets,
                          const std::function<void()>& pump_messages);

// The packages of one release installed as one batch: their files are
// written as each package comes, then flushed to disk together and placed
// by Place(), so that a release of many small packages pays its flushes once
// instead of once a package. The later of two files for one target wins.
// `before_placing` is the targets' hook, called once a placing. The
// destructor drops what was not placed.
class TPackageBatch {
 public:
  explicit TPackageBatch(const std::function<void(const std::vector<std::string>& paths)>& before_placing);
  ~TPackageBatch();
  TPackageBatch(const TPackageBatch&) = delete;
  TPackageBatch& operator=(const TPackageBatch&) = delete;

  // As UnzipArchive and InstallRebuiltPackage, into the batch; a rebuilt
  // package first places what is pending. Errors throw; what was finished
  // stays for Place().
  int Unzip(const std::string& archive_path, const TPackageTargets& targets,
            const std::function<void()>& pump_messages);
  int InstallRebuilt(const std::string& folder, const TPackageTargets& targets,
                     const std::function<void()>& pump_messages);
  void Place();
  // Runs `install` and places; after an error, places what was finished and
  // throws the first error again.
  int InstallAndPlace(const std::function<int()>& install);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};
