#pragma once
#include <optional>
#include <string>

// What the restart helper tells the next post-update report: that the
// application it restarted failed its health check and the previous release
// was put back. A file in the folder that keeps the installed manifest.
inline constexpr const char* kHealthNoteName = "KVUpdate.health";

// `folder` ends in its delimiter. Failures throw std::system_error.
void WriteHealthNote(const std::string& folder, const std::string& text);
std::optional<std::string> ReadHealthNote(const std::string& folder);
void RemoveHealthNote(const std::string& folder);
