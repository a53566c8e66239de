#pragma once
#include <string>
#include <vector>

// Passwords never reach the log or a status report: the password part of
// every "scheme://user:password@host" in the text becomes "***", and so does
// every occurrence of the given secrets of four characters or more (shorter
// ones would mask ordinary words as well).
std::string MaskSecrets(const std::string& text, const std::vector<std::string>& secrets);
