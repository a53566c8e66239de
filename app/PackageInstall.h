#pragma once
#include <functional>
#include <string>

// What the window passes to the installation of one package archive.
struct TPackageTargets {
  std::string app_folder;           // program-kind files
  std::string docs_folder;          // data-kind files; empty: data-kind entries are passed over
  std::string occasional_dll_name;  // never installed
  std::string own_exe_name;         // installed into the "temp" sub-folder of app_folder
};

// Installs the entries of one ZIP package archive by file kind and returns how
// many files were written. Reader and write errors throw (std::runtime_error /
// std::system_error) after the archive is closed. `pump_messages` runs once per entry.
int UnzipArchive(const std::string& archive_path, const TPackageTargets& targets,
                 const std::function<void()>& pump_messages);
