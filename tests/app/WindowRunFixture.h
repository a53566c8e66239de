#pragma once
// The window's update run against a real nginx: a release served from a
// folder of its own for each test, a window pointed at it with scratch
// program, data and temporary folders, and what the window showed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/qt/MainWindow.h"
#include "app/qt/TopLevelErrorReport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/package/ArchiveMaker.h"
#include "tests/peers/SharedPeers.h"

namespace window_run {

namespace fs = std::filesystem;

using TFiles = std::vector<std::pair<std::string, std::string>>;

// One file of a release: its name on the server, and its entries when it is
// an archive packed here, else its bytes; served from the release's folder
// unless another address is given.
struct TServedFile {
  std::string name;
  TFiles entries;
  std::string bytes;
  std::string url;
  std::string keys;  // more keys of its section
};

inline TServedFile Archive(std::string name, TFiles entries) {
  return {std::move(name), std::move(entries), {}, {}, {}};
}
inline TServedFile Bytes(std::string name, std::string bytes) {
  return {std::move(name), {}, std::move(bytes), {}, {}};
}
inline TServedFile Elsewhere(TServedFile file, std::string url) {
  file.url = std::move(url);
  return file;
}
inline TServedFile WithKeys(TServedFile file, std::string keys) {
  file.keys = std::move(keys);
  return file;
}

inline std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  if (fs::exists(folder))
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

inline std::vector<std::string> ListNames(const QListWidget* list) {
  std::vector<std::string> names;
  for (int i = 0; i < list->count(); ++i) names.push_back(list->item(i)->text().toStdString());
  return names;
}

class WindowRunTest : public TestWithNginx {
 protected:
  WindowRunTest()
      : home_("HOME", (dir_ / "home").string()),
        config_("XDG_CONFIG_HOME", std::nullopt),
        tmpdir_("TMPDIR", (dir_ / "tmp").string()) {
    for (const char* folder : {"home", "tmp", "app", "docs"}) fs::create_directories(dir_ / folder);
    SetTopLevelErrorDisplay([this](const QString& message) { errors_.push_back(message); });
    release_ = "rel" + std::to_string(++releases_);
  }
  void TearDown() override {
    window_.reset();
    EXPECT_TRUE(errors_.empty()) << errors_.front().toStdString();
  }
  ~WindowRunTest() override { SetTopLevelErrorDisplay({}); }

  fs::path App() const { return dir_ / "app"; }
  fs::path Docs() const { return dir_ / "docs"; }
  fs::path Downloads() const { return dir_ / "tmp" / ("kvupdate-" + std::to_string(geteuid())) / "Korvl"; }
  std::string ReleasePath(const std::string& name) const { return "/downloads/" + release_ + "/" + name; }
  std::string ControlFileUrl() const { return nginx_->HttpsUrl("/private" + ReleasePath("KVUpdate7.inf")); }
  std::string FileUrl(const std::string& name) const {
    return nginx_->HttpsUrl("/private" + ReleasePath(name));
  }

  // Serves a release: the files, and a control file dated `date` that sends
  // each file to {TMP}\Korvl.
  void Serve(const std::vector<TServedFile>& files,
             const std::string& update_section = "date=21/12/2024\ntime=10:00\n") {
    std::string control =
        "[update]\n" + update_section + "[files]\ncount=" + std::to_string(files.size()) + "\n";
    int n = 0;
    for (const TServedFile& f : files) {
      const std::string bytes =
          f.entries.empty() ? f.bytes : ReadFileBytes(ZipWithTool(scratch_, f.name, f.entries));
      nginx_->WriteDoc(ReleasePath(f.name).substr(1), bytes);
      control += "[file" + std::to_string(++n) + "]\nurl=" + (f.url.empty() ? FileUrl(f.name) : f.url) +
                 "\ntargetdir={TMP}\\Korvl\n" + f.keys;
    }
    nginx_->WriteDoc(ReleasePath("KVUpdate7.inf").substr(1), control);
  }

  TQtMainWindow& MakeForm() {
    window_ = std::make_unique<TQtMainWindow>();
    TQtMainWindow& window = *window_;
    window.hooks.show_message = [this](QWidget*, const QString& text) { messages_.push_back(text); };
    window.form.hooks.start_program = [this](const std::string& file, const std::string&,
                                             const std::string&) {
      started_.push_back(file);
      return true;
    };
    window.form.UpdateEngine4.URL = ControlFileUrl();
    window.form.UpdateEngine4.UserID = nginx_->User();
    window.form.UpdateEngine4.Password = nginx_->Password();
    window.form.UpdateEngine4.CABundle = nginx_->CaBundle().string();
    window.form.app_folder = App().string() + "/";
    window.form.docs_folder = Docs().string() + "/";
    QObject::connect(window.StatusBar1, &QStatusBar::messageChanged, [this](const QString& text) {
      if (!text.isEmpty()) statuses_.push_back(text.toStdString());
    });
    QObject::connect(&window, &TQtMainWindow::RunFinished,
                     [this](const QString& outcome) { outcomes_.push_back(outcome.toStdString()); });
    return window;
  }

  // Clicks Check as the user does: an error the run raises goes to the report.
  void ClickCheck() { QTest::mouseClick(window_->ButtonStart, Qt::LeftButton); }

  // Lets the event loop run until `runs` runs have ended or an error was reported.
  void WaitForRuns(size_t runs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (outcomes_.size() < runs && errors_.empty() && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(outcomes_.size(), runs) << "the run did not end";
  }

  int Requests(const std::string& path) const {
    int n = 0;
    for (const std::string& line : nginx_->AccessLogLines())
      if (line.find(" " + path + " ") != std::string::npos) ++n;
    return n;
  }

  static inline int releases_ = 0;
  TempDir dir_;
  TempDir scratch_;
  ScopedEnv home_, config_, tmpdir_;
  std::string release_;
  std::unique_ptr<TQtMainWindow> window_;
  std::vector<QString> errors_, messages_;
  std::vector<std::string> started_, statuses_, outcomes_;
};

}  // namespace window_run
