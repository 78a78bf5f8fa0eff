/*
 * Builds three property pages for jukebox-type players from static layout templates and ties their
 * controls to stored settings through SettingBindings. Each page's DoDataExchange hands the dialog
 * data to its bindings and OnOK writes them back, so nothing is stored until OK. The Brevlink page
 * also keeps the source folders itself as one '|'-separated string: the constructor reads it, the
 * add and delete buttons edit it, RefreshFolderLists redraws it into a list box and a combo box,
 * and OnOK stores it. Button handlers are registered in the constructors with HandleCommand.
 */
#include "options/player_pages.h"

#include <utility>

#include "common/folders.h"
#include "common/identity.h"
#include "common/settings.h"
#include "common/shell_utilities.h"
#include "device/device_client_error.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "transfer/log_file.h"
#include "ui/data_exchange.h"
#include "ui/desktop.h"

using namespace device;

namespace options {

using namespace platform::layout;
using platform::Shown;

namespace {

// Shown under both the track display format on the jukebox page and the transfer-to-PC filename
// format on the tag page.
constexpr const char* kLegend = "* Legend: %A Artist, %L Album, %N Track#, %T Title, %C Ext, %Y Year, %G Genre";

// Passes a non-empty title through by move; an empty one falls back to the template's caption.
std::string TitleOr(std::string title, const platform::DialogTemplate& t) {
  return title.empty() ? t.caption : std::move(title);
}

}  // namespace

void OpenHelpAddress(const std::string& address) {
  // Callers build the address from stored help settings, so an unset site can leave it empty; the
  // person then gets a message instead of the shell receiving an empty path.
  if (address.empty()) {
    ShowInformation("Could not read url for help page from the registry.");
    return;
  }
  ShellOpenFile(address);
}

// ---- Jukebox ----

const platform::DialogTemplate& JukeboxPageTemplate() {
  using P = OptJukebox;
  // Built on the first call and kept from then on; each constructor calls this twice, for the
  // layout and for the title fallback, and both calls get the same object.
  static const platform::DialogTemplate t = platform::MakeTemplate(
      P::kTemplateId, "Jukebox",
      Column(
          {Group("Display", {Row({Text("Track display format *:"), Edit(P::kDisplayFormat).Width(28).Expand(),
                                  Button(P::kUseDefault, "Use Default")}),
                             Text(kLegend), Check(P::kShowAllColumns, "Show all columns. (slower)")}),
           Group("Playlists",
                 {Check(P::kNoAskAutoPlaylists, "Do not ask to automatically create playlists after transfer."),
                  Check(P::kOverwritePlaylists, "When importing, overwrite existing playlists with the same name.")})}),
      platform::kFrameChild);
  return t;
}

// The bindings list is the only link between controls and settings: a control missing from it is
// neither filled when the page opens nor stored on OK.
OptJukebox::OptJukebox(std::string title)
    : PropertyPage(JukeboxPageTemplate(), TitleOr(std::move(title), JukeboxPageTemplate())),
      bindings_({{kDisplayFormat, setting::JB_TrackDisplayFormat, Shown::kTextOrPreset},
                 {kShowAllColumns, setting::JB_ShowAllColumns, Shown::kCheck},
                 {kNoAskAutoPlaylists, setting::JB_Tx_DisableAskAutoPlaylistCreation, Shown::kCheck},
                 {kOverwritePlaylists, setting::JB_Tx_OverwritePlaylists, Shown::kCheck}}) {
  // Use Default only puts the preset into the edit box; the setting changes only if the page is
  // then confirmed with OK.
  HandleCommand(kUseDefault, [this] { SetDlgItemText(kDisplayFormat, std::string(setting::JB_TrackDisplayFormat.preset)); });
}

void OptJukebox::DoDataExchange(platform::DataExchange& dx) { bindings_.Exchange(dx); }

void OptJukebox::OnOK() { bindings_.Write(); }

// ---- Brevlink ----

const platform::DialogTemplate& SynchroPageTemplate() {
  using P = OptJukeboxSynchro;
  static const platform::DialogTemplate t = platform::MakeTemplate(
      P::kTemplateId, "Jukebox::Brevlink",
      Column({Group("PC Source Folders",
                    {Text("These folders will be scanned for new files to transfer to your device."),
                     Row({List(P::kSourceFolders).Label("PC Source Folders").Lines(5).Expand(),
                          Column({Button(P::kAddFolder, "Add Folder"), Button(P::kDeleteFolder, "Delete Folder")})})}),
              Group("PC Target Folder",
                    {Text("Files on your device will be transferred back to this PC folder. *"),
                     Combo(P::kTargetFolder).Label("PC Target Folder").Width(40),
                     Text("* Options for folder structure creation are on 'Tag Handling' options page.")}),
              Group("Brevlink",
                    {Check(P::kLogging, "Enable Brevlink logging (slower)."),
                     Row({Button(P::kResetCache, "Reset Brevlink Cache"), Button(P::kViewLog, "View Brevlink Log")})}),
              Group("One-Touch Synchro (Legacy Option)",
                    {Check(P::kEnableOneTouch, "Enable Older One-Touch Synchro Mode"),
                     Row({Edit(P::kSyncPath).Label("One-Touch Synchro folder").Width(36).Expand(),
                          Button(P::kBrowseSyncPath, "Browse ...")})})}),
      platform::kFrameChild);
  return t;
}

// A function-local static, built on first use; OnResetCache deletes these names from the work
// folder.
const std::vector<std::string>& OptJukeboxSynchro::CacheFiles() {
  static const std::vector<std::string> files = {"cur2.db", "mod2.db", "dat2.db", "cur.adb", "tmp.adb"};
  return files;
}

OptJukeboxSynchro::OptJukeboxSynchro(std::string title)
    : PropertyPage(SynchroPageTemplate(), TitleOr(std::move(title), SynchroPageTemplate())),
      bindings_({{kEnableOneTouch, setting::JB_Tx_EnableOTS, Shown::kCheck},
                 {kSyncPath, setting::JB_Tx_SyncPath, Shown::kPath},
                 {kTargetFolder, setting::JB_Tx2PC_SyncPath, Shown::kPath},
                 {kLogging, setting::JB_Tx_SyncLogging, Shown::kCheck}}) {
  // No control is bound to the source folders, so they are read here and written in OnOK directly
  // through the bindings' store.
  folderList = bindings_.Stored().Read(setting::JB_Tx_SyncFolderList);
  HandleCommand(kAddFolder, [this] { OnAddFolder(); });
  HandleCommand(kDeleteFolder, [this] { OnDeleteFolder(); });
  HandleCommand(kBrowseSyncPath, [this] { OnBrowseSyncPath(); });
  HandleCommand(kResetCache, [this] { OnResetCache(); });
  // The log is opened by file name only; the logging check box has no effect on this button.
  HandleCommand(kViewLog, [] { transfer::OpenLogFile("_synclog.txt"); });
}

void OptJukeboxSynchro::DoDataExchange(platform::DataExchange& dx) { bindings_.Exchange(dx); }

bool OptJukeboxSynchro::OnInitDialog() {
  PropertyPage::OnInitDialog();
  // Runs after the base initialisation, which has exchanged the page's data, so the target combo
  // already shows the bound folder when RefreshFolderLists reads it back.
  RefreshFolderLists();
  return true;
}

void OptJukeboxSynchro::RefreshFolderLists() {
  platform::ListControl& sources = List(kSourceFolders);
  platform::ListControl& target = List(kTargetFolder);
  // A folder typed into the box counts as much as one picked from its list. The lists
  // show the folders as the desktop writes them.
  std::vector<std::string> folders;
  SplitString(folderList, "|", folders);
  // A reference into the bindings, so whatever this method leaves here is the target written on
  // OK.
  std::string& targetFolder = bindings_.Text(kTargetFolder);
  const std::string shownTarget =
      target.GetCurSel() >= 0 ? target.GetItemText(target.GetCurSel()) : target.GetText();
  targetFolder = platform::PathFromShown(shownTarget, targetFolder);
  // When the shown target matches a source folder's shown form, that folder's stored spelling
  // becomes the target; with several matches the last one wins.
  for (const std::string& folder : folders) {
    if (platform::ShownPath(folder) == platform::Trim(shownTarget)) targetFolder = folder;
  }
  // Both controls are emptied and refilled in folderList order, so row i of the list box is folder
  // i, which OnDeleteFolder relies on.
  sources.ResetContent();
  target.ResetContent();
  for (const std::string& folder : folders) {
    sources.AddString(platform::ShownPath(folder));
    target.AddString(platform::ShownPath(folder));
  }
  // SelectString gives a negative result when no entry matches; the target then stays as the
  // combo's edit text, so a folder outside the list survives the refill.
  if (target.SelectString(platform::ShownPath(targetFolder)) < 0) target.SetText(platform::ShownPath(targetFolder));
}

std::string OptJukeboxSynchro::FolderPickerTitle() const {
  // The device word comes from the product identity, so the picker title names the device the way
  // the rest of the product does.
  return "Select a folder to sync your " + g_ProductIdentity.deviceWord + " to:";
}

void OptJukeboxSynchro::OnAddFolder() {
  const std::optional<std::string> folder = platform::PickFolder(TopLevel().GetSafeHwnd(), FolderPickerTitle());
  // Cancel gives no value and an empty pick is ignored; either way the list is unchanged.
  if (!folder || folder->empty()) return;
  // The list keeps "|" between its folders: such a name would come back as two folders.
  if (folder->find('|') != std::string::npos) {
    ShowInformation("The folder\n" + platform::ShownPath(*folder) + "\ncannot be added: its name holds the character '|'.");
    return;
  }
  // Each folder carries its own trailing '|': adding A to an empty list gives "A|", and adding B
  // then gives "A|B|".
  folderList += *folder + "|";
  RefreshFolderLists();
}

// Deletes by row index, which matches the split order because RefreshFolderLists adds the rows in
// that order.
void OptJukeboxSynchro::OnDeleteFolder() {
  platform::ListControl& sources = List(kSourceFolders);
  const int selected = sources.GetCurSel();
  // With nothing selected (-1) nothing is deleted.
  if (selected < 0) return;
  std::vector<std::string> folders;
  SplitString(folderList, "|", folders);
  // Rebuilt without the selected index: with folders A, B and C and row 1 selected, the list
  // becomes "A|C|".
  folderList.clear();
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (static_cast<int>(i) != selected) folderList += folders[i] + "|";
  }
  RefreshFolderLists();
}

