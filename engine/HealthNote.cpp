/*
 * Writes, reads and removes one small note file, whose path is the folder and the fixed name
 * joined with nothing between them.
 */
#include "engine/HealthNote.h"

#include "platform/AtomicFile.h"
#include "platform/FileBytes.h"
#include "platform/FileIO.h"
#include "platform/PathText.h"

void WriteHealthNote(const std::string& folder, const std::string& text) {
  WriteFileAtomically(PathFromUtf8(folder + kHealthNoteName), text);
}

std::optional<std::string> ReadHealthNote(const std::string& folder) {
  // The bound is 64 << 10 = 65536 bytes.
  return ReadFileBounded(PathFromUtf8(folder + kHealthNoteName), 64 << 10);
}

void RemoveHealthNote(const std::string& folder) { RemoveFile(folder + kHealthNoteName); }
