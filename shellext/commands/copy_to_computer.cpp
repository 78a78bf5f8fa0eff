#include "shellext/commands/copy_to_computer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "common/folders.h"
#include "common/identity.h"
#include "common/settings.h"
#include "device/device_client_error.h"
#include "device/device_status.h"
#include "device/kernel_device.h"
#include "device/kernel_device_client.h"
#include "device/messages.h"
#include "device/sortable.h"
#include "device/track_names.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "standins/vendorsdk/sdk_results.h"
#include "ui/desktop.h"
#include "ui/host.h"
#include "platform/window/wait.h"
#include "shellext/commands/item_commands.h"
#include "shellext/entry/library.h"
#include "shellext/commands/playlist_commands.h"
#include "transfer/log_file.h"
#include "transfer/short_link.h"
#include "transfer/transfer_dialog.h"

using namespace device;

namespace shellext {

namespace {

constexpr const char* kSetupFailed = "Could not set up transfer to PC.";
// A fetch's answer where no path the manager's request can carry leads to the file.
constexpr int kNoShortPath = -2;
constexpr const char* kLockedMessage =
    "Some of the selected files are locked content and cannot be transferred.\nThey will be skipped, but your "
    "other non-locked files will still be transferred.";

enum class Existing { kReplace, kSkip, kCancel };

Existing AskReplace(const std::string& windowsPath) {
  const int answer = ShowMessageBox("The file\n" + platform::ShownPath(windowsPath) + "\nalready exists.\n\nReplace it?",
                                    platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2);
  if (answer == platform::IDYES) return Existing::kReplace;
  if (answer == platform::IDNO) return Existing::kSkip;
  return Existing::kCancel;
}

// Where one file goes, checked: each folder part below the root made when missing and
// taken only when it is a real folder (never a link, so nothing leads out of the root),
// and a temporary file beside the place that the content is written to first (with the
// person's usual permissions; not synced: a copy to the computer can be made again).
class Placement {
 public:
  // `root` and `folder` are Windows-form folders (the folder inside the root); `name`
  // is the file name (one part).
  Placement(const std::string& root, const std::string& folder, const std::string& name) : root_(root) {
    std::string at = platform::ToPosixPath(root);
    while (at.size() > 1 && at.back() == '/') at.pop_back();
    const std::string whole = platform::ToPosixPath(folder);
    if (whole.compare(0, at.size(), at) != 0 || (whole.size() > at.size() && whole[at.size()] != '/')) return;
    std::stringstream rest(whole.substr(at.size()));
    for (std::string part; std::getline(rest, part, '/');) {
      if (part.empty()) continue;
      if (part == "." || part == "..") return;
      at += "/" + part;
      if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) {
        error_ = errno;  // a read-only or full disk, a folder that went: not a way out
        return;
      }
      struct stat st;
      if (::lstat(at.c_str(), &st) != 0) {
        error_ = errno;
        return;
      }
      if (S_ISLNK(st.st_mode)) return;
      if (!S_ISDIR(st.st_mode)) {
        error_ = ENOTDIR;  // a file of the folder's name is in the way
        return;
      }
    }
    final_ = at + "/" + name;
    inside_ = true;
  }
  Placement(const Placement&) = delete;
  Placement& operator=(const Placement&) = delete;

  bool Inside() const { return inside_; }
  // Why the place could not be had: a way out of the root, or the system's reason.
  bool LeadsOutside() const { return !inside_ && error_ == 0; }
  std::string Why() const { return LeadsOutside() ? "the folder leads outside " + root_ : std::strerror(error_); }
  const std::string& Final() const { return final_; }
  std::string FinalWindows() const { return platform::FromPosixPath(final_); }
  bool Exists() const {
    struct stat st;
    return ::lstat(final_.c_str(), &st) == 0;
  }

