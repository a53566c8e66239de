#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/PlatformTypes.h"

// Windows names one of its calls so; ours is another.
#ifdef ReplaceFile
#undef ReplaceFile
#endif

// Putting finished files where they belong. Every move of the updater goes
// through here, so that an installed file is always the old one or the new
// one, never cut short or gone, and keeps the permission bits it had.
// Failures throw std::system_error carrying the paths; the source is then
// where it was.

// What a placement flushes to disk. A file that must survive a crash is
// flushed before it is renamed, and the rename with its folder; the folder's
// flush may be left to the caller, who can then pay it once for many files
// (the target is the old or the new file either way, only the rename may be
// lost). An intermediate file that a crash makes useless needs neither. A
// source already flushed (see FlushFilesTogether) needs only its copy to
// another file system flushed; its folder is again the caller's.
enum class TPlacementFlush { kFileAndFolder, kFileOnly, kSourceFlushed, kNothing };

// Puts `source` in place of `target` in one step: a rename over it, or, across
// file systems, a copy to a temporary name beside the target that is flushed
// and renamed over it, after which the source is removed. A replaced file's
// permission bits stay; a new file takes the source's.
void ReplaceFile(const std::string& source, const std::string& target,
                 TPlacementFlush flush = TPlacementFlush::kFileAndFolder);

// Flushes the finished files to disk, paying once per local disk file system
// where one flush there serves all (else once per file); a few files are
// flushed each on its own, side by side. Throws std::system_error naming the
// first file that could not be flushed.
void FlushFilesTogether(const std::vector<std::string>& paths);

// Flushes a folder's entries (best effort: some file systems refuse).
void SyncFolder(const std::string& folder);

// Puts a copy of `source` in place of `target` in one step: the copy is
// written beside the target under a temporary name, flushed and renamed over
// it, so the target is never written in place. The source stays as it is; the
// bits are those of ReplaceFile.
void CopyReplacing(const std::string& source, const std::string& target);

// A move as ReplaceFile's, but never over an existing file: EEXIST when
// `target` exists (or appears meanwhile), and nothing changes.
void MoveWithoutReplacing(const std::string& source, const std::string& target);

// Empty when the path names nothing that can be looked at.
std::optional<TFileIdentity> FileIdentity(const std::string& path);

// True when both paths name one existing file, however they are written.
bool SameFile(const std::string& a, const std::string& b);
