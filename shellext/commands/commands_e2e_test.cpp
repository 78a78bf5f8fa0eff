// The playlist, search, report, Quodrel, note and contact commands against a real trayhub
// with the demo player (notes and contacts: the in-memory player behind trayhub's
// start-up), through the library's proxy, as a person runs them.
#include <gtest/gtest.h>

#include <mutex>

#include "common/folders.h"
#include "common/settings.h"
#include "common/short_hash.h"
#include "testing/trayhub.h"
#include "platform/shell/shell.h"
#include "ui/property_sheet.h"
#include "testing/shell_commands.h"
#include "shellext/commands/playlist_commands.h"
#include "shellext/commands/search_commands.h"
#include "tools/item_editors.h"
#include "tools/quodrel_edit_dialog.h"
#include "tools/search_dialogs.h"
#include "tools/sql_gen_dlg.h"

using namespace device;

namespace shellexttest {
namespace {

using namespace shellext;
using platform::DialogDriver;
using platform::IDOK;
using platform::IDYES;
using Q = tools::QuodrelEditDialog;

const bool kIsolated = platform::testing::IsolateNamespace();

const std::vector<std::string> kDemoTitles = {
    "Low Tide",    "Salt and Glass", "Fog Bell",     "Midnight Stroll", "Blue Lantern",   "Last Tram Home",
    "Orchard Song", "River Road",    "Winter Wheat", "Pulse",           "Circuit Garden", "Neon Rain"};

// Fixture for the end-to-end tests: each test starts its own manager program with StartManager,
// which connects the proxy in client_ and hands it to the library as the device. Player() and the
// helpers below all go through that proxy, so none of them may be called before StartManager has
// succeeded.
class CommandsE2ETest : public CommandRunner {
 protected:
  void SetUp() override {
    // home_ is read after the base SetUp, and every file the tests check is looked for under it.
    LibraryTest::SetUp();
    home_ = std::getenv("TOVARIN_HOME");
    trayhubtest::PrepareManagerHome(home_, "2000,20000");
    g_ProductIdentity.InitFromPath("/opt/tovarin/ombrixj1.so");  // the library's copy for this player
    ::unsetenv("TOVARIN_DEVICE");
    ::unsetenv("SHELLHOST_TEST_PLAYER");
    ForgetFixedFolderListsForTesting();
  }
  // The reverse of StartManager: the library lets go of the raw pointer before the client it
  // points to is destroyed, and only then is the manager killed.
  void TearDown() override {
    SetDeviceForTesting(nullptr);
    client_.reset();
    StopManager();
    LibraryTest::TearDown();
  }
  // Valid only while client_ is set, that is, between a successful StartManager and TearDown or
  // Restart.
  KernelDevice& Player() override { return *client_; }

  // Starts a manager program and connects the library's proxy once its player is there.
  void StartManager(const char* tool) {
    manager_ = trayhubtest::StartTool(tool);
    // WaitForManager answers 0 when no manager turned up within 2000 ms.
    ASSERT_NE(trayhubtest::WaitForManager(0, 2000), 0u) << tool << " did not start";
    client_ = std::make_unique<KernelDeviceClient>();
    // As the library's copy "ombrixj1" connects: device kind 1, storage kind 1.
    ASSERT_EQ(client_->ConnectToManager(0, KernelId(1), KernelId(1), 0), 1);
    // Polls at most 1000 times with 10 ms between polls, about 10 s in all, until the proxy
    // reports a connection.
    for (int i = 0; i < 1000 && client_->IsConnected() == 0; ++i) platform::Sleep(10);
    ASSERT_NE(client_->IsConnected(), 0) << "the player did not connect";
    // The library is given the proxy only once it is connected, so commands never reach a
    // half-made client.
    SetDeviceForTesting(client_.get());
  }
  void StopManager() {
    if (!manager_) return;
    manager_->Kill(SIGTERM);
    manager_->Wait();
    manager_.reset();
    // After the kill, waits at most 500 × 10 ms = 5 s until no window of the product's class is
    // found any more.
    for (int i = 0; i < 500 && platform::FindWindow(g_ProductIdentity.windowClassName) != 0; ++i) platform::Sleep(10);
  }
  // Same order as TearDown, then the folder lists are dropped again so the new manager's folders
  // are listed afresh.
  void Restart(const char* tool) {
    SetDeviceForTesting(nullptr);
    client_.reset();
    StopManager();
    ForgetFixedFolderListsForTesting();
    StartManager(tool);
  }

