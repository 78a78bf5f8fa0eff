/*
 * Turns the names a send-to launcher receives into one transfer run on a device, and reports each
 * outcome in a message box. DoTovarin takes a named lock before anything else, puts each name into
 * the system's form (refusing names with line breaks or backslashes), finds the launcher's row by
 * the launcher's own file name and, for a KernelDeviceClient, connects it as that row says. A
 * single name that is one of the library's list files in its own work folder is read, deleted and
 * replaced by its lines. Otherwise the names are expanded into files, with an expansion log. The
 * files then go to TransferDataFiles or StartTransfer, and the refused names reach the dialog
 * first so that its final count includes them.
 */
#include "transfer/send_to.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "common/folders.h"
#include "common/settings.h"
#include "device/device_client_error.h"
#include "platform/kernel/kernel.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "transfer/conversion_rules.h"
#include "transfer/expansion.h"
#include "transfer/file_path.h"
#include "ui/host.h"

using namespace device;

namespace transfer {
namespace {

// 64 << 20 is 67,108,864 bytes: the largest list ReadPrivateFile accepts. The same number goes
// into the error text.
constexpr std::uint64_t kMaxListFileBytes = 64u << 20;

// Empty when realpath fails, for example on a missing component. Otherwise the absolute path with
// links and ".." resolved, so two spellings of one folder compare equal.
std::string Canonical(const std::string& windowsPath) {
  char resolved[PATH_MAX];
  if (::realpath(platform::ToPosixPath(windowsPath).c_str(), resolved) == nullptr) return {};
  return resolved;
}

// The lines of a list file, each without its line end (empty lines kept). Only a list
// that this user's library wrote is read (platform::ReadPrivateFile): in a folder and a
// file of this user's, not a link, that nobody else may write; false with the reason
// otherwise (empty for a list that is not there). The file is deleted after reading.
bool ReadListFile(const std::string& path, std::vector<std::string>& lines, std::string& problem) {
  const platform::ReadFileResult read = platform::ReadPrivateFile(path, kMaxListFileBytes);
  if (!read.ok()) {
    // A list that is missing leaves `problem` empty, and DoTovarin then shows only its short
    // message.
    if (read.error != platform::OpenFileError::kMissing) problem = platform::OpenFileErrorText(read.error, kMaxListFileBytes);
    return false;
  }
  std::string_view text = read.bytes;
  // A final line without a line end still counts, but a trailing line end adds no empty line. For
  // example, "a\r\n\r\nb" gives {"a", "", "b"}, and "a\n" gives {"a"}.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // Deleted only after a successful read. A refused list stays where it is.
  platform::RemoveFile(path);
  return true;
}

// The target folder id of "_txdat.dat": a decimal u32; anything else names no folder.
std::uint32_t ParseFolderId(std::string_view line) {
  line = platform::TrimView(line);
  // Ten digits at most cannot overflow the u64 (9,999,999,999 fits). The range check then maps
  // "4294967295" to itself and "4294967296" to 0, the same result as text that is not a number.
  if (line.empty() || line.size() > 10) return 0;
  std::uint64_t value = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(value);
}

// Used only for the error message. Each name is wrapped in quotes, and quotes inside a name are
// left as they are.
std::string CommandLineText(std::string_view launcherPath, const std::vector<std::string>& names) {
  std::string text(launcherPath);
  for (const std::string& n : names) text += " \"" + n + "\"";
  return text;
}

// Connects the proxy as the launcher row says.
void ConnectForRow(const LauncherRow& row, KernelDeviceClient& client) {
  // A negative driverKind or storage marks the field as unset in the row. The setting is read only
  // then: nonzero gives kind 0 and storage 1, zero gives kind 1 and storage 0.
  int kind = row.driverKind;
  std::uint32_t storage = row.storage < 0 ? 0 : static_cast<std::uint32_t>(row.storage);
  if (row.driverKind < 0 || row.storage < 0) {
    // Absent counts as set, as for the library's own start-up: the driver the manager
    // hosts is the vendor's, and only it answers.
    const std::uint32_t useVendorDriver = ReadSetting(setting::JB_UseCLDriver);
    if (row.driverKind < 0) kind = useVendorDriver != 0 ? 0 : 1;
    if (row.storage < 0) storage = useVendorDriver != 0 ? 1 : 0;
  }
  client.ConnectToManager(kind, KernelId(row.device), KernelId(storage), 0);
  // Connect follows only when the row asks for it. Otherwise the client is left attached to the
  // manager.
  if (row.connectAtOnce) client.Connect();
}

}  // namespace

// A name with a drive or a leading backslash is returned unchanged. Otherwise a relative name gets
// the process folder in front: with the folder "/home/u", "./two.txt" becomes "/home/u/two.txt"
// before conversion. An empty result tells the caller to refuse the name.
std::string SystemFormOfName(const std::string& name) {
  const FilePathParts parts = SplitFilePath(name);
  if (!parts.drive.empty() || (!name.empty() && name[0] == '\\')) return name;  // the system's own form
  std::string posix = name;
  if (posix.empty() || posix[0] != '/') {
    // A file manager or a shell hands names relative to its own folder, which is ours.
    std::string cwd(PATH_MAX, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return {};
    // The buffer holds PATH_MAX NULs, so it is cut back to the text getcwd wrote.
    cwd.resize(std::strlen(cwd.c_str()));
    while (posix.starts_with("./")) posix.erase(0, 2);
    posix = (cwd == "/" ? std::string() : cwd) + "/" + posix;
  }
  // The system's form would read the backslash as a separator: another file.
  if (posix.find('\\') != std::string::npos) return {};
  return platform::FromPosixPath(posix);
}

// "TVSEM" is used when the identity names no lock. It must match the name that other launcher
// processes lock.
std::string TransferLockName() {
  return g_ProductIdentity.transferSemaphoreName.empty() ? std::string("TVSEM") : g_ProductIdentity.transferSemaphoreName;
}

// Returns the first row whose LauncherName equals the launcher's module base name. The pointer is
// into LauncherTable.
const LauncherRow* FindLauncherRow(std::string_view launcherPath) {
  const std::string name = ModuleBaseName(launcherPath);
  for (const LauncherRow& row : LauncherTable()) {
    if (name == LauncherName(row)) return &row;
  }
  return nullptr;
}

// Every quote separates, whether it opens or closes a name, so "\"it\"s.mp3\"" gives "it" and
// "s.mp3". Blank pieces are dropped. Others are kept untrimmed, so text with no quotes at all is
// one name.
std::vector<std::string> SplitQuotedNames(std::string_view files) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= files.size()) {
    const std::size_t quote = files.find('"', start);
    const std::string_view token = files.substr(start, quote == std::string_view::npos ? std::string_view::npos : quote - start);
    if (!platform::TrimView(token).empty()) names.emplace_back(token);
    if (quote == std::string_view::npos) break;
    start = quote + 1;
  }
  return names;
}

