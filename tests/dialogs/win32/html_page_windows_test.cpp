// The HTML page dialog on Windows, through a probe program that shows a page
// with each form of MSHTML.DLL: a stand-in beside it that records its call,
// Wine's own (without a browser engine) and none at all. Wine loads each
// copy of the probe as its own DllOverrides (AppDefaults) say.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/windows/WideText.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const char kPage[] = "https://127.0.0.1:8443/downloads/version7/notes.htm";

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The probe's lines, without the runtime's CR.
std::string Lines(const std::string& output) {
  std::string lines;
  for (char c : output)
    if (c != '\r') lines += c;
  return lines;
}

// A copy of the probe, in a folder of its own, whose MSHTML.DLL Wine loads as
// LoadOrder says ("native": the stand-in beside it, "builtin": Wine's own,
// "": none).
class TProbe {
 public:
  TProbe(const fs::path& folder, const std::string& load_order) {
    const fs::path probe(WideText(KV_HTML_PAGE_PROBE));
    fs::create_directories(folder);
    name_ = "html_probe_" + std::to_string(GetCurrentProcessId()) + "_" +
            (load_order.empty() ? "none" : load_order) + ".exe";
    program_ = folder / name_;
    fs::copy_file(probe, program_);
    fs::copy_file(probe.parent_path() / "mshtml.dll", folder / "mshtml.dll");
    key_ = L"Software\\Wine\\AppDefaults\\" + WideText(name_) + L"\\DllOverrides";
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
      const std::wstring order = WideText(load_order);
      RegSetValueExW(key, L"mshtml", 0, REG_SZ, reinterpret_cast<const BYTE*>(order.c_str()),
                     static_cast<DWORD>((order.size() + 1) * sizeof(wchar_t)));
      RegCloseKey(key);
    }
  }
  ~TProbe() {
    RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Wine\\AppDefaults\\" + WideText(name_)).c_str());
  }
  TProbe(const TProbe&) = delete;
  TProbe& operator=(const TProbe&) = delete;

  CommandResult Show(const std::string& page = kPage) const { return RunCommand({program_.string(), page}); }

 private:
  std::string name_;
  fs::path program_;
  std::wstring key_;
};

class HtmlPageDialog : public ::testing::Test {
 protected:
  std::string Record() const { return ReadAll(dir.path() / "record.txt"); }

  TempDir dir;
  ScopedEnv record_{"KV_HTML_DIALOG_RECORD", (dir.path() / "record.txt").string()};
};

// A signed release's page is shown from the copy checked on disk: a path.
TEST_F(HtmlPageDialog, TheSystemsDialogGetsAMonikerOfThePageAndNoParent) {
  const TProbe probe(dir.path() / "native", "native");
  const std::pair<std::string, std::string> pages[] = {
      {kPage, kPage},
      {"C:\\pages of a release\\notes.htm", "file://C:\\pages of a release\\notes.htm"},
  };
  for (const auto& [page, moniker] : pages) {
    SCOPED_TRACE(page);
    const CommandResult run = probe.Show(page);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(Lines(run.output), "mshtml: yes\nreturned\n");
    EXPECT_EQ(Record(),
              "moniker=" + moniker + "\nparent=none\nargument=text ''\noptions=none\nresult=some\n");
  }
}

TEST_F(HtmlPageDialog, AFailureOfTheDialogIsThrownWithTheSystemsText) {
  const TProbe probe(dir.path() / "native", "native");
  const ScopedEnv answer("KV_HTML_DIALOG_ANSWER", "0x80004005");  // E_FAIL
  const CommandResult run = probe.Show();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("threw: The HTML page dialog: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("(0x80004005)"), std::string::npos) << run.output;
}

// Wine's own answers E_NOTIMPL without its browser engine: no dialog to show.
TEST_F(HtmlPageDialog, WithoutADialogToShowTheCallReturnsAndWithoutMshtmlItDoesNothing) {
  for (const auto& [load_order, loads] : {std::pair{"builtin", "yes"}, std::pair{"", "no"}}) {
    SCOPED_TRACE(load_order);
    const TProbe probe(dir.path() / (std::string("probe-") + load_order), load_order);
    const CommandResult run = probe.Show();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(Lines(run.output), std::string("mshtml: ") + loads + "\nreturned\n");
    EXPECT_FALSE(fs::exists(dir.path() / "record.txt"));
  }
}

}  // namespace
