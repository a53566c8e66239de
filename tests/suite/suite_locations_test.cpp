#include "suite/SuiteLocations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/DriveBus.h"
#include "platform/DriveBusTesting.h"
#include "platform/KnownFolders.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"
#include "suite/ProgramSettings.h"
#include "suite/SuiteLocationsTesting.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// The shell's Documents folder of the machine the tests run on (a scratch Wine
// prefix's): the tests of this folder take turns with it.
class DocumentsSettings {
 public:
  DocumentsSettings()
      : suite_(PathFromUtf8(DocumentsFolder().value_or("")) / "korvl7"),
        had_suite_folder_(fs::exists(suite_)) {
    fs::remove(file());
  }
  ~DocumentsSettings() {
    std::error_code ec;
    fs::remove(file(), ec);
    if (!had_suite_folder_) fs::remove(suite_, ec);
  }
  fs::path file() const { return suite_ / "settings_folder.txt"; }

 private:
  fs::path suite_;
  bool had_suite_folder_;
};
#else
constexpr const char* kUsbDevice = "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host3/block/sdc/sdc1";
constexpr const char* kSataDevice = "devices/pci0000:00/0000:00:17.0/ata2/host1/block/sda/sda1";
#endif

// The updater lives in <tmp>/app unless a test moves it; a USB stick is
// mounted on <tmp>/stick. On Linux: a temporary $HOME, and a machine whose
// root is a SATA disk, with the stick and an NFS share on <tmp>/net. On
// Windows: the system's drives and Documents folder, where the stick's drive
// answers the storage query with the USB bus.
class SuiteLocationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(dir_.path());
#ifdef _WIN32
    const std::string stick = Native("stick");
    OverrideDriveBusForTesting(DriveBusFake([stick](const std::string& path) {
      return path.starts_with(stick) ? std::optional<uint8_t>(kBusTypeUsb) : std::nullopt;
    }));
#else
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", (root_ / "home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    AddDevice(kUsbDevice, "8:33");
    AddDevice(kSataDevice, "8:1");
    std::string r = root_.string();
    std::string table = dir_.Write("mountinfo",
                                   "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                   "30 20 8:33 / " +
                                       r +
                                       "/stick rw - vfat /dev/sdc1 rw\n"
                                       "31 20 0:44 / " +
                                       r + "/net rw - nfs server:/suite rw\n")
                            .string();
    OverrideDriveBusForTesting(DriveBusFake{(root_ / "sys").string(), table});
#endif
    PlaceUpdaterIn("app");
  }

  void TearDown() override {
    OverrideExecutablePathForTesting(std::nullopt);
    OverrideDriveBusForTesting(std::nullopt);
#ifndef _WIN32
    for (const auto& [name, value] : saved_)
      value ? (void)setenv(name, value->c_str(), 1) : (void)unsetenv(name);
#endif
  }

#ifndef _WIN32
  void AddDevice(const std::string& device, const std::string& numbers) {
    fs::path sys = root_ / "sys";
    fs::create_directories(sys / device);
    fs::create_directories(sys / "dev/block");
    fs::create_directory_symlink("../../" + device, sys / "dev/block" / numbers);
  }
#endif

  // <tmp>/relative with the system's delimiters.
  std::string Native(const std::string& relative) const {
    return Utf8Path((root_ / PathFromUtf8(relative)).make_preferred());
  }
  void PlaceUpdaterIn(const std::string& folder) {
    fs::create_directories(PathFromUtf8(Native(folder)));
    OverrideExecutablePathForTesting(WithTrailingDelimiter(Native(folder)) + "KVUpdate.exe");
  }
  // The folder of an updater placed there, as the suite gives it: with a final delimiter.
  std::string Folder(const std::string& relative) const { return WithTrailingDelimiter(Native(relative)); }
  fs::path DocumentsSettingsFile() const {
#ifdef _WIN32
    return documents_.file();
#else
    return root_ / "home/Documents/korvl7/settings_folder.txt";
#endif
  }
  void WriteDocumentsSettings(const std::string& text) const {
    fs::create_directories(DocumentsSettingsFile().parent_path());
    std::ofstream(DocumentsSettingsFile(), std::ios::binary | std::ios::trunc) << text;
  }

  TempDir dir_;
  fs::path root_;
  // The environment variables changed on Linux, with their values before.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
#ifdef _WIN32
  DocumentsSettings documents_;
#endif
};

TEST_F(SuiteLocationsTest, SettingsAndDataFolderIsReadAsWritten) {
  struct Case {
    const char* file;
    std::string expected;
  } cases[] = {
      {"[Settings]\nfolder=/data/korvel\n", "/data/korvel"},  // no trailing delimiter added
      {"[Settings]\nfolder=/data/korvel/\n", "/data/korvel/"},
      {"[Settings]\r\nfolder=D:\\Data\\Suite\r\n", "D:\\Data\\Suite"},
      {"[settings]\nFOLDER=/data/any case\n", "/data/any case"},
      {"[Settings]\nfolder=relative/data\n", "relative/data"},  // not made absolute
      {"[Settings]\nfolder=self\n", Folder("app")},
      {"[Settings]\nfolder = self \n", Folder("app")},  // blanks trimmed as ini values are
      {"[Settings]\nfolder=Self\n", "Self"},            // the keyword respects case
      {"[Settings]\nfolder=SELF\n", "SELF"},
      {"[Settings]\nfolder=\n", ""},
      // One pair of matching quotes around the value is dropped, as the profile reader does.
      {"[Settings]\nfolder=\"/data/with blank\"\n", "/data/with blank"},
      {"[Settings]\nfolder='self'\n", Folder("app")},
      {"[Settings]\nfolder=\"\"\n", ""},
      {"[Settings]\nfolder=\"\n", "\""},
      {"[Settings]\nfolder=\"/data'\n", "\"/data'"},
      {"[Settings]\nfolder=/data \"x\"\n", "/data \"x\""},
      {"[Settings]\nname=/data\n", ""},
      {"[Other]\nfolder=/data\n", ""},
      {"folder=/data\n", ""},  // before any section
      {"", ""},
  };
  for (const auto& c : cases) {
    WriteDocumentsSettings(c.file);
    EXPECT_EQ(SettingsAndDataFolder(), c.expected) << c.file;
  }
}

