#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// Publishing a release folder into the folder a web server serves, in the
// order that lets every client see the old release or the new one whole:
// first the packages and texts (each flushed, then renamed into place), then
// the control file's signature, then the control file. A client that read the
// control file before keeps finding the files it names, since the new
// release's have names of their own; those that no control file in the
// folder names any more stay for `keep_days` after they went out of use.

struct TPublishOptions {
  int keep_days = 7;
};

// Publishes `release_folder` into `web_folder` and returns one line for each
// thing done. Refused (TReleaseError), before anything is written, when the
// release has a problem `check` names, when `web_folder` is no folder, or
// when a file of the release is there already with other bytes. The dates at
// which files went out of use are kept in `web_folder`/.kvrelease-retired.
std::vector<std::string> PublishRelease(const std::filesystem::path& release_folder,
                                        const std::filesystem::path& web_folder,
                                        const TPublishOptions& options,
                                        std::chrono::system_clock::time_point now);

// The same order as steps for a store the tool cannot write itself.
std::vector<std::string> PublishSteps(const std::filesystem::path& release_folder,
                                      const TPublishOptions& options);
