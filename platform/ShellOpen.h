#pragma once
#include <string>

// Hands a document or an address to the desktop's default handler, as one
// argument as given, without a shell and without waiting for the handler:
// xdg-open from PATH on Linux (never one beside us or in the current folder),
// the shell's "open" of the registered handler on Windows.
// `working_folder`, when given, is where the handler runs. False when no
// handler could be started.
bool OpenWithDefaultHandler(const std::string& document, const std::string& working_folder = {});
