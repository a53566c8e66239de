#pragma once
#include <optional>
#include <string>

// Asks for a password on the terminal without showing what is typed; nullopt
// when there is no terminal to ask on.
std::optional<std::string> PromptForPassword(const std::string& prompt);