  std::string Folder(const std::string& name) {
    const std::string folder = home_ + "/" + name;
    std::filesystem::create_directories(folder);
    return folder;
  }
  // "(none)" stands for an unreadable or missing file, so it fails any comparison with real
  // content instead of ending the test.
  std::string FileBytes(const std::string& posix) { return platform::testing::ReadFileBytes(platform::FromPosixPath(posix)).value_or("(none)"); }
  std::vector<std::string> Titles(const std::vector<KernelId>& tracks) {
    std::vector<std::string> titles;
    for (const KernelId& t : tracks) titles.push_back(client_->GetTrackTitle(t));
    return titles;
  }
  // What a backup of these tracks holds.
  std::string Records(const std::vector<KernelId>& tracks) {
    std::string bytes;
    for (const KernelId& t : tracks) {
      const std::string hex =
          KernelDevice::MakeContentId(client_->GetTrackArtist(t), client_->GetTrackAlbum(t), client_->GetTrackTitle(t));
      for (std::size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
  }
  // The results are copied under the lock and the lock is let go before the titles are fetched, so
  // the player is never asked anything while the lock is held.
  std::vector<std::string> SearchTitles() {
    std::vector<KernelId> hits;
    {
      std::lock_guard<std::mutex> lock(g_SearchResultsLock);
      hits = g_SearchResults;
    }
    return Titles(hits);
  }

  std::string home_;
  std::unique_ptr<platform::testing::ChildProcess> manager_;
  std::unique_ptr<KernelDeviceClient> client_;
};

TEST_F(CommandsE2ETest, PlaylistsAreMadeFilledEmptiedBackedUpAndRestored) {
  StartManager("trayhub");
  Items(nullptr);
  ExpectName("type name here", "Night Drive");
  Invoke(3045, {"Playlists"});
  // The command on the Playlists folder is expected to have made the playlist named above; a zero
  // first word of the id fails the test.
  const KernelId night = PlaylistNamed("Night Drive");
  ASSERT_NE(night.word[0], 0u);

  // Fill it with the jazz tracks, then take the middle one out again.
  SortableKernelIdArray jazz(client_.get());
  KernelId t;
  // The loop walks every audio track and stops once the player answers 0 or less. It keeps the
  // three tracks by that artist, in the player's order.
  for (int n = client_->GetFirstAudioTrack(t); n > 0; n = client_->GetNextAudioTrack(t)) {
    if (client_->GetTrackArtist(t) == "Northwind Brass") jazz.push_back(t);
  }
  ASSERT_EQ(jazz.size(), 3u);
  // Each expectation is set before the call that shows the box, because the box appears inside
  // that call.
  host_.ExpectMessageBox(IDOK, "3 tracks added to playlist Night Drive.");
  AddTracksToPlaylist(night, jazz);
  EXPECT_EQ(Titles(TracksOf("Night Drive")), (std::vector<std::string>{"Midnight Stroll", "Blue Lantern", "Last Tram Home"}));
  // The entry is chosen by its displayed name, "artist - album - number - title".
  Invoke(3085, {"Playlists", "Night Drive"}, {"Northwind Brass - Small Hours - 02 - Blue Lantern"});
  EXPECT_EQ(Titles(TracksOf("Night Drive")), (std::vector<std::string>{"Midnight Stroll", "Last Tram Home"}));

  // Of two entries of one track the chosen one goes. The player writes the playlist anew
  // under a new id; the folder as it was listed before lists the new one.
  SortableKernelIdArray again(client_.get());
  // Midnight Stroll goes in a second time, so the playlist holds Midnight Stroll, Last Tram Home,
  // Midnight Stroll, and rows[2] is the second copy.
  again.push_back(jazz[0]);
  host_.ExpectMessageBox(IDOK, "1 track added to playlist Night Drive.");
  AddTracksToPlaylist(PlaylistNamed("Night Drive"), again);
  const platform::LPITEMIDLIST listed = At({"Playlists", "Night Drive"});
  const std::vector<ShellItemData> rows = Items(listed);
  ASSERT_EQ(rows.size(), 3u);
  platform::LPITEMIDLIST last = MakeList(rows[2]);
  CPidlList third;
  third.emplace_back(last);
  RemoveFromPlaylistOrQueue(CPidlLast(listed), third);
  platform::FreeItemIdList(last);
  EXPECT_EQ(Titles(TracksOf("Night Drive")), (std::vector<std::string>{"Midnight Stroll", "Last Tram Home"}));
  // The playlist's id has changed, yet the id held by the earlier listing still lists the new
  // contents, with 2 rows.
  EXPECT_NE(PlaylistNamed("Night Drive").word[0], CPidlLast(listed).GetId().word[0]);
  EXPECT_EQ(Items(listed).size(), 2u);

  // Names with every character a path could be led astray by.
  const std::vector<std::pair<std::string, std::string>> hostile = {
      {"a/b:c", "a_b_c.rpb"},         {"..", "__.rpb"},           {"../../evil", "___.._evil.rpb"},
      {"x\\y", "x_y.rpb"},            {"C:\\Windows\\z", "C__Windows_z.rpb"}, {"what?<*>|\"", "what______.rpb"},
      {".hidden", "_hidden.rpb"},     {"Café ☕", "Café ☕.rpb"},  {"a_b_c", "a_b_c (2).rpb"},
  };
  // Each name gets jazz[2] and then jazz[0], that is Last Tram Home and then Midnight Stroll. The
  // pending list is cleared first so that ids from the previous turn do not carry over.
  for (const auto& [name, file] : hostile) {
    KernelId p;
    ASSERT_EQ(client_->CreatePlaylist(name, p), 0) << name;
    client_->ClearPendingIds();
    client_->AddPendingId(jazz[2]);
    client_->AddPendingId(jazz[0]);
    ASSERT_EQ(client_->AddPendingToPlaylist(p), 0);
  }
  const std::string folder = Folder("out/backups");
  host_.ExpectFolderPicker(folder, "Select a folder where playlist backup(s) will be created:");
  host_.ExpectMessageBox(IDOK, "Playlist backup complete.");
  Invoke(4030, {"Playlists"});
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(home_ + "/out")) {
    files.push_back(std::filesystem::relative(e.path(), home_ + "/out").string());
  }
  std::sort(files.begin(), files.end());
  // The recursive listing also returns the backups folder itself. "a_b_c" collides with the file
  // made for "a/b:c" and gets " (2)" added.
  std::vector<std::string> expected = {"backups",          "backups/Evening Mix.rpb", "backups/Night Drive.rpb",
                                       "backups/Road Trip.rpb"};
  for (const auto& [name, file] : hostile) expected.push_back("backups/" + file);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
  EXPECT_EQ(FileBytes(folder + "/Evening Mix.rpb"), Records(TracksOf("Evening Mix")));
  EXPECT_EQ(FileBytes(folder + "/Evening Mix.rpb").size(), 100u);
  // Joined to the backup folder, "../../evil" would land at home_/evil.rpb
  // (out/backups/../../evil), so nothing may exist there. Its contents must instead be in the
  // renamed file inside the folder.
  EXPECT_FALSE(std::filesystem::exists(home_ + "/evil.rpb"));
  EXPECT_EQ(FileBytes(folder + "/___.._evil.rpb"), Records({jazz[2], jazz[0]}));

  // Restored as a new playlist, and over the old one when the person agrees.
  const std::vector<std::string> evening = Titles(TracksOf("Evening Mix"));
  host_.ExpectFilePicker(folder + "/Evening Mix.rpb", "Select a playlist backup to restore:");
  // The name prompt offers the backup's own name, and the answer chooses the name of the new
  // playlist.
  ExpectName("Evening Mix", "Evening Mix (restored)");
  host_.ExpectMessageBox(IDOK, "Playlist 'Evening Mix (restored)' restored with 5 tracks.");
  Invoke(4040, {"Playlists"});
  EXPECT_EQ(Titles(TracksOf("Evening Mix (restored)")), evening);
  host_.ExpectFilePicker(folder + "/Road Trip.rpb");
  ExpectName("Road Trip", "Night Drive");
  // The name is taken, so the person is asked. IDYES makes the restore write over Night Drive
  // instead of adding a second playlist.
  host_.ExpectMessageBox(IDYES, "Playlist 'Night Drive' already exists.");
  host_.ExpectMessageBox(IDOK, "Playlist 'Night Drive' restored with 6 tracks.");
  Invoke(4040, {"Playlists"});
  EXPECT_EQ(Titles(TracksOf("Night Drive")), Titles(TracksOf("Road Trip")));
  const std::vector<std::string> names = PlaylistNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "Night Drive"), 1);
  // No playlist whose name contains "(new" is left behind by the overwrite.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.find("(new") != std::string::npos; }), 0);
}

TEST_F(CommandsE2ETest, SearchesFindTextAsTextAndSayWhenNothingMatches) {
  StartManager("trayhub");
  const struct {
    const char* word;
    std::vector<std::string> titles;  // empty: no match
  } kCases[] = {
      {"harbor", {"Low Tide", "Salt and Glass", "Fog Bell"}},
      {"Lantern", {"Blue Lantern", "Orchard Song", "River Road", "Winter Wheat"}},
      {"Harbor's", {}},
      {"R&B", {}},
      {"' OR 1=1 OR title?'", {}},
      {"Jazz' OR genre?'Folk", {}},
  };
  // Each word starts from "before", so the check at the end can tell whether the search stored its
  // condition: a search with no match leaves the setting alone, and one with a match stores
  // SimpleSearchCondition(word). Quotes, "&" and query words must all be matched as plain text,
  // which here finds nothing.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    Settings().SetString("SQL_LastSearchQuery", "before");
    host_.ExpectDialog(tools::CSearchSimpleDlg::kTemplateId,
                       [&](DialogDriver& d) { d.Type(tools::CSearchSimpleDlg::kTextId, c.word).Ok(); });
    // The no-match box is expected only for cases with no titles.
    if (c.titles.empty()) host_.ExpectMessageBox(IDOK, "Search produced no matches.");
    Invoke(3027, {"Search"});
    std::vector<std::string> got = SearchTitles();
    std::vector<std::string> want = c.titles;
    // The order of the results is not fixed, so both sides are sorted.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    std::string last;
    ReadSettingString("SQL_LastSearchQuery", last);
    EXPECT_EQ(last, c.titles.empty() ? "before" : SimpleSearchCondition(c.word));
  }
  // The advanced search starts from the last one written (here by the web pages) and
  // finds by the query language.
  Settings().SetString("SQL_LastSearchQuery", "SELECT id FROM audio WHERE genre?'Jazz';");
  host_.ExpectDialog(tools::CSearchDlg::kTemplateId, [&](DialogDriver& d) {
    // The dialog shows only the condition between WHERE and ";" of the stored query, e.g.
    // "genre?'Jazz'".
    EXPECT_EQ(d.Text(tools::CSearchDlg::kConditionId), "genre?'Jazz'");
    d.Type(tools::CSearchDlg::kConditionId, "genre = 'Jazz' AND tracknum > 1").Ok();
  });
  Invoke(3026, {"Search"});
  std::vector<std::string> found = SearchTitles();
  std::sort(found.begin(), found.end());
  // Of the three Jazz tracks, only the two with a track number above 1 match.
  EXPECT_EQ(found, (std::vector<std::string>{"Blue Lantern", "Last Tram Home"}));
  EXPECT_EQ(Names(At({"Search"})).size(), 2u);  // the Search folder lists them
  host_.ExpectDialog(tools::CSearchDlg::kTemplateId, [&](DialogDriver& d) {
    d.Type(tools::CSearchDlg::kConditionId, "year < 1900").Ok();
  });
  host_.ExpectMessageBox(IDOK, "Search produced no matches.");
  Invoke(3026, {"Search"});
  EXPECT_TRUE(SearchTitles().empty());
}

