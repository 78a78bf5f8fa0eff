#include "platform/paths/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "platform/paths/release_later.h"
#include "testing/other_user.h"
#include "testing/temp_folder.h"

namespace platform {
namespace {

class PathsTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("TOVARIN_DRIVES"); }
};

TEST_F(PathsTest, WindowsToPosixTable) {
  setenv("TOVARIN_DRIVES", "D=/mnt/d/;e=/media/e", 1);
  struct Case { const char* win; const char* posix; };
  const Case cases[] = {
      {"C:\\dir\\file.mp3", "/dir/file.mp3"},   // unconfigured drive: "/"
      {"c:\\", "/"},
      {"C:", "/"},
      {"D:\\music\\a.mp3", "/mnt/d/music/a.mp3"},
      {"D:", "/mnt/d"},
      {"E:\\x", "/media/e/x"},                  // letters match either case
      {"\\home\\u\\a.mp3", "/home/u/a.mp3"},
      {"\\\\server\\share\\x", "/server/share/x"},
      {"rel\\a.txt", "rel/a.txt"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToPosixPath(c.win), c.posix) << c.win;
}

TEST_F(PathsTest, PosixToWindowsTable) {
  setenv("TOVARIN_DRIVES", "D=/mnt/d;M=/mnt/d/music", 1);
  struct Case { const char* posix; const char* win; };
  const Case cases[] = {
      {"/home/u/a.mp3", "\\home\\u\\a.mp3"},
      {"/mnt/d/x", "D:\\x"},
      {"/mnt/d/music/y", "M:\\y"},   // the longest root wins
      {"/mnt/d", "D:\\"},
      {"/mnt/dd/x", "\\mnt\\dd\\x"},  // a root matches whole folders only
      {"a/b", "a\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(FromPosixPath(c.posix), c.win) << c.posix;
}

TEST_F(PathsTest, RoundTripOfPlainPosixPaths) {
  for (const char* p : {"/tmp/x y/z.mp3", "/", "/a"}) {
    EXPECT_EQ(ToPosixPath(FromPosixPath(p)), p);
  }
}

TEST_F(PathsTest, TempPathEndsWithBackslash) {
  const std::string t = GetTempPath();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back(), '\\');
  EXPECT_TRUE(QueryFile(t).directory);
}

// What a person may name instead of a file: none of it blocks, none of it is read whole.
TEST_F(PathsTest, ReadRegularFileTakesOnlyBoundedRegularFiles) {
  const std::string dir = platform::testing::MakeTempFolder("paths");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir + "/a.txt") << "hello";
  ASSERT_EQ(::mkfifo((dir + "/fifo.m3u").c_str(), 0600), 0);
  ::symlink("/dev/zero", (dir + "/zero.rpb").c_str());
  ::symlink((dir + "/fifo.m3u").c_str(), (dir + "/to-fifo.vcf").c_str());
  ::symlink((dir + "/gone").c_str(), (dir + "/dangling.mp3").c_str());
  ::symlink((dir + "/loop2").c_str(), (dir + "/loop1").c_str());
  ::symlink((dir + "/loop1").c_str(), (dir + "/loop2").c_str());
  ::symlink((dir + "/a.txt").c_str(), (dir + "/link.txt").c_str());
  struct Case { const char* name; std::uint64_t bound; OpenFileError error; const char* bytes; };
  const Case cases[] = {
      {"a.txt", 100, OpenFileError::kNone, "hello"},
      {"link.txt", 100, OpenFileError::kNone, "hello"},
      {"a.txt", 5, OpenFileError::kNone, "hello"},
      {"a.txt", 4, OpenFileError::kTooLarge, ""},
      {"", 100, OpenFileError::kNotRegular, ""},  // the folder itself
      {"fifo.m3u", 100, OpenFileError::kNotRegular, ""},
      {"to-fifo.vcf", 100, OpenFileError::kNotRegular, ""},
      {"zero.rpb", 100, OpenFileError::kNotRegular, ""},
      {"missing", 100, OpenFileError::kMissing, ""},
      {"dangling.mp3", 100, OpenFileError::kMissing, ""},
      {"loop1", 100, OpenFileError::kUnreadable, ""},
  };
  for (const auto& c : cases) {
    const ReadFileResult r = ReadRegularFile(FromPosixPath(dir + "/" + c.name), c.bound);
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.bytes, c.bytes) << c.name;
  }
  EXPECT_EQ(OpenFileErrorText(OpenFileError::kTooLarge, 64u << 20), "larger than 64 MB");
  std::filesystem::remove_all(dir);
}