void OptJukeboxSynchro::OnBrowseSyncPath() {
  const std::optional<std::string> folder = platform::PickFolder(TopLevel().GetSafeHwnd(), FolderPickerTitle());
  if (!folder || folder->empty()) return;
  // Pulls every control into the bindings first, so edits made elsewhere on the page survive the
  // push back below; if validation fails the path is left unchanged.
  if (!UpdateData(true)) return;
  bindings_.Text(kSyncPath) = *folder;
  UpdateData(false);
}

void OptJukeboxSynchro::OnResetCache() {
  std::string folder;
  // The cache lives in the work folder "filech"; the file names are appended to that path
  // directly.
  GetWorkFolder(folder, "filech");
  for (const std::string& file : CacheFiles()) platform::RemoveFile(folder + file);
  // RemoveFile's outcome is not checked, so each file is looked up again. Any that still exists is
  // reported as locked, and the method returns before the success note.
  for (const char* file : {"cur2.db", "mod2.db", "cur.adb", "tmp.adb", "dat2.db"}) {
    if (platform::QueryEntry(folder + file).exists) {
      ShowInformation(
          "The cache file is locked and cannot be reset right now.\n\nMake sure there are no hung instances of "
          "'shellhost' running and try again.\nOr, try rebooting and then reset the cache again.");
      return;
    }
  }
  ShowInformation("The cache has been reset.  It will be rebuilt the next time you invoke Synchro.");
}

