/*
 * Tests the path-text routines with tables of cases. Tests the work-folder, deletion and
 * file-replacing routines against real folders under the TempHome fixture's root_, with settings
 * written through platform::SettingsKey and TMPDIR pointed elsewhere. The refusal tests need a
 * second user and are skipped when OtherUser is not available.
 */
#include "common/folders.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "testing/other_user.h"
#include "testing/temp_home.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"

namespace {

namespace fs = std::filesystem;

// Example: in "C:/a//b:c" the slashes become backslashes, the doubled one collapses, the ":" at
// index 1 stays as the drive, and the later ":" is dropped, giving "C:\a\bc".
TEST(NormalisePath, Table) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"C:/a//b:c", "C:\\a\\bc"},
      {"C:/music/a:b?.mp3", "C:\\music\\ab.mp3"},
      {"\\\\srv\\\\share\\x", "\\\\srv\\share\\x"},
      {"\\\\srv\\a:b\\\\\\c", "\\\\srv\\ab\\c"},
      {"a\\\\\\b", "a\\b"},           // a run of three collapses to one
      {"<x>|*\"?", "x"},
      {"C:", "C:"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(NormalisePath(out, c.in), c.out) << c.in;
  }
}

TEST(PathText, StripRoutines) {
  std::string out;
  EXPECT_EQ(StripSlashes(out, "AC/DC \\ live"), "ACDC  live");
  EXPECT_EQ(StripTrailingBackslash(out, "C:\\a\\"), "C:\\a");
  EXPECT_EQ(StripTrailingBackslash(out, "C:\\a\\\\"), "C:\\a\\");  // exactly one
  EXPECT_EQ(StripTrailingBackslash(out, "C:\\a"), "C:\\a");
  EXPECT_EQ(StripTrailingBackslash(out, ""), "");
}

// Win turns a POSIX path into the Windows form the routines take; Touch writes a one-byte file.
class Folders : public TempHome {
 protected:
  std::string Win(const std::string& posix) { return platform::FromPosixPath(posix); }
  void Touch(const std::string& p) { std::ofstream(p) << "x"; }
};

// With no Gen_TempPath set, the default work folder lies under root_ + "/tmp"; the sub-folder is
// added with a trailing backslash and created on disk.
TEST_F(Folders, WorkFolderDefaultsToTheProductFolderInTemp) {
  std::string out;
  GetWorkFolder(out, "");
  EXPECT_EQ(out, Win(root_ + "/tmp") + "\\$Ombrix Jukebox$\\");
  GetWorkFolder(out, "skin");
  EXPECT_EQ(out, Win(root_ + "/tmp") + "\\$Ombrix Jukebox$\\skin\\");
  EXPECT_TRUE(fs::is_directory(root_ + "/tmp/$Ombrix Jukebox$/skin"));
}

TEST_F(Folders, WorkFolderFollowsGenTempPath) {
  auto key = platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey);
  std::string out;

  // The setting names a missing folder whose doubled trailing backslash collapses to one;
  // GetWorkFolder creates both the folder and the sub-folder.
  key.SetString("Gen_TempPath", Win(root_ + "/missing") + "\\\\");  // doubled backslashes collapse
  GetWorkFolder(out, "reports");
  EXPECT_EQ(out, Win(root_ + "/missing") + "\\reports\\");
  EXPECT_TRUE(fs::is_directory(root_ + "/missing/reports"));

  Touch(root_ + "/plainfile");
  // A Gen_TempPath that names an existing plain file is ignored, and the default work folder is
  // used.
  key.SetString("Gen_TempPath", Win(root_ + "/plainfile"));
  GetWorkFolder(out, "");
  EXPECT_EQ(out, Win(root_ + "/tmp") + "\\$Ombrix Jukebox$\\");
}