// The quick open takes only what surely cannot hang: a regular file reached without
// leaving a local disk's file system. Everything else is left to the careful open.
TEST_F(PathsTest, TheQuickOpenTakesOnlyFilesThatStayOnALocalDisk) {
  const std::string dir = platform::testing::MakeTempFolder("quickopen");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir + "/a.mp3") << "hello";
  ASSERT_EQ(::mkfifo((dir + "/fifo.mp3").c_str(), 0600), 0);
  ::symlink("a.mp3", (dir + "/link.mp3").c_str());
  ::symlink("/proc/self/status", (dir + "/to-proc.mp3").c_str());
  struct stat here {}, shm {};
  const bool shmApart = ::stat(dir.c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev;
  std::string shmFile;
  if (shmApart) {
    shmFile = "/dev/shm/quickopen-" + std::to_string(::getpid()) + ".mp3";
    std::ofstream(shmFile) << "other";
    ::symlink(shmFile.c_str(), (dir + "/to-shm.mp3").c_str());
  }
  struct Case { std::string path; bool opens; };
  std::vector<Case> cases = {
      {dir + "/a.mp3", true},
      {dir + "/link.mp3", true},       // a link that stays on the disk
      {dir + "/../" + std::filesystem::path(dir).filename().string() + "/a.mp3", true},
      {dir + "/fifo.mp3", false},      // not a regular file: the careful open says why
      {dir, false},                    // a folder
      {dir + "/missing.mp3", false},
      {dir + "/to-proc.mp3", false},   // a link out to another file system
      {"/proc/self/status", false},    // a file system of no disk
      {"a.mp3", false},                // not a whole path
  };
  if (shmApart) {
    cases.push_back({dir + "/to-shm.mp3", false});
    cases.push_back({shmFile, true});  // memory's file system is a local one
  }
  for (const Case& c : cases) {
    OpenFileError error = OpenFileError::kMissing;
    std::uint64_t size = 0;
    const int fd = OpenRegularFileOnLocalDisk(c.path, error, &size);
    EXPECT_EQ(fd >= 0, c.opens) << c.path;
    EXPECT_EQ(error, OpenFileError::kNone) << c.path;
    if (fd >= 0) {
      EXPECT_EQ(size, 5u) << c.path;
      EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.path;
      ::close(fd);
    }
  }
  if (!shmFile.empty()) ::unlink(shmFile.c_str());
  std::filesystem::remove_all(dir);
}

