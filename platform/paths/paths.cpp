#include "platform/paths/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/paths/release_later.h"
#include "platform/text/text.h"

namespace platform {
namespace {

bool IsDrive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' &&
         ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// The drive roots of $TOVARIN_DRIVES ("D=/mnt/d;E=/media/e"), "/" for a letter it does not
// set. Read again only when the variable's text changed: a path is converted several times
// for each file of a transfer, and finding the longest root asked for all 26 letters.
struct DriveRoots {
  bool set = false;
  std::string text;
  std::string roots[26];
};

const DriveRoots& Drives() {
  thread_local DriveRoots cache;
  thread_local bool filled = false;
  const char* env = std::getenv("TOVARIN_DRIVES");
  if (filled && (env != nullptr) == cache.set && (env == nullptr || cache.text == env)) return cache;
  cache = DriveRoots();
  filled = true;
  for (std::string& root : cache.roots) root = "/";
  if (env == nullptr) return cache;
  cache.set = true;
  cache.text = env;
  std::string_view all(cache.text);
  while (!all.empty()) {
    const std::size_t semi = all.find(';');
    std::string_view item = all.substr(0, semi);
    all = semi == std::string_view::npos ? std::string_view() : all.substr(semi + 1);
    item = TrimView(item);
    if (item.size() < 3 || item[1] != '=') continue;
    const char letter = ToUpperAscii(item[0]);
    // The first setting of a letter counts.
    if (letter >= 'A' && letter <= 'Z' && cache.roots[letter - 'A'] == "/") cache.roots[letter - 'A'] = item.substr(2);
  }
  return cache;
}

// Configured root of a drive letter, "/" when none is set.
const std::string& DriveRoot(char letter) {
  static const std::string none = "/";
  const char upper = ToUpperAscii(letter);
  return upper >= 'A' && upper <= 'Z' ? Drives().roots[upper - 'A'] : none;
}

std::string Slashes(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string JoinRoot(std::string root, std::string_view rest) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::string tail = Slashes(rest);
  std::size_t skip = 0;
  while (skip < tail.size() && tail[skip] == '/') ++skip;
  tail.erase(0, skip);
  if (tail.empty()) return root;
  return root == "/" ? "/" + tail : root + "/" + tail;
}

FileInfo Describe(const struct stat& st, bool symlink) {
  FileInfo info;
  info.exists = true;
  info.symlink = symlink;
  info.directory = S_ISDIR(st.st_mode);
  info.regular = S_ISREG(st.st_mode);
  info.readOnly = (st.st_mode & S_IWUSR) == 0;
  info.size = static_cast<std::uint64_t>(st.st_size);
  return info;
}

}  // namespace

std::string ToPosixPath(std::string_view p) {
  if (IsDrive(p)) return JoinRoot(DriveRoot(p[0]), p.substr(2));
  if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') return JoinRoot("/", p.substr(2));
  return Slashes(p);
}

std::string FromPosixPath(std::string_view p) {
  if (!p.empty() && p[0] == '/') {
    // The longest configured drive root that holds the path wins.
    std::string bestRoot;
    char bestLetter = 0;
    const DriveRoots& drives = Drives();
    for (char letter = 'A'; letter <= 'Z' && drives.set; ++letter) {
      std::string root = drives.roots[letter - 'A'];
      while (root.size() > 1 && root.back() == '/') root.pop_back();
      if (root == "/" || root.size() <= bestRoot.size()) continue;
      if (p.substr(0, root.size()) == root && (p.size() == root.size() || p[root.size()] == '/')) {
        bestRoot = root;
        bestLetter = letter;
      }
    }
    if (bestLetter != 0) {
      std::string rest(p.substr(bestRoot.size()));
      for (char& c : rest) {
        if (c == '/') c = '\\';
      }
      return std::string(1, bestLetter) + ":" + (rest.empty() ? "\\" : rest);
    }
  }
  std::string out(p);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string ShownPath(std::string_view windowsPath) {
  return windowsPath.empty() ? std::string() : ToPosixPath(windowsPath);
}

std::string PathFromShown(std::string_view text, std::string_view stored) {
  const std::string typed = Trim(text);
  if (typed == ShownPath(stored)) return std::string(stored);
  return !typed.empty() && typed.front() == '/' ? FromPosixPath(typed) : typed;
}

FileInfo QueryFile(std::string_view windowsPath) {
  struct stat st {};
  if (::stat(ToPosixPath(windowsPath).c_str(), &st) != 0) return {};
  return Describe(st, false);
}

FileInfo QueryEntry(std::string_view windowsPath) {
  struct stat st {};
  if (::lstat(ToPosixPath(windowsPath).c_str(), &st) != 0) return {};
  return Describe(st, S_ISLNK(st.st_mode));
}

std::vector<DirectoryEntry> ListDirectory(std::string_view windowsPath) {
  std::vector<DirectoryEntry> out;
  const std::string dir = ToPosixPath(windowsPath);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    DirectoryEntry entry;
    entry.name = e->d_name;
    struct stat st {};
    if (::lstat((dir + "/" + entry.name).c_str(), &st) == 0) {
      entry.symlink = S_ISLNK(st.st_mode);
      entry.directory = S_ISDIR(st.st_mode);
    }
    out.push_back(std::move(entry));
  }
  ::closedir(d);
  return out;
}

bool MakeDirectory(std::string_view windowsPath) {
  return ::mkdir(ToPosixPath(windowsPath).c_str(), 0777) == 0;
}

// Both let the blocks go off this thread (release_later.h).
bool RemoveDirectory(std::string_view windowsPath) {
  const std::string path = ToPosixPath(windowsPath);
  const int hold = HoldFileAt(AT_FDCWD, path.c_str());
  const bool removed = ::rmdir(path.c_str()) == 0;
  ReleaseLater(hold);
  return removed;
}

bool RemoveFile(std::string_view windowsPath) {
  const std::string path = ToPosixPath(windowsPath);
  const int hold = HoldFileAt(AT_FDCWD, path.c_str());
  const bool removed = ::unlink(path.c_str()) == 0;
  ReleaseLater(hold);
  return removed;
}

bool ClearReadOnly(std::string_view windowsPath) {
  const std::string p = ToPosixPath(windowsPath);
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  return ::chmod(p.c_str(), st.st_mode | S_IWUSR | (S_ISDIR(st.st_mode) ? S_IXUSR | S_IRUSR : 0)) == 0;
}

std::string OpenFileErrorText(OpenFileError error, std::uint64_t maxBytes) {
  switch (error) {
    case OpenFileError::kNone: return "";
    case OpenFileError::kMissing: return "the file does not exist";
    case OpenFileError::kNotRegular: return "not a regular file";
    case OpenFileError::kTooLarge: {
      if (maxBytes == 0) return "the file is too large";
      const std::uint64_t mb = maxBytes >> 20;
      return mb > 0 ? "larger than " + std::to_string(mb) + " MB"
                    : "larger than " + std::to_string(maxBytes) + " bytes";
    }
    case OpenFileError::kUnreadable: return "the file cannot be read";
    case OpenFileError::kNotPrivate: return "not a private file of this user";
    case OpenFileError::kNotAnswering: return "its disk or network share does not answer";
  }
  return "";
}

namespace {

// The second half of an open of a file a person named: only a regular file is taken, and
// its descriptor goes back to blocking mode.
int TakeRegularFile(int fd, OpenFileError& error, std::uint64_t* size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = OpenFileError::kNotRegular;
    ::close(fd);
    return -1;
  }
  const int fileFlags = ::fcntl(fd, F_GETFL);
  if (fileFlags >= 0) ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

// File systems on the computer's own disks or memory: an open there does not wait for a
// network or for a program serving a file system.
bool IsLocalFileSystem(std::string_view type) {
  static constexpr std::string_view kLocal[] = {"ext2",  "ext3",  "ext4",    "xfs",      "btrfs",  "tmpfs",
                                                "ramfs", "f2fs",  "vfat",    "msdos",    "exfat",  "ntfs3",
                                                "jfs",   "hfs",   "hfsplus", "udf",      "iso9660", "squashfs",
                                                "erofs", "nilfs2", "bcachefs"};
  for (std::string_view local : kLocal) {
    if (type == local) return true;
  }
  return false;
}

// A mount point as /proc/self/mountinfo writes it: blanks, tabs, line breaks and
// backslashes as three octal digits after a backslash.
std::string UnescapeMountField(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t at, char top) { return field[at] >= '0' && field[at] <= top; };
    if (field[i] == '\\' && field.size() - i >= 4 && octal(i + 1, '3') && octal(i + 2, '7') && octal(i + 3, '7')) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// This process's mounts, read again when two seconds old, with a kept descriptor of each
// local one's root. A table that is out of date costs nothing but a careful open: an open
// from a root never leaves its file system (RESOLVE_NO_XDEV).
class LocalMounts {
 public:
  // The root descriptor of the mount that holds `path` by its name, when its file system
  // is local, and the path below it in `rest`; -1 otherwise.
  int Find(const std::string& path, std::string* rest) {
    std::lock_guard<std::mutex> lock(mutex_);
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (readAt_ < 0 || now.tv_sec - readAt_ >= 2) {
      Read();
      readAt_ = now.tv_sec;
    }
    const Mount* best = nullptr;
    for (const Mount& m : mounts_) {
      const bool holds = path.compare(0, m.point.size(), m.point) == 0 &&
                         (m.point == "/" || path.size() == m.point.size() || path[m.point.size()] == '/');
      if (holds && (best == nullptr || m.point.size() >= best->point.size())) best = &m;
    }
    if (best == nullptr || !best->local) return -1;
    std::size_t from = best->point.size();
    while (from < path.size() && path[from] == '/') ++from;
    if (from >= path.size()) return -1;
    *rest = path.substr(from);
    auto dir = roots_.find(best->point);
    if (dir == roots_.end()) {
      // Kept for the process: another thread may open through it at any time.
      const int fd = ::open(best->point.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      dir = roots_.emplace(best->point, fd).first;
    }
    return dir->second;
  }

 private:
  struct Mount {
    std::string point;
    bool local = false;
  };

  void Read() {
    mounts_.clear();
    FILE* file = std::fopen("/proc/self/mountinfo", "re");
    if (file == nullptr) return;
    char* line = nullptr;
    std::size_t capacity = 0;
    while (::getline(&line, &capacity, file) > 0) {
      // "id parent major:minor root point options [tags...] - type source options"
      std::vector<std::string_view> fields;
      std::string_view rest(line);
      while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = rest.find_first_of(" \n");
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
      }
      std::size_t dash = 6;
      while (dash < fields.size() && fields[dash] != "-") ++dash;
      if (fields.size() < 5 || dash + 1 >= fields.size()) continue;
      // A later mount on the same point covers the earlier one.
      Mount mount{UnescapeMountField(fields[4]), IsLocalFileSystem(fields[dash + 1])};
      std::erase_if(mounts_, [&](const Mount& m) { return m.point == mount.point; });
      mounts_.push_back(std::move(mount));
    }
    std::free(line);
    std::fclose(file);
  }

