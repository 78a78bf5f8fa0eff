// What every folder of the player contains: CEnumIDList::BuildContents builds the whole
// content of one folder at once through the node builder, with the text rows that stand
// in for content when the manager is not running, the device is not connected, the
// versions or the model differ, the device is empty or a request fails.
#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "common/identity.h"
#include "common/settings.h"
#include "common/last_transfer.h"
#include "common/version.h"
#include "device/kernel_device_client.h"
#include "device/track_batch.h"
#include "platform/text/text.h"
#include "ui/host.h"
#include "shellext/folder/enum_id_list.h"
#include "shellext/commands/playlist_commands.h"
#include "shellext/folder/shell_folder.h"

using namespace device;

namespace shellext {

// Only ever read by copying it under g_SearchResultsLock, so no device request runs while the lock
// is held.
std::vector<KernelId> g_SearchResults;
std::mutex g_SearchResultsLock;

namespace {

// Caps on each loop: at most 5 storages and 40 presets; after that, further entries are silently
// not listed.
constexpr int kMaxStorages = 5;
constexpr int kMaxPresets = 40;
// The cap on audio tracks and on data items of one storage, counted separately, so a storage lists
// up to 512 rows.
constexpr int kMaxStorageItems = 256;
constexpr int kMaxEntries = 100000;
// Divided by 4 where it is read, so at most 1024 ids are read from the last transfer.
constexpr std::uint32_t kLastTransferBytes = 4096;

// Builds run one at a time in the process; a build that shows a message box keeps it
// (the same thread may enter again while the box runs its loop).
std::recursive_mutex g_ContentBuildLock;

// One slot per FixedFolder. Each starts null and is written once, by Record.
std::atomic<LPITEMIDLIST> g_FixedFolderLists[static_cast<int>(FixedFolder::kCount)];

std::atomic<LPITEMIDLIST>& Fixed(FixedFolder which) { return g_FixedFolderLists[static_cast<int>(which)]; }

// Stores the list when none is recorded yet; frees it otherwise.
void Record(FixedFolder which, LPITEMIDLIST list) {
  LPITEMIDLIST expected = nullptr;
  // The first list stored wins. A later one, from another build, is freed, and a null list is
  // ignored.
  if (list != nullptr && !Fixed(which).compare_exchange_strong(expected, list)) platform::FreeItemIdList(list);
}

// Shows an exception's own report: its text, or the framework's words for none.
void ShowOwnReport(const std::exception& e) {
  const std::string what = e.what();
  // An exception with an empty text still gets a visible message.
  ShowMessageBox(what.empty() ? "No error message is available." : what, platform::MB_OK | platform::MB_ICONINFORMATION);
}

}  // namespace

LPCITEMIDLIST GetFixedFolderList(FixedFolder which) { return Fixed(which).load(); }

void ForgetFixedFolderListsForTesting() {
  // Holds the build lock so that no build records a list while the slots are freed.
  std::lock_guard<std::recursive_mutex> lock(g_ContentBuildLock);
  for (auto& list : g_FixedFolderLists) platform::FreeItemIdList(list.exchange(nullptr));
}

// One build: the enumerator's folder, flags and device, and the listings.
class ContentBuilder {
 public:
  // The builder reads the enumerator's device and flags and adds through its node builder, so one
  // builder serves exactly one enumerator.
  explicit ContentBuilder(CEnumIDList& e) : e_(e), device_(e.device_), flags_(e.flags_) {}

  void Build(LPCITEMIDLIST relativeList);

 private:
  bool NonFolders() const { return (flags_ & platform::SHCONTF_NONFOLDERS) != 0; }
  bool Folders() const { return (flags_ & platform::SHCONTF_FOLDERS) != 0; }
  ShellItemData* Add(std::uint32_t type, const KernelId& id, int position, std::string_view name, int value = 0,
                     std::string_view second = {}, const TrackRecord* record = nullptr) {
    return e_.AddItem(type, id, position, name, value, second, record);
  }
  // Without a folder, as when an enumerator is made without one, the recorded lists get a null
  // prefix.
  LPCITEMIDLIST FolderAbsoluteList() const { return e_.folder_ != nullptr ? e_.folder_->AbsoluteList() : nullptr; }
  void RecordItem(FixedFolder which, const ShellItemData* item) {
    // Skips building a list that Record would only free. Record still settles a race between two
    // builds.
    if (item == nullptr || Fixed(which).load() != nullptr) return;
    Record(which, e_.pidls_.Concatenate(FolderAbsoluteList(), reinterpret_cast<LPCITEMIDLIST>(item)));
  }

