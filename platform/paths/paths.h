// Windows-form paths inside, POSIX paths at the file-system boundary.
//
// The system's code keeps paths as the desktop writes them ("C:\dir\file.mp3",
// "\\server\share\x", "\dir\x") because names, list files and logs depend on them.
// Only the routines here touch the file system, and they map:
//   "\" -> "/"; a path beginning with "\" is rooted at "/"; a drive "X:" maps to the
//   root configured for it in $TOVARIN_DRIVES ("C=/home/u/c;D=/mnt/d"), default "/";
//   "\\server\share\x" -> "/server/share/x".
// A POSIX path from outside ("/home/u/a.mp3") enters as "\home\u\a.mp3", or as
// "C:\a.mp3" when it lies under the root configured for drive C.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace platform {

std::string ToPosixPath(std::string_view windowsPath);
std::string FromPosixPath(std::string_view posixPath);

// Paths as a person reads and types them are in the desktop's (POSIX) form; empty stays
// empty.
std::string ShownPath(std::string_view windowsPath);
// What a person typed in place of a shown path, in the system's form: `stored` when the
// text still shows it (kept to the byte), a POSIX path mapped in, anything else as typed.
std::string PathFromShown(std::string_view text, std::string_view stored);

struct FileInfo {
  bool exists = false;
  bool directory = false;
  bool symlink = false;   // the entry itself is a symbolic link (never followed by QueryEntry)
  bool regular = false;   // a plain file (not a folder, FIFO, socket, device or link)
  bool readOnly = false;  // no write permission for the owner
  std::uint64_t size = 0;
};

// Follows symbolic links.
FileInfo QueryFile(std::string_view windowsPath);
// Describes the entry itself; a symbolic link is reported as such.
FileInfo QueryEntry(std::string_view windowsPath);

struct DirectoryEntry {
  std::string name;
  bool directory = false;  // a real directory, not a link to one
  bool symlink = false;
};
// Entries of a folder except "." and ".."; empty when it cannot be read.
std::vector<DirectoryEntry> ListDirectory(std::string_view windowsPath);

bool MakeDirectory(std::string_view windowsPath);    // one level; false when it failed or existed
// The name goes at once; the blocks are let go on a thread of their own
// (release_later.h), so the caller never waits for the disk to free them.
bool RemoveDirectory(std::string_view windowsPath);  // an empty folder
bool RemoveFile(std::string_view windowsPath);       // a file or a symbolic link
bool ClearReadOnly(std::string_view windowsPath);    // adds owner write permission

// Files a person, a folder or a playlist names may be anything: a FIFO whose open()
// blocks forever, a device that never ends, a link to either. These open such a file
// without blocking and take it only when it is a regular file.
enum class OpenFileError {
  kNone,
  kMissing,      // no such file (or a dangling link)
  kNotRegular,   // a folder, FIFO, socket or device
  kTooLarge,     // larger than the reader's bound
  kUnreadable,   // no permission, a link loop, an I/O error
  kNotPrivate,   // a link, another user's file, or one that others may read or write
  kNotAnswering, // its file system did not answer in time (a dead disk or share)
};
// A short text for logs and messages: "not a regular file", "larger than 64 MB" ...
std::string OpenFileErrorText(OpenFileError error, std::uint64_t maxBytes = 0);

// Opens a POSIX path read-only (O_NONBLOCK, then fstat; the descriptor is put back to
// blocking mode). `flags` are added to the open (O_NOFOLLOW, say). Answers the
// descriptor, or -1 with the reason in `error`. `size` receives the file's size.
int OpenRegularFile(const std::string& posixPath, OpenFileError& error,
                    std::uint64_t* size = nullptr, int flags = 0);
// As OpenRegularFile, `name` taken relative to the open folder `dir` (or AT_FDCWD): many
// files of one folder are opened without walking the folder's path for each.
int OpenRegularFileAt(int dir, const std::string& name, OpenFileError& error, std::uint64_t* size = nullptr,
                      int flags = 0);
// As OpenRegularFile, when the file lies on a local disk's (or memory's) file system and
// its path, links included, never leaves that file system: such an open cannot wait for a
// dead share or a stuck user-space file system. -1 otherwise and on any failure, with
// `error` kNone: the caller then opens it the careful way, OpenRegularFileWithin
// (platform/kernel/kept_threads.h), which waits for such an open at most a given time.
int OpenRegularFileOnLocalDisk(const std::string& posixPath, OpenFileError& error, std::uint64_t* size = nullptr);