  std::mutex mutex_;
  std::vector<Mount> mounts_;
  std::map<std::string, int> roots_;
  std::int64_t readAt_ = -1;
};

}  // namespace

int OpenRegularFile(const std::string& posixPath, OpenFileError& error, std::uint64_t* size, int flags) {
  return OpenRegularFileAt(AT_FDCWD, posixPath, error, size, flags);
}

int OpenRegularFileAt(int dir, const std::string& name, OpenFileError& error, std::uint64_t* size, int flags) {
  error = OpenFileError::kNone;
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno == ENOENT || errno == ENOTDIR ? OpenFileError::kMissing
            : errno == ENXIO                    ? OpenFileError::kNotRegular  // a socket, a FIFO with no writer
                                                : OpenFileError::kUnreadable;
    // A folder opens read-only on Linux; other failures on one say EISDIR.
    if (errno == EISDIR) error = OpenFileError::kNotRegular;
    return -1;
  }
  return TakeRegularFile(fd, error, size);
}

int OpenRegularFileOnLocalDisk(const std::string& posixPath, OpenFileError& error, std::uint64_t* size) {
  static auto* mounts = new LocalMounts;  // never destroyed: threads may open while the process ends
  error = OpenFileError::kNone;
  std::string rest;
  const int root = posixPath.empty() || posixPath[0] != '/' ? -1 : mounts->Find(posixPath, &rest);
  if (root < 0) return -1;
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
  int fd;
  do {
    fd = static_cast<int>(::syscall(SYS_openat2, root, rest.c_str(), &how, sizeof how));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  const int taken = TakeRegularFile(fd, error, size);
  if (taken < 0) error = OpenFileError::kNone;
  return taken;
}

namespace {

// Reads the open file of `size` bytes to its end into `result` and closes it; a file that
// grows past `maxBytes` while it is read is kTooLarge.
void ReadOpenFile(int fd, std::uint64_t size, std::uint64_t maxBytes, ReadFileResult& result) {
  result.bytes.reserve(static_cast<std::size_t>(size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = OpenFileError::kUnreadable;
      break;
    }
    if (n == 0) break;
    if (result.bytes.size() + static_cast<std::uint64_t>(n) > maxBytes) {
      result.error = OpenFileError::kTooLarge;
      break;
    }
    result.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!result.ok()) result.bytes.clear();
}

}  // namespace

ReadFileResult ReadRegularFile(std::string_view windowsPath, std::uint64_t maxBytes) {
  ReadFileResult result;
  std::uint64_t size = 0;
  const int fd = OpenRegularFile(ToPosixPath(windowsPath), result.error, &size);
  if (fd < 0) return result;
  if (size > maxBytes) {
    ::close(fd);
    result.error = OpenFileError::kTooLarge;
    return result;
  }
  ReadOpenFile(fd, size, maxBytes, result);
  return result;
}

namespace {

// The folder part and the name of a POSIX path ("/a/b" -> "/a", "b"; "b" -> ".", "b").
void SplitPosixPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

bool IsPrivate(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0; }

// The folder, opened without following a link, when it is a private folder of this user.
int OpenPrivateFolder(const std::string& folder, std::string* problem) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && IsPrivate(st)) return fd;
  if (fd >= 0) ::close(fd);
  if (problem != nullptr) *problem = "The folder " + folder + " is not a private folder of this user.";
  return -1;
}

