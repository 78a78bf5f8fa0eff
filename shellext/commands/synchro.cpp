/*
 * Brevlink's synchronisation keeps two files in the work folder "filech": the cache of files known
 * to be on the player, and the pending list of files handed to the last transfer. RunSynchro first
 * calls ConfirmHandedFiles, which moves pending files that a newer transfer log shows as done into
 * the cache. It then scans the source folders against that cache, writes the new or changed files
 * as the pending list and passes them to the sender. Files the log never confirms stay out of the
 * cache, so the next scan finds them new and sends them again.
 */
#include "shellext/commands/synchro.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

#include "common/folders.h"
#include "common/identity.h"
#include "common/settings.h"
#include "common/shell_utilities.h"
#include "device/device_client_error.h"
#include "platform/paths/paths.h"
#include "transfer/conversion_rules.h"
#include "transfer/log_file.h"
#include "ui/desktop.h"

using namespace device;

namespace shellext {

namespace {

namespace fs = std::filesystem;

// A null log means logging is off, so every step can call this without checking.
void Log(transfer::TempFile* log, const std::string& line) {
  if (log != nullptr) log->WriteString(line);
}

// Gives no state for a missing path or anything but a regular file. Size and whole-second
// modification time are all the cache compares, so touching a file without changing its size still
// counts as a change.
std::optional<SyncFileState> StateOf(const std::string& windowsPath) {
  struct stat st {};
  if (::stat(platform::ToPosixPath(windowsPath).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return SyncFileState{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtime)};
}

std::string WithoutTrailingBackslash(const std::string& folder) {
  std::string out;
  StripTrailingBackslash(out, folder);
  return out;
}

// Entries are sorted by name, so `newFiles` keeps the same order from run to run. The top folder
// is depth 0 and recursion stops past depth 64: folders at that depth are listed, but their
// sub-folders are skipped without a log line.
void Walk(const std::string& folder, const SyncCache& cache, SyncScan& scan, transfer::TempFile* log, int depth) {
  std::vector<platform::DirectoryEntry> entries = platform::ListDirectory(folder);
  std::sort(entries.begin(), entries.end(),
            [](const platform::DirectoryEntry& a, const platform::DirectoryEntry& b) { return a.name < b.name; });
  for (const platform::DirectoryEntry& e : entries) {
    const std::string path = folder + "\\" + e.name;
    if (e.directory) {
      if (depth < 64) Walk(path, cache, scan, log, depth + 1);
      continue;
    }
    const platform::FileInfo info = platform::QueryFile(path);
    if (!info.exists || info.directory) continue;  // a link to a folder, or to nothing
    // A list of files holds one path a line.
    if (path.find_first_of("\r\n") != std::string::npos) continue;
    // Brevlink keeps music in step; other files (pictures, texts) stay on the computer.
    if (!transfer::IsTransferableFormat(path)) {
      ++scan.otherFiles;
      continue;
    }
    const std::optional<SyncFileState> state = StateOf(path);
    // The file can vanish or turn into a non-file between the listing and this stat; it is then
    // skipped and not counted.
    if (!state) continue;
    const auto known = cache.find(path);
    // Example: the cache holds {100, 5} and the file is now {100, 7}, so it is logged as
    // "changed." and queued. A path missing from the cache is logged as "new.".
    if (known != cache.end() && known->second == *state) {
      ++scan.unchanged;
      continue;
    }
    Log(log, path + "... " + (known == cache.end() ? "new." : "changed."));
    scan.newFiles.push_back(path);
    // Only queued files get a state, and RunSynchro writes exactly these states as the pending
    // list.
    scan.states[path] = *state;
  }
}

}  // namespace

std::string SyncCachePath() {
  std::string folder;
  GetWorkFolder(folder, "filech");
  return folder + "cur2.db";
}

std::string SyncPendingPath() {
  std::string folder;
  GetWorkFolder(folder, "filech");
  return folder + "tmp.adb";
}

// Example: "File: C:\m\a.mp3.File is audio...copying...complete." ends in an accepted outcome. The
// first marker gives the path "C:\m\a.mp3", which is confirmed if it is pending. Each line
// confirms at most one path, the first candidate found in `pending`.
std::vector<std::string> ConfirmedByTransferLog(const std::string& logText, const SyncCache& pending) {
  // The transfer log's line of an audio file: "File: " + path + ".File is audio..." and
  // its steps, ending in the outcome.
  static const std::string kStart = "File: ";
  static const std::string kAudio = ".File is audio...";
  std::vector<std::string> confirmed;
  std::istringstream in(logText);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // rfind with position 0 is a starts-with test.
    if (line.rfind(kStart, 0) != 0) continue;
    if (!line.ends_with("...complete.") && !line.ends_with("...already exists...skipped.")) continue;
    // A name may hold the marker itself: every place it occurs is tried.
    for (std::size_t at = line.find(kAudio, kStart.size()); at != std::string::npos; at = line.find(kAudio, at + 1)) {
      std::string path = line.substr(kStart.size(), at - kStart.size());
      if (pending.count(path) != 0) {
        confirmed.push_back(std::move(path));
        break;
      }
    }
  }
  return confirmed;
}

// Each line is "size<TAB>time<TAB>path". The path is everything after the second tab, so it may
// itself hold tabs; a line with an empty path is skipped. A file that cannot be opened gives an
// empty cache.
SyncCache ReadSyncCache(const std::string& file) {
  SyncCache cache;
  std::ifstream in(platform::ToPosixPath(file), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find('\t');
    const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos || second + 1 >= line.size()) continue;
    try {
      std::size_t used = 0;
      const std::string sizeText = line.substr(0, first);
      const std::string timeText = line.substr(first + 1, second - first - 1);
      const std::uint64_t size = std::stoull(sizeText, &used);
      // The `used` checks reject trailing text such as "12x" instead of reading it as 12.
      if (used != sizeText.size()) continue;
      const std::int64_t time = std::stoll(timeText, &used);
      if (used != timeText.size()) continue;
      cache[line.substr(second + 1)] = SyncFileState{size, time};
    } catch (const std::exception&) {
      // a damaged line is forgotten: its file counts as new
    }
  }
  return cache;
}

