#pragma once
#include <string>
#include <vector>

#include "engine/ControlFileIni.h"

// A file that a control file makes clients fetch: the section and key that
// name it, its address, and its name in the release's folder (the address's
// last path part, without a query).
struct TServedFile {
  std::string section, key, address, name;
  std::string sha256;     // as the control file gives it, empty when it gives none
  int32_t filesize = -1;  // as the control file gives it, -1 when it gives none
};

// Every file section up to the count of [files] (each followed by the deltas
// it offers), each what's-new and licence
// section that names a text, and the page of [action] htmldlg, in that order.
// A section missing or an address without a name is left out.
std::vector<TServedFile> ServedFiles(const TControlFileIni& ini);

// The name of the file an address serves.
std::string ServedName(std::string_view address);