// Whether another user could put something else in the folder's place: it is theirs, or
// everyone may write to it and it is not sticky (as /tmp is). Group-writable folders are
// taken: with a group per user that is how many home folders are made.
bool OthersMayChange(const struct stat& st) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return true;
  return S_ISDIR(st.st_mode) && (st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0;
}

// The first folder above `posixPath` that another user could rename or swap, taking what
// we make in it with it: a link on the way that is theirs, or a folder (links resolved)
// that OthersMayChange. Empty when there is none, or when the folders are not there (the
// caller's mkdir then fails).
std::string FolderAboveOthersMayChange(const std::string& posixPath) {
  std::string path = posixPath, folder, name;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  SplitPosixPath(path, folder, name);
  for (std::string at = folder;;) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && OthersMayChange(st)) return at;
    if (at == "/" || at == ".") break;
    SplitPosixPath(std::string(at), at, name);
  }
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string at = resolved;
  std::free(resolved);
  for (;;) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0 && OthersMayChange(st)) return at;
    if (at == "/") break;
    SplitPosixPath(std::string(at), at, name);
  }
  return {};
}

}  // namespace

bool MakePrivateFolder(const std::string& posixPath, std::string* problem) {
  if (const std::string open = FolderAboveOthersMayChange(posixPath); !open.empty()) {
    if (problem != nullptr) {
      *problem = "The folder " + posixPath + " is not a private folder of this user (another user may change the folder " +
                 open + " above it).";
    }
    return false;
  }
  if (::mkdir(posixPath.c_str(), 0700) != 0 && errno != EEXIST) {
    if (problem != nullptr) *problem = "The folder " + posixPath + " cannot be created: " + std::strerror(errno) + ".";
    return false;
  }
  struct stat st {};
  if (::lstat(posixPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    if (problem != nullptr) {
      *problem = "The folder " + posixPath + " is not a private folder of this user (another user or a link may have put it there).";
    }
    return false;
  }
  if ((st.st_mode & 07777) != 0700 && ::chmod(posixPath.c_str(), 0700) != 0) {
    if (problem != nullptr) *problem = "The folder " + posixPath + " cannot be made private: " + std::strerror(errno) + ".";
    return false;
  }
  return true;
}

int CreatePrivateFile(std::string_view windowsPath, std::string* problem) {
  std::string folder, name;
  SplitPosixPath(ToPosixPath(windowsPath), folder, name);
  if (name.empty() || name == "." || name == "..") {
    if (problem != nullptr) *problem = "No file name in " + std::string(windowsPath) + ".";
    errno = EINVAL;
    return -1;
  }
  const int dir = OpenPrivateFolder(folder, problem);
  if (dir < 0) {
    errno = EACCES;
    return -1;
  }
  // Relative to the folder opened above, so nothing can swap it in between; what cannot
  // be removed (a folder of that name) the exclusive create refuses. The old file's blocks
  // are freed off this thread (release_later.h): a log recreated at the start of a run
  // would otherwise wait for the disk.
  const int hold = HoldFileAt(dir, name.c_str());
  ::unlinkat(dir, name.c_str(), 0);
  ReleaseLater(hold);
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  const int saved = errno;
  ::close(dir);
  if (fd < 0) {
    if (problem != nullptr) *problem = "The file " + folder + "/" + name + " cannot be created: " + std::strerror(saved) + ".";
    errno = saved;
  }
  return fd;
}

ReadFileResult ReadPrivateFile(std::string_view windowsPath, std::uint64_t maxBytes) {
  ReadFileResult result;
  std::string folder, name;
  SplitPosixPath(ToPosixPath(windowsPath), folder, name);
  const int dir = OpenPrivateFolder(folder, nullptr);
  if (dir < 0) {
    result.error = OpenFileError::kNotPrivate;
    return result;
  }
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const int saved = errno;
  ::close(dir);
  if (fd < 0) {
    result.error = saved == ENOENT ? OpenFileError::kMissing
                   : saved == ELOOP ? OpenFileError::kNotPrivate  // a link
                                    : OpenFileError::kUnreadable;
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !IsPrivate(st) || st.st_nlink != 1) {
    ::close(fd);
    result.error = S_ISREG(st.st_mode) ? OpenFileError::kNotPrivate : OpenFileError::kNotRegular;
    return result;
  }
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    result.error = OpenFileError::kTooLarge;
    return result;
  }
  ReadOpenFile(fd, static_cast<std::uint64_t>(st.st_size), maxBytes, result);
  return result;
}

