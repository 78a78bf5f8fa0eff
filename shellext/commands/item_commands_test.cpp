// The play, queue, delete and copy commands on the in-memory player, run through a
// folder's context menu with a selection as the view runs them.
#include "shellext/commands/item_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths/paths.h"
#include "platform/shell/shell.h"
#include "shellext/commands/context_menu.h"
#include "shellext/commands/copy_to_computer.h"
#include "testing/shell_commands.h"
#include "transfer/log_file.h"
#include "transfer/transfer_dialog.h"
#include "ui/scripted_host.h"

using namespace device;

namespace shellexttest {
namespace {

namespace fs = std::filesystem;
using platform::IDNO;
using platform::IDOK;
using platform::IDYES;

std::string ReadAll(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The in-memory player; with `cutCopiesTo` set, a copy to the computer it calls done holds
// only that many bytes (as when it was pulled out and its notice lost).
class CuttingPlayer : public MemoryDeviceBase {
 public:
  using MemoryDeviceBase::GetFirstDataItem;
  using MemoryDeviceBase::TrackExists;
  int cutCopiesTo = -1;
  int DownloadDataFile(const KernelId& item, std::string_view target) override {
    const int status = MemoryDeviceBase::DownloadDataFile(item, target);
    if (cutCopiesTo >= 0) fs::resize_file(platform::ToPosixPath(target), static_cast<std::uintmax_t>(cutCopiesTo));
    return status;
  }
};

class ItemCommands : public CommandRunner {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    catalogue_ = Seed(device_);
    Use(device_);
    Settings().SetDword("Gen_Tx_AutoCloseDialog", 1);  // nobody presses Close
  }

  // The selection of children named `names` of the folder at `path`.
  shellext::CPidlList Selection(const std::vector<std::string>& path, const std::vector<std::string>& names) {
    platform::LPITEMIDLIST folder = path.empty() ? nullptr : At(path);
    shellext::CPidlList selection;
    for (const std::string& name : names) {
      platform::LPITEMIDLIST item = Child(folder, name);
      EXPECT_NE(item, nullptr) << name;
      if (item != nullptr) selection.emplace_back(item);
    }
    return selection;
  }

  std::vector<KernelId> Queue() {
    std::vector<KernelId> ids;
    KernelId t;
    for (int n = device_.GetFirstQueueEntry(t); n != 0; n = device_.GetNextQueueEntry(t)) ids.push_back(t);
    return ids;
  }

  std::string Destination(const std::string& name) {
    const std::string folder = root_ + "/" + name;
    fs::create_directories(folder);
    return folder;
  }

  KernelDevice& Player() override { return device_; }

  CuttingPlayer device_;
  Catalogue catalogue_;
};

TEST_F(ItemCommands, TheTracksASelectionStandsFor) {
  const auto& c = catalogue_;
  struct Case {
    std::vector<std::string> path;
    std::vector<std::string> names;
    std::vector<KernelId> tracks;
  };
  const Case cases[] = {
      // Tracks of a plain folder come in the player's default order, whatever was picked first.
      {{"Audio Tracks"}, {"Cyra - Glass Rooms - 07 - Mirror", "Ada Lind - North Light - 02 - Long Road",
                          "Ada Lind - North Light - 01 - Harbour"},
       {c.harbour, c.longRoad, c.mirror}},
      // Playlist entries are each put in front: the reverse of the selection.
      {{"Playlists", "Evening"}, {"Ada Lind - North Light - 01 - Harbour", "Brass Fold - Metal Hours - 01 - Opening"},
       {c.opening, c.harbour}},
      // A playlist keeps its own order; an artist's folder has its tracks.
      {{"Playlists"}, {"Evening"}, {c.harbour, c.opening}},
      {{"Artists"}, {"Ada Lind"}, {c.harbour, c.longRoad}},
      {{"Genres"}, {"Jazz"}, {c.opening}},
  };
  for (const Case& k : cases) {
    SortableKernelIdArray ids(&device_);
    shellext::CollectSelectionTrackIds(Selection(k.path, k.names), ids);
    EXPECT_EQ(std::vector<KernelId>(ids.begin(), ids.end()), k.tracks) << k.path.back();
  }
}

TEST_F(ItemCommands, PlayOnThePlayerReplacesTheQueueAndQueueingAppends) {
  device_.EnqueueTrack(catalogue_.opening);
  Invoke(3050, {"Audio Tracks"},
         {"Cyra - Glass Rooms - 07 - Mirror", "Ada Lind - North Light - 01 - Harbour",
          "Ada Lind - North Light - 02 - Long Road"});
  EXPECT_EQ(Queue(), (std::vector<KernelId>{catalogue_.harbour, catalogue_.longRoad, catalogue_.mirror}));
  EXPECT_EQ(device_.IsPlaybackStopped(), 0);
  Invoke(3055, {"Playlists"}, {"Jazz Mix"});
  EXPECT_EQ(Queue().size(), 4u);
  EXPECT_EQ(Queue().back(), catalogue_.opening);
}

TEST_F(ItemCommands, PlayOnTheComputerOpensAStreamPlaylist) {
  platform::ShellOpenRecording shell;
  Invoke(3075, {"Playlists"}, {"Evening"});
  ASSERT_EQ(shell.calls().size(), 1u);
  const std::string text = ReadAll(shell.calls()[0].target);
  EXPECT_EQ(text.rfind("#EXTM3U\r\n#EXTINF:180,Ada Lind - North Light - 01 - Harbour.mp3\r\nhttp://127.0.0.1:8047/stream/", 0),
            0u)
      << text;
  EXPECT_NE(text.find("#EXTINF:210,Brass Fold - Metal Hours - 01 - Opening.wav\r\n"), std::string::npos) << text;
}

TEST_F(ItemCommands, DeletingEachKindOfItem) {
  struct Case {
    std::vector<std::string> path;
    std::string name;
    std::function<bool(MemoryDevice&)> gone;
  };
  const Catalogue& c = catalogue_;
  const Case cases[] = {
      {{"Audio Tracks"}, "Cyra - Glass Rooms - 07 - Mirror", [&](MemoryDevice& d) { return d.TrackExists(c.mirror) == 0; }},
      {{"Playlists"}, "Jazz Mix",
       [](MemoryDevice& d) {
         KernelId p;
         return d.GetFirstPlaylist(p) == 1 && d.GetPlaylistName(p) == "Evening";
       }},
      {{"Data Files"}, "Documents",
       [](MemoryDevice& d) {
         KernelId item;
         return d.GetFirstDataItem(d.DataRoot(), item) == 1 && item.GetName() == "top.txt";
       }},
      {{"Data Files"}, "top.txt",
       [](MemoryDevice& d) {
         KernelId item;
         return d.GetFirstDataItem(d.DataRoot(), item) == 1 && item.GetName() == "Documents";
       }},
      {{"Notes"}, "Shopping", [](MemoryDevice& d) { KernelId n; return d.GetFirstNote(d.NotesRoot(), n) == 0; }},
      {{"Contacts"}, "Mara Quill", [](MemoryDevice& d) { KernelId n; return d.GetFirstContact(d.ContactsRoot(), n) == 0; }},
      // A playlist entry's track goes from the player.
      {{"Playlists", "Jazz Mix"}, "Brass Fold - Metal Hours - 01 - Opening",
       [&](MemoryDevice& d) {
         KernelId entry;
         return d.TrackExists(c.opening) == 0 && d.GetFirstPlaylistItem(c.jazzMix, entry) == 0;
       }},
  };
  for (const Case& k : cases) {
    MemoryDevice fresh;
    Seed(fresh);
    Use(fresh);
    host_.ExpectMessageBox(IDYES, "Are you sure you want to delete the selected items?");
    Invoke(3035, k.path, {k.name});
    EXPECT_TRUE(k.gone(fresh)) << k.name;
    EXPECT_EQ(host_.pendingAnswers(), 0u) << k.name;
  }
  Use(device_);
}

TEST_F(ItemCommands, DeletingAnArtistsFolderTakesItsTracks) {
  host_.ExpectMessageBox(IDYES, "This deletes the 2 tracks of the artist \"Ada Lind\"");
  Invoke(3035, {"Artists"}, {"Ada Lind"});
  EXPECT_EQ(device_.TrackExists(catalogue_.harbour), 0);
  EXPECT_EQ(device_.TrackExists(catalogue_.longRoad), 0);
  EXPECT_NE(device_.TrackExists(catalogue_.opening), 0);
  EXPECT_EQ(Names(At({"Artists"})), (std::vector<std::string>{"Brass Fold", "Cyra"}));
}

// The question before a delete says which tracks go when the selection holds folders
// of a tag; a plain selection gets the question alone.
TEST_F(ItemCommands, TheDeleteQuestionSaysWhichTracksGoWithTagFolders) {
  const std::string question = "Are you sure you want to delete the selected items?";
  const struct {
    std::vector<std::string> path;
    std::vector<std::string> names;
    std::string line;
  } cases[] = {
      {{"Artists"}, {"Ada Lind"}, "This deletes the 2 tracks of the artist \"Ada Lind\" from the player."},
      {{"Albums"}, {"North Light", "Metal Hours"}, "This deletes the 3 tracks of the 2 selected albums from the player."},
      {{"Genres"}, {"Jazz"}, "This deletes the one track of the genre \"Jazz\" from the player."},
      {{"Genres"}, {"Folk", "Jazz"}, "This deletes the 3 tracks of the 2 selected genres from the player."},
      {{"Audio Tracks"}, {"Cyra - Glass Rooms - 07 - Mirror"}, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.names.front());
    host_.ExpectMessageBox(IDNO, question);
    Invoke(3035, k.path, k.names);
    ASSERT_FALSE(host_.prompts().empty());
    EXPECT_EQ(host_.prompts().back().text, k.line.empty() ? question : question + "\n\n" + k.line);
    EXPECT_EQ(host_.pendingAnswers(), 0u);
  }
  EXPECT_EQ(device_.TrackCount(), 4u);
}

// A delete the player refuses (a write-protected or busy player) is told once with its
// status and the player's reason; what it took is gone, the rest stays.
TEST_F(ItemCommands, DeletesThePlayerRefusesAreTold) {
  struct Case {
    DeviceOp op;
    int times;
    std::vector<std::string> path;
    std::vector<std::string> names;
    std::string message;
  };
  const Case cases[] = {
      {DeviceOp::DeleteDataFile, -1, {"Data Files"}, {"top.txt"}, "Could not delete the item (error 1).\nWrite-protected."},
      {DeviceOp::DeleteAudioTrack, 1, {"Audio Tracks"},
       {"Ada Lind - North Light - 01 - Harbour", "Cyra - Glass Rooms - 07 - Mirror"},
       "Could not delete 1 of 2 items (error 1).\nWrite-protected."},
      {DeviceOp::DeleteAudioTrack, 1, {"Artists"}, {"Ada Lind"}, "Could not delete 1 of 2 tracks (error 1).\nWrite-protected."},
      {DeviceOp::DeletePlaylist, -1, {"Playlists"}, {"Jazz Mix"}, "Could not delete the item (error 1).\nWrite-protected."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.names.front());
    MemoryDevice fresh;
    Seed(fresh);
    Use(fresh);
    fresh.FailWithStatus(k.op, 1, "Write-protected.", k.times);
    const std::size_t tracks = fresh.TrackCount();
    host_.ExpectMessageBox(IDYES, "Are you sure you want to delete the selected items?");
    host_.ExpectMessageBox(IDOK, k.message);
    Invoke(3035, k.path, k.names);
    EXPECT_EQ(host_.pendingAnswers(), 0u);
    EXPECT_EQ(fresh.TrackCount(), tracks - (k.times == 1 ? 1 : 0));
  }
  Use(device_);
}

TEST_F(ItemCommands, NoToTheQuestionAndItemsThatCannotGoChangeNothing) {
  host_.ExpectMessageBox(IDNO, "Are you sure");
  Invoke(3035, {"Audio Tracks"}, {"Cyra - Glass Rooms - 07 - Mirror"});
  host_.ExpectMessageBox(IDOK, "This item cannot be deleted.");
  Invoke(3035, {}, {"Device Information"});
  EXPECT_EQ(device_.TrackCount(), 4u);
  KernelId item;
  EXPECT_EQ(device_.GetFirstDataItem(device_.DataRoot(), item), 2);
}

// ---- Copy to the computer ----

TEST_F(ItemCommands, CopyingAPlaylistMakesItsFolderAndList) {
  const std::string to = Destination("Music");
  host_.ExpectFolderPicker(to, "Select a folder to copy files to:");
  Invoke(4010, {"Playlists"}, {"Evening"});
  const std::string folder = to + "/Evening";
  EXPECT_EQ(ReadAll(folder + "/Evening.m3u"),
            "#EXTM3U\r\nAda Lind - North Light - 01 - Harbour.mp3\r\nBrass Fold - Metal Hours - 01 - Opening.wav\r\n");
  EXPECT_EQ(ReadAll(folder + "/Ada Lind - North Light - 01 - Harbour.mp3"), device_.ContentOf(catalogue_.harbour));
  EXPECT_EQ(ReadAll(folder + "/Brass Fold - Metal Hours - 01 - Opening.wav"), device_.ContentOf(catalogue_.opening));
  const auto last = Settings().Get("Kor_Tx2PC_LastFolder");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->data, platform::FromPosixPath(to) + std::string(1, '\0'));
  // Nothing but the copies is left behind.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 3u);
}

// A playlist named with the longest name a folder may have: the folder keeps it, its list
// takes a shorter one so that ".m3u" fits, and the tracks are copied.
TEST_F(ItemCommands, APlaylistOfTheLongestNameKeepsItsTracksAndAShorterListName) {
  const std::string name(255, 'p');
  device_.AddPlaylist(name, {catalogue_.harbour});
  const std::string to = Destination("Long");
  host_.ExpectFolderPicker(to);
  Invoke(4010, {"Playlists"}, {name});
  const std::string folder = to + "/" + name;
  EXPECT_EQ(ReadAll(folder + "/" + std::string(251, 'p') + ".m3u"),
            "#EXTM3U\r\nAda Lind - North Light - 01 - Harbour.mp3\r\n");
  EXPECT_EQ(ReadAll(folder + "/Ada Lind - North Light - 01 - Harbour.mp3"), device_.ContentOf(catalogue_.harbour));
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

// A data folder comes over whole, its empty folders too; a playlist's list names only the
// tracks that came (a locked one stays on the player and out of the list).
TEST_F(ItemCommands, EmptyFoldersComeOverAndAListNamesOnlyTheCopiedTracks) {
  const KernelId empty = device_.AddDataFolder(catalogue_.documents, "Empty");
  device_.AddDataFolder(empty, "Deeper");
  device_.AddDataFolder(KernelId(), "Nothing");
  const KernelId locked = device_.AddTrack({.artist = "Lock", .album = "Box", .title = "Kept", .number = 1, .locked = true});
  device_.AddPlaylist("Mixed", {catalogue_.harbour, locked, catalogue_.mirror});
  const std::string to = Destination("Whole");
  host_.ExpectFolderPicker(to);
  Invoke(4010, {"Data Files"}, {"Documents", "Nothing"});
  EXPECT_TRUE(fs::is_directory(to + "/Documents/Empty/Deeper"));
  EXPECT_TRUE(fs::is_directory(to + "/Nothing"));
  EXPECT_EQ(ReadAll(to + "/Documents/Old/a.txt"), "a");

  host_.ExpectFolderPicker(to);
  host_.ExpectMessageBox(IDOK, "Some of the selected files are locked content");
  Invoke(4010, {"Playlists"}, {"Mixed"});
  EXPECT_EQ(ReadAll(to + "/Mixed/Mixed.m3u"),
            "#EXTM3U\r\nAda Lind - North Light - 01 - Harbour.mp3\r\nCyra - Glass Rooms - 07 - Mirror.mp3\r\n");
  EXPECT_FALSE(fs::exists(to + "/Mixed/Lock - Box - 01 - Kept.mp3"));
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

TEST_F(ItemCommands, NamesFromThePlayerStayInsideTheChosenFolder) {
  const KernelId hostile = device_.AddDataFolder(KernelId(), "..");
  device_.AddDataFile(hostile, "../../escape.txt", "one");
  device_.AddDataFile(hostile, "C:\\evil\tname\n.txt", "two");
  device_.AddDataFile(hostile, "/etc/passwd", "three");
  const std::string to = Destination("Safe");
  host_.ExpectFolderPicker(to);
  Invoke(4010, {"Data Files"}, {".."});
  // The folder ".." became one safe part; every file is inside it under a safe name.
  EXPECT_EQ(ReadAll(to + "/__/___.._escape.txt"), "one");
  EXPECT_EQ(ReadAll(to + "/__/C__evil_name_.txt"), "two");
  EXPECT_EQ(ReadAll(to + "/__/_etc_passwd"), "three");
  for (const auto& e : fs::recursive_directory_iterator(root_)) {
    if (e.is_regular_file()) {
      EXPECT_NE(e.path().filename().string().find("escape"), 0u) << e.path();
    }
  }
  EXPECT_FALSE(fs::exists(root_ + "/escape.txt"));
}

TEST_F(ItemCommands, AFolderThatLeadsElsewhereIsRefused) {
  const std::string to = Destination("Linked");
  const std::string elsewhere = Destination("Elsewhere");
  fs::create_directory_symlink(elsewhere, to + "/Documents");
  host_.ExpectFolderPicker(to);
  host_.ExpectMessageBox(IDOK, "could not be copied");
  Invoke(4010, {"Data Files"}, {"Documents"});
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// A folder that cannot be made (a file of its name in the way, a chosen folder that went
// meanwhile) is told with the system's reason, and counted as a folder, not as a file.
TEST_F(ItemCommands, AFolderThatCannotBeMadeIsToldWithItsReason) {
  const std::string to = Destination("Blocked");
  std::ofstream(to + "/Documents", std::ios::binary) << "mine";
  host_.ExpectFolderPicker(to);
  // Documents holds three files, two folders of them in Old.
  host_.ExpectMessageBox(IDOK, "3 files could not be copied to " + to + "/.\n2 folders could not be made in " + to +
                                   "/.\nThe transfer log says why.");
  Invoke(4010, {"Data Files"}, {"Documents"});
  EXPECT_EQ(ReadAll(to + "/Documents"), "mine");
  const std::string log = ReadAll(platform::ToPosixPath(transfer::GetReportPath("_txlog.txt")));
  EXPECT_NE(log.find("Creating folder " + platform::FromPosixPath(to) + "\\Documents\\...Not a directory...skipped."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("leads outside"), std::string::npos) << log;

  const std::string gone = root_ + "/gone";
  host_.ExpectMessageBox(IDOK, "Could not create the playlist file\n" + gone + "/Evening/Evening.m3u\nNo such file or directory.");
  shellext::BuildCopyToComputerLists(Selection({"Playlists"}, {"Evening"}), platform::FromPosixPath(gone));
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

// Two tracks that come out under one file name (the same tags twice, names that differ
// only where a file name cannot) both arrive: the second takes a numbered name and the
// playlist's list names it, and no file this copy made is offered for replacing. A later
// copy into the folder asks about each earlier file, each under its own name.
TEST_F(ItemCommands, TwoTracksOfOneFileNameBothArrive) {
  const KernelId twin = device_.AddTrack({.artist = "Ada Lind", .album = "North Light", .title = "Harbour",
                                          .content = "the live take", .number = 1});
  const KernelId slash = device_.AddTrack({.artist = "AC/DC", .album = "Live", .title = "Jam", .content = "slash", .number = 1});
  const KernelId plain = device_.AddTrack({.artist = "ACDC", .album = "Live", .title = "Jam", .content = "plain", .number = 1});
  device_.AddPlaylist("Twins", {catalogue_.harbour, twin, slash, plain});
  const std::string to = Destination("Twins");
  host_.ExpectFolderPicker(to);
  Invoke(4010, {"Playlists"}, {"Twins"});
  const std::string folder = to + "/Twins";
  EXPECT_EQ(ReadAll(folder + "/Ada Lind - North Light - 01 - Harbour.mp3"), device_.ContentOf(catalogue_.harbour));
  EXPECT_EQ(ReadAll(folder + "/Ada Lind - North Light - 01 - Harbour (2).mp3"), "the live take");
  EXPECT_EQ(ReadAll(folder + "/ACDC - Live - 01 - Jam.mp3"), "slash");
  EXPECT_EQ(ReadAll(folder + "/ACDC - Live - 01 - Jam (2).mp3"), "plain");
  EXPECT_EQ(ReadAll(folder + "/Twins.m3u"),
            "#EXTM3U\r\nAda Lind - North Light - 01 - Harbour.mp3\r\nAda Lind - North Light - 01 - Harbour (2).mp3\r\n"
            "ACDC - Live - 01 - Jam.mp3\r\nACDC - Live - 01 - Jam (2).mp3\r\n");
  EXPECT_EQ(host_.pendingAnswers(), 0u);

  // Again: the list is asked about, then each earlier file by its own name.
  host_.ExpectFolderPicker(to);
  host_.ExpectMessageBox(IDNO, "Twins.m3u");
  for (const char* name : {"Harbour.mp3", "Harbour (2).mp3", "Jam.mp3", "Jam (2).mp3"}) {
    host_.ExpectMessageBox(IDNO, std::string(name) + "\nalready exists.");
  }
  Invoke(4010, {"Playlists"}, {"Twins"});
  EXPECT_EQ(ReadAll(folder + "/Ada Lind - North Light - 01 - Harbour (2).mp3"), "the live take");
  EXPECT_FALSE(fs::exists(folder + "/Ada Lind - North Light - 01 - Harbour (3).mp3"));
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

TEST_F(ItemCommands, AnExistingFileIsReplacedOnlyWhenThePersonSaysSo) {
  const std::string to = Destination("Existing");
  const std::string file = to + "/top.txt";
  struct Case {
    int answer;
    std::string content;
  };
  for (const Case& k : {Case{IDNO, "mine"}, Case{IDYES, "top"}}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "mine";
    host_.ExpectFolderPicker(to);
    host_.ExpectMessageBox(k.answer, "The file\n" + file + "\nalready exists.\n\nReplace it?");  // as the desktop writes it
    Invoke(4010, {"Data Files"}, {"top.txt"});
    EXPECT_EQ(ReadAll(file), k.content) << k.answer;
  }
  // Cancel stops the whole copy.
  fs::create_directories(to + "/Documents");
  std::ofstream(to + "/Documents/list.csv", std::ios::binary) << "mine";
  host_.ExpectFolderPicker(to);
  host_.ExpectMessageBox(platform::IDCANCEL, "list.csv");
  Invoke(4010, {"Data Files"}, {"Documents"});
  EXPECT_FALSE(fs::exists(to + "/Documents/Old/a.txt"));
}

TEST_F(ItemCommands, LockedTracksAreSkippedWithOneMessage) {
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    device_.AddTrack({.artist = "Lock", .album = "Test", .title = "T" + std::to_string(i),
                      .content = "bytes" + std::to_string(i), .number = i + 1, .locked = i == 2 || i == 4});
    names.push_back("Lock - Test - 0" + std::to_string(i + 1) + " - T" + std::to_string(i));
  }
  const std::string to = Destination("Locked");
  host_.ExpectFolderPicker(to);
  host_.ExpectMessageBox(IDOK, "Some of the selected files are locked content");
  Invoke(4010, {"Audio Tracks"}, names);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(to)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 3u);
  EXPECT_EQ(ReadAll(to + "/Lock - Test - 01 - T0.mp3"), "bytes0");
}

// The copy's window tells a copy's results, under labels of its own: none of a transfer
// to the player's rows is left showing its own figures.
TEST_F(ItemCommands, ACopysWindowShowsTheCopysResults) {
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    device_.AddTrack({.artist = "Copy", .album = "Test", .title = "T" + std::to_string(i),
                      .content = "bytes" + std::to_string(i), .number = i + 1, .locked = i == 3});
    names.push_back("Copy - Test - 0" + std::to_string(i + 1) + " - T" + std::to_string(i));
  }
  const std::string to = Destination("Window");
  std::ofstream(to + "/" + names[1] + ".mp3", std::ios::binary) << "mine";
  transfer::CTransferDialog window(device_);
  ASSERT_TRUE(window.Create(0));
  host_.ExpectMessageBox(IDOK, "Some of the selected files are locked content");
  host_.ExpectMessageBox(IDNO, "already exists");
  shellext::BuildCopyToComputerLists(Selection({"Audio Tracks"}, names), platform::FromPosixPath(to), &window);
  using D = transfer::CTransferDialog;
  const std::pair<int, const char*> shown[] = {{D::kTransferredLabelId, "Files copied:"},
                                               {D::kTransferredId, "2"},
                                               {D::kSkippedTagsLabelId, "Skipped, locked content:"},
                                               {D::kSkippedTagsId, "1"},
                                               {D::kSkippedExistingLabelId, "Skipped, already on the computer:"},
                                               {D::kSkippedExistingId, "1"},
                                               {D::kNotSentLabelId, "Not copied:"},
                                               {D::kNotSentId, "0"}};
  for (const auto& [id, text] : shown) {
    EXPECT_EQ(window.GetDlgItemText(id), text) << id;
    EXPECT_TRUE(window.GetDlgItem(id)->IsVisible()) << id;
  }
  for (int id : {D::kAutoFilledLabelId, D::kAutoFilledId, D::kPlaylistsLabelId, D::kPlaylistsId}) {
    EXPECT_FALSE(window.GetDlgItem(id)->IsVisible()) << id;
  }
  for (int id : {D::kCompareId, D::kPostResultsId}) EXPECT_FALSE(window.GetDlgItem(id)->IsEnabled()) << id;
  // A copy cancelled says so in its own words.
  host_.ExpectMessageBox(platform::IDCANCEL, "already exists");
  shellext::BuildCopyToComputerLists(Selection({"Audio Tracks"}, {names[1]}), platform::FromPosixPath(to), &window);
  EXPECT_EQ(window.GetDlgItemText(D::kProcessingId), "Copy canceled.");
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

// A copy the player called done that is not whole never takes the file's place, and no
// part of it stays in the folder; the log says so and the next file still comes.
TEST_F(ItemCommands, ACopyThatIsNotWholeLeavesNothing) {
  const std::string to = Destination("Cut");
  device_.cutCopiesTo = 2;
  host_.ExpectFolderPicker(to);
  host_.ExpectMessageBox(IDOK, "1 file could not be copied");
  Invoke(4010, {"Data Files"}, {"top.txt"});
  EXPECT_TRUE(fs::is_empty(to));
  const std::string log = ReadAll(platform::ToPosixPath(transfer::GetReportPath("_txlog.txt")));
  EXPECT_NE(log.find("top.txt...error. The copy is not whole: 2 of 3 bytes came."), std::string::npos) << log;
  device_.cutCopiesTo = -1;
  host_.ExpectFolderPicker(to);
  Invoke(4010, {"Data Files"}, {"top.txt"});
  EXPECT_EQ(ReadAll(to + "/top.txt"), "top");
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

TEST_F(ItemCommands, RefusedDestinations) {
  host_.ExpectFolderPicker(std::nullopt);
  Invoke(4010, {"Data Files"}, {"top.txt"});
  host_.ExpectFolderPicker(root_ + "/missing");
  host_.ExpectMessageBox(IDOK, "Invalid target folder.");
  Invoke(4010, {"Data Files"}, {"top.txt"});
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

}  // namespace
}  // namespace shellexttest