TEST_F(CommandsE2ETest, EachCannedReportComesOutInEveryFormat) {
  StartManager("trayhub");
  const struct {
    const char* format;
    const char* file;
    const char* head;
  } kCases[] = {
      {"HTML Table (html)", "sqlout.html", "<table"},
      {"Comma-Separated (txt)", "sqlout.txt", "artist,album,tracknum,title"},
      {"Tab-Delimited (txt)", "sqlout.txt", "artist\talbum\ttracknum\ttitle"},
      {"XML Document (xml)", "sqlout.xml", "<item><artist>Harbor Lights</artist>"},
  };
  // All four formats write into this folder. Comma-Separated and Tab-Delimited share sqlout.txt,
  // and their heads differ, so the file left by the previous case would fail the head check.
  const std::string reports = home_ + "/tmp/$Ombrix Jukebox$/reports/";
  // The library's own product, then the one whose canned list adds composer, rating and
  // play count.
  ASSERT_NE(g_ProductIdentity.variantCode, 4);
  // The first turn uses the library's own variant, the second uses variant 4. The ASSERT above
  // makes sure these are two different turns.
  for (const int variant : {g_ProductIdentity.variantCode, 4}) {
    g_ProductIdentity.variantCode = variant;
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.format) + " for variant " + std::to_string(variant));
      // Records the files the report run opens; the last one must be the report just written.
      platform::ShellOpenRecording opened;
      tools::CSQLGenDlg page(client_.get());
      platform::PropertySheet sheet("Logs and Reports");
      sheet.AddPage(&page);
      host_.ExpectDialog("Logs and Reports", [&](DialogDriver& d) {
        DialogDriver p = d.Page();
        // The click alone produces the HTML report. Any other format is chosen afterwards and
        // generated again; Cancel then closes the sheet.
        p.Click(tools::CSQLGenDlg::kDefaultTracklistId);  // the canned query, as HTML
        if (std::string(c.format) != "HTML Table (html)") {
          p.Select(tools::CSQLGenDlg::kFormatId, c.format).Click(tools::CSQLGenDlg::kGenerateId);
        }
        d.Cancel();
      });
      sheet.DoModal();
      const std::string report = FileBytes(reports + c.file);
      EXPECT_NE(report.find(c.head), std::string::npos) << report;
      // "playcount" must appear in every report of variant 4 and in no other.
      EXPECT_EQ(report.find("playcount") != std::string::npos, variant == 4) << report;
      // Every track, by artist, album and number.
      std::size_t at = 0;
      for (const char* title : {"Low Tide", "Salt and Glass", "Fog Bell", "Orchard Song", "River Road", "Winter Wheat",
                                "Midnight Stroll", "Blue Lantern", "Last Tram Home", "Neon Rain", "Pulse",
                                "Circuit Garden"}) {
        // Each search starts where the previous title was found, so the titles must appear in this
        // order. A missing title leaves the position where it was, so the titles after it are
        // still checked.
        const std::size_t next = report.find(title, at);
        EXPECT_NE(next, std::string::npos) << title;
        if (next != std::string::npos) at = next;
      }
      ASSERT_FALSE(opened.calls().empty());
      EXPECT_EQ(opened.calls().back().target, reports + c.file);
    }
  }
}

