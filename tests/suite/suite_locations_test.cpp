#include "suite/SuiteLocations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "suite/ProgramSettings.h"
#include "suite/SuiteLocationsTesting.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsbDevice = "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host3/block/sdc/sdc1";
constexpr const char* kSataDevice = "devices/pci0000:00/0000:00:17.0/ata2/host1/block/sda/sda1";

// A temporary $HOME, and a machine whose root is a SATA disk, with a USB stick
// mounted on <tmp>/stick and an NFS share on <tmp>/net. The updater lives in
// <tmp>/app unless a test moves it.
class SuiteLocationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    root_ = fs::canonical(dir_.path());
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
    OverrideDriveBusSourcesForTesting(DriveBusSources{(root_ / "sys").string(), table});
    PlaceUpdaterIn("app");
  }

  void TearDown() override {
    OverrideExecutablePathForTesting(std::nullopt);
    OverrideDriveBusSourcesForTesting(std::nullopt);
    for (const auto& [name, value] : saved_)
      value ? (void)setenv(name, value->c_str(), 1) : (void)unsetenv(name);
  }

  void AddDevice(const std::string& device, const std::string& numbers) {
    fs::path sys = root_ / "sys";
    fs::create_directories(sys / device);
    fs::create_directories(sys / "dev/block");
    fs::create_directory_symlink("../../" + device, sys / "dev/block" / numbers);
  }

  void PlaceUpdaterIn(const std::string& folder) {
    fs::create_directories(root_ / folder);
    OverrideExecutablePathForTesting((root_ / folder / "KVUpdate.exe").string());
  }

  std::string Folder(const std::string& relative) const { return (root_ / relative).string() + "/"; }
  void WriteDocumentsSettings(const std::string& text) const {
    dir_.Write("home/Documents/korvl7/settings_folder.txt", text);
  }

  TempDir dir_;
  fs::path root_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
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
  EXPECT_EQ(SettingsFileName(), (root_ / "home/Documents/korvl7/settings_folder.txt").string());
  EXPECT_EQ(SettingsAndDataFolder(), "");
}

TEST_F(SuiteLocationsTest, OnUsbTheSettingsFileIsBesideTheExecutable) {
  WriteDocumentsSettings("[Settings]\nfolder=/from/documents\n");
  dir_.Write("stick/settings_folder.txt", "[Settings]\nfolder=/from/stick\n");
  EXPECT_FALSE(IsRunningFromUSB());

  PlaceUpdaterIn("stick/Korvel Tools");
  dir_.Write("stick/Korvel Tools/settings_folder.txt", "[Settings]\nfolder=self\n");
  EXPECT_TRUE(IsRunningFromUSB());
  EXPECT_EQ(SettingsFileName(), Folder("stick/Korvel Tools") + "settings_folder.txt");
  EXPECT_EQ(SettingsAndDataFolder(), Folder("stick/Korvel Tools"));

  // The Documents folder is not needed then.
  unsetenv("HOME");
  EXPECT_EQ(SettingsAndDataFolder(), Folder("stick/Korvel Tools"));
}

TEST_F(SuiteLocationsTest, ANetworkShareIsNotUsb) {
  PlaceUpdaterIn("net/tools");
  dir_.Write("net/tools/settings_folder.txt", "[Settings]\nfolder=/beside/exe\n");
  WriteDocumentsSettings("[Settings]\nfolder=/from/documents\n");
  EXPECT_FALSE(IsRunningFromUSB());
  EXPECT_EQ(DriveBusType((root_ / "net/tools/KVUpdate.exe").string()), 0);
  EXPECT_EQ(SettingsAndDataFolder(), "/from/documents");
  EXPECT_EQ(DriveBusType((root_ / "stick/KVUpdate.exe").string()), 7);
}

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

TEST(SuiteNames, AddressesAndFileNames) {
  EXPECT_EQ(UpdateBaseURL(), "https://" + ProgramSettings().update_host + "/downloads/version7/");
  EXPECT_TRUE(ControlFileURL().ends_with("/downloads/version7/KVUpdate7.inf")) << ControlFileURL();
  EXPECT_EQ(ControlFileURL(), UpdateBaseURL() + "KVUpdate7.inf");
  EXPECT_EQ(ComponentFileName(TSuiteComponent::Korvel), "Korvel7.exe");
}

}  // namespace
