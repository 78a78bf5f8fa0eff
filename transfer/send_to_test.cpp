// The send-to entry: the launcher's row by its own name, one transfer at a time, the
// names as given, the library's list files and nobody else's, and the road to the engine.
#include "transfer/send_to.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/folders.h"
#include "testing/other_user.h"
#include "testing/temp_home.h"
#include "device/memory_device.h"
#include "testing/processes.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "platform/shell/shell.h"
#include "ui/scripted_host.h"
#include "testing/audio_fixtures.h"

using namespace device;

namespace transfer {
namespace {

const bool kIsolated = platform::testing::IsolateNamespace();

namespace fs = std::filesystem;
using audiotest::ReadBytes;
using audiotest::WriteBytes;

TEST(SendToTest, TheLaunchersOwnFileNameChoosesItsRow) {
  for (const LauncherRow& row : LauncherTable()) {
    EXPECT_EQ(FindLauncherRow("/opt/tovarin/" + LauncherName(row)), &row) << LauncherName(row);
  }
  ASSERT_NE(FindLauncherRow("C:\\Tovarin\\TOVARINJ2"), nullptr);
  EXPECT_STREQ(FindLauncherRow("C:\\Tovarin\\TOVARINJ2")->familyCode, "j2");
  for (const char* other : {"/opt/tovarin/tovarinxx", "/music/tovarinj1 song.mp3", "tovarinj1x", "/opt/tovarinj1/x"}) {
    EXPECT_EQ(FindLauncherRow(other), nullptr) << other;
  }
}

TEST(SendToTest, QuotedNamesAreSplitAtEveryQuote) {
  const struct {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"\"C:\\a.mp3\" \"C:\\b c.mp3\"", {"C:\\a.mp3", "C:\\b c.mp3"}},
      {"C:\\no quotes.mp3", {"C:\\no quotes.mp3"}},
      {"  \"  \" \"x\" ", {"x"}},
      {"\"it\"s.mp3\"", {"it", "s.mp3"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitQuotedNames(c.text), c.names) << c.text;
}

// A player that takes everything at once and accepts the transfer's segment number.
class Player : public MemoryDeviceBase {
 public:
  int SelectStorage(const KernelId&) override { return 0; }
};

class SendToEntryTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    settings_ = platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey);
    settings_->SetDword("Gen_Tx_AutoCloseDialog", 1);
    settings_->SetDword("JB_Tx_DisableAskAutoPlaylistCreation", 1);
    src_ = root_ + "/src";
    fs::create_directories(src_);
  }
  std::string WorkFile(const char* folder, const char* name) {
    std::string path;
    GetWorkFolder(path, folder);
    return path + name;
  }
  // A list as the library writes it (platform::CreatePrivateFile).
  void WriteList(const std::string& posixPath, const std::string& bytes) {
    const int fd = platform::CreatePrivateFile(platform::FromPosixPath(posixPath));
    ASSERT_GE(fd, 0) << posixPath;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  std::string Source(const std::string& name, const std::string& bytes = "x") {
    WriteBytes(src_ + "/" + name, bytes);
    return src_ + "/" + name;
  }
  std::vector<std::string> DataNames(const KernelId& folder) {
    KernelDevice& d = player_;
    std::vector<std::string> names;
    KernelId item;
    for (int n = d.GetFirstDataItem(folder, item); n != 0; n = d.GetNextDataItem(folder, item)) {
      names.push_back(d.GetDataItemName(item));
    }
    return names;
  }
  void Send(const std::vector<std::string>& names, const std::string& launcher = "/opt/tovarin/tovarinj1") {
    DoTovarin(names, launcher, player_, nullptr);
  }

  platform::ScriptedHost host_;
  std::optional<platform::SettingsKey> settings_;
  std::string src_;
  Player player_;
};

TEST_F(SendToEntryTest, OneTransferAtATimeAndALockWhoseHolderDiedIsFree) {
  {
    platform::testing::ChildProcess holder("kernel_test_helper", {"hold", "lock", "TVSEM"});
    ASSERT_EQ(holder.ReadLine(), std::optional<std::string>("ready"));
    host_.ExpectMessageBox(platform::IDOK, "Another transfer is already in progress.");
    Send({Source("a.txt")});
    EXPECT_TRUE(DataNames(player_.DataRoot()).empty());
  }  // the holder is killed
  Send({Source("a.txt")});
  EXPECT_EQ(DataNames(player_.DataRoot()), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

TEST_F(SendToEntryTest, WhatTheEntryRefusesAndSays) {
  const std::string missingList = WorkFile("tx2device", "_txman.dat");
  host_.ExpectMessageBox(platform::IDOK, "Send To did not receive any filenames.");
  Send({});
  host_.ExpectMessageBox(platform::IDOK, "Send To did not receive any filenames.");
  Send({" ", ""});
  // A name that looks like a launcher chooses nothing: the launcher's own file does.
  const std::string song = Source("tovarinj1 song.txt");
  host_.ExpectMessageBox(platform::IDOK, "Send To was called with an invalid command-line:\n/opt/tovarin/tovarinqq \"" + song + "\"");
  Send({song}, "/opt/tovarin/tovarinqq");
  host_.ExpectMessageBox(platform::IDOK, "Transfer setup found no files.");
  Send({missingList});
  // A FIFO in the list's place would never answer a read.
  ASSERT_EQ(::mkfifo(platform::ToPosixPath(missingList).c_str(), 0600), 0);
  host_.ExpectMessageBox(platform::IDOK, "Transfer setup found no files.");
  Send({missingList});
  platform::RemoveFile(missingList);
  host_.ExpectMessageBox(platform::IDNO, "No files found after path expansions.  Would you like to view the expansion log?");
  platform::ShellOpenRecording opened;
  Send({src_ + "/missing.mp3"});
  EXPECT_TRUE(opened.calls().empty());
  EXPECT_TRUE(DataNames(player_.DataRoot()).empty());
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

TEST_F(SendToEntryTest, OnlyTheLibrarysOwnListFilesAreReadAsListsAndDeleted) {
  const std::string a = Source("a.txt");
  const std::string b = Source("b with \"quotes\" and |.txt");
  // A person's own file of that name is sent as it is.
  const std::string own = Source("_txman.dat", platform::FromPosixPath(a) + "\r\n");
  Send({own});
  EXPECT_EQ(DataNames(player_.DataRoot()), (std::vector<std::string>{"_txman.dat"}));
  EXPECT_TRUE(fs::exists(own));

  // The library's list: every line a name, the file gone afterwards.
  const std::string list = platform::ToPosixPath(WorkFile("tx2device", "_txman.dat"));
  WriteList(list, platform::FromPosixPath(a) + "\r\n" + platform::FromPosixPath(b) + "\r\n");
  Send({list});
  EXPECT_FALSE(fs::exists(list));
  std::vector<std::string> names = DataNames(player_.DataRoot());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"_txman.dat", "a.txt", "b with \"quotes\" and |.txt"}));

  // A data-folder list: its first line names the folder, the rest go there unexpanded.
  const KernelId docs = player_.AddDataFolder(KernelId(), "Docs");
  const std::string data = platform::ToPosixPath(WorkFile("tx2device", "_txdat.dat"));
  WriteList(data, std::to_string(docs.word[0]) + "\r\n" + platform::FromPosixPath(Source("c.txt")) + "\r\n");
  Send({data});
  EXPECT_FALSE(fs::exists(data));
  EXPECT_EQ(DataNames(docs), (std::vector<std::string>{"c.txt"}));
  EXPECT_EQ(ListFileKindOf(WorkFile("stageq", "_stq.dat")), ListFileKind::kStaging);
  EXPECT_EQ(ListFileKindOf(WorkFile("tx2device", "_stq.dat")), ListFileKind::kNone);
}

// The launcher sends what a list names, so it reads only a list this user's library made:
// not one others may write, not a link to a list elsewhere, not one in another user's
// folder; nothing of such a list is sent and the list stays.
TEST_F(SendToEntryTest, AListTheLibraryDidNotMakeIsNotRead) {
  const std::string secret = platform::FromPosixPath(Source("secret.txt"));
  const std::string list = platform::ToPosixPath(WorkFile("tx2device", "_txman.dat"));
  const std::string refused = "Transfer setup found no files.\nThe list " + list +
                              " was not read: not a private file of this user.";
  WriteList(list, secret + "\r\n");
  ::chmod(list.c_str(), 0666);
  host_.ExpectMessageBox(platform::IDOK, refused);
  Send({list});
  EXPECT_TRUE(fs::exists(list));

  fs::remove(list);
  ASSERT_TRUE(platform::MakePrivateFolder(root_ + "/mine"));
  WriteList(root_ + "/mine/elsewhere.dat", secret + "\r\n");
  fs::create_symlink(root_ + "/mine/elsewhere.dat", list);
  host_.ExpectMessageBox(platform::IDOK, refused);
  Send({list});
  EXPECT_TRUE(DataNames(player_.DataRoot()).empty());

  using platform::testing::OtherUser;
  if (OtherUser::Available()) {
    // Another user made the work folder first and put a list of their choosing in it.
    const std::string shared = OtherUser::SharedFolder(root_);
    ASSERT_FALSE(shared.empty());
    const std::string theirs = shared + "/$Ombrix Jukebox$/tx2device";
    ASSERT_TRUE(OtherUser::Run("mkdir -p '" + theirs + "' && chmod -R 777 '" + shared + "/$Ombrix Jukebox$' && printf '%s\\r\\n' '" +
                               secret + "' > '" + theirs + "/_txman.dat' && chmod 600 '" + theirs + "/_txman.dat'"));
    setenv("TMPDIR", shared.c_str(), 1);
    host_.ExpectMessageBox(platform::IDOK, "Transfer setup found no files.\nThe list " + theirs +
                                               "/_txman.dat was not read: not a private file of this user.");
    Send({theirs + "/_txman.dat"});
  }
  EXPECT_TRUE(DataNames(player_.DataRoot()).empty());
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

TEST_F(SendToEntryTest, ASynchronisationsListIsSentAsASynchronisation) {
  const struct {
    const char* folder;
    const char* file;
    ListFileKind kind;
  } kinds[] = {{"tx2device", "_txsync.dat", ListFileKind::kSync},
               {"stageq", "_txsync.dat", ListFileKind::kNone},
               {"tx2device", "_txsync.dat.bak", ListFileKind::kNone}};
  for (const auto& k : kinds) EXPECT_EQ(ListFileKindOf(WorkFile(k.folder, k.file)), k.kind) << k.folder << k.file;

  // Data files stay behind: a synchronisation keeps music in step.
  const std::string list = platform::ToPosixPath(WorkFile("tx2device", "_txsync.dat"));
  WriteList(list, platform::FromPosixPath(Source("notes.txt")) + "\r\n");
  Send({list});
  EXPECT_FALSE(fs::exists(list));
  EXPECT_TRUE(DataNames(player_.DataRoot()).empty());
  const std::string log = ReadBytes(platform::ToPosixPath(GetReportPath("_txlog.txt")));
  EXPECT_NE(log.find("Synchronizing Device to PC"), std::string::npos) << log;
  EXPECT_NE(log.find("notes.txt.File is data...data files skipped during sync...skipped."), std::string::npos) << log;
}

TEST_F(SendToEntryTest, TheFolderIdIsAnUnsignedThirtyTwoBitNumber) {
  const std::string data = platform::ToPosixPath(WorkFile("tx2device", "_txdat.dat"));
  WriteList(data, "4294967295\r\n" + platform::FromPosixPath(Source("c.txt")) + "\r\n");
  host_.ExpectMessageBox(platform::IDOK, "Problem encountered during transfer to your device.");
  Send({data});  // the in-memory player has no such folder
  const std::string log = ReadBytes(platform::ToPosixPath(GetReportPath("_txlog.txt")));
  EXPECT_NE(log.find("Transfer target is Memory Player and data folder 4294967295."), std::string::npos) << log;
}

TEST_F(SendToEntryTest, ANameWithALineBreakIsRefusedWithItsReasonAndTheRestIsSent) {
  const std::string broken = Source("two\nlines.txt");
  const std::string fine = Source("fine.txt");
  host_.ExpectMessageBox(platform::IDOK, "1 of the files could not be sent");
  Send({broken, fine});
  EXPECT_EQ(DataNames(player_.DataRoot()), (std::vector<std::string>{"fine.txt"}));
  const std::string log = ReadBytes(platform::ToPosixPath(GetReportPath("_exlog.txt")));
  EXPECT_NE(log.find("two\\nlines.txt...the name holds a line break...skipped."), std::string::npos) << log;
  const std::string txlog = ReadBytes(platform::ToPosixPath(GetReportPath("_txlog.txt")));
  EXPECT_NE(txlog.find("two\\nlines.txt.the name holds a line break...skipped."), std::string::npos) << txlog;
}

// A file manager or a shell hands names relative to its own folder: they name the files
// there, whatever the expansion does with the process's folder.
TEST_F(SendToEntryTest, RelativeNamesAreTakenFromTheLaunchersFolder) {
  fs::create_directories(src_ + "/Album");
  Source("Album/one.txt");
  Source("two.txt");
  const fs::path before = fs::current_path();
  fs::current_path(src_);
  Send({"Album/one.txt", "./two.txt"});
  fs::current_path(before);
  std::vector<std::string> names = DataNames(player_.DataRoot());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "two.txt"}));
  EXPECT_EQ(SystemFormOfName("C:\\music\\a.mp3"), "C:\\music\\a.mp3");
  EXPECT_EQ(SystemFormOfName("/music/a\\b.mp3"), "");  // no Windows-form path names it
}

