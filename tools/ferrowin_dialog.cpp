/*
 * Plans which audio files go to which memory segment of the player, then hands that plan to a
 * transfer route. The dialog keeps the track list in files_, and every command that changes it
 * ends in Refresh, which calls Fit. Fit drops files that can no longer be read and re-measures the
 * rest. It then lays them into the ticked segments' usable space with FitFiles, cutting the list
 * at the first file that does not fit, and Refresh redraws the list and totals. The random and
 * playlist folders live in settings, and the plan can be saved as an M3U playlist.
 */
#include "tools/ferrowin_dialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "common/identity.h"
#include "common/settings.h"
#include "common/shell_utilities.h"
#include "device/device_client_error.h"
#include "device/kernel_device_client.h"
#include "platform/paths/paths.h"
#include "ui/desktop.h"

using namespace device;

namespace tools {

using namespace platform::layout;

namespace {

// Pictures of the segments: the library's internal memory (6) and memory card (7); any
// later segment is another card.
constexpr int kFirstSegmentImage = 6;
// Segment 0 gets the internal memory picture, and every later segment gets the card picture.
int SegmentImage(int segment) { return kFirstSegmentImage + std::min(segment, 1); }

const char* const kPlaylistFilter = "M3U Playlists (*.m3u)|*.m3u||";

// Converts kilobytes to megabytes with two decimals: 1536 gives "1.50 MB".
std::string Megabytes(std::int64_t kilobytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(kilobytes) / 1024.0);
  return text;
}

// The file's size in KB (truncated) when it can be opened for reading.
std::optional<std::int64_t> FileKB(const std::string& path) {
  // Opening the file, rather than only checking it exists, makes a file that cannot be read count
  // as unreadable; a directory or other non-regular file counts too. Sizes are truncated, so a
  // 1023-byte file is 0 KB.
  const int fd = ::open(platform::ToPosixPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!ok) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size) / 1024;
}

using platform::ShownPath;

// The file name with its extension, without its folder.
std::string FileName(const std::string& path) {
  // Only a backslash counts as a separator, so a path without one comes back whole.
  const std::size_t cut = path.find_last_of('\\');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A heading and the first ten of the files, one a line.
std::string ListOfFiles(const std::string& heading, const std::vector<std::string>& files) {
  std::string text = heading;
  // With 12 files this shows ten lines followed by "... and 2 more."
  for (std::size_t i = 0; i < files.size() && i < 10; ++i) text += "\n" + ShownPath(files[i]);
  if (files.size() > 10) text += "\n... and " + std::to_string(files.size() - 10) + " more.";
  return text;
}

}  // namespace

// Takes 3.5% off, truncated toward zero: 1000 KB gives 965, and 100 KB gives 100 + (-3) = 97.
std::int64_t UsableSegmentKB(std::int64_t totalKB) {
  return totalKB + static_cast<std::int64_t>(static_cast<double>(totalKB) * -0.035);
}

// First fit with a forward-only cursor. Files go in order into the current segment until one does
// not fit; the cursor then moves on and never returns. The first file that fits no remaining
// segment ends the plan, and every file after it is dropped even if smaller. With capacities {100,
// 50} and files {80, 30, 40}: 80 goes to segment 0 (20 left), 30 moves the cursor to segment 1 (20
// left), 40 fits nowhere, so kept is 2.
FitResult FitFiles(const std::vector<std::int64_t>& fileKB, const std::vector<std::int64_t>& capacityKB,
                   const std::vector<bool>& ticked) {
  FitResult fit;
  fit.remainingKB.resize(capacityKB.size());
  // Unticked segments start with 0 remaining, so their free space reads 0 MB.
  for (std::size_t s = 0; s < capacityKB.size(); ++s) fit.remainingKB[s] = s < ticked.size() && ticked[s] ? capacityKB[s] : 0;
  std::size_t cursor = 0;
  for (const std::int64_t size : fileKB) {
    // An unticked segment takes nothing, not even a file under 1 KB.
    while (cursor < capacityKB.size() && (!ticked[cursor] || fit.remainingKB[cursor] < size)) ++cursor;
    if (cursor == capacityKB.size()) break;
    fit.remainingKB[cursor] -= size;
    fit.fileSegment.push_back(static_cast<int>(cursor));
    ++fit.kept;
  }
  return fit;
}