TEST_F(Folders, EmptyWorkFolderStartsEmpty) {
  std::string out;
  GetWorkFolder(out, "tx2pc");
  Touch(root_ + "/tmp/$Ombrix Jukebox$/tx2pc/old.mp3");
  fs::create_directories(root_ + "/tmp/$Ombrix Jukebox$/tx2pc/sub/deeper");
  // ResetWorkFolder returns the same path GetWorkFolder gave, after removing a file and a nested
  // folder chain.
  EXPECT_EQ(ResetWorkFolder("tx2pc"), out);
  EXPECT_TRUE(fs::is_directory(root_ + "/tmp/$Ombrix Jukebox$/tx2pc"));
  EXPECT_TRUE(fs::is_empty(root_ + "/tmp/$Ombrix Jukebox$/tx2pc"));
}

TEST_F(Folders, WorkFoldersArePrivate) {
  std::string out;
  ASSERT_TRUE(GetPrivateWorkFolder(out, "reports"));
  for (const char* folder : {"/tmp/$Ombrix Jukebox$", "/tmp/$Ombrix Jukebox$/reports"}) {
    struct stat st {};
    ASSERT_EQ(::lstat((root_ + folder).c_str(), &st), 0) << folder;
    // The 07777 mask keeps the setuid, setgid and sticky bits, so only exactly 0700 passes for
    // both the product folder and the sub-folder.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
}

// Another user who makes the work folder first (the temporary folder is shared) gets
// nothing: the folder is refused, nothing is made or deleted in it.
TEST_F(Folders, AWorkFolderAnotherUserMadeIsRefused) {
  using platform::testing::OtherUser;
  if (!OtherUser::Available()) GTEST_SKIP() << "no second user can be run here";
  const std::string shared = OtherUser::SharedFolder(root_);
  ASSERT_FALSE(shared.empty());
  Touch(root_ + "/precious");
  const std::string theirs = shared + "/$Ombrix Jukebox$";
  // The other user creates the product folder and two sub-folders open to all. They plant a link
  // named like a log file that points at root_'s "precious", and a file in tx2pc.
  ASSERT_TRUE(OtherUser::Run("mkdir -m 777 '" + theirs + "' '" + theirs + "/reports' '" + theirs +
                             "/tx2pc' && ln -s '" + root_ + "/precious' '" + theirs + "/reports/_txlog.txt'" +
                             " && touch '" + theirs + "/tx2pc/planted.mp3'"));
  setenv("TMPDIR", shared.c_str(), 1);

  std::string out, refusal;
  EXPECT_FALSE(GetPrivateWorkFolder(out, "reports", &refusal));
  // The path is still written to `out` when the folder is refused.
  EXPECT_EQ(out, Win(theirs) + "\\reports\\");
  EXPECT_NE(refusal.find(theirs + " is not a private folder of this user"), std::string::npos) << refusal;
  // Because the folder is refused, CreatePrivateFile returns a negative result and the planted
  // link is neither followed nor replaced.
  EXPECT_LT(platform::CreatePrivateFile(out + "_txlog.txt"), 0);
  EXPECT_TRUE(fs::is_symlink(theirs + "/reports/_txlog.txt"));
  ResetWorkFolder("tx2pc");
  // Resetting a refused folder deletes nothing, so the planted file and the content of "precious"
  // stay.
  EXPECT_TRUE(fs::exists(theirs + "/tx2pc/planted.mp3"));
  std::ifstream in(root_ + "/precious");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x");
}

// The temporary folder made first by another user, open to all (as /tmp/tovarin-<uid>
// can be): a work folder made in it could be renamed away and swapped; it is refused.
TEST_F(Folders, AWorkFolderInATemporaryFolderAnotherUserMadeIsRefused) {
  using platform::testing::OtherUser;
  if (!OtherUser::Available()) GTEST_SKIP() << "no second user can be run here";
  const std::string shared = OtherUser::SharedFolder(root_);
  ASSERT_FALSE(shared.empty());
  // A per-user temporary folder named after this user's uid but owned by another user and open to
  // all.
  const std::string theirs = shared + "/tovarin-" + std::to_string(::geteuid());
  ASSERT_TRUE(OtherUser::Run("mkdir -m 777 '" + theirs + "'"));
  setenv("TMPDIR", theirs.c_str(), 1);

  std::string out, refusal;
  EXPECT_FALSE(GetPrivateWorkFolder(out, "reports", &refusal));
  EXPECT_NE(refusal.find("another user may change the folder " + theirs), std::string::npos) << refusal;
  // The refusal comes before the product folder would be made inside it.
  EXPECT_FALSE(fs::exists(theirs + "/$Ombrix Jukebox$"));
}

TEST_F(Folders, CreateDirectoryPathMakesParentsFirst) {
  // A trailing backslash and, on the next call, a doubled separator both still produce the full
  // chain of folders.
  CreateDirectoryPath(Win(root_ + "/a/b/c") + "\\");
  EXPECT_TRUE(fs::is_directory(root_ + "/a/b/c"));
  CreateDirectoryPath(Win(root_ + "/a//b/d"));
  EXPECT_TRUE(fs::is_directory(root_ + "/a/b/d"));
  CreateDirectoryPath("");  // nothing, no crash
}

TEST_F(Folders, DeleteFolderTreeRemovesEverythingButFollowsNoLink) {
  const std::string t = root_ + "/tree";
  fs::create_directories(t + "/nested/deep");
  Touch(t + "/nested/deep/f.txt");
  Touch(t + "/readonly.txt");
  chmod((t + "/readonly.txt").c_str(), 0444);
  // The read-only file and the folder with no write bit must still be removed. The file named
  // "..hidden" must be treated as an ordinary entry. The link must be removed without touching
  // what it points to.
  chmod((t + "/nested/deep").c_str(), 0555);  // a folder we may not write into
  Touch(t + "/..hidden");                     // a real entry, not the parent
  fs::create_directories(root_ + "/outside");
  Touch(root_ + "/outside/keep.txt");
  fs::create_directory_symlink(root_ + "/outside", t + "/link");
  EXPECT_TRUE(DeleteFolderTree(Win(t)));
  EXPECT_FALSE(fs::exists(t));
  EXPECT_TRUE(fs::exists(root_ + "/outside/keep.txt"));

  // A link given as the folder itself is removed as a link.
  fs::create_directory_symlink(root_ + "/outside", root_ + "/direct");
  DeleteFolderTree(Win(root_ + "/direct"));
  EXPECT_FALSE(fs::exists(root_ + "/direct"));
  EXPECT_TRUE(fs::exists(root_ + "/outside/keep.txt"));
  // A path that does not exist gives false.
  EXPECT_FALSE(DeleteFolderTree(Win(root_ + "/never")));
}

// Work folders of processes that ended go, with names of no process; those of running
// processes stay, this process's own as `keepOwn` says.
TEST_F(Folders, WorkFoldersOfEndedProcessesGo) {
  const pid_t ended = ::fork();
  // The child exits at once and is reaped, so its pid names a process that has ended.
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const std::string self = std::to_string(::getpid()), folder = root_ + "/perprocess";
  const struct {
    std::string name;
    bool stays;
  } cases[] = {
      {std::to_string(ended) + "-1", false}, {"1-1", true},         {self + "-1", true},
      {self + "-2", false},                  {"not-a-process", false}, {"-3", false},
  };
  for (const auto& c : cases) {
    fs::create_directories(folder + "/" + c.name + "/inner");
    Touch(folder + "/" + c.name + "/inner/f.txt");
  }
  // The folder argument needs its trailing backslash, because each entry name is appended to it
  // directly.
  RemoveWorkFoldersOfEndedProcesses(Win(folder) + "\\", [&](const std::string& name) { return name == self + "-1"; });
  for (const auto& c : cases) EXPECT_EQ(fs::exists(folder + "/" + c.name), c.stays) << c.name;
}

// A replaced file reads back whole; a write that cannot finish leaves the old content and
// no stray file; a name as long as the file system allows still gets its temporary file.
TEST_F(Folders, ReplacingAFileKeepsTheOldOneUntilTheNewOneIsWhole) {
  const std::string dir = root_ + "/files";
  fs::create_directories(dir);
  const std::string path = Win(dir + "/rule");
  // The embedded NUL byte must be written and read back; the content is three bytes, not one.
  ASSERT_TRUE(ReplaceFileBytes(path, std::string("a\0b", 3)));
  EXPECT_EQ(platform::testing::ReadFileBytes(path), std::string("a\0b", 3));
  ASSERT_TRUE(ReplaceFileBytes(path, ""));
  EXPECT_EQ(platform::testing::ReadFileBytes(path), "");

  // A 255-byte name checks that the temporary file beside it can still be created.
  const std::string longest = Win(dir + "/" + std::string(255, 'A'));
  EXPECT_TRUE(ReplaceFileBytes(longest, "x"));
  EXPECT_EQ(platform::testing::ReadFileBytes(longest), "x");

  ASSERT_TRUE(ReplaceFileBytes(path, "old"));
  ::chmod(dir.c_str(), 0500);  // no new file can be made beside it
  // Permission bits do not stop root, so the failing write is checked only for other users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(ReplaceFileBytes(path, "new"));
    EXPECT_EQ(platform::testing::ReadFileBytes(path), "old");
  }
  ::chmod(dir.c_str(), 0700);
  fs::create_directories(dir + "/sub");
  EXPECT_FALSE(ReplaceFileBytes(Win(dir + "/sub"), "x"));  // the rename cannot finish
  EXPECT_TRUE(fs::is_directory(dir + "/sub"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++files;
  // Exactly three entries remain: "rule", the long name and "sub". A temporary file left behind
  // would make four.
  EXPECT_EQ(files, 3u);  // rule, the long name, sub: no temporary file stays
  EXPECT_FALSE(platform::testing::ReadFileBytes(Win(dir + "/missing")));
  EXPECT_FALSE(ReplaceFileBytes(Win(root_ + "/no/such/folder/x"), "x"));
}

TEST(SafeFileNamePart, MakesOneHarmlessPart) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Song.mp3", "Song.mp3"},   {"..", "__"},           {".", "_"},
      {"", "_"},                  {"../x", "___x"},       {"a/b\\c", "a_b_c"},
      {"C:\\Windows", "C__Windows"}, {"tab\there\n", "tab_here_"}, {"q?<>*|\"", "q______"},
      {".hidden", "_hidden"},     {"a..b", "a..b"},       {"Ünïcødé ♫.ogg", "Ünïcødé ♫.ogg"},
  };
  for (const Case& k : cases) EXPECT_EQ(SafeFileNamePart(k.in), k.out) << k.in;
  // Long names keep their extension and whole characters.
  const std::string cut = SafeFileNamePart(std::string(253, 'a') + "\xC3\xA9" + std::string(40, 'b') + ".flac");
  EXPECT_EQ(cut, std::string(250, 'a') + ".flac");
  EXPECT_EQ(SafeFileNamePart(std::string(300, 'x'), 100), std::string(100, 'x'));
  // 252 'x', a three-byte character and ".ogg" make 259 bytes. The room is 255 - 4 = 251, which
  // ends before the character, leaving 251 'x'.
  EXPECT_EQ(SafeFileNamePart(std::string(252, 'x') + "\xE2\x99\xAB" + ".ogg"), std::string(251, 'x') + ".ogg");
}

TEST(NumberedFileName, TheNumberGoesBeforeTheExtensionAndTheStemGivesWay) {
  EXPECT_EQ(NumberedFileName("Song.mp3", 2), "Song (2).mp3");
  EXPECT_EQ(NumberedFileName("README", 3), "README (3)");
  // rfind finds the last dot, so the extension is ".b" and the stem is "a.".
  EXPECT_EQ(NumberedFileName("a..b", 2), "a. (2).b");
  // 251 + 4 = 255 bytes. The tail " (12)" is 5 bytes and ".mp3" is 4, so 246 bytes of stem stay.
  EXPECT_EQ(NumberedFileName(std::string(251, 's') + ".mp3", 12), std::string(246, 's') + " (12).mp3");
  // The name is 256 bytes. The tail " (2)" and ".mp3" take 8 bytes, leaving 247 's'; the two-byte
  // character falls entirely outside the room.
  EXPECT_EQ(NumberedFileName(std::string(250, 's') + "\xC3\xA9.mp3", 2), std::string(247, 's') + " (2).mp3");
}

}  // namespace
