// What every folder of the player lists, on the in-memory player in this process.
#include <gtest/gtest.h>

#include "common/version.h"
#include "device/device_client_error.h"
#include "testing/shellext.h"
#include "ui/scripted_host.h"

using namespace device;

namespace shellexttest {
namespace {

using namespace shellext;

class FolderContentsTest : public LibraryTest {
 protected:
  // Runs the base setup first, then seeds the player before handing it to Use, so every test
  // starts from the same catalogue.
  void SetUp() override {
    LibraryTest::SetUp();
    c_ = Seed(device_);
    Use(device_);
  }
  // The player that tests list by default. Tests that need a different player build their own and
  // pass it to Use.
  MemoryDevice device_;
  // Holds the ids of the seeded items, so tests can check rows numbered by a track's or folder's
  // first id word.
  Catalogue c_;
};

TEST_F(FolderContentsTest, TheRootOfADeviceThatCanDoEverything) {
  // With the storage-list capability set, the root starts with one row per storage medium, here
  // just "Internal", and every later position moves up by one.
  device_.SetCapability(DeviceOp::SupportsStorageList, 1);
  // A non-empty status adds an action row, numbered 5, with the status as its second text. The
  // Data Files folder row before it is still listed.
  device_.Info().dataFilesStatus = "12 files";
  const std::vector<Row> expected = {
      {NT_MEMSEG, 1, "Internal", "", 0},  // value3: the medium holds nothing of its own
      {NT_FMTUNER, 2, "FM Radio Tuner", "", 1},
      {NT_CONTAINER, 3, "Audio Tracks", "", 4},
      {NT_DATAFOLDER, 4, "Data Files", "", 2},
      {NT_ACTION, 5, "Data Files", "12 files", 0},
      {NT_CONTAINER, 6, "Search", "", 0},
      {NT_CONTAINER, 7, "Active Queue", "", 0},
      {NT_LISTS, 8, "Playlists", "", 2},
      {NT_LISTS, 9, "Artists", "", 3},
      {NT_LISTS, 10, "Albums", "", 3},
      {NT_LISTS, 11, "Genres", "", 3},
      {NT_CONTACTFOLDER, 12, "Contacts", "", 1},
      {NT_NOTEFOLDER, 13, "Notes", "", 1},
      {NT_CONTAINER, 14, "Last Transfer", "", 0},
      {NT_ACTION, 0, "Open Ferrowin...", "", 0},
      {NT_INFO, 15, "Device Information", "", 12},
  };
  // Passing nullptr lists the root. The "Open..." action row takes position 0 and uses up no
  // number, so Device Information follows at 15.
  std::vector<Row> rows = List(nullptr);
  // The medium's count is overwritten before comparing, so the check does not rest on what the
  // device reports for it.
  rows[0].value3 = 0;
  EXPECT_EQ(rows, expected);
}

TEST_F(FolderContentsTest, HidingTheTunerMovesEveryLaterEntryUpAndFoldersOnlyDropTheActionRows) {
  // With the tuner hidden and no storage capability, Audio Tracks takes position 1, Data Files 2,
  // the unshown status row 3, and Search 4.
  Settings().SetDword("N2_HideFMTuner", 1);
  device_.Info().dataFilesStatus = "status";
  // Asking for folders only drops every action row but leaves their numbers taken.
  const std::vector<Row> rows = List(nullptr, platform::SHCONTF_FOLDERS);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "Audio Tracks");
  EXPECT_EQ(rows[0].position, 1);
  EXPECT_EQ(rows[1].name, "Data Files");
  EXPECT_EQ(rows[2].name, "Search");
  EXPECT_EQ(rows[2].position, 4);  // the status row's number is taken even when not shown
  // The streamed Row in the message names the offending row.
  for (const Row& r : rows) EXPECT_NE(r.type, static_cast<std::uint32_t>(NT_ACTION)) << r;
}

TEST_F(FolderContentsTest, EveryFolderListsWhatTheCatalogueHolds) {
  struct Case {
    std::vector<std::string> path;
    std::vector<std::string> names;
  };
  // Each path is walked by name from the root. An artist folder lists an "[ All: ... ]" entry
  // first, and Playlists lists its index entry first. Active Queue and Search are empty because
  // the fixture queues nothing and the search results start empty.
  const Case cases[] = {
      {{"Audio Tracks"},
       {"Ada Lind - North Light - 01 - Harbour", "Ada Lind - North Light - 02 - Long Road",
        "Brass Fold - Metal Hours - 01 - Opening", "Cyra - Glass Rooms - 07 - Mirror"}},
      {{"Artists"}, {"Ada Lind", "Brass Fold", "Cyra"}},
      {{"Artists", "Ada Lind"}, {"[ All: Ada Lind ]", "North Light"}},
      {{"Artists", "Ada Lind", "North Light"},
       {"Ada Lind - North Light - 01 - Harbour", "Ada Lind - North Light - 02 - Long Road"}},
      {{"Albums"}, {"Glass Rooms", "Metal Hours", "North Light"}},
      {{"Albums", "Metal Hours"}, {"Brass Fold - Metal Hours - 01 - Opening"}},
      {{"Genres"}, {"Folk", "Jazz", "Pop"}},
      {{"Genres", "Pop"}, {"Cyra - Glass Rooms - 07 - Mirror"}},
      {{"Playlists"}, {"[ Playlist Index ]", "Evening", "Jazz Mix"}},
      {{"Playlists", "Evening"}, {"Ada Lind - North Light - 01 - Harbour", "Brass Fold - Metal Hours - 01 - Opening"}},
      {{"Data Files"}, {"Documents", "top.txt"}},
      {{"Data Files", "Documents"}, {"readme.txt", "list.csv", "Old"}},
      {{"Notes"}, {"Shopping"}},
      {{"Contacts"}, {"Mara Quill"}},
      {{"FM Radio Tuner"}, {"88.50 MHz"}},
      {{"Active Queue"}, {}},
      {{"Search"}, {}},
  };
  for (const Case& c : cases) {
    // Traces the last path element, so a failure names the folder it came from.
    SCOPED_TRACE(c.path.back());
    EXPECT_EQ(Names(At(c.path)), c.names);
  }
}

TEST_F(FolderContentsTest, ListFoldersCarryTheirCountsAndArtists) {
  const std::vector<Row> artist = List(At({"Artists", "Ada Lind"}));
  ASSERT_EQ(artist.size(), 2u);
  // Both rows of an artist folder carry the artist's name as their second text, not just the "All"
  // row.
  EXPECT_EQ(artist[0], (Row{NT_CONTAINER, 1, "[ All: Ada Lind ]", "Ada Lind", 2}));
  EXPECT_EQ(artist[1], (Row{NT_CONTAINER, 2, "North Light", "Ada Lind", 2}));
  const std::vector<Row> artists = List(At({"Artists"}));
  EXPECT_EQ(artists[0], (Row{NT_LISTS, 1, "Ada Lind", "Ada Lind", 1}));  // one album
  const std::vector<Row> index = List(At({"Playlists", "[ Playlist Index ]"}));
  ASSERT_EQ(index.size(), 4u);
  // Playlist index rows take the track's first id word as their position, not a running number.
  // Their second text lists every playlist that holds the track.
  EXPECT_EQ(index[2], (Row{NT_INDEXTRACK, static_cast<int>(c_.opening.word[0]),
                            "Brass Fold - Metal Hours - 01 - Opening", "Evening, Jazz Mix", 2}));
}

TEST_F(FolderContentsTest, DeviceInformationRows) {
  // Without a clock or FM presets, the list below has no date or preset rows. Each remaining row
  // is numbered from 1.
  device_.Info().modelName = "Dozi Jukebox";
  device_.Info().hasClock = 0;
  device_.SetCapability(DeviceOp::SupportsFMPresets, 0);
  const std::vector<Row> expected = {
      {NT_INFOROW, 1, "Model", "Dozi Jukebox", 0},
      {NT_INFOROW, 2, "Owner", "Owner", 0},
      {NT_INFOROW, 3, "Hardware Version", "1.0.0.0", 0},
      {NT_INFOROW, 4, "Firmware Version", "1.0.0.0", 0},
      {NT_INFOROW, 5, "Driver Version", "1.0.0.0", 0},
      {NT_INFOROW, 6, "Audio Support", "Yes", 0},
      {NT_INFOROW, 7, "Tag/Search Support", "Yes", 0},
      {NT_INFOROW, 8, "Playlist Support", "Yes", 0},
      {NT_INFOROW, 9, "Data Support", "Yes", 0},
      {NT_INFOROW, 10, "'Play on Jukebox' Support", "Yes", 0},
  };
  EXPECT_EQ(List(At({"Device Information"})), expected);
  // The folder's count is the number of rows it lists.
  for (const Row& r : List(nullptr)) {
    if (r.name == "Device Information") {
      EXPECT_EQ(r.value3, static_cast<int>(expected.size()));
    }
  }
}

TEST_F(FolderContentsTest, DataFoldersHonourTheFlags) {
  // Resolved once and reused for both flag sets below.
  platform::LPITEMIDLIST documents = At({"Data Files", "Documents"});
  const std::vector<Row> folders = List(documents, platform::SHCONTF_FOLDERS);
  ASSERT_EQ(folders.size(), 1u);
  // A data subfolder row is numbered by the folder's own first id word.
  EXPECT_EQ(folders[0], (Row{NT_DATAFOLDER, static_cast<int>(c_.old.word[0]), "Old", "", 1}));
  // Non-folders gives only the files, in the order they are listed unfiltered.
  EXPECT_EQ(Names(documents, platform::SHCONTF_NONFOLDERS), (std::vector<std::string>{"readme.txt", "list.csv"}));
}

TEST_F(FolderContentsTest, TheQueueMarksEntriesBeforeAtAndAfterTheCurrentOne) {
  // Four tracks are queued and the current one is the third, at zero-based position 2.
  for (const KernelId& t : {c_.harbour, c_.longRoad, c_.opening, c_.mirror}) device_.EnqueueTrack(t);
  device_.SetQueuePosition(2);
  std::vector<int> marks;
  std::vector<int> positions;
  for (const Row& r : List(At({"Active Queue"}))) {
    EXPECT_EQ(r.type, static_cast<std::uint32_t>(NT_QITEM));
    marks.push_back(r.value3);
    positions.push_back(r.position);
  }
  // Entries before the current one are marked -1, the current one 0, and later ones 1. Queue
  // positions start at 0, unlike the 1-based folders above.
  EXPECT_EQ(marks, (std::vector<int>{-1, -1, 0, 1}));
  EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(FolderContentsTest, SearchResultsGoneFromTheDeviceAreNotListedButStillCounted) {
  {
    // The shared search results are guarded by this lock, so they are filled only while it is
    // held.
    std::lock_guard<std::mutex> lock(g_SearchResultsLock);
    g_SearchResults = {c_.mirror, c_.longRoad};
  }
  // Deleted after being put in the results, so the results still name a track the player no longer
  // has.
  device_.DeleteAudioTrack(c_.mirror);
  const std::vector<Row> rows = List(At({"Search"}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Ada Lind - North Light - 02 - Long Road");
  // Position is the track's index in the result list: mirror was 0 and Long Road is 1. It is not
  // renumbered after the gap.
  EXPECT_EQ(rows[0].position, 1);
  for (const Row& r : List(nullptr)) {
    if (r.name == "Search") {
      // The root's count still includes the deleted result: two ids give 2.
      EXPECT_EQ(r.value3, 2);
    }
  }
  std::lock_guard<std::mutex> lock(g_SearchResultsLock);
  // Cleared so other tests see an empty Search folder.
  g_SearchResults.clear();
}

TEST_F(FolderContentsTest, TheLastTransferListsAtMost1024Ids) {
  // The record is keyed per device by a short SHA-1 hex of its unique id.
  const std::string name = "Kor_Tx_LastTransfer" + GetShortSha1Hex(device_.Info().uniqueId);
  // Writes count 32-bit ids as raw bytes, 4 per id. Opening goes first and Harbour last, and the
  // filler ids in between list nothing here.
  auto store = [&](std::size_t count) {
    std::vector<std::uint32_t> ids(count, 999999);
    ids[0] = c_.opening.word[0];
    ids[count - 1] = c_.harbour.word[0];
    Settings().Set(name, platform::ValueType::Binary,
                   std::string_view(reinterpret_cast<const char*>(ids.data()), ids.size() * 4));
  };
  // With 1024 ids, both the first and the last one fall within the limit.
  store(1024);
  EXPECT_EQ(Names(At({"Last Transfer"})), (std::vector<std::string>{"Brass Fold - Metal Hours - 01 - Opening",
                                                                     "Ada Lind - North Light - 01 - Harbour"}));
  // A longer record (a transfer of more files) shows its first 1024 ids.
  store(1025);
  for (const Row& r : List(nullptr)) {
    if (r.name == "Last Transfer") {
      // The root count is capped at 1024 even though 1025 ids are stored.
      EXPECT_EQ(r.value3, 1024);
    }
  }
  // Harbour now sits at index 1024, just past the limit, so only Opening is listed.
  EXPECT_EQ(Names(At({"Last Transfer"})), (std::vector<std::string>{"Brass Fold - Metal Hours - 01 - Opening"}));
}

TEST_F(FolderContentsTest, AStorageMediumListsAtMost256TracksThenItsOwnDataItems) {
  MemoryDevice big;
  big.SetCapability(DeviceOp::SupportsStorageList, 1);
  big.AddStorage("Card", 1000, 10);
  // 300 tracks, more than the 256 a medium lists.
  for (int i = 0; i < 300; ++i) big.AddTrack({.artist = "A", .title = "T" + std::to_string(i), .number = i});
  big.AddDataFile(KernelId(), "N0.AUX", "");
  big.AddDataFile(KernelId(), "AN0.AUX", "");
  Use(big);
  const std::vector<Row> rows = List(At({"Card"}));
  // 256 track rows plus one data row. Only one of the two data files added above appears.
  ASSERT_EQ(rows.size(), 257u);
  // Rows are 1-based, so index 255 has position 256 and the data row continues at 257.
  EXPECT_EQ(rows[255].position, 256);
  EXPECT_EQ(rows[256].type, static_cast<std::uint32_t>(NT_DATA));
  EXPECT_EQ(rows[256].position, 257);
  EXPECT_EQ(rows[256].name, "AN0.AUX");

  MemoryDevice empty;
  empty.SetCapability(DeviceOp::SupportsStorageList, 1);
  empty.AddStorage("Card", 1000, 10);
  Use(empty);
  // A medium with nothing on it shows a single unnumbered action row instead.
  EXPECT_EQ(List(At({"Card"})),
            (std::vector<Row>{{NT_ACTION, 0, "Memory is empty. Drag and drop your audio files here to transfer.", "", 0}}));
}

TEST_F(FolderContentsTest, AnEmptyPlayerSaysWhatToDo) {
  MemoryDevice empty;
  Use(empty);
  EXPECT_EQ(List(At({"Audio Tracks"})),
            (std::vector<Row>{{NT_ACTION, 0, "Player is empty. Drag and drop your audio files here to transfer.", "", 0}}));

  // A player that reports it uses a track database gets notice rows rather than the "Player is
  // empty" action.
  class DatabasePlayer : public MemoryDeviceBase {
   public:
    int UsesTrackDatabase() override { return 1; }
  } database;
  Use(database);
  // Unlike at the root, the action row survives the folders-only flag here, at position 3 after
  // the notice and text rows.
  const std::vector<Row> rows = List(At({"Audio Tracks"}), platform::SHCONTF_FOLDERS);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (Row{NT_NOTICE, 0, "No tracks found in the Ombrix Suite database.", "", 0}));
  // The long text is checked by length and opening words, not in full.
  EXPECT_EQ(rows[1].name.size(), 93u);
  EXPECT_EQ(rows[1].name.substr(0, 22), "If this is your first ");
  EXPECT_EQ(rows[3].type, static_cast<std::uint32_t>(NT_ACTION));
  EXPECT_EQ(rows[3].position, 3);
}

TEST_F(FolderContentsTest, DeviceIndex8HasNoPlaylistIndex) {
  class Index8 : public MemoryDeviceBase {
   public:
    // Index 8 is set in the constructor, before Use ever sees the player.
    Index8() { deviceIndex_ = 8; }
  } device;
  device.AddPlaylist("Only");
  Use(device);
  // The index entry is left out, so the single playlist is the whole list, at position 1.
  EXPECT_EQ(List(At({"Playlists"})), (std::vector<Row>{{NT_PLAYLIST, 1, "Only", "", 0}}));
}

// ---- The text rows of the connection checks ----

class Phase1Device : public MemoryDeviceBase {
 public:
  std::string hostVersion;
  int modelOk = 1;
  bool refuseConnect = false;
  // An empty string here yields the "no version" block below.
  std::string GetHostVersion() override { return hostVersion; }
  // Fills in both model names and returns modelOk. A result of 0 makes the block quote both names.
  int VerifyDeviceModel(const KernelId&, FixedString256& expected, FixedString256& actual) override {
    expected.Set("Jukebox 1");
    actual.Set("Dozi Zed 2");
    return modelOk;
  }
  // When refuseConnect is set, Connect throws a client exception and never reaches the base
  // connection, which gives the "not connected" block.
  void Connect() override {
    if (refuseConnect) throw KernelDeviceClientException(0, "Device Connection", "Kestrova Manager is not running.");
    MemoryDeviceBase::Connect();
  }
};

TEST_F(FolderContentsTest, ConnectionChecksShowTheirBlocksOnlyWithNonFolders) {
  Settings().SetString("URL_Help", "https://help.example/");
  Settings().SetString("URL_SupportMail", "mailto:help@example.org");
  std::string own;
  // The module's own version, so a host reporting the same string passes the version check.
  GetModuleVersion(own);
  struct Case {
    const char* what;
    std::string host;
    int modelOk;
    bool refuseConnect;
    std::vector<Row> rows;
  };
  // Positions need not be consecutive. In the version case the help link sits at 4 after messages
  // 1 and 2, and in the no-version case at 3 after message 1.
  const Case cases[] = {
      {"not connected", own, 1, true,
       {{NT_ERROR, 0, "Ombrix Suite cannot currently establish communication with your device.", "", 0},
        {NT_MESSAGE, 1, "Please make sure that Kestrova Manager is running in the systray and", "", 0},
        {NT_MESSAGE, 2, "verify that your device is on and properly connected.", "", 0},
        {NT_HELPLINK, 3, "For more help, double-click here to browse to our online Troubleshooter.",
         "https://help.example/", 0}}},
      {"versions differ", "9.9.9", 1, false,
       {{NT_ERROR, 0, "The installed versions of Ombrix Jukebox and Kestrova Manager are different:", "", 0},
        {NT_MESSAGE, 1, "File manager: " + own + ", Manager: 9.9.9", "", 0},
        {NT_MESSAGE, 2, "If you just upgraded, please reboot so Ombrix Suite can update the remaining files.", "", 0},
        {NT_HELPLINK, 4,
         "If this message persists, please follow the clean-reinstall steps in section 2.2.4 of the Ombrix Suite "
         "Fennwick.",
         "https://help.example/", 0}}},
      {"no version", "", 1, false,
       {{NT_ERROR, 0, "It appears Kestrova Manager timed out while counting items on your device.", "", 0},
        {NT_MESSAGE, 1, "Please try closing this file manager window and opening a new one.", "", 0},
        {NT_HELPLINK, 3, "If this problem persists, please contact us by double-clicking here.",
         "mailto:help@example.org", 0}}},
      {"wrong model", own, 0, false,
       {{NT_ERROR, 0, "The device currently connected is not a 'Jukebox 1'.", "", 0},
        {NT_MESSAGE, 1, "It is a 'Dozi Zed 2'.", "", 0},
        {NT_MESSAGE, 2, "Make sure you are using the correct systray icon to connect.", "", 0},
        {NT_HELPLINK, 3, "For more help, double-click here to browse section 2.3.2 of the Ombrix Suite Fennwick.",
         "https://help.example/", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Phase1Device device;
    device.hostVersion = c.host;
    device.modelOk = c.modelOk;
    device.refuseConnect = c.refuseConnect;
    Use(device);
    EXPECT_EQ(List(nullptr), c.rows);
    // Asking for folders only hides the whole block.
    EXPECT_TRUE(List(nullptr, platform::SHCONTF_FOLDERS).empty());
    // A folder below the root shows the same block.
    EXPECT_EQ(List(Folder(NT_CONTAINER, kKindAudioTracks)), c.rows);
  }
}

// ---- Failed requests ----

TEST_F(FolderContentsTest, AFailedRequestIsReportedAndKeepsWhatWasListed) {
  // Resolved before the failure is armed, so only the listing below meets it.
  platform::LPITEMIDLIST artists = At({"Artists"});
  // The first artist has already been fetched when the next one fails, so "Ada Lind" stays listed.
  device_.FailWithError(DeviceOp::GetNextArtist, platform::E_FAIL, "Memory Device", "The walk broke.");
  platform::ScriptedHost host;
  // The host expects a message box with this text answered with OK. Its shown texts also carry the
  // device's own message.
  host.ExpectMessageBox(platform::IDOK, "Could not access artists.");
  EXPECT_EQ(Names(artists), (std::vector<std::string>{"Ada Lind"}));
  EXPECT_NE(host.ShownTexts().at(0).find("The walk broke."), std::string::npos);
  // Cleared so each case below arms exactly one failure.
  device_.ClearFailures();

  struct Case {
    std::vector<std::string> path;
    DeviceOp op;
    const char* report;
  };
  const Case cases[] = {
      {{"Audio Tracks"}, DeviceOp::GetFirstAudioTrack, "Could not access audio tracks."},
      {{"Playlists", "Evening"}, DeviceOp::GetFirstPlaylistItem, "Could not access playlist items."},
      {{"FM Radio Tuner"}, DeviceOp::GetFMPresetFrequency, "Could not access FM presets."},
      {{"Genres", "Jazz"}, DeviceOp::GetFirstTrackByTags, "Could not access genre tracks."},
      {{"Data Files", "Documents"}, DeviceOp::GetDataItemName, "Could not access data files."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    platform::LPITEMIDLIST folder = At(c.path);
    device_.FailWithError(c.op);
    platform::ScriptedHost failing;
    failing.ExpectMessageBox(platform::IDOK, c.report);
    // Failing the first request of a folder leaves nothing listed, and the message box names that
    // folder's kind.
    EXPECT_TRUE(Names(folder).empty());
    device_.ClearFailures();
  }
}

TEST_F(FolderContentsTest, TheRootReportsAFailureAndATimeOutInItsOwnWords) {
  // Failing the playlist request keeps the rows listed before it, which end with Active Queue.
  device_.FailWithError(DeviceOp::GetFirstPlaylist);
  {
    platform::ScriptedHost host;
    host.ExpectMessageBox(platform::IDOK, "Could not access device.  Kestrova Manager may not be running.");
    const std::vector<std::string> names = Names(nullptr);
    EXPECT_EQ(names.back(), "Active Queue");  // what came before the failure stays
  }
  device_.ClearFailures();

  class SlowPlaylists : public MemoryDeviceBase {
   public:
    // The timeout carries an op number, which the message quotes.
    int GetFirstPlaylist(KernelId&) override { throw ManagerTimeoutError(8020); }
  } slow;
  Use(slow);
  platform::ScriptedHost host;
  host.ExpectMessageBox(platform::IDOK,
                        "Kestrova Manager timed out while counting the number of playlists\non your device (op: 8020).");
  // The listing's result is ignored. Only the expected box is checked.
  Names(nullptr);
}

TEST_F(FolderContentsTest, DeviceInformationThatFailsShowsTwoBoxes) {
  // A failed owner request shows a generic box first and then the device's own text, in that
  // order.
  device_.FailWithError(DeviceOp::GetOwnerName, platform::E_FAIL, "Memory Device", "No owner today.");
  platform::ScriptedHost host;
  host.ExpectMessageBox(platform::IDOK, "Could not display Device Info items.");
  host.ExpectMessageBox(platform::IDOK, "No owner today.");
  EXPECT_EQ(Names(At({"Device Information"})).size(), 2u);  // Model and Date/Time
}

TEST_F(FolderContentsTest, AListWithoutAnItemOfOursIsAnEmptyFolder) {
  // An id list with no item made by this extension.
  const std::vector<std::uint8_t> foreign = {6, 0, 'a', 'b', 'c', 'd', 0, 0};
  platform::LPITEMIDLIST list = platform::ItemIdListFromBytes(foreign.data(), foreign.size());
  EXPECT_TRUE(List(list).empty());
  // The test built this list itself, so it frees it.
  platform::FreeItemIdList(list);
}

}  // namespace
}  // namespace shellexttest