bool WriteFillPlaylist(const std::string& path, const std::vector<std::string>& files,
                       std::vector<std::string>* leftOut) {
  std::string text = "#EXTM3U\r\n";
  for (const std::string& f : files) {
    if (f.find_first_of("\r\n") != std::string::npos) {
      if (leftOut) leftOut->push_back(f);
      continue;
    }
    text += platform::ToPosixPath(f) + "\r\n";
  }
  return platform::ReplaceFile(platform::ToPosixPath(path), text, platform::NewFileMode::kShared);
}

const platform::DialogTemplate& FerrowinTemplate() {
  using D = FerrowinDialog;
  // Built once, on first use, and shared by every dialog.
  static const platform::DialogTemplate t = platform::MakeTemplate(
      D::kTemplateId, "Ombrix Ferrowin",
      Column({Row({Column({Text("Tracks to be Transferred:"),
                           ListView(D::kTrackListId).Style(platform::kStyleShowSelAlways).Width(70).Lines(16).Expand(),
                           Row({Button(D::kClearId, "Clear"), Button(D::kSortId, "Sort"), Button(D::kShuffleId, "Shuffle"),
                                Text("", D::kTotalsId).Width(26).Expand()})})
                       .Expand(),
                   Column({Text("Available Memory Segments:"),
                           ListView(D::kSegmentListId)
                               .Style(platform::kStyleCheckBoxes | platform::kStyleShowSelAlways)
                               .Width(40)
                               .Lines(5),
                           Group("Mivrosa", {Row({Button(D::kPickTracksId, "Pick Tracks"),
                                                  Button(D::kRandomFolderId, "Set Folder...")}),
                                             Text("", D::kRandomPathId).Width(36)}),
                           Group("Pelloquin", {Row({Button(D::kLoadPlaylistId, "Load Playlist"),
                                                    Button(D::kPlaylistFolderId, "Set Folder...")}),
                                               Text("", D::kPlaylistPathId).Width(36)})})})
                  .Expand(),
              Buttons({Button(D::kTransferId, "Transfer to Device"), Button(D::kSaveId, "Save as Playlist..."),
                       Button(D::kHelpId, "Help"), Button(platform::IDCANCEL, "Close")})}),
      platform::kFrameDialog | platform::kFrameThick);
  return t;
}

FerrowinDialog::FerrowinDialog(KernelDevice& device, const platform::ImageList* smallImages, FerrowinRoutes routes,
                               platform::HWND parent)
    : Dialog(FerrowinTemplate(), parent), device_(device), images_(smallImages), routes_(std::move(routes)) {}

void FerrowinDialog::Inform(const std::string& text) { ShowMessageBox(text, platform::MB_ICONINFORMATION); }

bool FerrowinDialog::OnInitDialog() {
  Dialog::OnInitDialog();
  SetWindowText("Ombrix " + g_ProductIdentity.fillFeatureName);
  DragAcceptFiles(true);
  // The two folder settings are shown as saved, before any plan exists.
  SetDlgItemText(kRandomPathId, ShownPath(ReadSetting(setting::FWN_RandomPath)));
  SetDlgItemText(kPlaylistPathId, ShownPath(ReadSetting(setting::FWN_PlaylistPath)));

  platform::ListViewControl& tracks = ListView(kTrackListId);
  platform::ListViewControl& segments = ListView(kSegmentListId);
  tracks.SetImageList(images_, true);
  segments.SetImageList(images_, true);
  const auto width = &platform::ScaleDesignWidth;
  tracks.InsertColumn(0, {"Name", width(275), platform::LVCFMT_LEFT});
  tracks.InsertColumn(1, {"#", width(30), platform::LVCFMT_RIGHT});
  tracks.InsertColumn(2, {"Size", width(65), platform::LVCFMT_RIGHT});
  segments.InsertColumn(0, {"Name", width(130), platform::LVCFMT_LEFT});
  segments.InsertColumn(1, {"Free Space", width(75), platform::LVCFMT_RIGHT});
  const platform::UINT styles = platform::LVS_EX_FULLROWSELECT | platform::LVS_EX_HEADERDRAGDROP | platform::LVS_EX_CHECKBOXES;
  segments.SetExtendedStyle(styles, styles);

  // Each segment found is listed ticked, with its usable capacity as its free space. segments_ and
  // segmentCapacityKB_ grow together, index for index. A failure part way keeps the segments
  // already read.
  try {
    KernelId storage;
    for (int n = device_.GetFirstStorage(storage); n != 0; n = device_.GetNextStorage(storage)) {
      const int index = static_cast<int>(segments_.size());
      const int row = segments.InsertItem(index, device_.GetStorageName(storage), SegmentImage(index));
      device_.SelectStorage(storage);
      const std::int64_t usable = UsableSegmentKB(device_.GetStorageTotalKB(storage));
      segments.SetItemText(row, 1, Megabytes(usable));
      segments.SetCheck(row, true);
      segmentCapacityKB_.push_back(usable);
      segments_.push_back(storage);
    }
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not read the memory segments.", e);
  }
  // Set only at the end, so a Fit before then clears the plan without the no-segments message.
  initialised_ = true;
  return true;
}

