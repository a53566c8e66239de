#pragma once
#include "app/PackageInstall.h"
#include "app/ProgramOptions.h"

class TUpdateEngine;

// --repair: the files of the installed release (recorded in the manifest of
// `targets.docs_folder`) that are missing or damaged are fetched again from
// the server in the engine's settings, only while it serves that very
// release: the packages that hold them come against the signed control
// file's digests, and only their entries are placed, each against its
// recorded sha256, together and as an update places them. Nothing is placed
// when a fetch or a digest fails; a file that no package holds fails the
// repair once the others are placed.
TEarlyExit RepairInstallation(TUpdateEngine& engine, const TPackageTargets& targets);

// The same for this installation, with an engine set up as the window's.
TEarlyExit RepairThisInstallation();