TEST_F(SuiteLocationsTest, WithoutSettingsFileTheFolderIsEmpty) {
  // One beside the executable does not count when the updater is on a fixed disk.
  dir_.Write("app/settings_folder.txt", "[Settings]\nfolder=/beside/exe\n");
  EXPECT_FALSE(IsRunningFromUSB());
  EXPECT_EQ(SettingsFileName(), Utf8Path(DocumentsSettingsFile().make_preferred()));
  EXPECT_EQ(SettingsAndDataFolder(), "");
}

TEST_F(SuiteLocationsTest, OnUsbTheSettingsFileIsBesideTheExecutable) {
  const std::string stick_folder = "stick/Korvel T\xC3\xB6\xC3\xB6ls";  // a blank, and letters beyond ASCII
  WriteDocumentsSettings("[Settings]\nfolder=/from/documents\n");
  dir_.Write("stick/settings_folder.txt", "[Settings]\nfolder=/from/stick\n");
  EXPECT_FALSE(IsRunningFromUSB());

  PlaceUpdaterIn(stick_folder);
  dir_.Write(stick_folder + "/settings_folder.txt", "[Settings]\nfolder=self\n");
  EXPECT_TRUE(IsRunningFromUSB());
  EXPECT_EQ(SettingsFileName(), Folder(stick_folder) + "settings_folder.txt");
  EXPECT_EQ(SettingsAndDataFolder(), Folder(stick_folder));

  dir_.Write(stick_folder + "/settings_folder.txt", "[Settings]\nfolder=E:\\Korvel Data\n");
  EXPECT_EQ(SettingsAndDataFolder(), "E:\\Korvel Data");

#ifndef _WIN32
  // The Documents folder is not needed then.
  unsetenv("HOME");
  dir_.Write(stick_folder + "/settings_folder.txt", "[Settings]\nfolder=self\n");
  EXPECT_EQ(SettingsAndDataFolder(), Folder(stick_folder));
#endif
}

TEST_F(SuiteLocationsTest, ANetworkShareIsNotUsb) {
  WriteDocumentsSettings("[Settings]\nfolder=/from/documents\n");
#ifdef _WIN32
  // A share's paths are told by their form; no server is asked.
  const std::string updaters[] = {"\\\\server\\share\\tools\\KVUpdate.exe",
                                  "//server/share/tools/KVUpdate.exe"};
#else
  dir_.Write("net/tools/settings_folder.txt", "[Settings]\nfolder=/beside/exe\n");
  const std::string updaters[] = {Native("net/tools") + "/KVUpdate.exe"};
#endif
  for (const std::string& updater : updaters) {
    OverrideExecutablePathForTesting(updater);
    EXPECT_FALSE(IsRunningFromUSB()) << updater;
    EXPECT_EQ(DriveBusType(updater), 0) << updater;
    EXPECT_EQ(SettingsFileName(), Utf8Path(DocumentsSettingsFile().make_preferred())) << updater;
    EXPECT_EQ(SettingsAndDataFolder(), "/from/documents") << updater;
  }
  EXPECT_EQ(DriveBusType(Folder("stick") + "KVUpdate.exe"), 7);
}

#ifdef _WIN32
// The shell's folder (the platform's tests check that it is).
TEST_F(SuiteLocationsTest, DocumentsFolderIsTheShells) {
  const std::string expected = DocumentsFolder().value_or("(none)");
  EXPECT_EQ(MyDocumentsFolder(), expected);
  EXPECT_EQ(SuiteDocumentsFolder(), expected + "\\korvl7");
  EXPECT_EQ(SettingsFileName(), expected + "\\korvl7\\settings_folder.txt");
}

// The shell's failure to give the Documents folder is met on Linux only: here
// the folder is the Wine prefix's, which tests running at the same time use.
#else
TEST_F(SuiteLocationsTest, DocumentsFolderComesFromTheUserDirs) {
  EXPECT_EQ(MyDocumentsFolder(), (root_ / "home/Documents").string());
  EXPECT_EQ(SuiteDocumentsFolder(), (root_ / "home/Documents/korvl7").string());

  dir_.Write("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(MyDocumentsFolder(), (root_ / "home/Dokumente").string());
  dir_.Write("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/\"\n");
  EXPECT_EQ(SuiteDocumentsFolder(), "/korvl7");
}

TEST_F(SuiteLocationsTest, WithoutHomeTheDocumentsFolderIsAnError) {
  unsetenv("HOME");
  for (auto call : {+[] { MyDocumentsFolder(); }, +[] { SettingsAndDataFolder(); }}) {
    try {
      call();
      ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Couldn't find My Documents folder location.");
    }
  }
}
#endif

TEST(SuiteNames, AddressesAndFileNames) {
  EXPECT_EQ(UpdateBaseURL(), "https://" + ProgramSettings().update_host + "/downloads/version7/");
  EXPECT_TRUE(ControlFileURL().ends_with("/downloads/version7/KVUpdate7.inf")) << ControlFileURL();
  EXPECT_EQ(ControlFileURL(), UpdateBaseURL() + "KVUpdate7.inf");
  EXPECT_EQ(ComponentFileName(TSuiteComponent::Korvel), "Korvel7.exe");
}

}  // namespace