bool WriteSyncCache(const std::string& file, const SyncCache& cache) {
  std::ostringstream out;
  // The map order writes lines sorted by path, ending in CR LF; ReadSyncCache strips the CR on
  // reading.
  for (const auto& [path, state] : cache) out << state.size << '\t' << state.modified << '\t' << path << "\r\n";
  return platform::ReplaceFile(platform::ToPosixPath(file), out.str(), platform::NewFileMode::kShared);
}

SyncScan ScanSourceFolders(const std::vector<std::string>& folders, const SyncCache& cache, transfer::TempFile* log) {
  SyncScan scan;
  for (const std::string& given : folders) {
    const std::string folder = WithoutTrailingBackslash(given);
    const platform::FileInfo info = platform::QueryFile(folder);
    if (!info.exists || !info.directory) {
      Log(log, "Scanning " + folder + "... missing.");
      scan.missingFolders.push_back(folder);
      continue;
    }
    Log(log, "Scanning " + folder + "...");
    Walk(folder, cache, scan, log, 0);
  }
  Log(log, std::to_string(scan.newFiles.size()) + " new or changed files, " + std::to_string(scan.unchanged) +
               " unchanged, " + std::to_string(scan.otherFiles) + " other files.");
  return scan;
}

SyncCache ConfirmHandedFiles(transfer::TempFile* log) {
  const std::string cacheFile = SyncCachePath();
  const std::string pendingFile = SyncPendingPath();
  SyncCache cache = ReadSyncCache(cacheFile);
  // What the last transfer put on the player joins the cache; the rest is sent again.
  const SyncCache pending = ReadSyncCache(pendingFile);
  // With nothing pending the cache comes back exactly as read, and nothing is logged.
  if (pending.empty()) return cache;
  // Only a log written after the hand-over tells of it (a log of the same clock tick
  // does not count: its files are sent again).
  const std::string logFile = platform::ToPosixPath(transfer::TransferLogFile().GetPath());
  std::error_code logEc, pendingEc;
  const fs::file_time_type logTime = fs::last_write_time(logFile, logEc);
  const fs::file_time_type handedTime = fs::last_write_time(platform::ToPosixPath(pendingFile), pendingEc);
  // The comparison is strict, so a log with the same timestamp as the pending file, or a missing
  // timestamp on either file, leaves `logText` empty and confirms nothing.
  const bool current = !logEc && !pendingEc && logTime > handedTime;
  std::string logText;
  if (current) {
    std::ifstream in(logFile, std::ios::binary);
    logText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::vector<std::string> confirmed = ConfirmedByTransferLog(logText, pending);
  for (const std::string& path : confirmed) cache[path] = pending.at(path);
  Log(log, std::to_string(confirmed.size()) + " of " + std::to_string(pending.size()) +
               " files handed over last time are on the player.");
  // The cache file is rewritten only when at least one file joined it.
  if (!confirmed.empty() && !WriteSyncCache(cacheFile, cache)) Log(log, "The cache could not be written.");
  // The pending list is removed whether or not anything was confirmed; unconfirmed files stay out
  // of the cache and come back as new.
  platform::RemoveFile(pendingFile);
  return cache;
}

void RunSynchro(const SyncSender& send) {
  const std::string list = ReadSetting(setting::JB_Tx_SyncFolderList);
  std::vector<std::string> folders;
  // The setting holds the source folders separated by "|".
  SplitString(list, "|", folders);
  if (folders.empty()) {
    ShowInformation("There are no PC source folders to synchronize.\n\nAdd them on the options page \"" +
                    g_ProductIdentity.deviceWord + "::Brevlink\".");
    return;
  }
  const std::uint32_t logging = ReadSetting(setting::JB_Tx_SyncLogging);
  std::unique_ptr<transfer::TempFile> log;
  if (logging != 0) {
    log = std::make_unique<transfer::TempFile>(transfer::GetSyncLogPath());
    // A log that cannot be opened turns logging off instead of stopping the command.
    if (log->Open() == 0) log.reset();
  }
  // Confirming runs before the scan, so files the last transfer delivered count as unchanged now
  // and are not sent again.
  SyncCache cache = ConfirmHandedFiles(log.get());
  SyncScan scan;
  {
    platform::WaitCursor wait;
    scan = ScanSourceFolders(folders, cache, log.get());
  }
  std::string missing;
  for (const std::string& f : scan.missingFolders) missing += "\n" + platform::ShownPath(f);
  if (scan.newFiles.empty()) {
    Log(log.get(), "Nothing to transfer.");
    ShowInformation("Brevlink found no new files to transfer." +
                    (missing.empty() ? std::string() : "\n\nThese source folders are missing:" + missing));
    return;
  }
  // Missing folders alone do not stop the hand-over: they are reported and the others are sent.
  if (!missing.empty()) ShowInformation("These source folders are missing and were skipped:" + missing);
  // Kept before the hand-over: the transfer may end, and its log be read, before `send`
  // returns.
  SyncCache handed(scan.states.begin(), scan.states.end());
  // A failed write is only logged and the send still goes ahead; those files then cannot be
  // confirmed from the log, so the next run sends them again.
  if (!WriteSyncCache(SyncPendingPath(), handed)) Log(log.get(), "The list of files handed over could not be written.");
  send(scan.newFiles);
  Log(log.get(), "Handed " + std::to_string(scan.newFiles.size()) + " files to the transfer.");
}

}  // namespace shellext