  // A new empty file beside the place, owned by this object until placed; its
  // Windows-form path, or "" (errno set) when none can be made.
  std::string MakeTemporary() {
    replacement_.emplace(final_, platform::NewFileMode::kAsNew, platform::Durability::kRenameOnly);
    if (!replacement_->Made()) {
      errno = replacement_->Error();
      replacement_.reset();
      return {};
    }
    return platform::FromPosixPath(replacement_->TemporaryPath());
  }

  // The temporary file renamed into place: over an existing file only with `replace`.
  // False (errno set) when that fails; EEXIST when a file took the place meanwhile, and
  // the temporary then stays for another try.
  bool Place(bool replace) {
    if (!replacement_) {
      errno = ENOENT;
      return false;
    }
    if (!replacement_->Commit(replace ? platform::Overwrite::kReplace : platform::Overwrite::kNever)) {
      errno = replacement_->Error();
      if (errno != EEXIST) replacement_.reset();
      return false;
    }
    replacement_.reset();
    return true;
  }

  std::string TemporaryPosix() const { return replacement_ ? replacement_->TemporaryPath() : std::string(); }

 private:
  std::string root_;
  std::string final_;
  std::optional<platform::FileReplacement> replacement_;
  bool inside_ = false;
  int error_ = 0;  // why a folder part could not be had, when not because it leads out
};

// Splits "sub\file" into its folder part ("sub", or "") and its file name.
void SplitName(const std::string& name, std::string& folder, std::string& file) {
  const std::size_t at = name.rfind('\\');
  folder = at == std::string::npos ? std::string() : name.substr(0, at);
  file = at == std::string::npos ? name : name.substr(at + 1);
}

std::string WithBackslash(std::string path) {
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

// The transfer window of a copy: the run's progress, counters and waits. The window's
// own handlers count transfers to the player; while a copy runs, the download notices
// come here, and afterwards they go back to the window.
class CopyRun {
 public:
  // `locked`: the selected items skipped already as locked content.
  CopyRun(transfer::CTransferDialog& dialog, KernelDevice& device, transfer::TransferLogFile& log,
          bool& lockedShown, std::string root, int locked)
      : dialog_(dialog), device_(device), log_(log), lockedShown_(lockedShown), root_(std::move(root)), locked_(locked) {
    dialog_.HandleMessage(WM_DOWNLOADPROGRESS, [this](platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
      if (dialog_.IsCancelled()) return -1;  // the player stops the file
      ShowProgress(static_cast<int>(w));
      return 0;
    });
    dialog_.HandleMessage(WM_DOWNLOADDONE, [this](platform::WPARAM, platform::LPARAM l) -> platform::LRESULT {
      done_ = true;
      doneResult_ = static_cast<int>(l);
      return 0;
    });
  }
  ~CopyRun() {
    transfer::CTransferDialog* dialog = &dialog_;
    dialog_.HandleMessage(WM_DOWNLOADPROGRESS, [dialog](platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
      return dialog->OnUploadProgress(static_cast<int>(w));
    });
    dialog_.HandleMessage(WM_DOWNLOADDONE, [dialog](platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
      dialog->OnUploadDone(static_cast<std::uint32_t>(w), static_cast<int>(l));
      return 0;
    });
  }
  CopyRun(const CopyRun&) = delete;
  CopyRun& operator=(const CopyRun&) = delete;

  CopyResult Run(const std::vector<CopyEntry>& all) {
    // The folders first, so an empty one is there too; then the files.
    std::vector<CopyEntry> entries;
    for (const CopyEntry& entry : all) {
      if (entry.itemClass == kCopyFolder) {
        MakeFolder(entry);
      } else {
        entries.push_back(entry);
      }
    }
    count_ = static_cast<int>(entries.size());
    dialog_.BeginRun("Copy to Computer", "Copying to " + platform::ShownPath(root_), count_);
    // The window's results are a copy's, not a transfer's to the player.
    dialog_.UseResultRows({"Files copied:", "Skipped, locked content:", "Skipped, already on the computer:", "Not copied:"});
    runStart_ = platform::GetTickCount64();
    for (index_ = 0; index_ < count_ && !stop_; ++index_) {
      if (dialog_.IsCancelled()) break;
      CopyOne(entries[static_cast<std::size_t>(index_)]);
    }
    result_.cancelled = result_.cancelled || dialog_.IsCancelled();
    Finish();
    return result_;
  }

 private:
  void ShowProgress(int percent) {
    if (!dialog_.IsOpen()) return;
    dialog_.Progress(transfer::CTransferDialog::kFileProgressId).SetPos(percent);
    const double fraction =
        count_ > 0 ? std::clamp((index_ * 100.0 + percent) / (count_ * 100.0), 0.0, 1.0) : 1.0;
    dialog_.Progress(transfer::CTransferDialog::kRunProgressId).SetPos(static_cast<int>(fraction * 1000));
    dialog_.SetWindowText(platform::Printf("%d%% Copy to Computer", static_cast<int>(fraction * 100)));
    dialog_.SetDlgItemText(transfer::CTransferDialog::kProcessingId,
                           platform::Printf("Processing file %d/%d.", std::min(index_ + 1, count_), count_));
    const std::uint64_t seconds = (platform::GetTickCount64() - runStart_) / 1000;
    dialog_.SetDlgItemText(transfer::CTransferDialog::kElapsedId,
                           platform::Printf("%d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60)));
    platform::PumpMessages(0);
  }

  void ShowCounters() {
    dialog_.ShowResult(0, static_cast<int>(result_.written.size()));
    dialog_.ShowResult(1, locked_);
    dialog_.ShowResult(2, kept_);
    dialog_.ShowResult(3, result_.failed + notPlaced_);
  }

  void Log(const std::string& line) { log_.WriteString(line); }

  // A folder is no file: one that cannot be made is counted apart from the files.
  void MakeFolder(const CopyEntry& entry) {
    const std::string folder = WithBackslash(entry.folder);
    Placement place(root_, folder, "");
    if (!place.Inside()) {
      ++foldersFailed_;
      Log("Creating folder " + folder + "..." + place.Why() + "...skipped.");
      return;
    }
    result_.folders.push_back(folder.substr(0, folder.size() - 1));
  }

  // Fetches one entry into `temp` (Windows form). 0, or the device's status (or the
  // completion's result); -1 when cancelled or the player went away (`why` says which);
  // kNoShortPath when the request could carry neither the path nor a short link to it.
  int Fetch(const CopyEntry& entry, const std::string& temp, std::string& why) {
    if (temp.size() <= transfer::kMaxRequestPathBytes) return FetchTo(entry, temp, why);
    // The manager writes the file through a short link to its folder.
    const std::size_t cut = temp.rfind('\\');
    const std::string name = temp.substr(cut + 1);
    const transfer::ShortLink link = transfer::MakeShortLink(temp.substr(0, cut), "to", "to", 1 + name.size());
    if (link.path.empty()) return kNoShortPath;
    int status = 0;
    try {
      status = FetchTo(entry, link.path + "\\" + name, why);
    } catch (...) {
      DeleteFolderTree(link.folder);
      throw;
    }
    DeleteFolderTree(link.folder);
    return status;
  }

  int FetchTo(const CopyEntry& entry, const std::string& temp, std::string& why) {
    done_ = false;
    doneResult_ = 0;
    completion_ = false;
    int status = kStatusBusy;
    const std::uint64_t start = platform::GetTickCount64();
    while (status == kStatusBusy) {
      device_.SetProgressWindow(dialog_.GetSafeHwnd());
      status = entry.itemClass == kCopyData ? device_.DownloadDataFile(entry.id, temp)
                                            : device_.DownloadTrack(entry.id, temp, 0);
      // A player still busy with another copy answers 2 for a while.
      if (status == kStatusBusy) {
        if (platform::GetTickCount64() - start > 15000) return kStatusBusy;
        transfer::WaitForMessages(50);
      }
    }
    if (status != 0) return status;
    completion_ = true;
    std::uint64_t lastCheck = platform::GetTickCount64();
    while (!done_) {
      if (dialog_.IsCancelled()) {
        why = "canceled.";
        return -1;
      }
      // A player that copies at once sends no completion notice.
      if (device_.IsDownloadRunning() == 0) break;
      transfer::WaitForMessages(50);
      if (platform::GetTickCount64() - lastCheck >= 1000) {
        lastCheck = platform::GetTickCount64();
        if (!DeviceStillThere(device_)) {
          why = "The player is no longer connected.";
          return -1;
        }
      }
    }
    return doneResult_;
  }

  void CopyOne(const CopyEntry& entry) {
    std::string sub, file;
    SplitName(entry.name, sub, file);
    const std::string folder = sub.empty() ? WithBackslash(entry.folder) : WithBackslash(entry.folder) + sub + "\\";
    const std::string asked = folder + file;
    dialog_.SetCurrentFile(file);
    ShowCounters();
    ShowProgress(0);
    if (file.empty()) {
      ++result_.skipped;
      ++notPlaced_;
      Log("Copying " + asked + "...no name...skipped.");
      return;
    }
    // One object listed twice for one place (a track twice in a playlist) is copied once.
    if (!placed_.insert({entry.id.word[0], asked}).second) {
      Log("Copying " + asked + "...copied already...skipped.");
      return;
    }
    std::optional<Placement> placement;
    placement.emplace(root_, folder, file);
    if (!placement->Inside()) {
      ++result_.failed;
      Log("Copying " + asked + "..." + placement->Why() + "...skipped.");
      return;
    }
    // A place another object of this copy took (one of the same name, or of a name the
    // disk does not tell apart from it) is no earlier file to replace: this one takes a
    // numbered name of its own.
    std::string name = file;
    for (int n = 2; claimed_.count(placement->Final()) != 0 || (placement->Exists() && PlacedHere(*placement)); ++n) {
      name = NumberedFileName(file, n);
      placement.emplace(root_, folder, name);
    }
    Placement& place = *placement;
    claimed_.insert(place.Final());
    const std::string target = folder + name;
    if (target != asked) result_.renamed[{entry.id.word[0], asked}] = target;
    const std::string line = "Copying " + target + "...";
    bool replace = false;
    if (place.Exists()) {
      switch (AskReplace(target)) {
        case Existing::kReplace:
          replace = true;
          break;
        case Existing::kSkip:
          ++result_.skipped;
          ++kept_;
          result_.kept.push_back(target);
          Log(line + "already exists...skipped.");
          return;
        case Existing::kCancel:
          result_.cancelled = stop_ = true;
          result_.kept.push_back(target);
          Log(line + "already exists...canceled.");
          return;
      }
    }
    const std::string temp = place.MakeTemporary();
    if (temp.empty()) {
      ++result_.failed;
      Log(line + "error: " + std::strerror(errno));
      return;
    }
    std::string why;
    int status = 0;
    std::uint32_t size = 0;  // as the player keeps it (the largest value for a larger file)
    try {
      size = static_cast<std::uint32_t>(entry.itemClass == kCopyData ? device_.GetDataFileSize(entry.id)
                                                                      : device_.GetTrackSize(entry.id));
      status = Fetch(entry, temp, why);
    } catch (const std::exception& e) {
      ++result_.failed;
      stop_ = true;
      Log(line + "error: " + e.what());
      KernelDeviceClient::ReportError(kSetupFailed, e);
      return;
    }
    if (status == -1) {
      if (why == "canceled.") {
        result_.cancelled = true;
        Log(line + why);
      } else {
        ++result_.failed;
        stop_ = true;
        Log(line + "error. " + why);
        ShowInformation("Could not copy " + file + ":\n" + why);
      }
      return;
    }
    if (status == kNoShortPath) {
      ++result_.failed;
      Log(line + platform::Printf("the path is longer than %zu bytes and no shorter link to its folder could be "
                                  "made...skipped.",
                                  transfer::kMaxRequestPathBytes));
      return;
    }
    if (status == kStatusRefused) {
      ++result_.skipped;
      ++locked_;
      Log(line + "locked content...skipped.");
      if (!lockedShown_) ShowInformation(kLockedMessage);
      lockedShown_ = true;
      return;
    }
    if (status != 0) {
      ++result_.failed;
      int code = 0;
      std::string text;
      if (completion_) {
        // The player's own result for the file, passed on by its completion notice.
        text = platform::SdkResultText(static_cast<std::uint32_t>(status));
        if (text.empty()) text = "The player did not complete the copy.";
      } else {
        LastDeviceError(device_, code, text);
      }
      Log(line + platform::Printf("error (0x%x)(0x%x).", static_cast<unsigned>(status), static_cast<unsigned>(code)) +
          (text.empty() ? "" : " " + text));
      if (completion_ && static_cast<std::uint32_t>(status) == platform::kSdkErrDownloadDiskFull) {
        // Every further file would fail the same way.
        stop_ = true;
        diskFull_ = true;
      }
      return;
    }
    // A copy the player called done is put in place only when whole: one cut short (the
    // player pulled out while its notice was lost) goes with its temporary name.
    struct stat copied {};
    if (size != 0 && size != 0xFFFFFFFFu &&
        (::stat(place.TemporaryPosix().c_str(), &copied) != 0 || static_cast<std::uint64_t>(copied.st_size) != size)) {
      ++result_.failed;
      Log(line + platform::Printf("error. The copy is not whole: %llu of %u bytes came.",
                                  static_cast<unsigned long long>(copied.st_size), size));
      return;
    }
    ShowProgress(100);
    if (!place.Place(replace)) {
      // A file took the place while the content came: ask about that one too.
      if (errno == EEXIST && AskReplace(target) == Existing::kReplace && place.Place(true)) {
        // placed below
      } else {
        ++result_.skipped;
        ++(errno == EEXIST ? kept_ : notPlaced_);
        Log(line + (errno == EEXIST ? "already exists...skipped." : std::string("error: ") + std::strerror(errno)));
        return;
      }
    }
    struct stat st;
    if (::lstat(place.Final().c_str(), &st) == 0) ours_.insert({st.st_dev, st.st_ino});
    result_.written.push_back(target);
    Log(line + "complete.");
  }

  // Whether the file at the place is one this copy put there.
  bool PlacedHere(const Placement& place) const {
    struct stat st;
    return ::lstat(place.Final().c_str(), &st) == 0 && ours_.count({st.st_dev, st.st_ino}) != 0;
  }

  void Finish() {
    dialog_.FinishRun(1);  // the window's end without its wait: the counters are ours
    if (!dialog_.IsOpen()) return;
    dialog_.EnableDlgItem(transfer::CTransferDialog::kCompareId, false);
    dialog_.EnableDlgItem(transfer::CTransferDialog::kPostResultsId, false);
    ShowCounters();
    const int copied = static_cast<int>(result_.written.size());
    std::string summary = platform::Printf("%d of %d file%s copied", copied, count_, count_ == 1 ? "" : "s");
    if (result_.skipped > 0) summary += platform::Printf(", %d skipped", result_.skipped);
    if (result_.failed > 0) summary += platform::Printf(", %d failed", result_.failed);
    dialog_.SetDlgItemText(transfer::CTransferDialog::kStatusId, summary + ".");
    dialog_.SetWindowText(result_.cancelled ? "Copy canceled." : "Copy complete.");
    // The window's own line for a stopped run counts files sent to the player.
    if (result_.cancelled) dialog_.SetDlgItemText(transfer::CTransferDialog::kProcessingId, "Copy canceled.");
    if (diskFull_) {
      const int left = count_ - copied - result_.skipped;
      ShowInformation("The disk of " + platform::ShownPath(root_) + " is full.\n" +
                      platform::Printf("%d file%s could not be copied.", left, left == 1 ? "" : "s"));
    } else if ((result_.failed > 0 || foldersFailed_ > 0) && !stop_) {
      std::string text;
      if (result_.failed > 0) {
        text = platform::Printf("%d file%s could not be copied to ", result_.failed, result_.failed == 1 ? "" : "s") +
               platform::ShownPath(root_) + ".\n";
      }
      if (foldersFailed_ > 0) {
        text += platform::Printf("%d folder%s could not be made in ", foldersFailed_, foldersFailed_ == 1 ? "" : "s") +
                platform::ShownPath(root_) + ".\n";
      }
      ShowInformation(text + "The transfer log says why.");
    }
    // The same rule as a transfer to the player: the window may close by itself, but
    // stays for the person when something was skipped and the settings ask for that.
    const std::uint32_t autoClose = ReadSetting(setting::Gen_Tx_AutoCloseDialog);
    const std::uint32_t stayOnSkips = ReadSetting(setting::Gen_Tx_DialogStayOpenOnSkips);
    if (autoClose != 0 && !(stayOnSkips == 1 && result_.skipped + result_.failed + foldersFailed_ > 0)) return;
    if (dynamic_cast<platform::ConsoleHost*>(&platform::CurrentHost()) != nullptr) return;
    while (!dialog_.IsClosed() && dialog_.IsOpen()) transfer::WaitForMessages(50);
  }

  transfer::CTransferDialog& dialog_;
  KernelDevice& device_;
  transfer::TransferLogFile& log_;
  bool& lockedShown_;
  std::string root_;
  int locked_ = 0;      // skipped as locked content
  int kept_ = 0;        // skipped: the computer's own file of the name stays
  int notPlaced_ = 0;   // skipped: no name, or its place could not be had
  int count_ = 0;
  int foldersFailed_ = 0;
  int index_ = 0;
  bool stop_ = false;
  bool done_ = false;
  int doneResult_ = 0;
  bool completion_ = false;  // the last fetch started and its completion notice came
  bool diskFull_ = false;
  std::uint64_t runStart_ = 0;
  std::set<std::pair<std::uint32_t, std::string>> placed_;
  std::set<std::string> claimed_;            // the places objects of this copy took
  std::set<std::pair<dev_t, ino_t>> ours_;  // the files this copy placed
  CopyResult result_;
};

// A playlist's M3U list (CR LF lines, names relative to its folder). It is made before the
// copy, so a list that cannot be made is known at once, and written after it, so it names
// only the tracks that are then in the folder (none skipped as locked, refused or failed).
struct ListFile {
  std::unique_ptr<Placement> place;
  std::string path;  // Windows form, for the messages
  bool replace = false;
  struct Line {
    std::uint32_t track;
    std::string target;  // where the track was to go
  };
  std::vector<Line> lines;

  void Write(const CopyResult& copied) const {
    std::set<std::string> present(copied.written.begin(), copied.written.end());
    present.insert(copied.kept.begin(), copied.kept.end());
    std::string text = "#EXTM3U\r\n";
    for (const Line& line : lines) {
      // A track that took a numbered name is listed by it.
      const auto renamed = copied.renamed.find({line.track, line.target});
      const std::string& target = renamed != copied.renamed.end() ? renamed->second : line.target;
      if (present.count(target) != 0) text += target.substr(target.rfind('\\') + 1) + "\r\n";
    }
    std::ofstream out(place->TemporaryPosix(), std::ios::binary | std::ios::trunc);
    bool written = static_cast<bool>(out.write(text.data(), static_cast<std::streamsize>(text.size())));
    out.close();
    written = written && out.good() && place->Place(replace);
    if (!written) ShowInformation("Could not create the playlist file\n" + platform::ShownPath(path));
  }
};

// The playlist as a folder of its tracks and its list. False (after saying why) when the
// list file cannot be made; the playlist then adds no entries.
bool AddPlaylist(const ShellItemData& item, const std::string& root, std::vector<CopyEntry>& entries,
                 std::vector<ListFile>& lists, bool& cancelled) {
  std::string display = std::string(item.DisplayName());
  if (!display.empty() && display.back() == '\\') display.pop_back();
  const std::string folderName = SafeFileNamePart(platform::Trim(display));
  // A name that fills the folder's name leaves no room for ".m3u": the list's is shorter.
  const std::string base = folderName.substr(0, platform::Utf8PrefixLength(folderName, 255 - 4));
  ListFile list;
  list.place = std::make_unique<Placement>(root, root + folderName, base + ".m3u");
  list.path = root + folderName + "\\" + base + ".m3u";
  if (!list.place->Inside()) {
    const std::string why =
        list.place->LeadsOutside() ? "Its folder leads outside " + platform::ShownPath(root) : list.place->Why();
    ShowInformation("Could not create the playlist file\n" + platform::ShownPath(list.path) + "\n" + why + ".");
    return false;
  }
  KernelDevice& device = Device();
  std::vector<CopyEntry> added;
  const KernelId playlist = CurrentPlaylistId(device, item);
  KernelId entry;
  for (int n = device.GetFirstPlaylistItem(playlist, entry); n != 0; n = device.GetNextPlaylistItem(playlist, entry)) {
    std::string name;
    GetTrackFileName(name, device, entry);
    const std::string file = SafeFileNamePart(name);
    added.push_back({entry, kCopyTrack, folderName + "\\" + file, root});
    list.lines.push_back({entry.word[0], root + folderName + "\\" + file});
  }
  if (list.place->Exists()) {
    switch (AskReplace(list.path)) {
      case Existing::kReplace:
        list.replace = true;
        break;
      case Existing::kSkip:  // the list stays as it is; its tracks are still copied
        entries.insert(entries.end(), added.begin(), added.end());
        return true;
      case Existing::kCancel:
        cancelled = true;
        return false;
    }
  }
  if (list.place->MakeTemporary().empty()) {
    ShowInformation("Could not create the playlist file\n" + platform::ShownPath(list.path) + "\n" + std::strerror(errno) + ".");
    return false;
  }
  entries.insert(entries.end(), added.begin(), added.end());
  lists.push_back(std::move(list));
  return true;
}

}  // namespace

std::string GetCopyFileName(const ShellItemData& item) {
  try {
    KernelDevice& device = Device();
    std::string name;
    if (item.itemClass == kClassTrack && device.SupportsTagIndex() != 0) {
      GetTrackFileName(name, device, item.id);
    } else {
      StripSlashes(name, item.DisplayName());
    }
    return name.empty() ? std::string() : SafeFileNamePart(name);
  } catch (const std::exception&) {
    return {};
  }
}

void CollectDataFolderFiles(const KernelId& folder, const std::string& path, std::vector<CopyEntry>& entries) {
  entries.push_back({folder, kCopyFolder, "", path});  // made even when nothing is in it
  KernelDevice& device = Device();
  std::vector<KernelId> children;
  KernelId child;
  for (int n = device.GetFirstDataItem(folder, child); n != 0; n = device.GetNextDataItem(folder, child)) {
    children.push_back(child);
  }
  for (const KernelId& c : children) {
    const std::string name = SafeFileNamePart(device.GetDataItemName(c));
    if (device.IsDataFolder(c) != 0) {
      CollectDataFolderFiles(c, path + "\\" + name, entries);
    } else {
      entries.push_back({c, kCopyData, name, path});
    }
  }
}

CopyResult BuildCopyToComputerLists(const CPidlList& selection, const std::string& rootIn,
                               transfer::CTransferDialog* progress) {
  CopyResult result;
  const std::string root = WithBackslash(rootIn);
  bool lockedShown = false;
  std::vector<CopyEntry> entries;
  std::vector<ListFile> lists;
  try {
    for (const CPidlLast& selected : selection) {
      const ShellItemData& item = selected.Item();
      if (item.track.playOnly != 0) {
        if (!lockedShown) ShowInformation(kLockedMessage);
        lockedShown = true;
        ++result.skipped;
        continue;
      }
      const std::uint32_t kind = item.id.word[0];
      switch (item.nodeType) {
        case NT_CONTAINER:
        case NT_LISTS: {
          const bool tags = item.nodeType == NT_CONTAINER
                                ? kind == kKindArtistTracks || kind == kKindAlbumTracks || kind == kKindGenreTracks
                                : kind == kListOneArtist;
          if (!tags) break;
          SortableKernelIdArray ids(&Device());
          CollectItemTrackIds(item, ids);
          for (const KernelId& id : ids) {
            std::string name;
            GetTrackFileName(name, Device(), id);
            entries.push_back({id, kCopyTrack, SafeFileNamePart(name), root});
          }
          break;
        }
        case NT_PLAYLIST: {
          bool cancelled = false;
          AddPlaylist(item, root, entries, lists, cancelled);
          if (cancelled) {
            result.cancelled = true;
            return result;
          }
          break;
        }
        case NT_DATAFOLDER: {
          const std::string name = SafeFileNamePart(Device().GetDataItemName(item.id));
          CollectDataFolderFiles(item.id, root + name, entries);
          break;
        }
        case NT_TRACK:
        case NT_DATA:
        case NT_PLITEM:
        case NT_QITEM:
        case NT_INDEXTRACK:
          entries.push_back({item.id, item.itemClass == kClassDataFile ? kCopyData : kCopyTrack, GetCopyFileName(item),
                             root});
          break;
        default:
          break;
      }
    }
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError(kSetupFailed, e);
    return result;
  }

  std::unique_ptr<transfer::CTransferDialog> own;
  transfer::CTransferDialog* dialog = progress;
  platform::WaitCursor wait;
  if (dialog == nullptr) {
    own = std::make_unique<transfer::CTransferDialog>(Device(), nullptr, GetOwnerWindow());
    dialog = own.get();
    if (dialog->Create(GetOwnerWindow())) {
      dialog->CenterWindow();
      dialog->ShowWindow(platform::SW_SHOW);
    }
  }
  transfer::TransferLogFile log;
  log.Open();
  CopyResult copied;
  {
    CopyRun run(*dialog, Device(), log, lockedShown, root, result.skipped);
    copied = run.Run(entries);
  }
  for (const ListFile& list : lists) list.Write(copied);
  log.Close();
  if (own) own->DestroyWindow();
  copied.skipped += result.skipped;
  return copied;
}

void CopyToComputer(const CPidlList& selection) {
  if (selection.empty()) {
    ShowInformation("Did not find any files to transfer to PC.");
    return;
  }
  const std::string last = ReadSetting(setting::Kor_Tx2PC_LastFolder);
  const std::optional<std::string> picked =
      platform::PickFolder(GetOwnerWindow(), "Select a folder to copy files to:", last);
  if (!picked) return;
  std::string path = *picked;
  StripTrailingBackslash(path, std::string(path));
  if (path.rfind("\\\\", 0) == 0) {
    ShowInformation(g_ProductIdentity.productName +
                    " does not currently support copying to network paths.\nPlease mount your network folder and "
                    "choose it where it is mounted.");
    return;
  }
  struct stat st;
  if (path.empty() || ::stat(platform::ToPosixPath(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    ShowInformation("Invalid target folder.");
    return;
  }
  BuildCopyToComputerLists(selection, path + "\\");
  WriteSetting(setting::Kor_Tx2PC_LastFolder, path);
}

}  // namespace shellext