// Work folders: real folders of this user, mode 0700; anything else is refused.
TEST_F(PathsTest, MakePrivateFolderTakesOnlyThisUsersOwnRealFolders) {
  const std::string dir = platform::testing::MakeTempFolder("private");
  ASSERT_FALSE(dir.empty());
  ::mkdir((dir + "/open").c_str(), 0755);
  ::chmod((dir + "/open").c_str(), 0777);
  ::symlink((dir + "/open").c_str(), (dir + "/link").c_str());
  std::ofstream(dir + "/file") << "x";
  struct Case { const char* name; bool taken; };
  const Case cases[] = {{"new", true}, {"open", true}, {"link", false}, {"file", false}};
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_EQ(MakePrivateFolder(dir + "/" + c.name, &problem), c.taken) << c.name;
    if (!c.taken) {
      EXPECT_NE(problem.find(dir + "/" + c.name), std::string::npos) << problem;
    }
  }
  struct stat st {};
  ASSERT_EQ(::lstat((dir + "/open").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);  // tightened
  ASSERT_EQ(::lstat((dir + "/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  if (platform::testing::OtherUser::Available()) {
    const std::string shared = platform::testing::OtherUser::SharedFolder(dir);
    ASSERT_FALSE(shared.empty());
    ASSERT_TRUE(MakePrivateFolder(dir + "/mine"));
    ASSERT_TRUE(platform::testing::OtherUser::Run("mkdir -m 700 '" + shared + "/theirs' && mkdir -m 777 '" + shared +
                                                  "/open' && ln -s '" + dir + "' '" + shared + "/link'"));
    // Theirs, or in a folder or through a link they may rename or swap (/tmp/tovarin-<uid>
    // made by them first, say); the shared folder itself is sticky, as /tmp is.
    const struct { std::string path, open; } refused[] = {
        {shared + "/theirs", ""}, {shared + "/open/mine", shared + "/open"}, {shared + "/link/mine", shared + "/link"}};
    for (const auto& r : refused) {
      std::string problem;
      EXPECT_FALSE(MakePrivateFolder(r.path, &problem)) << r.path;
      if (!r.open.empty()) {
        EXPECT_NE(problem.find("another user may change the folder " + r.open + " above it"), std::string::npos) << problem;
      }
    }
    EXPECT_FALSE(std::filesystem::exists(shared + "/open/mine"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/mine/mine"));
    EXPECT_TRUE(MakePrivateFolder(shared + "/mine"));
  }
  std::filesystem::remove_all(dir);
}

TEST_F(PathsTest, CreatePrivateFileNeverWritesThroughALink) {
  const std::string dir = platform::testing::MakeTempFolder("private");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(MakePrivateFolder(dir + "/work"));
  std::ofstream(dir + "/precious") << "keep me";
  ::symlink((dir + "/precious").c_str(), (dir + "/work/log.txt").c_str());
  std::ofstream(dir + "/work/old.txt") << "old";

  for (const char* name : {"log.txt", "old.txt", "new.txt"}) {
    const int fd = CreatePrivateFile(FromPosixPath(dir + "/work/" + name));
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::write(fd, "fresh", 5), 5);
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::lstat((dir + "/work/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    EXPECT_EQ(st.st_size, 5) << name;
  }
  std::ifstream in(dir + "/precious");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");

  // Not in a folder others could write to or swap: one open to others, a link to a private one.
  ::mkdir((dir + "/open").c_str(), 0777);
  ::chmod((dir + "/open").c_str(), 0777);
  ::symlink((dir + "/work").c_str(), (dir + "/linked").c_str());
  for (const char* folder : {"open", "linked"}) {
    std::string problem;
    EXPECT_LT(CreatePrivateFile(FromPosixPath(dir + "/" + folder + "/x.txt"), &problem), 0) << folder;
    EXPECT_EQ(problem, "The folder " + dir + "/" + folder + " is not a private folder of this user.");
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + folder + "/x.txt")) << folder;
  }
  std::filesystem::remove_all(dir);
}

// A hold keeps a removed file (its blocks) until ReleaseLater drops it, which it does on
// a thread of its own, soon; the name is gone at once.
TEST_F(PathsTest, AHoldKeepsARemovedFileUntilItIsReleasedElsewhere) {
  const std::string dir = platform::testing::MakeTempFolder("hold");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir + "/old.txt") << std::string(8192, 'x');
  EXPECT_LT(HoldFileAt(AT_FDCWD, (dir + "/missing.txt").c_str()), 0);
  ReleaseLater(-1);  // nothing to do
  const int hold = HoldFileAt(AT_FDCWD, (dir + "/old.txt").c_str());
  ASSERT_GE(hold, 0);
  ASSERT_EQ(::unlink((dir + "/old.txt").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/old.txt"));
  struct stat st {};
  ASSERT_EQ(::fstat(hold, &st), 0);
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(st.st_size, 8192);
  ReleaseLater(hold);
  bool closed = false;
  for (int i = 0; i < 500 && !closed; ++i) {
    closed = ::fcntl(hold, F_GETFD) < 0 && errno == EBADF;
    if (!closed) ::usleep(10000);
  }
  EXPECT_TRUE(closed);
  std::filesystem::remove_all(dir);
}

// A list file the launcher reads: only one this user's library made.
TEST_F(PathsTest, ReadPrivateFileTakesOnlyThisUsersOwnFiles) {
  const std::string dir = platform::testing::MakeTempFolder("private");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(MakePrivateFolder(dir + "/work"));
  ::mkdir((dir + "/open").c_str(), 0755);
  const std::string w = dir + "/work/";
  auto make = [](const std::string& path, mode_t mode) {
    std::ofstream(path) << "list";
    ::chmod(path.c_str(), mode);
  };
  make(w + "own", 0600);
  make(w + "readable", 0644);
  make(w + "writable", 0620);
  make(dir + "/open/own", 0600);
  make(w + "linked", 0600);
  ::link((w + "linked").c_str(), (w + "second-name").c_str());
  ::symlink((w + "own").c_str(), (w + "symlink").c_str());
  ::mkfifo((w + "fifo").c_str(), 0600);
  const bool chowned = ::geteuid() == 0;
  if (chowned) {
    make(w + "theirs", 0600);
    ::chown((w + "theirs").c_str(), platform::testing::OtherUser::kUid, platform::testing::OtherUser::kUid);
  }
  struct Case { std::string path; std::uint64_t bound; OpenFileError error; };
  std::vector<Case> cases = {
      {w + "own", 100, OpenFileError::kNone},
      {w + "own", 3, OpenFileError::kTooLarge},
      {w + "readable", 100, OpenFileError::kNotPrivate},
      {w + "writable", 100, OpenFileError::kNotPrivate},
      {dir + "/open/own", 100, OpenFileError::kNotPrivate},  // its folder is not private
      {w + "second-name", 100, OpenFileError::kNotPrivate},  // a hard link
      {w + "symlink", 100, OpenFileError::kNotPrivate},
      {w + "fifo", 100, OpenFileError::kNotRegular},
      {w + "missing", 100, OpenFileError::kMissing},
  };
  if (chowned) cases.push_back({w + "theirs", 100, OpenFileError::kNotPrivate});
  for (const auto& c : cases) {
    const ReadFileResult r = ReadPrivateFile(FromPosixPath(c.path), c.bound);
    EXPECT_EQ(r.error, c.error) << c.path;
    EXPECT_EQ(r.bytes, c.error == OpenFileError::kNone ? "list" : "") << c.path;
  }
  std::filesystem::remove_all(dir);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What `write` answers on a full disk: no file may grow past a few bytes meanwhile.
bool OnAFullDisk(const std::function<bool()>& write) {
  struct rlimit before {};
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 4;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = write();
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  return written;
}

TEST_F(PathsTest, ReplaceFileGivesTheModeAskedFor) {
  const std::string dir = platform::testing::MakeTempFolder("replace");
  const struct {
    NewFileMode mode;
    mode_t before;  // 0: no old file
    mode_t after;
  } kCases[] = {
      {NewFileMode::kShared, 0, 0644},     {NewFileMode::kPrivate, 0, 0600},
      {NewFileMode::kPrivate, 0644, 0600}, {NewFileMode::kAsBefore, 0, 0644},
      {NewFileMode::kAsBefore, 0600, 0600}, {NewFileMode::kAsBefore, 0640, 0640},
  };
  int n = 0;
  for (const auto& c : kCases) {
    const std::string path = dir + "/f" + std::to_string(n++);
    if (c.before != 0) {
      std::ofstream(path) << "old";
      ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    }
    ASSERT_TRUE(ReplaceFile(path, "new", c.mode)) << path;
    EXPECT_EQ(FileText(path), "new") << path;
    EXPECT_EQ(ModeOf(path), c.after) << path;
  }
  std::filesystem::remove_all(dir);
}

// A failed write leaves the old file as it was and nothing beside it.
TEST_F(PathsTest, ReplaceFileThatFailsLeavesTheOldFileWhole) {
  const std::string dir = platform::testing::MakeTempFolder("replace");
  const std::string path = dir + "/settings";
  std::ofstream(path) << "old content";
  const auto onlyTheOldFile = [&] {
    EXPECT_EQ(FileText(path), "old content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  };

  // A full disk.
  {
    std::string problem;
    EXPECT_FALSE(
        OnAFullDisk([&] { return ReplaceFile(path, std::string(4096, 'x'), NewFileMode::kShared, &problem); }));
    EXPECT_NE(problem.find(path), std::string::npos) << problem;
    onlyTheOldFile();
  }
  // The rename cannot finish: a folder holds the name.
  const std::string folder = dir + "/sub";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  std::ofstream(folder + "/keep") << "kept";
  EXPECT_FALSE(ReplaceFile(folder, "x", NewFileMode::kShared));
  EXPECT_EQ(FileText(folder + "/keep"), "kept");
  std::filesystem::remove_all(folder);
  onlyTheOldFile();
  // No folder to write in.
  EXPECT_FALSE(ReplaceFile(dir + "/no/such/file", "x", NewFileMode::kShared));
  onlyTheOldFile();
  std::filesystem::remove_all(dir);
}

// Until it commits, a replacement leaves the old file as it was: dropped, abandoned or
// failed in its write, nothing is left beside it. A committed one has the mode asked for
// and reports the new file's identity.
TEST_F(PathsTest, AReplacementLeavesTheOldFileWholeUntilItCommits) {
  const std::string dir = platform::testing::MakeTempFolder("replacement");
  const std::string path = dir + "/target";
  // A umask under which each mode gives a mode of its own.
  ::umask(042);
  enum class End { kCommitted, kDropped, kAbandoned, kFullDisk };
  const struct {
    NewFileMode mode;
    mode_t after;  // the old file has 0640
  } kModes[] = {{NewFileMode::kShared, 0644},
                {NewFileMode::kPrivate, 0600},
                {NewFileMode::kAsBefore, 0640},
                {NewFileMode::kAsNew, 0624},
                {NewFileMode::kSharedLessUmask, 0604}};
  for (const auto& m : kModes) {
    for (const End end : {End::kCommitted, End::kDropped, End::kAbandoned, End::kFullDisk}) {
      const std::string what = "mode " + std::to_string(static_cast<int>(m.mode)) + ", end " +
                               std::to_string(static_cast<int>(end));
      std::ofstream(path, std::ios::trunc) << "old content";
      ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
      {
        FileReplacement replacement(path, m.mode, Durability::kContent);
        ASSERT_TRUE(replacement.Made()) << what;
        EXPECT_TRUE(IsReplacementTemporary(std::filesystem::path(replacement.TemporaryPath()).filename().string()));
        switch (end) {
          case End::kCommitted: {
            ASSERT_TRUE(replacement.Write("new "));
            ASSERT_TRUE(replacement.Write("content"));
            struct stat identity {};
            ASSERT_TRUE(replacement.Commit(Overwrite::kReplace, &identity)) << what;
            struct stat now {};
            ASSERT_EQ(::stat(path.c_str(), &now), 0);
            EXPECT_EQ(now.st_ino, identity.st_ino) << what;
            EXPECT_EQ(FileText(path), "new content") << what;
            EXPECT_EQ(ModeOf(path), m.after) << what;
            break;
          }
          case End::kDropped:
            ASSERT_TRUE(replacement.Write("half"));
            break;
          case End::kAbandoned:
            ASSERT_TRUE(replacement.Write("half"));
            replacement.Abandon();
            EXPECT_FALSE(replacement.Commit()) << what;
            break;
          case End::kFullDisk:
            EXPECT_FALSE(OnAFullDisk([&] { return replacement.Write(std::string(4096, 'x')); })) << what;
            EXPECT_FALSE(replacement.Commit()) << what;
            EXPECT_NE(replacement.Problem().find(path), std::string::npos) << replacement.Problem();
            break;
        }
      }
      if (end != End::kCommitted) {
        EXPECT_EQ(FileText(path), "old content") << what;
        EXPECT_EQ(ModeOf(path), 0640u) << what;
      }
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << what;
    }
  }
  std::filesystem::remove_all(dir);
}

// A commit that may not take a name waits for the caller's word when a file took it
// meanwhile; a writer that knows only the temporary's path fills it the same way.
TEST_F(PathsTest, ACommitThatMayNotOverwriteKeepsItsTemporaryForTheCallersWord) {
  const std::string dir = platform::testing::MakeTempFolder("replacement");
  const std::string path = dir + "/copy.mp3";
  FileReplacement replacement(path, NewFileMode::kShared, Durability::kRenameOnly);
  ASSERT_TRUE(replacement.Made());
  std::ofstream(replacement.TemporaryPath(), std::ios::binary) << "copied";
  std::ofstream(path) << "came meanwhile";
  EXPECT_FALSE(replacement.Commit(Overwrite::kNever));
  EXPECT_EQ(replacement.Error(), EEXIST);
  EXPECT_EQ(FileText(path), "came meanwhile");
  EXPECT_EQ(FileText(replacement.TemporaryPath()), "copied");
  EXPECT_TRUE(replacement.Commit(Overwrite::kReplace));
  EXPECT_EQ(FileText(path), "copied");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
