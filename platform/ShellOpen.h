#pragma once
#include <string>

// Hands a document or an address to the desktop's default handler, as one
// argument as given, without a shell and without waiting for the handler:
// xdg-open on Linux, the shell's "open" of the registered handler on Windows.
// `working_folder`, when given, is where the handler runs. False when no
// handler could be started.
bool OpenWithDefaultHandler(const std::string& document, const std::string& working_folder = {});