std::string GetTempPath() {
  // Per user, as the desktop's temporary folder is: $TMPDIR, else a private folder in /tmp.
  const char* tmp = std::getenv("TMPDIR");
  std::string dir;
  if (tmp != nullptr && *tmp != '\0') {
    dir = tmp;
  } else {
    dir = "/tmp/tovarin-" + std::to_string(::geteuid());
    std::string problem;
    // Refused, the work folders inside are refused in their turn; said once.
    static std::atomic<bool> told{false};
    if (!MakePrivateFolder(dir, &problem) && !told.exchange(true)) {
      std::fprintf(stderr, "tovarin: %s\n", problem.c_str());
    }
  }
  std::string out = FromPosixPath(dir);
  if (out.empty() || out.back() != '\\') out += '\\';
  return out;
}

namespace {

// The process's umask, read without changing it (umask(2) would, for every thread).
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    mode_t value = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
      char line[256];
      while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "Umask:", 6) == 0) value = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
      }
      std::fclose(status);
    }
    return value;
  }();
  return mask;
}

constexpr std::string_view kTemporaryStem = ".tmp";
constexpr std::string_view kTemporaryX = "XXXXXX";

std::string FolderOf(const std::string& posixPath) {
  const std::size_t slash = posixPath.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : posixPath.substr(0, slash);
}

}  // namespace

