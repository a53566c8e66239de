#pragma once
#include <string>

// An update of several steps (the engine's files, the caller's own part such
// as unpacking packages, the restart helper's copies) that is cut off leaves
// files of both releases, and the version check, which reads one of them,
// may already find the new release installed. A mark in the download folder
// says that an update from a control file address is not over: while it is
// there, every check finds that release new again, so that the next run
// completes it. The engine writes it before placing files; it goes once every
// step is done, and the last step may be the helper's.

inline constexpr const char* kUnfinishedUpdateMarkName = "UPDATE-UNFINISHED.TXT";

// `folder` ends in '/'; `backup`, when given, is the folder whose backup
// journal the update keeps (ReleaseBackup.h), for the helper to find. Written
// in one step and flushed; failures throw std::system_error.
void MarkUpdateUnfinished(const std::string& folder, const std::string& url, const std::string& backup = {});
// The rest is the restart helper's: it removes the mark when it is done.
void MarkUpdateHandedOver(const std::string& folder, const std::string& url, const std::string& backup = {});
// The `backup` the mark names; empty when it names none.
std::string MarkedBackupFolder(const std::string& folder);
// True when an update from `url` is marked as not over.
bool UpdateIsUnfinished(const std::string& folder, const std::string& url);
void RemoveUnfinishedUpdateMark(const std::string& folder);
// The helper's end: the mark goes only when the update was handed over to it,
// not when whoever handed over was cut off before its own part was done.
void EndHandedOverUpdate(const std::string& folder);
// True when the mark says that whoever was to hand over was cut off or failed
// before its own part was done: the helper then installs nothing of it.
bool UpdateWasCutOff(const std::string& folder);
