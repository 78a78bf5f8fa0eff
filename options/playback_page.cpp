/*
 * Implements the streaming playback property page. The constructor reads the stored settings and
 * the media player's plug-in folder, notes which model copies already exist and wires the
 * commands. OnInitDialog sets up the controls from the installResult bits and calls FindPrograms,
 * which runs AskPlaybackPrograms on a worker thread. When the worker ends it posts
 * kProgramsAnswered, and that handler calls FillProgramList on the window's thread to rebuild the
 * list and the three name, id and icon maps. OnOK writes the settings, copies or removes the
 * plug-in files and sets or resets the default application from the selection and keyOfName_.
 */
#include "options/playback_page.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "common/identity.h"
#include "common/settings.h"
#include "device/device_client_error.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "platform/shell/applications.h"
#include "platform/shell/file_version.h"
#include "platform/text/text.h"
#include "platform/window/window.h"
#include "ui/data_exchange.h"
#include "ui/desktop.h"

using namespace device;

namespace options {

using namespace platform::layout;

namespace {

// Item data that marks the system-default entry; programs added from found.programs get no item
// data, so OnOK and FillProgramList find the default entry only by this value.
constexpr std::uint64_t kDefaultEntry = 1;

// The module word of the plug-in copies, from the module table's "ml_" rows.
std::string ModuleWord() {
  for (const ModuleRow& row : ModuleTable()) {
    const std::string name = row.name;
    // Takes the first startup-only "ml_" row that is at least five characters long; e.g.
    // "ml_abcxy" gives "abc" (substr(3, 8 - 5)), and a five-character "ml_xy" gives "".
    if (!row.startupOnly || name.rfind("ml_", 0) != 0 || name.size() < 5) continue;
    return name.substr(3, name.size() - 5);  // without "ml_" and the two letters of the model
  }
  return "tovarin";
}

// Turns each run of backslashes into one, e.g. "C:\P\\Plugins\" becomes "C:\P\Plugins\";
// MediaPlayerPluginFolder needs this because it appends "\Plugins\" to a folder that already ends
// in "\".
std::string CollapseBackslashes(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\\' && !out.empty() && out.back() == '\\') continue;
    out.push_back(c);
  }
  return out;
}

// The launchers send files to the player; registered for stream playlists (by an older
// installation) they are still no program that plays them.
bool IsLauncher(const platform::DesktopApplication& app) {
  // Only the file name of the program is compared, lowercased, and it must match exactly; the
  // folder it lies in plays no part.
  const std::string name = platform::ToLowerAscii(std::filesystem::path(app.program).filename().string());
  if (name == "tovarinxx") return true;
  for (const LauncherRow& row : LauncherTable()) {
    if (name == LauncherName(row)) return true;
  }
  return false;
}

std::string IconOf(const platform::DesktopApplication& app) {
  // An empty icon, or one given as a path starting with '/', falls back to the generic audio icon
  // name.
  return app.icon.empty() || app.icon[0] == '/' ? std::string("audio-x-generic") : app.icon;
}

}  // namespace

const std::vector<std::string>& PlaybackPlaylistTypes() {
  // Built once on first use; it is read both by the worker thread (AskPlaybackPrograms) and by
  // OnRegister.
  static const std::vector<std::string> types = {std::string(kStreamPlaylistType), "audio/mpegurl",
                                                 "application/vnd.apple.mpegurl", "audio/x-scpls"};
  return types;
}

std::optional<std::string> MediaPlayerPluginFolder() {
  const auto key = platform::SettingsKey::Open(platform::Hive::LocalMachine, kMediaPlayerUninstallKey);
  if (!key) return std::nullopt;
  const auto value = key->Get(kMediaPlayerUninstallValue);
  if (!value || (value->type != platform::ValueType::String && value->type != platform::ValueType::ExpandString)) {
    return std::nullopt;
  }
  // At most 255 bytes of the stored value are read.
  std::string text(platform::ReadField(value->data.data(), std::min<std::size_t>(value->data.size(), 255)));
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '"' || c == '/'; }), text.end());
  const std::size_t slash = text.rfind('\\');
  // Without a folder the entry says nothing of where the plug-ins are.
  if (slash == std::string::npos) return std::nullopt;
  return CollapseBackslashes(text.substr(0, slash + 1) + "\\Plugins\\");
}

// Example: with module word "abc" and model code "xy" the copy is named "ml_abcxy.so".
std::string PluginCopyName(std::string_view modelCode) { return "ml_" + ModuleWord() + std::string(modelCode) + ".so"; }

std::string PluginSourceName() { return ModuleWord() + ".so"; }