FileReplacement::FileReplacement(std::string posixPath, NewFileMode mode, Durability durability)
    : target_(std::move(posixPath)), durability_(durability) {
  mode_t bits = 0644;
  struct stat old {};
  if (mode == NewFileMode::kPrivate) bits = 0600;
  if (mode == NewFileMode::kAsNew) bits = 0666 & ~ProcessUmask();
  if (mode == NewFileMode::kSharedLessUmask) bits = 0644 & ~ProcessUmask();
  if (mode == NewFileMode::kAsBefore && ::stat(target_.c_str(), &old) == 0) bits = old.st_mode & 07777;
  // A short name of its own: the target's name may be as long as names can be.
  const std::size_t slash = target_.rfind('/');
  std::string temporary = (slash == std::string::npos ? std::string() : target_.substr(0, slash + 1)) +
                          std::string(kTemporaryStem) + std::string(kTemporaryX);
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  fd_ = fd;
  temporary_ = std::move(temporary);
  if (::fchmod(fd_, bits) != 0) Fail(errno);
}

bool FileReplacement::Write(std::string_view bytes) {
  if (fd_ < 0 || error_ != 0) return false;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FileReplacement::Commit(Overwrite overwrite, struct stat* identity) {
  if (temporary_.empty()) return false;
  if (fd_ >= 0) {
    if (durability_ != Durability::kRenameOnly && ::fsync(fd_) != 0) return Fail(errno);
    struct stat st {};
    if (identity != nullptr && ::fstat(fd_, &st) != 0) return Fail(errno);
    if (identity != nullptr) *identity = st;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return Fail(errno);
  } else if (identity != nullptr && ::stat(temporary_.c_str(), identity) != 0) {
    return Fail(errno);
  }
  // The replaced file's blocks are freed off this thread (release_later.h).
  const int hold = overwrite == Overwrite::kReplace ? HoldFileAt(AT_FDCWD, target_.c_str()) : -1;
  const int renamed = overwrite == Overwrite::kReplace
                          ? ::rename(temporary_.c_str(), target_.c_str())
                          : ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
  if (renamed != 0) {
    if (hold >= 0) {
      const int error = errno;
      ::close(hold);
      errno = error;
    }
    // A name taken meanwhile: the caller may ask and commit again.
    if (errno == EEXIST && overwrite == Overwrite::kNever) {
      error_ = EEXIST;
      return false;
    }
    return Fail(errno);
  }
  ReleaseLater(hold);
  temporary_.clear();
  error_ = 0;
  // The new name lasts once the folder is on disk too.
  if (durability_ == Durability::kFull) {
    const int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return true;
}

void FileReplacement::Abandon() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool FileReplacement::Fail(int error) {
  error_ = error;
  Abandon();
  return false;
}

std::string FileReplacement::Problem() const {
  return "The file " + target_ + " cannot be written: " + std::strerror(error_) + ".";
}

bool ReplaceFile(const std::string& posixPath, std::string_view bytes, NewFileMode mode, std::string* problem) {
  FileReplacement replacement(posixPath, mode);
  if (replacement.Write(bytes) && replacement.Commit()) return true;
  if (problem != nullptr) *problem = replacement.Problem();
  return false;
}

bool IsReplacementTemporary(std::string_view fileName) {
  return fileName.size() == kTemporaryStem.size() + kTemporaryX.size() &&
         fileName.substr(0, kTemporaryStem.size()) == kTemporaryStem;
}

}  // namespace platform
