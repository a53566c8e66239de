/*
 * Turns the record of an installed release into lines of text and back, and merges lists of files.
 * The text is a fixed header followed by key=value lines, with one "file" line for each file.
 * Parsing is all or nothing: one malformed line refuses the whole text, so a caller never gets
 * part of a record.
 */
#include "engine/InstalledManifest.h"

#include <charconv>
#include <map>

#include "platform/FileBytes.h"
#include "platform/PathText.h"

namespace {

constexpr std::string_view kHeader = "[KVUpdate installed release]\n";
constexpr uintmax_t kLargestManifest = uintmax_t(256) << 20;

// A value on one line: a description's line breaks would end it.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// "<size> <sha256> <path>"
std::optional<TManifestFile> ParseFileLine(std::string_view value) {
  TManifestFile file;
  const size_t blank = value.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  // The number must fill the field up to the blank: "12x" stops early, while an empty field or a
  // number beyond 64 bits sets the error.
  const auto [end, error] = std::from_chars(value.data(), value.data() + blank, file.size);
  if (error != std::errc() || end != value.data() + blank) return std::nullopt;
  value.remove_prefix(blank + 1);
  // 64 digits, a blank and at least one character of path make 66. The path comes last, so it may
  // hold blanks itself.
  if (value.size() < 66 || value[64] != ' ') return std::nullopt;
  file.sha256 = std::string(value.substr(0, 64));
  file.path = std::string(value.substr(65));
  return file;
}

}  // namespace

std::string FormatManifest(const TInstalledManifest& manifest) {
  std::string text(kHeader);
  text += "run=" + OneLine(manifest.run) + "\n";
  text += "date=" + OneLine(manifest.date) + "\n";
  text += "descr=" + OneLine(manifest.description) + "\n";
  for (const TManifestFile& file : manifest.files)
    text += "file=" + std::to_string(file.size) + " " + file.sha256 + " " + OneLine(file.path) + "\n";
  return text;
}

std::optional<TInstalledManifest> ParseManifest(std::string_view text) {
  if (!text.starts_with(kHeader)) return std::nullopt;
  text.remove_prefix(kHeader.size());
  TInstalledManifest manifest;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // Split at the first '=', so a value may contain more of them. Lines with an unknown key are
    // passed over, and a repeated "run", "date" or "descr" keeps its last value.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "run")
      manifest.run = value;
    else if (key == "date")
      manifest.date = value;
    else if (key == "descr")
      manifest.description = value;
    else if (key == "file") {
      auto file = ParseFileLine(value);
      if (!file) return std::nullopt;
      manifest.files.push_back(std::move(*file));
    }
  }
  return manifest;
}

std::optional<TInstalledManifest> ReadManifest(const std::string& path) {
  const std::optional<std::string> text = ReadFileBounded(PathFromUtf8(path), kLargestManifest);
  if (!text) return std::nullopt;
  return ParseManifest(*text);
}

void MergeFiles(std::vector<TManifestFile>& earlier, const std::vector<TManifestFile>& files) {
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < earlier.size(); ++i) index[earlier[i].path] = i;
  for (const TManifestFile& file : files) {
    // An existing path keeps its index; a new one gets the position the push_back below fills.
    // With a, b in `earlier` and b, c in `files`, b is replaced at 1 and c is added at 2.
    const auto [it, added] = index.emplace(file.path, earlier.size());
    if (added)
      earlier.push_back(file);
    else
      earlier[it->second] = file;
  }
}