  void TimeoutBlock();
  void VersionBlock(const std::string& own, const std::string& host);
  void WrongModelBlock(const std::string& expected, const std::string& actual);
  void NotConnectedBlock();

  void ListDeviceRoot();
  void ListStorage(const ShellItemData& folder);
  void ListTuner();
  void ListPlaylist(const ShellItemData& folder);
  void ListDeviceInfo();
  void ListItemFolder(const ShellItemData& folder);
  void ListLists(const ShellItemData& folder);
  void ListTracks(const ShellItemData& folder);
  void ListEmptyPlayer();
  std::vector<std::uint32_t> LastTransferIds();
  int DeviceInfoRowCount();

  CEnumIDList& e_;
  KernelDevice& device_;
  platform::DWORD flags_;
};

void CEnumIDList::BuildContents(LPCITEMIDLIST relativeList) {
  // The lock is recursive because a message box shown during a build runs a message loop that may
  // start another build on this thread.
  std::lock_guard<std::recursive_mutex> lock(g_ContentBuildLock);
  // The display format is read once here, so every track of this listing uses the same format even
  // if the setting changes meanwhile.
  listingFormat_ = ReadSetting(setting::JB_TrackDisplayFormat, EmptyText::kPreset);
  struct Forget {
    std::optional<std::string>& format;
    // Resets the format on every way out of the build, exceptions included, so nothing outside a
    // build sees a stale format.
    ~Forget() { format.reset(); }
  } forget{listingFormat_};
  ContentBuilder(*this).Build(relativeList);
}

void ContentBuilder::Build(LPCITEMIDLIST relativeList) {
  // Only a device that is a client of the manager is reconnected; other devices go straight to the
  // checks.
  if (auto* client = dynamic_cast<KernelDeviceClient*>(&device_)) client->ReconnectToManager();

  // Phase 1: versions, model, connection. Any failure counts as not connected.
  bool connected = false;
  try {
    const std::string host = device_.GetHostVersion();
    std::string own;
    GetModuleVersion(own);
    // An empty host version means the manager did not answer. With folders only requested, the
    // listing is simply empty.
    if (host.empty()) {
      if (NonFolders()) TimeoutBlock();
      return;
    }
    // Any difference between the two version strings stops the listing; no device call follows.
    if (host != own) {
      if (NonFolders()) VersionBlock(own, host);
      return;
    }
    // After the person disconnected the player a listing shows it so: the model check
    // would connect it too.
    if (g_ListingsConnect || device_.IsConnected() != 0) {
      FixedString256 expected;
      FixedString256 actual;
      // A zero answer means the model differs; the expected and actual names fill the message
      // rows.
      if (device_.VerifyDeviceModel(device_.GetDeviceId(), expected, actual) == 0) {
        if (NonFolders()) WrongModelBlock(expected.Str(), actual.Str());
        return;
      }
      // Connect runs only after the model matched, so a wrong player is never connected by a
      // listing.
      device_.Connect();
    }
    // A connection that did not happen, or any exception in this phase, leads to the same rows.
    connected = device_.IsConnected() != 0;
  } catch (const std::exception&) {
    connected = false;
  }
  if (!connected) {
    // The text rows are added only when non-folders are requested; a folders-only listing of a
    // device that is not connected is empty.
    if (NonFolders()) NotConnectedBlock();
    return;
  }

  if (relativeList == nullptr) {
    ListDeviceRoot();
    return;
  }
  const ShellItemData* folder = GetLastItemId(relativeList);
  // A list whose last id is not one of ours lists nothing.
  if (folder == nullptr) return;  // a list without an item of ours: an empty folder
  const CPidlLast last(relativeList);
  // Node types without a listing leave the enumerator empty.
  switch (last->nodeType) {
    case NT_MEMSEG: ListStorage(last.Item()); break;
    case NT_FMTUNER: ListTuner(); break;
    case NT_PLAYLIST: ListPlaylist(last.Item()); break;
    case NT_INFO: ListDeviceInfo(); break;
    case NT_DATAFOLDER:
    case NT_NOTEFOLDER:
    case NT_CONTACTFOLDER: ListItemFolder(last.Item()); break;
    case NT_LISTS: ListLists(last.Item()); break;
    case NT_CONTAINER: ListTracks(last.Item()); break;
    default: break;
  }
}

// ---- Row blocks ----

void ContentBuilder::TimeoutBlock() {
  const ProductIdentity& id = g_ProductIdentity;
  // The rows take positions 0, 1 and 3. The help link carries its address as the second text.
  Add(NT_ERROR, KernelId(), 0, "It appears " + id.managerName + " timed out while counting items on your device.");
  Add(NT_MESSAGE, KernelId(), 1, "Please try closing this file manager window and opening a new one.");
  Add(NT_HELPLINK, KernelId(), 3, "If this problem persists, please contact us by double-clicking here.", 0,
      ReadSetting(setting::URL_SupportMail));
}

void ContentBuilder::VersionBlock(const std::string& own, const std::string& host) {
  const ProductIdentity& id = g_ProductIdentity;
  Add(NT_ERROR, KernelId(), 0,
      "The installed versions of " + id.productName + " and " + id.managerName + " are different:");
  Add(NT_MESSAGE, KernelId(), 1, "File manager: " + own + ", " + "Manager: " + host);
  Add(NT_MESSAGE, KernelId(), 2,
      "If you just upgraded, please reboot so " + id.suiteName + " can update the remaining files.");
  // Positions 0, 1, 2 and 4, as given. The link's second text is the help address setting.
  Add(NT_HELPLINK, KernelId(), 4,
      "If this message persists, please follow the clean-reinstall steps in section 2.2.4 of the " + id.suiteName +
          " Fennwick.",
      0, ReadSetting(setting::URL_Help));
}

void ContentBuilder::WrongModelBlock(const std::string& expected, const std::string& actual) {
  Add(NT_ERROR, KernelId(), 0, platform::Printf("The device currently connected is not a '%s'.", expected.c_str()));
  Add(NT_MESSAGE, KernelId(), 1, platform::Printf("It is a '%s'.", actual.c_str()));
  Add(NT_MESSAGE, KernelId(), 2, "Make sure you are using the correct systray icon to connect.");
  Add(NT_HELPLINK, KernelId(), 3,
      "For more help, double-click here to browse section 2.3.2 of the " + g_ProductIdentity.suiteName + " Fennwick.",
      0, ReadSetting(setting::URL_Help));
}

void ContentBuilder::NotConnectedBlock() {
  const ProductIdentity& id = g_ProductIdentity;
  Add(NT_ERROR, KernelId(), 0, id.suiteName + " cannot currently establish communication with your device.");
  Add(NT_MESSAGE, KernelId(), 1, "Please make sure that " + id.managerName + " is running in the systray and");
  Add(NT_MESSAGE, KernelId(), 2, "verify that your device is on and properly connected.");
  std::string troubleshooter = ReadSetting(setting::URL_HelpTshooter);
  // An empty troubleshooter setting falls back to the general help address.
  if (troubleshooter.empty()) troubleshooter = ReadSetting(setting::URL_Help);
  Add(NT_HELPLINK, KernelId(), 3, "For more help, double-click here to browse to our online Troubleshooter.", 0,
      troubleshooter);
}

// ---- The device root ----

int ContentBuilder::DeviceInfoRowCount() {
  // Five rows are always present: model, owner, hardware, firmware and driver versions. One more
  // comes with a clock and one for each supported feature. A device with a clock, audio and
  // playlists gives 8, the number of rows ListDeviceInfo adds for it.
  int rows = 5;
  if (device_.HasClock() != 0) ++rows;
  for (int flag : {device_.SupportsAudio(), device_.SupportsTagIndex(), device_.SupportsPlaylists(),
                   device_.SupportsDataFiles(), device_.SupportsFMPresets(), device_.SupportsPlayback()}) {
    if (flag != 0) ++rows;
  }
  return rows;
}

void ContentBuilder::ListDeviceRoot() {
  if (Fixed(FixedFolder::kDeviceRoot).load() == nullptr) {
    // The root's own list is recorded once, as a copy of the folder's absolute list.
    Record(FixedFolder::kDeviceRoot, e_.pidls_.Copy(FolderAbsoluteList()));
  }
  try {
    int position = 1;
    KernelId scratch;
    FixedString256 text;
    if (device_.SupportsStorageList() != 0) {
      KernelId medium;
      int count = 0;
      // Stops at the device's zero answer or after 5 storages, whichever comes first.
      for (int n = device_.GetFirstStorage(medium); n != 0 && count < kMaxStorages;
           n = device_.GetNextStorage(medium), ++count) {
        Add(NT_MEMSEG, medium, position++, device_.GetStorageName(medium));
      }
    }
    if (device_.SupportsFMPresets() != 0) {
      // A nonzero setting hides the tuner row without using a position.
      const std::uint32_t hide = ReadSetting(setting::N2_HideFMTuner);
      if (hide == 0) Add(NT_FMTUNER, KernelId(kKindFMTuner), position++, "FM Radio Tuner");
    }
    const bool tags = device_.SupportsTagIndex() != 0;
    // Add returns null when the allocator fails; RecordItem then records nothing, and a later
    // listing may record it.
    if (tags) RecordItem(FixedFolder::kAudioTracks, Add(NT_CONTAINER, KernelId(kKindAudioTracks), position++, "Audio Tracks"));
    if (device_.SupportsDataFiles() != 0) {
      KernelId root;
      device_.GetDataRootFolder(root);
      // The data-files row carries the first-item answer as its value; items are not counted here.
      const int value = device_.GetFirstDataItem(root, scratch);
      RecordItem(FixedFolder::kDataFiles, Add(NT_DATAFOLDER, root, position++, "Data Files", value));
    }
    // The status row always takes a number, shown or not.
    const int statusPosition = position++;
    if (device_.HasDataFilesStatus() != 0 && NonFolders()) {
      // The data status text goes in as the second text of the action row, and only for non-folder
      // listings.
      Add(NT_ACTION, KernelId(kActionOpenLocation), statusPosition, "Data Files", 0, device_.GetDataFilesStatus());
    }
    if (tags && device_.SupportsSearch() != 0) {
      RecordItem(FixedFolder::kSearch, Add(NT_CONTAINER, KernelId(kKindSearch), position++, "Search"));
    }
    if (device_.SupportsPlayback() != 0) {
      RecordItem(FixedFolder::kActiveQueue, Add(NT_CONTAINER, KernelId(kKindActiveQueue), position++, "Active Queue"));
    }
    if (device_.SupportsPlaylists() != 0) {
      const int value = device_.GetFirstPlaylist(scratch);
      RecordItem(FixedFolder::kPlaylists, Add(NT_LISTS, KernelId(kListPlaylists), position++, "Playlists", value));
    }
    if (tags) {
      int value = device_.GetFirstArtist(text);
      RecordItem(FixedFolder::kArtists, Add(NT_LISTS, KernelId(kListArtists), position++, "Artists", value));
      value = device_.GetFirstAlbum(text, "");
      RecordItem(FixedFolder::kAlbums, Add(NT_LISTS, KernelId(kListAlbums), position++, "Albums", value));
      value = device_.GetFirstGenre(text);
      RecordItem(FixedFolder::kGenres, Add(NT_LISTS, KernelId(kListGenres), position++, "Genres", value));
    }
    if (device_.SupportsContacts() != 0) {
      KernelId root;
      device_.GetContactsRootFolder(root);
      const int value = device_.GetFirstContact(root, scratch);
      RecordItem(FixedFolder::kContacts, Add(NT_CONTACTFOLDER, root, position++, "Contacts", value));
    }
    if (device_.SupportsNotes() != 0) {
      KernelId root;
      device_.GetNotesRootFolder(root);
      const int value = device_.GetFirstNote(root, scratch);
      RecordItem(FixedFolder::kNotes, Add(NT_NOTEFOLDER, root, position++, "Notes", value));
    }
    if (tags && device_.SupportsPlaylists() != 0) {
      // The count of ids read from the last transfer; missing tracks are not filtered out here.
      const int value = static_cast<int>(LastTransferIds().size());
      Add(NT_CONTAINER, KernelId(kKindLastTransfer), position++, "Last Transfer", value);
    }
    if (device_.SupportsStorageList() != 0 && NonFolders()) {
      // Position 0 puts this action row apart from the numbered folder rows.
      Add(NT_ACTION, KernelId(kActionFillDialog), 0, "Open " + g_ProductIdentity.fillFeatureName + "...");
    }
    // The Device Information row carries its row count as its value, which must match the rows
    // that ListDeviceInfo adds.
    Add(NT_INFO, KernelId(), position++, "Device Information", DeviceInfoRowCount());
  } catch (const KernelDeviceClientException& e) {
    // Rows added before the exception stay in the listing; the failure is only reported.
    if (e.source() == "Device Timeout") {
      // The op code names what was being counted: 6020 audio tracks, 7020 data files, 8020
      // playlists, and any other code gives "items".
      const char* what = e.code() == 6020 ? "audio tracks" : e.code() == 7020 ? "data files"
                                                         : e.code() == 8020 ? "playlists" : "items";
      char text[1024];
      std::snprintf(text, sizeof text,
                    "%s timed out while counting the number of %s\non your device (op: %d).\n\n"
                    "Please try closing the file manager window and opening a new one.\n"
                    "If this problem persists, please contact Quorvane support.",
                    g_ProductIdentity.managerName.c_str(), what, e.code());
      ShowMessageBox(text, platform::MB_OK | platform::MB_ICONINFORMATION);
    } else {
      const std::string context = "Could not access device.  " + g_ProductIdentity.managerName + " may not be running.";
      KernelDeviceClient::ReportError(context.c_str(), e);
    }
  } catch (const std::exception& e) {
    const std::string context = "Could not access device.  " + g_ProductIdentity.managerName + " may not be running.";
    KernelDeviceClient::ReportError(context.c_str(), e);
  }
}

std::vector<std::uint32_t> ContentBuilder::LastTransferIds() {
  // Reads the last transfer recorded for this device's unique id, limited to 1024 ids.
  return ReadLastTransfer(device_.GetDeviceUniqueId(), kLastTransferBytes / 4);
}

// ---- Folders below the root ----

void ContentBuilder::ListStorage(const ShellItemData& folder) {
  const KernelId medium = folder.id;
  try {
    // The storage is selected first, so the track and data requests that follow refer to it.
    device_.SelectStorage(medium);
    int position = 1;
    KernelId track;
    int count = 0;
    for (int n = device_.GetFirstAudioTrack(track); n != 0 && count < kMaxStorageItems;
         n = device_.GetNextAudioTrack(track), ++count) {
      // Track rows are numbered from 1; the data rows that follow continue the same numbering.
      Add(NT_TRACK, track, position++, device_.GetTrackFileName(track));
    }
    KernelId root;
    device_.GetDataRootFolder(root);
    KernelId item;
    count = 0;
    for (int n = device_.GetFirstDataItem(root, item); n != 0 && count < kMaxStorageItems;
         n = device_.GetNextDataItem(root, item), ++count) {
      const std::string name = device_.GetDataItemName(item);
      // Names that begin with "N0" and contain ".AUX" are skipped without taking a position.
      if (name.rfind("N0", 0) == 0 && name.find(".AUX") != std::string::npos) continue;  // the player's own
      Add(NT_DATA, item, position++, name);
    }
    // ItemCount counts this enumerator's entries, which at this point are only this storage's
    // rows.
    if (e_.ItemCount() == 0) {
      Add(NT_ACTION, KernelId(kActionNone), 0, "Memory is empty. Drag and drop your audio files here to transfer.");
    }
  } catch (const std::exception& e) {
    std::string name;
    try {
      name = device_.GetStorageName(medium);
    } catch (const std::exception&) {
      // When even the name cannot be read, the error names the folder by the name it was listed
      // with.
      name = std::string(folder.DisplayName());  // the name the folder was listed with
    }
    const std::string context = "Could not access " + name + ".";
    KernelDeviceClient::ReportError(context.c_str(), e);
  }
}

void ContentBuilder::ListTuner() {
  try {
    KernelId preset;
    int position = 1;
    int count = 0;
    for (int n = device_.GetFirstFMPreset(preset); n != 0 && count < kMaxPresets;
         n = device_.GetNextFMPreset(preset), ++count) {
      char name[64];
      // The device gives hundredths of a megahertz: 10170 shows as "101.70 MHz".
      std::snprintf(name, sizeof name, "%.2f MHz", device_.GetFMPresetFrequency(preset) * 0.01);
      Add(NT_FREQ, preset, position++, name);
    }
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not access FM presets.", e);
  }
}

void ContentBuilder::ListPlaylist(const ShellItemData& folder) {
  try {
    KernelId playlist = folder.id;
    KernelId track;
    int first = 0;
    try {
      first = device_.GetFirstPlaylistItem(playlist, track);
    } catch (const std::exception&) {
      // A failure here is not reported yet; a rewritten playlist may answer instead.
      first = -1;  // asked again below when the playlist has a new id
    }
    // A playlist the player wrote anew (an entry removed, moved, sorted) has a new id.
    if (first <= 0) {
      // Looks for a rewritten playlist only when the first answer is empty or failed. When one is
      // found, its new id is walked.
      if (const std::optional<KernelId> now = FindRewrittenPlaylist(device_, folder)) {
        playlist = *now;
        first = device_.GetFirstPlaylistItem(playlist, track);
      } else if (first < 0) {
        // When no rewrite is found after a failure, the same request is made again, so its
        // exception reaches the outer catch and is reported. An empty answer without a rewrite
        // lists an empty playlist.
        first = device_.GetFirstPlaylistItem(playlist, track);  // its own failure is reported
      }
    }
    int position = 1;
    int count = 0;
    for (int n = first; n != 0 && count < kMaxEntries; n = device_.GetNextPlaylistItem(playlist, track), ++count) {
      Add(NT_PLITEM, track, position++, "");
    }
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not access playlist items.", e);
  }
}

void ContentBuilder::ListDeviceInfo() {
  try {
    int position = 1;
    // Each row carries the label as its name and the value as its second text; positions start at
    // 1.
    auto row = [&](const char* name, const std::string& value) { Add(NT_INFOROW, KernelId(), position++, name, 0, value); };
    row("Model", device_.GetModelName());
    if (device_.HasClock() != 0) row("Date/Time", FormatDateTimeLocale(device_.GetDeviceTime()));
    row("Owner", device_.GetOwnerName());
    row("Hardware Version", device_.GetHardwareVersion());
    row("Firmware Version", device_.GetFirmwareVersion());
    row("Driver Version", device_.GetDriverVersion());
    if (device_.SupportsAudio() != 0) row("Audio Support", "Yes");
    if (device_.SupportsTagIndex() != 0) row("Tag/Search Support", "Yes");
    if (device_.SupportsPlaylists() != 0) row("Playlist Support", "Yes");
    if (device_.SupportsDataFiles() != 0) row("Data Support", "Yes");
    if (device_.SupportsFMPresets() != 0) row("FM Preset Support", "Yes");
    if (device_.SupportsPlayback() != 0) row("'Play on Jukebox' Support", "Yes");
  } catch (const std::exception& e) {
    // Two boxes are shown: a fixed one, then the exception's own text.
    ShowMessageBox("Could not display Device Info items.", platform::MB_OK | platform::MB_ICONINFORMATION);
    ShowOwnReport(e);
  }
}

void ContentBuilder::ListItemFolder(const ShellItemData& folder) {
  const KernelId parent = folder.id;
  const std::uint32_t type = folder.nodeType;
  // Any type other than data or notes folders is treated as contacts, in the messages and in the
  // requests below.
  const char* what = type == NT_DATAFOLDER ? "data files" : type == NT_NOTEFOLDER ? "notes" : "contacts";
  try {
    auto first = [&](const KernelId& f, KernelId& out) {
      return type == NT_DATAFOLDER ? device_.GetFirstDataItem(f, out)
             : type == NT_NOTEFOLDER ? device_.GetFirstNote(f, out) : device_.GetFirstContact(f, out);
    };
    auto next = [&](const KernelId& f, KernelId& out) {
      return type == NT_DATAFOLDER ? device_.GetNextDataItem(f, out)
             : type == NT_NOTEFOLDER ? device_.GetNextNote(f, out) : device_.GetNextContact(f, out);
    };
    auto isFolder = [&](const KernelId& id) {
      return type == NT_DATAFOLDER ? device_.IsDataFolder(id)
             : type == NT_NOTEFOLDER ? device_.IsNoteFolder(id) : device_.IsContactFolder(id);
    };
    auto name = [&](const KernelId& id) {
      return type == NT_DATAFOLDER ? device_.GetDataItemName(id)
             : type == NT_NOTEFOLDER ? device_.GetNoteName(id) : device_.GetContactName(id);
    };
    const std::uint32_t leafType = type == NT_DATAFOLDER ? NT_DATA : type == NT_NOTEFOLDER ? NT_NOTE : NT_CONTACT;

    // All ids first, so that the device's walk is not interleaved with other requests.
    std::vector<KernelId> ids;
    KernelId id;
    // Stops at the device's zero answer or at kMaxEntries ids.
    for (int n = first(parent, id); n != 0 && static_cast<int>(ids.size()) < kMaxEntries; n = next(parent, id)) {
      ids.push_back(id);
    }
    for (const KernelId& entry : ids) {
      // An answer of 0 is a leaf and 1 is a subfolder; any other answer drops the entry.
      const int folderFlag = isFolder(entry);
      if (folderFlag == 0) {
        // Leaves are positioned by the first word of their id, not by walk order.
        if (NonFolders()) Add(leafType, entry, static_cast<int>(entry.word[0]), name(entry));
      } else if (folderFlag == 1) {
        if (!Folders()) continue;
        KernelId scratch;
        // A subfolder's value is the device's answer for its first child.
        const int value = first(entry, scratch);
        Add(type, entry, static_cast<int>(entry.word[0]), name(entry), value);
      }
    }
  } catch (const std::exception& e) {
    const std::string context = std::string("Could not access ") + what + ".";
    KernelDeviceClient::ReportError(context.c_str(), e);
  }
}

void ContentBuilder::ListLists(const ShellItemData& folder) {
  // For these folders, the first word of the id names the kind of list.
  const std::uint32_t kind = folder.id.word[0];
  try {
    FixedString256 text;
    FixedString256 scratchText;
    KernelId scratch;
    switch (kind) {
      case kListPlaylists: {
        int position = 1;
        // The index row comes first at position 1, and the playlists follow from 2.
        if (device_.GetDeviceIndex() != kZaroFxDeviceIndex) Add(NT_CONTAINER, KernelId(kKindPlaylistIndex), position++, "[ Playlist Index ]");
        KernelId playlist;
        int count = 0;
        for (int n = device_.GetFirstPlaylist(playlist); n != 0 && count < kMaxEntries;
             n = device_.GetNextPlaylist(playlist), ++count) {
          Add(NT_PLAYLIST, playlist, position++, device_.GetPlaylistName(playlist));
        }
        break;
      }
      case kListArtists: {
        int position = 1;
        int count = 0;
        for (int n = device_.GetFirstArtist(text); n != 0 && count < kMaxEntries; n = device_.GetNextArtist(text), ++count) {
          const std::string artist = text.Str();
          // Each artist row carries the album answer for that artist as its value and the artist
          // as its second text, which the one-artist listing below uses.
          const int albums = device_.GetFirstAlbum(scratchText, artist);
          Add(NT_LISTS, KernelId(kListOneArtist), position++, artist, albums, artist);
        }
        break;
      }
      case kListAlbums: {
        int position = 1;
        int count = 0;
        for (int n = device_.GetFirstAlbum(text, ""); n != 0 && count < kMaxEntries; n = device_.GetNextAlbum(text), ++count) {
          const std::string album = text.Str();
          // An album reached from the Albums list is searched by album only, with artist and genre
          // empty.
          Add(NT_CONTAINER, KernelId(kKindAlbumTracks), position++, album, device_.GetFirstTrackByTags(scratch, "", album, ""));
        }
        break;
      }
      case kListGenres: {
        int position = 1;
        int count = 0;
        for (int n = device_.GetFirstGenre(text); n != 0 && count < kMaxEntries; n = device_.GetNextGenre(text), ++count) {
          const std::string genre = text.Str();
          Add(NT_CONTAINER, KernelId(kKindGenreTracks), position++, genre, device_.GetFirstTrackByTags(scratch, "", "", genre));
        }
        break;
      }
      case kListOneArtist: {
        // The artist comes from the folder's display name, which the artist rows above set to the
        // artist.
        const std::string artist(folder.DisplayName());
        const int all = device_.GetFirstTrackByTags(scratch, artist, "", "");
        // Position 1 is the row for all of the artist's tracks. Its second text carries the artist
        // for the track listing.
        Add(NT_CONTAINER, KernelId(kKindArtistTracks), 1, "[ All: " + artist + " ]", all, artist);
        int position = 2;
        int count = 0;
        for (int n = device_.GetFirstAlbum(text, artist); n != 0 && count < kMaxEntries;
             n = device_.GetNextAlbum(text), ++count) {
          const std::string album = text.Str();
          const int tracks = device_.GetFirstTrackByTags(scratch, artist, album, "");
          // Albums under an artist carry that artist as their second text, so their tracks are
          // searched by artist and album together.
          Add(NT_CONTAINER, KernelId(kKindAlbumTracks), position++, album, tracks, artist);
        }
        break;
      }
      default:
        break;
    }
  } catch (const std::exception& e) {
    const char* name = kind == kListPlaylists ? "playlists" : kind == kListArtists ? "artists"
                       : kind == kListAlbums ? "albums" : kind == kListGenres ? "genres" : "artist";
    const std::string context = std::string("Could not access ") + name + ".";
    KernelDeviceClient::ReportError(context.c_str(), e);
  }
}

void ContentBuilder::ListEmptyPlayer() {
  const ProductIdentity& id = g_ProductIdentity;
  // A player that uses the track database gets the setup wizard rows; any other gets a
  // drag-and-drop hint.
  if (device_.UsesTrackDatabase() != 0) {
    Add(NT_NOTICE, KernelId(), 0, "No tracks found in the " + id.suiteName + " database.");
    std::string first = "If this is your first use, please run the Setup and Import Wizard or";
    // The line is padded with spaces, or cut, to exactly 93 characters.
    first.resize(93, ' ');
    Add(NT_MESSAGE, KernelId(), 1, first);
    Add(NT_MESSAGE, KernelId(), 2, "transfer new tracks by dragging and dropping them here.");
    Add(NT_ACTION, KernelId(kActionSetupWizard), 3, "Double-click here to run the Setup and Import Wizard.");
  } else {
    Add(NT_ACTION, KernelId(kActionNone), 0, "Player is empty. Drag and drop your audio files here to transfer.");
    if (id.variantCode == 4) {
      Add(NT_MESSAGE, KernelId(), 1,
          "If you think are you missing some tracks, try using the 'Recover Missing Tracks'");
      Add(NT_MESSAGE, KernelId(), 2, "utility under 'Kestrova Manager Options' in the systray icon's menu.");
    }
  }
}

void ContentBuilder::ListTracks(const ShellItemData& folder) {
  // As in ListLists, the first word of the id names the kind of track listing.
  const std::uint32_t kind = folder.id.word[0];
  try {
    KernelId track;
    int count = 0;
    switch (kind) {
      case kKindAudioTracks: {
        // Tracks come with their records, a batch of them per request. With a tag index a
        // batched track's item needs nothing more of the device: it is kept compactly and
        // built when handed out. A record read a track at a time crossed as a whole record
        // and is built at once, as is every track of a player without a tag index.
        auto add = [&](const KernelId& t, const TrackRecord& r) {
          // Returning false ends the walk once kMaxEntries tracks have been added.
          Add(NT_TRACK, t, static_cast<int>(t.word[0]), "", 0, {}, &r);
          return ++count < kMaxEntries;
        };
        // Without a tag index, every track is built at once from its record.
        if (device_.SupportsTagIndex() == 0) {
          WalkAudioTracks(device_, add);
        } else if (!WalkAudioTrackBatches(device_, [&](const KernelId& t, const TrackRecord& r, int) {
                     e_.KeepTrack(t, r);
                     return ++count < kMaxEntries;
                   })) {
          WalkAudioTrackSteps(device_, add);
        }
        // Both ways increment count, so empty-player rows appear only when no track at all was
        // listed.
        if (count == 0) ListEmptyPlayer();
        break;
      }
      case kKindSearch: {
        std::vector<KernelId> results;
        {
          std::lock_guard<std::mutex> lock(g_SearchResultsLock);
          // The results are copied so that the lock is not held during the device calls below.
          results = g_SearchResults;
        }
        for (std::size_t i = 0; i < results.size(); ++i) {
          // A track's position is its place in the results, so tracks that no longer exist leave
          // gaps.
          if (device_.TrackExists(results[i]) != 0) Add(NT_TRACK, results[i], static_cast<int>(i), "");
        }
        break;
      }
      case kKindActiveQueue: {
        const int current = device_.GetQueuePosition();
        // The whole queue first, its steps one after another; then the rows, whose
        // building asks the player more.
        std::vector<KernelId> entries;
        for (int n = device_.GetFirstQueueEntry(track); n != 0 && entries.size() < std::size_t{kMaxEntries};
             n = device_.GetNextQueueEntry(track)) {
          entries.push_back(track);
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
          const int at = static_cast<int>(i);
          // The value places each entry relative to the current position. With current 2, entries
          // 0 and 1 get -1, entry 2 gets 0 and entry 3 gets 1.
          Add(NT_QITEM, entries[i], at, "", at < current ? -1 : at == current ? 0 : 1);
        }
        break;
      }
      case kKindArtistTracks:
      case kKindAlbumTracks:
      case kKindGenreTracks: {
        // Genre listings search by genre alone; artist and album listings take the artist from the
        // folder's second text.
        const std::string artist = kind == kKindGenreTracks ? std::string() : std::string(folder.SecondText());
        const std::string album = kind == kKindAlbumTracks ? std::string(folder.DisplayName()) : std::string();
        const std::string genre = kind == kKindGenreTracks ? std::string(folder.DisplayName()) : std::string();
        for (int n = device_.GetFirstTrackByTags(track, artist, album, genre); n != 0 && count < kMaxEntries;
             n = device_.GetNextTrackByTags(track), ++count) {
          Add(NT_TRACK, track, static_cast<int>(track.word[0]), "");
        }
        break;
      }
      case kKindLastTransfer:
        // Only ids still on the device are listed, each positioned by its own id word.
        for (std::uint32_t w : LastTransferIds()) {
          const KernelId id(w);
          if (device_.TrackExists(id) != 0) Add(NT_TRACK, id, static_cast<int>(w), "");
        }
        break;
      case kKindPlaylistIndex:
        // Every audio track with the playlists that hold it.
        WalkAudioTracks(device_, [&](const KernelId& t, const TrackRecord& r) {
          Add(NT_INDEXTRACK, t, static_cast<int>(t.word[0]), "", 0, {}, &r);
          return ++count < kMaxEntries;
        });
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    const char* name = kind == kKindAudioTracks ? "audio tracks" : kind == kKindActiveQueue ? "active queue tracks"
                       : kind == kKindArtistTracks ? "artist tracks" : kind == kKindAlbumTracks ? "album tracks"
                       : kind == kKindGenreTracks ? "genre tracks" : "";
    const std::string context = std::string("Could not access ") + name + ".";
    KernelDeviceClient::ReportError(context.c_str(), e);
  }
}

}  // namespace shellext