void OptJukeboxSynchro::OnOK() {
  // folderList is written apart from the bindings because no control is bound to it.
  bindings_.Stored().Write(setting::JB_Tx_SyncFolderList, folderList);
  bindings_.Write();
}

// ---- Tag Handling ----

const platform::DialogTemplate& TagHandlingPageTemplate() {
  using P = OptJukeboxTagHandling;
  static const platform::DialogTemplate t = platform::MakeTemplate(
      P::kTemplateId, "Jukebox::Tag Handling",
      Column(
          {Group("Tag Handling on Transfers to Your Device",
                 {Radio(P::kUseAtm, "Use Advanced Transfer Management (options below).").GroupStart(),
                  Radio(P::kPrompt, "Prompt user when tag is incomplete."),
                  Radio(P::kSkip, "Skip file when tag is incomplete."),
                  Row({Radio(P::kFill, "Fill incomplete tag fields with:"),
                       Edit(P::kFillWith).Label("Fill incomplete tag fields with").Width(14)}),
                  Check(P::kTimedTagReads, "Skip files with corrupt tags. (slower)")}),
           Group("Advanced Transfer Management",
                 {Group("Filename to Tag Parsing",
                        {Text("Enter a list of characters to be used to break filenames into tag fields:"),
                         Row({Edit(P::kDelimiters).Label("Filename delimiters").Width(12), Text("(space-separated)")}),
                         Check(P::kUseFolders, "Use folder names when filename has too few fields to fill tag."),
                         Row({Text("Default 'Album' name when too few fields:"), Edit(P::kDefaultAlbum).Width(14)})}),
                  Group("Tag WriteBack",
                        {Check(P::kWriteBack, "Write tag changes during transfer back to source file on the PC."),
                         Row({Check(P::kWriteBackV1, "Write-back ID3V1 tag."),
                              Check(P::kWriteBackV2, "Write-back ID3V2 tag (slow on large files).")})})}),
           Group("Tag Handling on Transfers Back to PC",
                 {Row({Text("Transfer to PC filename format *:"),
                       Edit(P::kFileNameFormat).Label("Transfer to PC filename format").Width(24).Expand(),
                       Button(P::kUseDefaultFormat, "Use Default")}),
                  Text(kLegend),
                  Check(P::kOnBoardWriteBack, "Write on-board tag edits back to transferred file. (slower)")}),
           Row({Button(P::kTagHelp, "Tag Help")})}),
      platform::kFrameChild);
  return t;
}

