/*
 * Fetches a published release through the update engine and compares what arrives with what the
 * control file says. TVerifier connects, fetches the control file and then each file it names,
 * adding a row for each result, while the engine's status texts are gathered to explain failures.
 * A failed connection, a control file not fetched or a refused signature ends the work early, but
 * still yields rows. VerificationTable turns the rows into aligned text.
 */
#include "tools/release/ReleaseVerifying.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "engine/ControlFileIni.h"
#include "engine/FreshFolder.h"
#include "engine/ReleaseCrypto.h"
#include "engine/ReleaseMetadata.h"
#include "engine/UpdateEngine.h"
#include "platform/AsciiText.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"
#include "tools/release/ReleaseLayout.h"
#include "tools/release/ServedFiles.h"

namespace fs = std::filesystem;

namespace {

class TVerifier {
 public:
  explicit TVerifier(const TVerifyOptions& options) : options_(options), folder_("verify") {
    // A folder of its own, so that no other run of the same user's replaces the control file meanwhile.
    engine_.UseWinTempDir = false;
    engine_.TempDirectory = folder_.Path();
    // An address ending in a slash is taken as the release folder and gets the control file's
    // name; any other is used as the control file's own address.
    engine_.URL = options.url.ends_with('/') ? options.url + ControlFileName() : options.url;
    engine_.UserID = options.account;
    engine_.Password = options.password;
    engine_.Authenticate = waAuto;
    engine_.CABundle = options.ca_bundle;
    engine_.ReleasePublicKey = options.public_key;
    engine_.UpdateUpdate = wuuSilent;
    // The callback holds a pointer to this object, so a verifier must not be copied or moved once
    // built.
    engine_.OnStatus = [this](TUpdateEngine&, const std::string& text, int, int) {
      reports_.push_back(text);
    };
  }

  TVerification Run() {
    if (engine_.StartConnection() != crConnected) {
      Row("control file", ServedName(engine_.URL), {}, "cannot connect: " + Reasons());
    } else if (FetchControlFile()) {
      const TControlFileIni ini = TControlFileIni::Open(PathFromUtf8(engine_.ControlFileName()));
      const std::vector<TServedFile> files = ServedFiles(ini);
      if (files.empty()) Row("[files]", {}, {}, "the control file names no file");
      for (const TServedFile& f : files) VerifyFile(f);
    }
    // Reached on every path, after a failed connection too.
    engine_.StopConnection();
    // all_of is true for no rows at all, but each path above adds at least one, so an early end
    // cannot pass as success.
    result_.ok =
        std::all_of(result_.rows.begin(), result_.rows.end(), [](const TVerifiedFile& r) { return r.ok; });
    return std::move(result_);
  }

 private:
  // Only the exact verdict "ok" passes; any other text marks the row as failed unless the caller
  // changes it afterwards.
  void Row(std::string what, std::string name, std::string size, std::string verdict) {
    const bool ok = verdict == "ok";
    result_.rows.push_back({std::move(what), std::move(name), std::move(size), std::move(verdict), ok});
  }

  // The engine's last reports since the step began: why it failed.
  std::string Reasons() {
    std::string text;
    // At most the last two reports are used: of five, the fourth and fifth, joined by "; ". All
    // are then cleared, so they do not turn up under a later failure.
    const size_t from = reports_.size() > 2 ? reports_.size() - 2 : 0;
    for (size_t i = from; i < reports_.size(); ++i) text += (text.empty() ? "" : "; ") + reports_[i];
    reports_.clear();
    return text.empty() ? "no reason given" : text;
  }

  // Returns whether the files are to be verified.
  bool FetchControlFile() {
    // Drops the messages from connecting, which would otherwise be given as reasons here.
    reports_.clear();
    const TControlFileResult fetched = engine_.GetControlFile();
    const std::string name = ServedName(engine_.URL);
    if (fetched == cfNotFound) {
      Row("control file", name, {}, "not fetched: " + Reasons());
      return false;
    }
    std::error_code failed;
    const uintmax_t size = fs::file_size(PathFromUtf8(engine_.ControlFileName()), failed);
    Row("control file", name, failed ? std::string() : std::to_string(size), "ok");
    const std::string signature = name + std::string(kSignatureSuffix);
    // Comes before the test for a rejected signature: without a key the signature decides nothing.
    // The row is set to ok by hand, as its verdict is not "ok".
    if (options_.public_key.empty()) {
      Row("signature", signature, {}, "not checked: no release key given (--key)");
      result_.rows.back().ok = true;
      return true;
    }
    // The control file did arrive, so its own row stays ok, but the files it names are not
    // fetched.
    if (fetched == cfSignatureRejected) {
      Row("signature", signature, {}, "refused: " + Reasons());
      return false;
    }
    Row("signature", signature, {}, "ok");
    return true;
  }