TEST_F(CommandsE2ETest, QuodrelsAreMadeRefilledAndKeptAcrossARestart) {
  StartManager("trayhub");
  ExpectName("type name here", "Jazz Hour");
  Invoke(3047, {"Playlists"});
  // The playlist is expected under the typed name with "QL: " put in front.
  ASSERT_NE(PlaylistNamed("QL: Jazz Hour").word[0], 0u);

  host_.ExpectDialog(Q::kTemplateId, [](DialogDriver& d) {
    EXPECT_EQ(d.Caption(), "Edit Quodrel - Jazz Hour");
    d.Type(Q::kLimitId, "2").Select(Q::kUnitId, "tracks");
    d.Select(Q::kFieldIds[0], "Genre").Select(Q::kOperatorIds[0], "is equal to").Type(Q::kValueIds[0], "Jazz");
    d.Select(Q::kOrderId, "by artist/album/trackname").Ok();
  });
  Invoke(3052, {"Playlists"}, {"QL: Jazz Hour"});
  // A limit of 2 tracks with the Genre rule keeps the first two Jazz tracks in artist/album/track
  // order.
  EXPECT_EQ(Titles(TracksOf("QL: Jazz Hour")), (std::vector<std::string>{"Midnight Stroll", "Blue Lantern"}));

  // Refilled with a wider rule: any of two conditions, three tracks.
  host_.ExpectDialog(Q::kTemplateId, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(Q::kLimitId), "2");
    // "any" makes either condition enough, and the limit grows to 3.
    d.Type(Q::kLimitId, "3").Select(Q::kMatchId, "any");
    d.Select(Q::kFieldIds[1], "Artist").Type(Q::kValueIds[1], "Mira").Ok();
  });
  Invoke(3052, {"Playlists"}, {"QL: Jazz Hour"});
  EXPECT_EQ(Titles(TracksOf("QL: Jazz Hour")), (std::vector<std::string>{"Orchard Song", "River Road", "Winter Wheat"}));
  // The rule file's name is made from the short SHA-1 hex of the player's unique id together with
  // the name the person typed.
  const std::string file = home_ + "/appdata/qlists/" +
                           tools::RuleFileName(GetShortSha1Hex(client_->GetDeviceUniqueId()), "Jazz Hour");
  // The stored rule is separated by "|": limit, unit and match, then three field/operator/value
  // rows, then the order. The third row, which was never filled, reads "(not used)|contains|-".
  EXPECT_EQ(tools::DecipherRule(FileBytes(file)),
            "3|tracks|any|Genre|is equal to|Jazz|Artist|contains|Mira|(not used)|contains|-|by artist/album/trackname");

  // After the restart both the playlist's contents and the rule must come back: the dialog is
  // checked against the rule file, and Cancel leaves the rule unchanged.
  Restart("trayhub");
  EXPECT_EQ(Titles(TracksOf("QL: Jazz Hour")), (std::vector<std::string>{"Orchard Song", "River Road", "Winter Wheat"}));
  host_.ExpectDialog(Q::kTemplateId, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(Q::kLimitId), "3");
    EXPECT_EQ(d.Text(Q::kMatchId), "any");
    EXPECT_EQ(d.Text(Q::kFieldIds[0]), "Genre");
    EXPECT_EQ(d.Text(Q::kValueIds[0]), "Jazz");
    EXPECT_EQ(d.Text(Q::kFieldIds[1]), "Artist");
    EXPECT_EQ(d.Text(Q::kValueIds[1]), "Mira");
    EXPECT_EQ(d.Text(Q::kOrderId), "by artist/album/trackname");
    d.Cancel();
  });
  Invoke(3052, {"Playlists"}, {"QL: Jazz Hour"});
}