struct ReadFileResult {
  OpenFileError error = OpenFileError::kNone;
  std::string bytes;
  bool ok() const { return error == OpenFileError::kNone; }
};
// The whole content of a regular file of at most `maxBytes` bytes, read from a
// Windows-form path. A file that grows past the bound while it is read is kTooLarge too.
ReadFileResult ReadRegularFile(std::string_view windowsPath, std::uint64_t maxBytes);

// Private folders and the files in them. Work folders hold logs, list files and copies
// that another user must neither read nor plant (a link, a list of their choosing): each
// is a real folder, not a link, owned by this user, mode 0700.

// Creates the folder (mode 0700) when missing and accepts it only when it is a real folder
// owned by this user, tightening its mode to 0700, that no other user can rename or swap:
// every folder above it (links resolved, and every link on the way) is this user's or
// root's, and sticky when everyone may write to it, as /tmp is. False otherwise, with a
// sentence that names the folder in `problem`.
bool MakePrivateFolder(const std::string& posixPath, std::string* problem = nullptr);

// A new file, open for writing, in a private folder of this user: whatever has the name
// (an old file, a link) is removed first, and the file is created exclusively, never
// through a link, mode 0600. -1 with a sentence in `problem` when the folder is not
// private or the file cannot be made.
int CreatePrivateFile(std::string_view windowsPath, std::string* problem = nullptr);

// The whole content of a file this user's programs made with CreatePrivateFile: a
// regular file, not a link, with one name, owned by this user, that nobody else may read
// or write, in a private folder of this user; kNotPrivate for anything else (kNotRegular
// for a FIFO, a device ...).
ReadFileResult ReadPrivateFile(std::string_view windowsPath, std::uint64_t maxBytes);

// How the file a replacement writes may be read: by everyone (0644), by its owner alone
// (0600), as the old file could (0644 when there was none), as the process's new files
// are (0666 less its umask), or by everyone its umask lets (0644 less its umask, as a file
// opened with 0644 is).
enum class NewFileMode { kShared, kPrivate, kAsBefore, kAsNew, kSharedLessUmask };

// What of a replacement outlives a crash of the machine: the new content and its name
// (the content synced before the rename, the folder after it), the content (synced before
// the rename), or the rename's all or nothing alone (the new name may come with content
// not yet on disk).
enum class Durability { kFull, kContent, kRenameOnly };

// Whether a commit may take the place of a file that has the name.
enum class Overwrite { kReplace, kNever };

// "Temporary, then commit": a new file written in place of the one at `posixPath`. A
// temporary file (".tmpXXXXXX") is made beside it with the mode asked for and written
// through Descriptor() or Write (or by another writer through TemporaryPath()); Commit
// syncs it as asked, renames it over the target and syncs the folder. Abandoned, destroyed
// before a commit, or after a step that failed, it removes the temporary: the old file
// stays whole and nothing is left beside it.
class FileReplacement {
 public:
  FileReplacement(std::string posixPath, NewFileMode mode, Durability durability = Durability::kFull);
  ~FileReplacement() { Abandon(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Whether the temporary was made; Error() and Problem() say why not.
  bool Made() const { return !temporary_.empty(); }
  // Open for writing until the first commit; -1 when no temporary was made.
  int Descriptor() const { return fd_; }
  const std::string& TemporaryPath() const { return temporary_; }
  // Writes all of `bytes` at the descriptor's position; false on a failed or short write,
  // after which Commit fails.
  bool Write(std::string_view bytes);
  // Puts the temporary in the target's place; `identity` (may be null) gets the new file's
  // stat. False on any failure, which abandons the replacement, except a name taken under
  // Overwrite::kNever: Error() is then EEXIST and the temporary stays for another commit.
  bool Commit(Overwrite overwrite = Overwrite::kReplace, struct stat* identity = nullptr);
  void Abandon();

  int Error() const { return error_; }
  // "The file <target> cannot be written: <reason>."
  std::string Problem() const;

 private:
  bool Fail(int error);

  std::string target_;
  std::string temporary_;
  Durability durability_;
  int fd_ = -1;
  int error_ = 0;
};

// Makes `bytes` the whole content of the file at `posixPath` through a FileReplacement of
// full durability. A failure at any step (a full disk, a folder that cannot be written)
// leaves the old file whole and no temporary file behind: false then, with a sentence in
// `problem`.
bool ReplaceFile(const std::string& posixPath, std::string_view bytes, NewFileMode mode,
                 std::string* problem = nullptr);

// Whether a file name is that of a replacement's temporary (one a crash left behind).
bool IsReplacementTemporary(std::string_view fileName);

// The user's temporary folder ($TMPDIR, else the private folder /tmp/tovarin-<uid>) in
// Windows form, with a trailing "\".
std::string GetTempPath();

}  // namespace platform