// All four tag-handling radios name kUseAtm, the button that starts their group in the template,
// while each stays bound to its own setting.
OptJukeboxTagHandling::OptJukeboxTagHandling(std::string title)
    : PropertyPage(TagHandlingPageTemplate(), TitleOr(std::move(title), TagHandlingPageTemplate())),
      bindings_({{kDelimiters, setting::ATM_DelimiterList, Shown::kTextOrPreset},
                 {kUseFolders, setting::ATM_UseFolders, Shown::kCheck},
                 {kDefaultAlbum, setting::ATM_DefaultAlbum, Shown::kTextOrPreset},
                 {kWriteBack, setting::ATM_TWB_Enable, Shown::kCheck},
                 {kWriteBackV1, setting::ATM_TWB_UseV1, Shown::kCheck},
                 {kWriteBackV2, setting::ATM_TWB_UseV2, Shown::kCheck},
                 {kUseAtm, setting::JB_Tx_UseATM, Shown::RadioOf(kUseAtm)},
                 {kPrompt, setting::JB_Tx_ITagPrompt, Shown::RadioOf(kUseAtm)},
                 {kSkip, setting::JB_Tx_ITagSkip, Shown::RadioOf(kUseAtm)},
                 {kFill, setting::JB_Tx_ITagFill, Shown::RadioOf(kUseAtm)},
                 {kFillWith, setting::JB_Tx_ITagFillWith, Shown::kTextOrPreset},
                 {kFileNameFormat, setting::JB_Tx2PC_FilenameFormat, Shown::kTextOrPreset},
                 {kTimedTagReads, setting::JB_EnableTimedTagReads, Shown::kCheck},
                 {kOnBoardWriteBack, setting::JB_Tx2PC_TagWriteBack, Shown::kCheck}}) {
  // Clicking the write-back box enables or greys out the V1/V2 boxes at once; DoDataExchange does
  // the same whenever values are exchanged.
  HandleCommand(kWriteBack, [this] { EnableWriteBackKinds(); });
  HandleCommand(kUseDefaultFormat, [this] { SetDlgItemText(kFileNameFormat, std::string(setting::JB_Tx2PC_FilenameFormat.preset)); });
  HandleCommand(kTagHelp, [this] { OnTagHelp(); });
}

void OptJukeboxTagHandling::DoDataExchange(platform::DataExchange& dx) {
  bindings_.Exchange(dx);
  // Runs after every exchange, so the V1/V2 boxes match the write-back box both when the page
  // opens and when its data is saved.
  EnableWriteBackKinds();
}

void OptJukeboxTagHandling::EnableWriteBackKinds() {
  const bool on = IsDlgButtonChecked(kWriteBack) != 0;
  EnableDlgItem(kWriteBackV1, on);
  EnableDlgItem(kWriteBackV2, on);
}

void OptJukeboxTagHandling::OnTagHelp() {
  // The address is the help site followed by the tagging page; OpenHelpAddress reports a missing
  // address only when both settings are empty.
  OpenHelpAddress(ReadSetting(setting::URL_Help) + ReadSetting(setting::URL_HelpTagging));
}

void OptJukeboxTagHandling::OnOK() {
  bindings_.Write();
  // The check runs after the write, so the page still closes: a format such as "%A - %T" is saved
  // and only then reported for lacking ".%C".
  if (bindings_.Text(kFileNameFormat).find(".%C") == std::string::npos) {
    ShowMessageBox(
        "Your transfer to PC filename format template does not include\na filename extension.\n\nYou should go back "
        "and add \".%C\" to the end of your template.",
        platform::MB_ICONEXCLAMATION);
  }
}

}  // namespace options
