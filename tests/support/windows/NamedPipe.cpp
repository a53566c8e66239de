#include "tests/support/TempDir.h"

// Named pipes there live in a name space of their own, never among files.
bool MakeNamedPipe(const std::filesystem::path&) { return false; }