TEST_F(SendToEntryTest, ANameWithABackslashIsRefusedWithItsReasonAndTheRestIsSent) {
  const std::string odd = Source("back\\slash.txt");
  const std::string fine = Source("fine.txt");
  host_.ExpectMessageBox(platform::IDOK, "1 of the files could not be sent");
  Send({odd, fine});
  EXPECT_EQ(DataNames(player_.DataRoot()), (std::vector<std::string>{"fine.txt"}));
  const std::string log = ReadBytes(platform::ToPosixPath(GetReportPath("_exlog.txt")));
  EXPECT_NE(log.find("back\\slash.txt...the name holds a backslash, which the player cannot take...skipped."),
            std::string::npos)
      << log;
}

// What the walk finds and cannot send stays behind with its reason in the transfer log
// too, and the end of the run counts it: not only the expansion log knows of it.
TEST_F(SendToEntryTest, FilesTheWalkCannotSendAreNamedInTheTransferLogAndCounted) {
  fs::create_directories(src_ + "/Album/closed");
  Source("Album/fine.txt");
  Source("Album/caf\xE9.txt");
  ASSERT_EQ(::mkfifo((src_ + "/Album/pipe.txt").c_str(), 0600), 0);
  Source("Album/back\\slash.txt");
  // Album is the walk's level 0: the file lies one level deeper than the walk goes.
  std::string deep = src_ + "/Album/deep";
  for (int i = 2; i < kMaxExpansionDepth + 1; ++i) deep += "/d";
  fs::create_directories(deep);
  Source(deep.substr(src_.size() + 1) + "/too deep.txt");
  ::chmod((src_ + "/Album/closed").c_str(), 0);
  const bool canStillRead = ::access((src_ + "/Album/closed").c_str(), R_OK) == 0;  // running as root
  host_.ExpectMessageBox(platform::IDOK,
                         canStillRead ? "4 of the files could not be sent" : "5 of the files could not be sent");
  Send({src_ + "/Album"});
  ::chmod((src_ + "/Album/closed").c_str(), 0700);
  EXPECT_EQ(DataNames(player_.DataRoot()), (std::vector<std::string>{"fine.txt"}));
  const std::string log = ReadBytes(platform::ToPosixPath(GetReportPath("_txlog.txt")));
  const std::string album = platform::FromPosixPath(src_ + "/Album");
  for (const std::string& line : {"File: " + album + "\\caf\xE9.txt.the name is not valid UTF-8, which the player cannot "
                                  "take...skipped.",
                                  "File: " + album + "\\pipe.txt.not a regular file...skipped.",
                                  "File: " + album + "\\back\\slash.txt.the name holds a backslash, which the player "
                                  "cannot take...skipped.",
                                  "File: " + platform::FromPosixPath(deep) + "\\too deep.txt.nested more than 64 levels "
                                  "deep...skipped."}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  if (!canStillRead) {
    EXPECT_NE(log.find("File: " + album + "\\closed.the folder's contents could not be read...skipped."),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

}  // namespace
}  // namespace transfer
