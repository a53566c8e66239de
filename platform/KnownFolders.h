#pragma once
#include <optional>
#include <string>

// The host's known folders, without a trailing '/'.
// Documents: the XDG documents folder (~/.config/user-dirs.dirs), else $HOME/Documents;
// nullopt when there is no $HOME.
std::optional<std::string> DocumentsFolder();
std::string TempFolder();          // $TMPDIR, else /tmp
std::string LocalAppDataFolder();  // $XDG_DATA_HOME, else ~/.local/share ("" without $HOME)
// Where a program keeps what it leaves behind per user, such as its logs:
// $XDG_STATE_HOME, else ~/.local/state ("" without $HOME); the local
// application data folder on Windows.
std::string UserStateFolder();
std::string ProgramDataFolder();  // /var/lib
// The Windows and system folders stand for fixed places of the machine. An
// absolute $KV_WINDOWS_FOLDER or $KV_SYSTEM_FOLDER moves them, for a system
// whose libraries live elsewhere and for tests, which must not write there.
std::string WindowsFolder();  // /etc
std::string SystemFolder();   // /usr/lib
