#pragma once
#include <string>
#include <vector>

// A published release fetched as a client fetches it, by the engine's own
// transfer and control-file reader: its signature, and each file the control
// file names against the size and sha256 it gives.

struct TVerifyOptions {
  std::string url;  // the control file's address, or its folder's (ending in '/')
  std::string account, password;
  std::string ca_bundle;   // a PEM file of the issuers trusted, empty for the system's
  std::string public_key;  // Base64, as KVUpdate.ini's release_key; empty: the signature is not checked
};

struct TVerifiedFile {
  std::string what;     // "[file1]", "[whatsnew]", ... or the control file's name
  std::string name;     // as served
  std::string size;     // the bytes fetched, empty when nothing was
  std::string verdict;  // "ok", or what does not match
  bool ok = false;
};

struct TVerification {
  std::vector<TVerifiedFile> rows;
  bool ok = false;  // every row
};

TVerification VerifyRelease(const TVerifyOptions& options);

// The rows as a table with a last line that counts what did not match.
std::vector<std::string> VerificationTable(const TVerification& verification);
