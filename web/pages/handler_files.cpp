/*
 * Holds the shared helpers of the item handlers: the not-connected and no-such-item answers, URL
 * splitting, digit parsing, per-request work files and the waits around a device copy. RunDownload
 * retries a download while the device answers 2, and OpenWhenPresent then waits for the copy to
 * appear. GrowthWatch follows a file the device is still writing, using its size, its link count
 * and the device's IsDownloadRunning. WaitForWholeCopy uses that watch to wait silently for the
 * full size, while SendGrowingFile sends each block as it arrives and flushes between looks.
 */
#include "web/pages/handler_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <vector>

#include "common/folders.h"
#include "common/identity.h"
#include "device/device_error.h"
#include "device/kernel_device_client.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/window/wait.h"
#include "platform/window/window.h"
#include "web/http/http_request.h"
#include "web/http/http_exception.h"
#include "web/http/http_server.h"
#include "web/http/http_tables.h"
#include "web/http/response.h"

namespace web {

using namespace device;

namespace {

using Clock = std::chrono::steady_clock;

// The most bytes read and written per pread in SendGrowingFile; a smaller remainder is read as it
// stands.
constexpr std::size_t kSendBlock = 128000;

long long ElapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

}  // namespace

std::string NotConnectedText() {
  return "Your " + g_ProductIdentity.deviceWord + " is not connected. Connect using " + g_ProductIdentity.managerName +
         " in the systray.";
}

void RequireConnectedItem(KernelDevice* device) {
  if (!device || device->IsConnected() == 0) throw HttpException(404, {}, NotConnectedText());
}

void ThrowNoSuchItem() {
  throw HttpException(404, {}, "This item is not on your " + g_ProductIdentity.deviceWord + ".");
}

std::int64_t DataFileSizeOrNotFound(KernelDevice& device, const KernelId& id) {
  // A nonzero IsDataFolder answer is 404, asked before the size.
  if (device.IsDataFolder(id) != 0) ThrowNoSuchItem();
  try {
    // A negative size from the device is read as 0, which the data handler answers with headers
    // only.
    return std::max(0, device.GetDataFileSize(id));
  } catch (const DeviceError&) {
    ThrowNoSuchItem();  // a device of this process answers an id it does not hold so
  }
}

RequestTempFile::RequestTempFile(const KernelId& id, std::string_view extension) {
  // The first id word, process id and serial keep paths apart within and across processes; e.g.
  // word 7, pid 4121, serial 0 and ".MP3" give "data7-4121-0.mp3" in the work folder. The counter
  // is atomic, so concurrent constructions get different numbers.
  static std::atomic<unsigned> serial{0};
  std::string folder;
  GetWorkFolder(folder, "skarnel");
  path_ = folder + "data" + std::to_string(static_cast<std::int32_t>(id.word[0])) + "-" + std::to_string(getpid()) +
          "-" + std::to_string(serial++) + SafeFileExtension(extension);
}

RequestTempFile::~RequestTempFile() {
  if (fd >= 0) close(fd);
  // The copy and the same name with ".tmp" are removed whether or not the copy finished; the
  // descriptor is closed first.
  platform::RemoveFile(path_);
  platform::RemoveFile(path_ + ".tmp");
}

void RequireEmptyDataFileCopies(KernelDevice& device, const KernelId& id, std::string_view extension,
                                const CopyWaits& waits) {
  RequestTempFile file(id, extension);
  // A download that still fails after its retries makes the empty item count as absent: 404.
  if (RunDownload([&] { return device.DownloadDataFile(id, file.path()); }, waits.retryMs) != 0) ThrowNoSuchItem();
  // The device may create the file after it answers: removed only once it is there.
  file.fd = OpenWhenPresent(file.path(), waits.openMs);
  if (file.fd < 0) throw FileException(FileException::Cause::Generic, "the device's copy did not appear");
}

void PumpHandlerMessages(int sleepMs) {
  platform::PumpMessages(static_cast<platform::DWORD>(sleepMs));
}

void WriteTraceEcho(const HttpRequest& request, Connection& connection) {
  const std::string echo = request.TraceEcho();
  WriteResponseHeaders(connection, 200, static_cast<std::int64_t>(echo.size()), kContentText);
  SocketWriteText(connection, echo);
}

ItemUrl SplitItemUrl(std::string_view rest) {
  rest = rest.substr(0, rest.find('?'));
  ItemUrl url;
  const std::size_t slash = rest.rfind('/');
  std::string_view file = rest;
  if (slash != std::string_view::npos) {
    url.folder = rest.substr(0, slash + 1);
    file = rest.substr(slash + 1);
  }
  const std::size_t dot = file.rfind('.');
  // With no dot, substr(0, npos) keeps the whole file name and the extension stays empty; a file
  // named ".x" gives an empty name.
  url.name = file.substr(0, dot);
  if (dot != std::string_view::npos) url.extension = file.substr(dot);
  return url;
}

std::uint64_t ParseLeadingDigits(std::string_view text) {
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before the multiply, so a number past UINT64_MAX (twenty 9s) gives 0, not a wrapped
    // value. Parsing stops at the first non-digit: "12/" gives 12, and "" gives 0.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

std::string SafeFileExtension(std::string_view extension) {
  std::string out;
  for (char c : platform::ToLowerAscii(extension)) {
    // Keeps at most 16 lowercased ASCII letters and digits: ".Tar.GZ" becomes ".targz", and ".!!"
    // becomes empty, so no dot is added.
    if (((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) && out.size() < 16) out.push_back(c);
  }
  return out.empty() ? out : "." + out;
}

int RunDownload(const std::function<int()>& download, int retryMs) {
  const auto start = Clock::now();
  for (;;) {
    const int status = download();
    // Status 2 is tried again every 50 ms, with messages pumped, until retryMs has passed since
    // the first try; any other status, or 2 past the limit, is returned.
    if (status != 2 || ElapsedMs(start) >= retryMs) return status;
    PumpHandlerMessages(50);
  }
}

int OpenWhenPresent(const std::string& windowsPath, int openMs) {
  const std::string path = platform::ToPosixPath(windowsPath);
  const auto start = Clock::now();
  for (;;) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
    // Retries every 10 ms and returns -1 only once more than openMs has passed, so at least one
    // open is always made.
    if (ElapsedMs(start) > openMs) return -1;
    PumpHandlerMessages(10);
  }
}

// Compares device and inode, so a name that now points at another file counts as not the same.
bool IsSameFile(int fd, const std::string& windowsPath) {
  struct stat open {}, named {};
  return fstat(fd, &open) == 0 && stat(platform::ToPosixPath(windowsPath).c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

namespace {

// Follows a file that the device is still writing.
class GrowthWatch {
 public:
  GrowthWatch(int fd, KernelDevice& device, const CopyWaits& waits, const std::function<void(std::string_view)>& note)
      : fd_(fd), device_(device), waits_(waits), note_(note) {}

  // True once the file holds more than `offset` bytes; false once it never will (removed,
  // no longer growing, or the device stopped short of it). `idle` runs between looks.
  bool Wait(std::int64_t offset, const std::function<void()>& idle) {
    for (;;) {
      struct stat st {};
      // A link count of 0 means the name was removed while the file is still open here.
      if (fstat(fd_, &st) != 0 || st.st_nlink == 0) {
        note_("\nremoved\n");
        return false;  // the writer gave its copy up
      }
      if (st.st_size > offset) return true;
      // Any change in size restarts both the stall timer and the device poll timer.
      if (st.st_size != lastSize_) {
        lastSize_ = st.st_size;
        lastGrowth_ = lastCheck_ = Clock::now();
      }
      // With no growth for stallMs, the wait gives up even while the device still reports a
      // running download.
      if (ElapsedMs(lastGrowth_) >= waits_.stallMs) {
        note_("\nstalled\n");
        return false;
      }
      // The device is asked only every idleCheckMs; if it throws, running stays 1, so only the
      // stall limit can end the wait.
      if (ElapsedMs(lastCheck_) >= waits_.idleCheckMs) {
        lastCheck_ = Clock::now();
        int running = 1;
        try {
          running = device_.IsDownloadRunning();
        } catch (const std::exception&) {
          // Unknown: wait for the stall limit.
        }
        if (running == 0) {
          // The device has stopped; bytes it wrote before answering still count.
          if (fstat(fd_, &st) == 0 && st.st_size > offset) return true;
          note_("\nincomplete\n");
          return false;
        }
      }
      if (idle) idle();
      PumpHandlerMessages(5);
    }
  }

 private:
  int fd_;
  KernelDevice& device_;
  const CopyWaits& waits_;
  const std::function<void(std::string_view)>& note_;
  std::int64_t lastSize_ = -1;
  // Both timers start at construction, so a file that never grows is given stallMs from when the
  // watch was made.
  Clock::time_point lastGrowth_ = Clock::now();
  Clock::time_point lastCheck_ = lastGrowth_;
};

}  // namespace

CopyState SendGrowingFile(int fd, Connection& connection, std::int64_t start, std::int64_t size,
                          KernelDevice& device, const CopyWaits& waits,
                          const std::function<void(std::string_view)>& log) {
  const std::function<void(std::string_view)> note = [&](std::string_view text) {
    if (log) log(text);
  };
  GrowthWatch watch(fd, device, waits, note);
  std::vector<char> buffer(kSendBlock);
  std::int64_t offset = start;
  while (offset < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(size - offset, kSendBlock));
    // Reads at an explicit offset, leaving the descriptor's position unused; a result of 0 means
    // no bytes yet, not the end.
    const ssize_t n = pread(fd, buffer.data(), want, offset);
    if (n > 0) {
      note("c: " + std::to_string(n) + "\n");
      connection.Write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      offset += n;
      continue;
    }
    if (n < 0) {
      note("\nremoved\n");
      return CopyState::Failed;
    }
    // What has been read goes out while the device writes on.
    if (!watch.Wait(offset, [&] { connection.Flush(); })) return CopyState::Failed;
  }
  note("\neof\n");
  return CopyState::Complete;
}

CopyState WaitForWholeCopy(int fd, std::int64_t size, KernelDevice& device, const CopyWaits& waits) {
  const std::function<void(std::string_view)> quiet = [](std::string_view) {};
  GrowthWatch watch(fd, device, waits, quiet);
  for (;;) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return CopyState::Failed;
    // Reaching the full size with no link left is still Failed, since the name was removed.
    if (st.st_size >= size) return st.st_nlink == 0 ? CopyState::Failed : CopyState::Complete;
    // Waits from the current size, so each return of the watch checks the size against the whole
    // again.
    if (!watch.Wait(st.st_size, {})) return CopyState::Failed;
  }
}

HttpException CopyStoppedShort() {
  return HttpException(500, {},
                       "The copy of this item from the " + g_ProductIdentity.deviceWord +
                           " stopped short: the disk of the work folder may be full.");
}

bool HasRoomForCopy(const std::string& copyPath, std::int64_t size, std::string* why) {
  std::string folder = platform::ToPosixPath(copyPath);
  folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/') + 1);
  struct statvfs fs {};
  // A failing statvfs counts as room.
  if (statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return true;  // unknown: the copy will tell
  // Blocks available to unprivileged users times the fragment size.
  const auto free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  // A size of 0 or less always passes. The message rounds free space down and the need up:
  // 1,048,577 bytes needs 2 MB.
  if (size <= 0 || static_cast<std::uint64_t>(size) <= free) return true;
  constexpr std::uint64_t kMB = 1024 * 1024;
  *why = "There is no room for a copy of this item in the work folder: its disk has " +
         std::to_string(free / kMB) + " MB free, the item needs " +
         std::to_string((static_cast<std::uint64_t>(size) + kMB - 1) / kMB) + " MB.";
  return false;
}

}  // namespace web
