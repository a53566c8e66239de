/*
 * The native Linux answers: a path stands for itself, without Wine.
 */
#include "tests/support/HostPath.h"

std::string HostPath(const std::filesystem::path& path) { return path.string(); }

bool UnderWine() { return false; }