ListFileKind ListFileKindOf(const std::string& name) {
  const FilePathParts parts = SplitFilePath(name);
  const std::string file = parts.FileName();
  static const struct {
    const char* file;
    const char* folder;
    ListFileKind kind;
  } kLists[] = {{"_txman.dat", "tx2device", ListFileKind::kTransfer},
                {"_txdat.dat", "tx2device", ListFileKind::kDataFolder},
                {"_txsync.dat", "tx2device", ListFileKind::kSync},
                {"_stq.dat", "stageq", ListFileKind::kStaging}};
  // Both the file name and the resolved folder must match. "_stq.dat" inside tx2device is kNone
  // because its folder is stageq.
  const auto list = std::find_if(std::begin(kLists), std::end(kLists), [&](const auto& l) { return file == l.file; });
  if (list == std::end(kLists)) return ListFileKind::kNone;
  std::string work;
  GetWorkFolder(work, list->folder);
  const std::string here = Canonical(parts.Folder());
  // The empty check matters: two paths that both fail to resolve would otherwise compare equal as
  // "".
  if (here.empty() || here != Canonical(work)) return ListFileKind::kNone;
  return list->kind;
}

void DoTovarin(const std::vector<std::string>& given, std::string_view launcherPath, KernelDevice& device,
               TransferShell* shell) {
  // Must come before TransferLockName, which reads the identity this sets.
  g_ProductIdentity.InitFromPath(launcherPath);
  platform::NamedLock single(TransferLockName());
  if (!single.Lock(5)) {
    ShowMessageBox("Another transfer is already in progress.", platform::MB_ICONINFORMATION);
    return;
  }
  try {
    // Names come as the file manager gives them (POSIX) or in the system's form. A list
    // file holds one path a line, so a name with a line break could not be kept whole.
    std::vector<std::string> names;
    std::vector<std::pair<std::string, const char*>> refused;  // the name, why
    // Blank names are skipped silently. Line breaks are checked before SystemFormOfName, since a
    // list holds one path per line.
    for (const std::string& n : given) {
      if (platform::TrimView(n).empty()) continue;
      if (n.find_first_of("\r\n") != std::string::npos) {
        refused.emplace_back(n, "the name holds a line break");
        continue;
      }
      std::string name = SystemFormOfName(n);
      if (name.empty()) {
        refused.emplace_back(n, "the name holds a backslash, which the player cannot take");
        continue;
      }
      names.push_back(std::move(name));
    }
    // The run carries on when every name was refused, so the refusals are still logged and
    // counted.
    if (names.empty() && refused.empty()) {
      ShowMessageBox("Send To did not receive any filenames.", platform::MB_ICONINFORMATION);
      return;
    }
    const LauncherRow* row = FindLauncherRow(launcherPath);
    if (row == nullptr) {
      ShowMessageBox("Send To was called with an invalid command-line:\n" + CommandLineText(launcherPath, given),
                     platform::MB_ICONINFORMATION);
      return;
    }
    // Any other device is used as it is, without connecting.
    if (auto* client = dynamic_cast<KernelDeviceClient*>(&device)) ConnectForRow(*row, *client);

    // A list file is recognised only when it is the single name given. Only a sync list turns on
    // syncMode.
    const ListFileKind kind = names.size() == 1 ? ListFileKindOf(names[0]) : ListFileKind::kNone;
    bool dataRoute = false;
    std::uint32_t folderId = 0;
    const int syncMode = kind == ListFileKind::kSync ? 1 : 0;
    if (kind != ListFileKind::kNone) {
      std::vector<std::string> lines;
      std::string problem;
      if (!ReadListFile(names[0], lines, problem)) {
        ShowMessageBox(problem.empty() ? std::string("Transfer setup found no files.")
                                       : "Transfer setup found no files.\nThe list " + platform::ToPosixPath(names[0]) + " was not read: " +
                                             problem + ".",
                       platform::MB_ICONINFORMATION);
        return;
      }
      // The first line is the folder id and is removed. An empty list leaves folderId at 0.
      if (kind == ListFileKind::kDataFolder) {
        dataRoute = true;
        if (!lines.empty()) {
          folderId = ParseFolderId(lines.front());
          lines.erase(lines.begin());
        }
      }
      names = std::move(lines);
    }

    std::vector<std::string> files;
    SourceGroups roots;
    std::vector<ExpansionRefusal> walkRefused;
    if (dataRoute) {
      files = names;
    } else {
      ExpansionLogFile expansionLog;
      ExpansionListFile expansionList;
      expansionLog.Open();
      expansionList.Open();
      for (const auto& [n, why] : refused) {
        // Line breaks are written as "\r" and "\n" so each log entry stays on one line. The same
        // text goes to walkRefused for the dialog.
        std::string shown = platform::ReplaceAll(platform::ReplaceAll(n, "\r", "\\r"), "\n", "\\n");
        expansionLog.WriteString("Processing " + shown + "..." + why + "...skipped.");
        walkRefused.push_back({shown, why});
      }
      ExpandTransferList(&expansionLog, &expansionList, names, files, roots, 0, 1, 0, &walkRefused);
      expansionLog.Close();
      expansionList.Close();
      if (files.empty()) {
        if (ShowMessageBox("No files found after path expansions.  Would you like to view the expansion log?",
                           platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES) {
          OpenLogFile("_exlog.txt");
        }
        return;
      }
      bool anyAudio = false;
      // When no expanded file is a transferable format and this is not a sync, the whole run takes
      // the data route, with folderId still 0.
      for (const std::string& f : files) anyAudio = anyAudio || IsTransferableFormat(f);
      // Only data: sent as data files, into the player's data root (a synchronisation
      // skips them).
      if (!anyAudio && syncMode == 0) dataRoute = true;
    }

    CTransferDialog dialog(device, shell);
    // The transfer runs even if Create fails. While the window exists, the host makes it the owner
    // of message boxes.
    if (dialog.Create(0)) {
      dialog.SetWindowPos(platform::HWND_TOPMOST, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
      dialog.CenterWindow();
      dialog.ShowWindow(platform::SW_SHOW);
      dialog.SetForegroundWindow();
      platform::CurrentHost().SetOwnerWindow(dialog.GetSafeHwnd());
    }
    dialog.NoteRefusedBeforeRun(std::move(walkRefused));
    TransferLogFile log;
    log.Open();
    if (dataRoute) {
      dialog.TransferDataFiles(&log, KernelId(folderId), files, 0);
    } else {
      dialog.StartTransfer(&log, KernelId(row->segment), &files, &roots, syncMode, 0);
    }
    log.Close();
    // Only a sync run with a shell gets the end notice.
    if (syncMode != 0 && shell != nullptr) shell->SynchronizationEnded();
    platform::CurrentHost().SetOwnerWindow(0);
    dialog.DestroyWindow();
  } catch (const std::exception&) {
    // The owner is cleared before the error box, as on the normal path.
    platform::CurrentHost().SetOwnerWindow(0);
    ShowMessageBox("Error 552 when attempting transfer.", platform::MB_ICONINFORMATION);
  }
}

}  // namespace transfer