// Example: "Player" with version "10.2.1" keeps "10.2." and drops the dot, giving "Player 10.2";
// with no version the result is just "Player".
std::string OptLumarest::VersionDisplayName(const std::string& description, const std::string& version) {
  if (description.empty()) return "None Selected";
  std::string name = description;
  if (!version.empty()) name += " " + version.substr(0, 5);
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

const platform::DialogTemplate& PlaybackPageTemplate() {
  using P = OptLumarest;
  // Built once on first call; the four model check boxes take their labels from
  // JukeboxModels()[0..3], so that table needs at least four entries.
  static const platform::DialogTemplate t = platform::MakeTemplate(
      P::kTemplateId, "Lumarest",
      Column(
          {Group("Playback Software",
                 {Text("Select a player application to be used when playing tracks on your computer via the file "
                       "manager or Pallidor.  The selected app must support standard M3U playlist files and standard HTTP "
                       "streaming playback (most popular apps do).")
                      .Width(72),
                  Row({Combo(P::kPrograms).Label("Playback Software").DropDownList().Sorted().Width(36).Expand(),
                       Picture(P::kProgramIcon, "audio-x-generic")}),
                  Text("The list above includes applications that have registered themselves with the desktop for M3U "
                       "playlists.  If the "
                       "app you wish to use does not appear, you can register it yourself by clicking the "
                       "'Register' button below.")
                      .Width(72),
                  Row({Button(P::kRegister, "Register Application...")})}),
           Group(
               "Increase this setting if playback is skipping.",
               {Row({Text("Fastest Computers"),
                     Slider(P::kCompensation).Label("Compensation").Style(platform::kStyleAutoTicks).Width(30).Expand(),
                     Text("Slower Computers")})}),
           Group(P::kMediaLibraryTitle, "Media Library Integration",
                 {Text("Only for the media library of mlhost.  This support is still Beta.", P::kMediaLibraryNote),
                  Row({Check(P::kModelIds[0], JukeboxModels()[0].name), Check(P::kModelIds[1], JukeboxModels()[1].name)}),
                  Row({Check(P::kModelIds[2], JukeboxModels()[2].name), Check(P::kModelIds[3], JukeboxModels()[3].name)})})}),
      platform::kFrameChild);
  return t;
}

OptLumarest::OptLumarest() : PropertyPage(PlaybackPageTemplate()) {
  // Read as a signed number: a stored -3 is below the range, not four billion.
  compensation = std::clamp(static_cast<int>(stored_.Read(setting::Lum_Compensation)), 0, 20);
  externalPlayer = stored_.Read(setting::Lum_ExternalPlayer);
  installResult = ReadSetting(setting::Kor_InstallResult);
  pluginFolder_ = MediaPlayerPluginFolder();
  for (std::size_t i = 0; i < kModelIds.size(); ++i) {
    // A box starts checked only when its copy already exists in the plug-in folder; without a
    // folder every box starts unchecked.
    models[i] = pluginFolder_ && platform::QueryFile(*pluginFolder_ + PluginCopyName(JukeboxModels()[i].code)).exists ? 1 : 0;
    // i is captured by value, so each box reports its own index.
    HandleCommand(kModelIds[i], [this, i] { OnModelClicked(static_cast<int>(i)); });
  }
  HandleCommand(kRegister, [this] { OnRegister(); });
  HandleCommand(kPrograms, platform::CBN_SELCHANGE, [this] { ShowProgramIcon(); });
  // Runs on the window's thread after the worker posts. get() rethrows an exception from the
  // worker and leaves the future invalid, so a second message for the same answer is ignored.
  HandleMessage(kProgramsAnswered, [this](platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    if (!programs_.valid()) return 0;
    try {
      FillProgramList(programs_.get());
    } catch (const std::exception&) {
      FillProgramList({});  // the desktop could not be asked: nothing to list, Register still works
    }
    return 0;
  });
}

void OptLumarest::DoDataExchange(platform::DataExchange& dx) {
  dx.SliderPos(kCompensation, compensation);
  for (std::size_t i = 0; i < kModelIds.size(); ++i) dx.Check(kModelIds[i], models[i]);
}

bool OptLumarest::OnInitDialog() {
  platform::SliderControl& slider = Slider(kCompensation);
  // The same 0 to 20 range the constructor clamps the stored value to.
  slider.SetRange(0, 20);
  slider.SetPageSize(1);
  // Bit 24 shows or hides the whole media library group; each box is enabled only when its own
  // model bit is set. E.g. installResult 0x01000018 shows the group and enables the first two
  // boxes (0x8, 0x10) when the folder is known.
  const bool mediaLibrary = (installResult & kMediaLibraryBit) != 0;
  for (std::size_t i = 0; i < kModelIds.size(); ++i) {
    // Without the media player's plug-in folder there is nowhere to put a copy.
    EnableDlgItem(kModelIds[i], (installResult & kModelBits[i]) != 0 && pluginFolder_.has_value());
    ShowDlgItem(kModelIds[i], mediaLibrary);
  }
  ShowDlgItem(kMediaLibraryTitle, mediaLibrary);
  ShowDlgItem(kMediaLibraryNote, mediaLibrary);
  FindPrograms();
  return PropertyPage::OnInitDialog();
}

PlaybackPrograms AskPlaybackPrograms() {
  PlaybackPrograms found;
  const std::string type(kStreamPlaylistType);
  // The system's own default, when its program has version information.
  found.systemDefault = platform::FindApplication(platform::SystemDefaultApplicationId(type));
  // A launcher as the system default is dropped, so no default entry is offered for it.
  if (found.systemDefault && IsLauncher(*found.systemDefault)) found.systemDefault.reset();
  if (found.systemDefault) found.systemDefaultVersion = platform::GetFileVersionInfo(found.systemDefault->program);
  for (platform::DesktopApplication& app : platform::ListApplicationsFor(PlaybackPlaylistTypes())) {
    if (IsLauncher(app)) continue;
    // Version information is fetched only for entries without a name, keyed by program path;
    // emplace keeps the first answer for a path that appears twice.
    if (app.name.empty()) found.versions.emplace(app.program, platform::GetFileVersionInfo(app.program));
    found.programs.push_back(std::move(app));
  }
  found.chosen = platform::UserDefaultApplicationId(type);
  return found;
}

OptLumarest::~OptLumarest() {
  // The worker posts to this page's window, and the answer lives in programs_, so the page must
  // not go away before the worker has finished.
  if (programs_.valid()) programs_.wait();
}

void OptLumarest::FindPrograms() {
  // A message left over from the earlier question is then served by the new future's get(), which
  // blocks until the new answer; the later message finds the future already taken.
  if (programs_.valid()) programs_.wait();  // one question at a time
  platform::ListControl& list = List(kPrograms);
  list.ResetContent();
  iconOfName_.clear();
  nameOfKey_.clear();
  keyOfName_.clear();
  ShowProgramIcon();
  // Both controls stay disabled until FillProgramList enables them again.
  EnableDlgItem(kPrograms, false);
  EnableDlgItem(kRegister, false);
  const platform::HWND page = GetSafeHwnd();
  try {
    // Only the window handle is captured; the worker never touches the page object itself.
    programs_ = std::async(std::launch::async, [page] {
      // Told also when asking failed, so that the page does not wait on.
      struct Tell {
        platform::HWND page;
        // The destructor runs whether AskPlaybackPrograms returns or throws, so a message is
        // posted in both cases.
        ~Tell() { platform::PostMessage(page, kProgramsAnswered, 0, 0); }
      } tell{page};
      return AskPlaybackPrograms();
    });
  } catch (const std::system_error&) {
    // std::async throws std::system_error when it cannot start a thread.
    FillProgramList(AskPlaybackPrograms());  // no thread to spare: asked here, as slow as it is
  }
}

void OptLumarest::FillProgramList(const PlaybackPrograms& found) {
  platform::ListControl& list = List(kPrograms);
  list.ResetContent();
  iconOfName_.clear();
  nameOfKey_.clear();
  keyOfName_.clear();

  // The default entry needs both the application and its version information.
  if (found.systemDefault && found.systemDefaultVersion) {
    const platform::DesktopApplication& app = *found.systemDefault;
    const platform::FileVersionInfo& info = *found.systemDefaultVersion;
    // The program's description on this desktop is its entry's name.
    const std::string name = VersionDisplayName(app.name.empty() ? info.description : app.name, info.productVersion);
    // This text is never put into keyOfName_, so OnOK recognizes the entry only by its item data.
    const std::string entry = kDefaultPrefix + name;
    const int at = list.AddString(entry);
    // The list is sorted, so the item data must go to the index AddString returns, not to the last
    // position.
    list.SetItemData(at, kDefaultEntry);
    iconOfName_[entry] = IconOf(app);
  }
  // Every registered program.
  for (const platform::DesktopApplication& app : found.programs) {
    std::string name = app.name;
    if (name.empty()) {
      const auto version = found.versions.find(app.program);
      if (version != found.versions.end() && version->second) {
        // A program whose version information has an empty description is not listed; without
        // version information the file stem is used, e.g. "/usr/bin/player" gives "player".
        if (version->second->description.empty()) continue;
        name = VersionDisplayName(version->second->description, version->second->productVersion);
      } else {
        name = std::filesystem::path(app.program).stem().string();
      }
    }
    name = platform::Trim(name);
    // When two programs trim to the same name, only the first is listed; the later program's id is
    // absent from nameOfKey_, so a choice of it selects nothing.
    if (name.empty() || keyOfName_.count(name) != 0) continue;
    iconOfName_[name] = IconOf(app);
    nameOfKey_[app.id] = name;
    keyOfName_[name] = app.id;
    list.AddString(name);
  }
  // The person's choice; without one, the system's default. A choice the list does not
  // hold selects nothing, so that saving keeps it.
  int select = -1;
  if (!found.chosen.empty()) {
    const auto it = nameOfKey_.find(found.chosen);
    if (it != nameOfKey_.end()) {
      // An exact match is tried first, then an item in which a case-insensitive search finds the
      // name at position 0.
      select = list.FindStringExact(-1, it->second);
      for (int i = 0; select < 0 && i < list.GetCount(); ++i) {
        if (platform::FindNoCase(list.GetItemText(i), it->second) == 0) select = i;
      }
    }
  } else {
    // With no choice, the default entry is selected if one was added.
    for (int i = 0; select < 0 && i < list.GetCount(); ++i) {
      if (list.GetItemData(i) == kDefaultEntry) select = i;
    }
  }
  // A select of -1 clears the selection, and OnOK then leaves the desktop's default unchanged.
  list.SetCurSel(select);
  ShowProgramIcon();
  EnableDlgItem(kPrograms, true);
  EnableDlgItem(kRegister, true);
}

void OptLumarest::ShowProgramIcon() {
  platform::ListControl& list = List(kPrograms);
  // The icon is looked up by the entry's text; any text not in the map shows the generic icon.
  const auto it = iconOfName_.find(list.GetItemText(list.GetCurSel()));
  Picture(kProgramIcon).SetIcon(it == iconOfName_.end() ? std::string("audio-x-generic") : it->second);
}

bool OptLumarest::MediaPlayerRunning() const { return platform::FindWindow(kMediaPlayerWindowClass) != 0; }

void OptLumarest::OnModelClicked(int) {
  modelsChanged = true;
  // This only warns: the box's new state stands, and OnOK skips the copying while the player's
  // window exists.
  if (MediaPlayerRunning()) ShowInformation("Please close mlhost before changing these options.");
}

void OptLumarest::OnRegister() {
  const std::optional<std::string> file = platform::PickOpenFile(
      TopLevel().GetSafeHwnd(), "Select a playback application to register...", "Playback Applications|*||");
  // A cancelled dialog or an empty path changes nothing.
  if (!file || file->empty()) return;
  std::string id;
  switch (platform::RegisterApplication(platform::ToPosixPath(*file), PlaybackPlaylistTypes(), id)) {
    case platform::Registration::kAlreadyRegistered: ShowInformation("The selected application is already registered."); break;
    case platform::Registration::kRegistered:
      ShowInformation("The selected application has been registered and added to the list.");
      break;
    case platform::Registration::kFailed: ShowInformation("The selected application could not be registered."); break;
  }
  // Asks again so that a newly registered program appears; the list is disabled until the answer
  // arrives.
  FindPrograms();
}

void OptLumarest::OnOK() {
  stored_.Write(setting::Lum_Compensation, compensation);
  // The fixed kExternalPlayer value is stored, not the externalPlayer read in the constructor.
  stored_.Write(setting::Lum_ExternalPlayer, kExternalPlayer);

  // The copies are touched only when the media library is installed, a box was clicked, the folder
  // is known and the player's window is not found.
  if ((installResult & kMediaLibraryBit) != 0 && modelsChanged && pluginFolder_ && !MediaPlayerRunning()) {
    const std::string install = ReadSetting(setting::InstallFolder);
    const std::string source = platform::ToPosixPath(install + "\\" + PluginSourceName());
    for (std::size_t i = 0; i < kModelIds.size(); ++i) {
      const std::string copy = platform::ToPosixPath(*pluginFolder_ + PluginCopyName(JukeboxModels()[i].code));
      std::error_code ec;  // failures are silent
      if (models[i] != 0) {
        // skip_existing keeps a copy that is already there, even if the source differs.
        std::filesystem::copy_file(source, copy, std::filesystem::copy_options::skip_existing, ec);
      } else {
        // Removing a missing copy only sets or leaves ec and is ignored like any other failure.
        std::filesystem::remove(copy, ec);
      }
    }
  }

  platform::ListControl& list = List(kPrograms);
  const int selected = list.GetCurSel();
  // With no selection (still loading, or a choice the list does not hold) the default stays as it
  // is.
  if (selected < 0) return;
  const std::string type(kStreamPlaylistType);
  if (list.GetItemData(selected) == kDefaultEntry) {
    // Choosing the default entry removes the person's own choice for the stream playlist type.
    platform::ResetDefaultApplication(type);
  } else if (const auto it = keyOfName_.find(list.GetItemText(selected)); it != keyOfName_.end()) {
    platform::SetDefaultApplication(type, it->second);
  }
}

}  // namespace options