// ---- The plan ----

int FerrowinDialog::Fit() {
  platform::ListViewControl& segments = ListView(kSegmentListId);
  // Without segments nothing can be planned. The whole list is emptied and 0 is returned, so no
  // "would not fit" message follows.
  if (segments_.empty()) {
    if (initialised_) Inform("There are no available memory segments.  Are you sure your device is connected?");
    files_.clear();
    fileSegment_.clear();
    fileKB_.clear();
    return 0;
  }
  // Files that can no longer be read leave the plan, and the person hears which.
  std::vector<std::int64_t> sizes;
  std::vector<std::string> unreadable;
  CSortableStringArray readable;
  // Sizes are re-measured on every fit, so a file that changed size after it was added is planned
  // at its present size.
  for (const std::string& f : files_) {
    if (const std::optional<std::int64_t> kb = FileKB(f)) {
      sizes.push_back(*kb);
      readable.push_back(f);
    } else {
      unreadable.push_back(f);
    }
  }
  files_.swap(readable);
  if (!unreadable.empty()) {
    Inform(ListOfFiles("These files can no longer be read and were taken out of the list:", unreadable));
  }

  std::vector<bool> ticked;
  for (std::size_t s = 0; s < segments_.size(); ++s) ticked.push_back(segments.GetCheck(static_cast<int>(s)));
  const FitResult fit = FitFiles(sizes, segmentCapacityKB_, ticked);
  // Counted after unreadable files have left, so this is only the readable files that would not
  // fit. The list is then cut to what fits, keeping its order.
  const int removed = static_cast<int>(files_.size() - fit.kept);
  files_.resize(fit.kept);
  sizes.resize(fit.kept);
  // fileKB_ and fileSegment_ now hold one entry per remaining file, index for index with files_.
  fileKB_ = sizes;
  fileSegment_ = fit.fileSegment;
  // Free space now shows what the plan leaves in each segment.
  for (std::size_t s = 0; s < segments_.size(); ++s) {
    segments.SetItemText(static_cast<int>(s), 1, Megabytes(fit.remainingKB[s]));
  }
  return removed;
}

void FerrowinDialog::Refresh(bool report) {
  const int removed = Fit();
  platform::ListViewControl& tracks = ListView(kTrackListId);
  tracks.DeleteAllItems();
  std::int64_t totalKB = 0;
  int number = 0;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    // These guards give 0 should the vectors be shorter than files_.
    const int segment = i < fileSegment_.size() ? fileSegment_[i] : 0;
    // The # column numbers tracks within each run of one segment, restarting at 1 when the segment
    // changes: segments {0, 0, 1} give 1, 2, 1.
    number = i > 0 && i - 1 < fileSegment_.size() && fileSegment_[i - 1] == segment ? number + 1 : 1;
    const std::int64_t kb = i < fileKB_.size() ? fileKB_[i] : 0;
    totalKB += kb;
    const int row = tracks.InsertItem(static_cast<int>(i), FileName(files_[i]), SegmentImage(segment));
    tracks.SetItemText(row, 1, std::to_string(number));
    tracks.SetItemText(row, 2, Megabytes(kb));
  }
  const std::size_t count = files_.size();
  char totals[128];
  std::snprintf(totals, sizeof totals, "%d track%s.  %0.2f MB.", static_cast<int>(count), count == 1 ? "" : "s",
                static_cast<double>(totalKB) / 1024.0);
  SetDlgItemText(kTotalsId, totals);
  // Adding files and changing segment rows pass true. Clearing, sorting, shuffling, picking,
  // deleting and reordering refit silently.
  if (report && removed > 0) Inform(std::to_string(removed) + " files would not fit.");
}