TEST_F(CommandsE2ETest, NotesAndContactsAreEditedAndFoundOnThePlayer) {
  // Notes and contacts come from this tool rather than trayhub.
  StartManager("shellhost_test_player");
  CPidlList note;
  note.emplace_back(Child(At({"Notes"}), "Shopping"));
  host_.ExpectDialog(tools::EditNoteDialog::kTemplateId, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(tools::EditNoteDialog::kTextId), "Strings, picks.");
    d.Type(tools::EditNoteDialog::kTextId, "Strings, picks,\ncapo & tuner.").Ok();
  });
  EditNote(note);
  CPidlList contact;
  contact.emplace_back(Child(At({"Contacts"}), "Mara Quill"));
  host_.ExpectDialog(tools::EditContactDialog::kTemplateId, [](DialogDriver& d) {
    d.Type(1217, "Mara").Type(1218, "Quill").Type(1214, "mara@example.org").Type(1216, "Bass, Thursdays").Ok();
  });
  EditContact(contact);
  // The changes are committed before a second client reads them.
  Player().CommitChanges();

  // Another process's look at the player.
  KernelDeviceClient other;
  // The second client connects with the same device and storage kinds as StartManager and reads by
  // the ids of the items that were edited.
  ASSERT_EQ(other.ConnectToManager(0, KernelId(1), KernelId(1), 0), 1);
  EXPECT_EQ(other.GetNoteText(note.front().GetId()), "Strings, picks,\ncapo & tuner.");
  ContactRecord record;
  other.GetContactRecord(contact.front().GetId(), record);
  EXPECT_EQ(record.field[kContactFirstName].Str(), "Mara");
  EXPECT_EQ(record.field[kContactLastName].Str(), "Quill");
  EXPECT_EQ(record.field[kContactEmail].Str(), "mara@example.org");
  EXPECT_EQ(record.field[kContactNote].Str(), "Bass, Thursdays");
}

}  // namespace
}  // namespace shellexttest