  // Fetches one file into a folder of its own and adds exactly one row. The transfer is limited to
  // the filesize given if that is above 0, else a text to the engine's limit for texts; other
  // files get the default bound.
  void VerifyFile(const TServedFile& file) {
    const std::string what = "[" + file.section + "]";
    const std::string address = engine_.ExpandPrefixes(file.address);
    const TFreshFolder folder("verify-file");
    const std::string dir = WithTrailingDelimiter(folder.Path());
    // Bounded as a client bounds it.
    const TTransferBound bound = file.filesize > 0 ? TTransferBound{file.filesize, "file"}
                                 : file.key == "file"
                                     ? TTransferBound{int64_t(TUpdateEngine::kMaxTextBytes), "text"}
                                     : TTransferBound{};
    reports_.clear();
    if (!engine_.URLGetFile(engine_.HintConnect(), address, dir, false, bound)) {
      Row(what, file.name, {}, "not fetched: " + Reasons());
      return;
    }
    const std::string path = dir + engine_.URLtoFile(address);
    std::error_code failed;
    const uintmax_t size = fs::file_size(PathFromUtf8(path), failed);
    if (failed) {
      Row(what, file.name, {}, "fetched but not readable: " + failed.message());
      return;
    }
    // A file that cannot be hashed gives an empty digest, which then shows up as a difference from
    // the one the control file names.
    const std::string actual = FileSha256Hex(path).value_or("");
    std::vector<std::string> wrong;
    // A negative filesize skips the comparison. A size of 0 is compared, although it set no limit
    // on the transfer.
    if (file.filesize >= 0 && uintmax_t(file.filesize) != size)
      wrong.push_back("size differs from filesize=" + std::to_string(file.filesize));
    // A missing digest counts as wrong only when a release key was given.
    if (file.sha256.empty()) {
      if (!options_.public_key.empty())
        wrong.push_back("no " + std::string(file.key == "htmldlg" ? "htmldlgsha256" : "sha256") +
                        ", so a client with the release key refuses it");
    } else if (!EqualsIgnoreAsciiCase(file.sha256, actual)) {
      wrong.push_back("sha256 " + actual + " differs from the control file's " + file.sha256);
    }
    std::string verdict = "ok";
    // Every difference is named, so a file can fail on size and digest in one row. "ok" is cleared
    // first, or it would stand in front of them.
    if (!wrong.empty()) {
      verdict.clear();
      for (const std::string& w : wrong) verdict += (verdict.empty() ? "" : "; ") + w;
    }
    Row(what, file.name, std::to_string(size), verdict);
  }

  // A reference, so the options must outlive the verifier; VerifyRelease uses it up within one
  // call.
  const TVerifyOptions& options_;
  const TFreshFolder folder_;
  // Declared after its folder and therefore destroyed before it.
  TUpdateEngine engine_;
  std::vector<std::string> reports_;
  TVerification result_;
};

}  // namespace

TVerification VerifyRelease(const TVerifyOptions& options) { return TVerifier(options).Run(); }

std::vector<std::string> VerificationTable(const TVerification& verification) {
  // 4 is the length of the headings "what" and "file". Starting there keeps the subtractions below
  // from going under zero, which in size_t would wrap to a huge padding.
  size_t what = 4, name = 4;
  for (const TVerifiedFile& r : verification.rows) {
    what = std::max(what, r.what.size());
    name = std::max(name, r.name.size());
  }
  const auto line = [&](const std::string& a, const std::string& b, const std::string& c,
                        const std::string& d) {
    std::string text = a + std::string(what - a.size() + 2, ' ') + b + std::string(name - b.size() + 2, ' ');
    // Sizes are aligned to the right in 10 columns: "1234" gets 6 spaces in front, and a longer
    // one is neither padded nor cut.
    text += std::string(c.size() < 10 ? 10 - c.size() : 0, ' ') + c + "  " + d;
    return text;
  };
  std::vector<std::string> table = {line("what", "file", "bytes", "result")};
  size_t wrong = 0;
  for (const TVerifiedFile& r : verification.rows) {
    table.push_back(line(r.what, r.name, r.size, r.verdict));
    wrong += r.ok ? 0 : 1;
  }
  table.push_back(wrong == 0 ? "everything matches"
                             : std::to_string(wrong) + " of " + std::to_string(verification.rows.size()) +
                                   " do not match");
  return table;
}
