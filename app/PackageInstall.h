#pragma once
#include <cstdint>
#include <functional>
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
};

// Installs the entries of one ZIP package archive by file kind and returns how
// many files were written. Each file is the old or the new one after a crash
// at any moment; the files are flushed to disk together, once per archive.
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