void FerrowinDialog::AppendExpanded(const std::vector<std::string>& names, bool sorted, bool audioOnly) {
  if (!routes_.expand) return;
  const std::vector<std::string> found = routes_.expand(names, sorted, audioOnly);
  files_.insert(files_.end(), found.begin(), found.end());
}

// ---- Commands ----

bool FerrowinDialog::OnCommand(int id, int code) {
  // Every command that changes files_ ends in Refresh, so the plan stays one for one with the
  // list. Sort and shuffle need it too, because first fit depends on the order of the files.
  switch (id) {
    case kClearId:
      files_.clear();
      Refresh(false);
      return true;
    case kPickTracksId: PickTracks(); return true;
    case kRandomFolderId: SetFolder(true); return true;
    case kSortId:
      files_.Sort(&CompareStringsNoCase);
      Refresh(false);
      return true;
    case kShuffleId:
      files_.Shuffle();
      Refresh(false);
      return true;
    case kTransferId: TransferToDevice(); return true;
    case kSaveId: SavePlaylist(); return true;
    case kLoadPlaylistId: LoadPlaylist(); return true;
    case kPlaylistFolderId: SetFolder(false); return true;
    case kHelpId: OnHelp(); return true;
    default: return Dialog::OnCommand(id, code);
  }
}

void FerrowinDialog::PickTracks() {
  platform::WaitCursor wait;
  const std::string folder = ReadSetting(setting::FWN_RandomPath);
  if (folder.empty()) {
    Inform("You have not yet set a folder for random selection.");
    return;
  }
  // Candidates come from the random folder through expand, with sorted and audioOnly set. With no
  // expand route there is nothing to draw.
  std::vector<std::string> candidates = routes_.expand ? routes_.expand({folder}, true, true) : std::vector<std::string>{};
  // A file already planned is not drawn again: the plan would send it twice.
  const std::set<std::string> planned(files_.begin(), files_.end());
  std::erase_if(candidates, [&planned](const std::string& f) { return planned.count(f) != 0; });
  // Each pick is removed from the candidates, so one press never draws a file twice. Fewer than
  // kPicksPerPress files are added when the candidates run out.
  for (int picks = 0; picks < kPicksPerPress && !candidates.empty(); ++picks) {
    const std::size_t index = RandomIndex(candidates.size());
    files_.push_back(candidates[index]);
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(index));
  }
  Refresh(false);
}

void FerrowinDialog::LoadPlaylist() {
  platform::WaitCursor wait;
  const std::string folder = ReadSetting(setting::FWN_PlaylistPath);
  if (folder.empty()) {
    Inform("You have not yet set a folder for your playlists.");
    return;
  }
  const std::optional<std::string> chosen =
      platform::PickOpenFile(GetSafeHwnd(), "Select a Playlist...", kPlaylistFilter, ".m3u", folder);
  if (!chosen) return;
  // The playlist's files are appended after the current list, then the plan is refit with a
  // report.
  AppendExpanded({*chosen}, false, false);
  Refresh(true);
}

void FerrowinDialog::OnDropFiles(const std::vector<std::string>& paths, platform::Point) {
  // Dropped paths go through expand as well, then the plan is refit with a report.
  AppendExpanded(paths, true, false);
  Refresh(true);
}

void FerrowinDialog::SetFolder(bool random) {
  // One helper serves both folders: random chooses the setting, the prompt and the label.
  const setting::String& folder = random ? setting::FWN_RandomPath : setting::FWN_PlaylistPath;
  const std::string current = ReadSetting(folder);
  const std::optional<std::string> chosen =
      platform::PickFolder(GetSafeHwnd(),
                           random ? "Select a directory from which to pick randomly:"
                                  : "Select the directory where you store your playlists:",
                           current);
  // A cancelled picker leaves the setting unchanged.
  if (!chosen) return;
  WriteSetting(folder, *chosen);
  SetDlgItemText(random ? kRandomPathId : kPlaylistPathId, ShownPath(*chosen));
}

