// The first and the last page of the library's options sheet: the general settings (work
// folder, how the folder view looks, what a double-click on a track does, confirmations)
// and the About page with the product's version and the driver's.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <string_view>

#include "common/setting_table.h"
#include "ui/bindings/setting_bindings.h"
#include "ui/property_sheet.h"

namespace device {
class KernelDevice;
}  // namespace device

namespace options {

class OptGeneral : public platform::PropertyPage {
 public:
  static constexpr int kTemplateId = 550;
  static constexpr int kDisableConfirmations = 1154;
  static constexpr int kRightPaneAutoFocus = 1046;
  static constexpr int kTempPath = 1095;
  static constexpr int kBrowseTempPath = 1096;
  static constexpr int kDefaultTempPath = 1098;
  static constexpr int kBrowserPath = 1097;
  static constexpr int kBrowseBrowser = 1099;
  static constexpr int kDefaultBrowser = 1100;
  static constexpr int kSpreadsheetView = 1193;
  static constexpr int kRowColour = 1194;
  static constexpr int kChangeColour = 6004;
  static constexpr int kFullRowSelect = 1234;
  static constexpr int kTrackAction = 1233;

  static constexpr std::uint32_t kDefaultRowColour = setting::Gen_SpreadsheetColor.preset;  // red 230, green 230, blue 255
  static constexpr std::string_view kDefaultBrowserPath = setting::Gen_ExtBrowserPath.preset;

  // `device` says whether the player plays tracks itself (two more double-click
  // actions); `playerName` is the computer's playback application ("Play in " + it).
  OptGeneral(device::KernelDevice* device, std::string playerName);
  // The same with the name still to come (the desktop may take a while to say it): the
  // page waits for it when its window is made.
  OptGeneral(device::KernelDevice* device, std::shared_future<std::string> playerName);

  void DoDataExchange(platform::DataExchange& dx) override;
  // Fills the double-click list; a stored action the list does not offer shows (and
  // saves) the first entry.
  bool OnInitDialog() override;
  // A work folder that is no folder is reported and replaced by the default; then the
  // settings that differ from what the page read are written.
  void OnOK() override;

  // The page's own values: the work folder and the browser fall back to their defaults
  // when they name no folder or file, the row colour has no control of its own.
  std::string tempPath;
  std::string browserPath{kDefaultBrowserPath};
  std::uint32_t rowColour = kDefaultRowColour;

 protected:
  void OnPaint(int controlId, platform::Canvas& canvas) override;

 private:
  void OnBrowseTempPath();
  void OnDefaultTempPath();
  void OnBrowseBrowser();
  void OnDefaultBrowser();
  void OnChangeColour();
  // Reads the controls, changes a member, shows the members again.
  template <class Change>
  void ChangeField(Change change);

  device::KernelDevice* device_;
  std::shared_future<std::string> playerName_;
  platform::SettingBindings bindings_;
};

class OptAbout : public platform::PropertyPage {
 public:
  static constexpr int kTemplateId = 522;
  static constexpr int kTitleLine = 1071;
  static constexpr int kDriverInfo = 1072;

  // The device connection stays the caller's.
  explicit OptAbout(device::KernelDevice* device);
  void DoDataExchange(platform::DataExchange& dx) override;

  std::string titleLine;  // productName + " " + the library's version

 private:
  // Asks the device driver to show its version; a failing call is dropped.
  void OnDriverInfo();
  device::KernelDevice* device_;
};

// True when the path names an existing folder.
bool IsExistingFolder(const std::string& path);

const platform::DialogTemplate& GeneralPageTemplate();
const platform::DialogTemplate& AboutPageTemplate();

}  // namespace options