void FerrowinDialog::SavePlaylist() {
  const std::string folder = ReadSetting(setting::FWN_PlaylistPath);
  const std::optional<std::string> chosen =
      platform::PickSaveFile(GetSafeHwnd(), "Save as Playlist...", kPlaylistFilter, ".m3u", folder);
  if (!chosen) return;
  std::vector<std::string> leftOut;
  // The playlist holds files_ in plan order, so it contains only the files that fit.
  if (!WriteFillPlaylist(*chosen, files_, &leftOut)) {
    ShowMessageBox("The playlist " + ShownPath(*chosen) + " could not be saved.", platform::MB_ICONERROR);
    return;
  }
  if (!leftOut.empty()) Inform(ListOfFiles("These files were left out of the playlist: their names hold a line break, "
                                           "which a playlist cannot carry.", leftOut));
}

void FerrowinDialog::TransferToDevice() {
  if (files_.empty()) {
    Inform("There are no tracks to transfer.");
    return;
  }
  // The plan's files, their segment indices and the segment ids go to the transfer route as they
  // stand. Each fileSegment_ entry indexes into segments_.
  if (routes_.transfer) routes_.transfer(GetSafeHwnd(), files_, fileSegment_, segments_);
}

void FerrowinDialog::OnHelp() {
  // The address is the two settings joined. When it comes out empty, nothing is opened.
  const std::string address = ReadSetting(setting::URL_Help) + ReadSetting(setting::URL_HelpFWN);
  if (!address.empty()) ShellOpenFile(address);
}

// ---- The lists ----

void FerrowinDialog::OnNotify(platform::Notification& n) {
  // Any change to a segment row, including ticking or unticking it, refits the plan with a report.
  if (n.id == kSegmentListId && n.code == platform::NotifyCode::ItemChanged) {
    Refresh(true);
    return;
  }
  if (n.id != kTrackListId) return;
  switch (n.code) {
    case platform::NotifyCode::KeyDown:
      if (n.key == platform::VK_DELETE) DeleteSelectedTracks();
      return;
    case platform::NotifyCode::BeginDrag: OnBeginDrag(); return;
    case platform::NotifyCode::ReorderDrop: OnReorderDrop(n.pos, n.item); return;
    default: return;
  }
}

void FerrowinDialog::DeleteSelectedTracks() {
  std::vector<int> rows = ListView(kTrackListId).GetSelectedRows();
  std::sort(rows.rbegin(), rows.rend());  // highest first, so the others keep their places
  for (int row : rows) {
    if (row >= 0 && static_cast<std::size_t>(row) < files_.size()) files_.erase(files_.begin() + row);
  }
  Refresh(false);
}

void FerrowinDialog::OnBeginDrag() {
  platform::ListViewControl& tracks = ListView(kTrackListId);
  const int selected = tracks.GetSelectedCount();
  if (selected == 0) return;
  if (selected > 1) {
    Inform("You can only reorder one track at a time.");
    return;
  }
  // The single selected row starts the reorder drag.
  tracks.BeginReorder(tracks.GetNextItem(-1, platform::LVNI_SELECTED));
}

void FerrowinDialog::OnReorderDrop(int source, int target) {
  // Dropping on the row itself, or on the row just after it, would leave the order as it was.
  if (target == source || target == source + 1) {
    Inform("Item was not moved.");
    return;
  }
  const int count = static_cast<int>(files_.size());
  if (source < 0 || source >= count || target < 0 || target >= count) return;  // outside any row
  const std::string moved = files_[static_cast<std::size_t>(source)];
  files_.erase(files_.begin() + source);
  // target names the row the track is dropped before, and removing the source first shifts later
  // rows up by one. A B C D with source 0 and target 3 gives B C A D. Source 3 with target 1 gives
  // A D B C.
  if (source < target) target = std::max(0, target - 1);
  files_.insert(files_.begin() + target, moved);
  Refresh(false);
}

}  // namespace tools
