// The transfer preparation sheet: its pages over generated audio and data files, the
// record commands as a table, reordering by dragging, the playlist choice, the tag
// write-back and its log, Help; and the prepared route of the engine, whose edits reach
// the player, the source files and the playlists made afterwards.
#include "transfer/transfer_manager_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "common/settings.h"
#include "testing/temp_home.h"
#include "device/codec.h"
#include "device/memory_device.h"
#include "testing/processes.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "platform/shell/shell.h"
#include "ui/dialog_driver.h"
#include "ui/scripted_host.h"
#include "tag_tools/auto_fill_track_num_dialog.h"
#include "tag_tools/field_swap_dlg.h"
#include "tag_tools/tag_edit_dlg.h"
#include "transfer/audio_file_tags.h"
#include "testing/audio_fixtures.h"
#include "transfer/conversion_rules.h"
#include "transfer/log_file.h"
#include "transfer/transfer_dialog.h"

using namespace device;

namespace transfer {
namespace {

namespace fs = std::filesystem;
using platform::DialogDriver;
using platform::IDOK;
using audiotest::ReadBytes;
using tools::TagEditDlg;

// Namespace-scope constants are initialized before any test body runs, so this call happens once,
// at static initialization, ahead of every test in this file.
const bool kIsolated = platform::testing::IsolateNamespace();

// Audio files made from one second of tone.
class AudioMaker {
 public:
  // Writes one second of tone into the scratch folder; ok_ records whether that worked, and the
  // tests assert Audio().ok() before they encode anything from it.
  AudioMaker() { ok_ = audiotest::MakeTone(dir_ / "tone.wav", 1); }
  bool ok() const { return ok_; }
  // An MP3 with these tags (none when all are empty).
  bool Mp3(const std::string& path, const std::string& artist, const std::string& album, const std::string& title,
           int track = 0) {
    // The encoder runs quietly at 64 kbps, which is why the audio page later shows "64 Kbps" for
    // these files.
    std::vector<std::string> args = {"lame", "--quiet", "-b", "64"};
    // Each tag flag is added only for a non-empty value, so all-empty arguments give an MP3 with
    // no tags, and a track of 0 writes no track number.
    if (!artist.empty()) args.insert(args.end(), {"--ta", artist});
    if (!album.empty()) args.insert(args.end(), {"--tl", album});
    if (!title.empty()) args.insert(args.end(), {"--tt", title});
    if (track != 0) args.insert(args.end(), {"--tn", std::to_string(track)});
    // The tone is the input and path the output, so every MP3 holds the same one-second sound.
    args.insert(args.end(), {dir_ / "tone.wav", path});
    return audiotest::Tool(args);
  }
  // Unlike Mp3, all three tags are always passed, even when empty, and -f lets an existing output
  // file be replaced.
  bool Flac(const std::string& path, const std::string& artist, const std::string& album, const std::string& title) {
    return audiotest::Tool({"flac", "--silent", "-f", "-T", "ARTIST=" + artist, "-T", "ALBUM=" + album, "-T", "TITLE=" + title,
                          "-o", path, dir_ / "tone.wav"});
  }

 private:
  // The scratch folder holds tone.wav and lives as long as the maker, so the tone stays available
  // to every later Mp3 or Flac call.
  audiotest::ScratchFolder dir_;
  bool ok_ = false;
};

// A function-local static makes the tone once, on first use, and every test after that shares the
// same maker and tone.
AudioMaker& Audio() {
  static AudioMaker maker;
  return maker;
}

// A player that takes every file at once; storage numbers name no medium here.
class Player : public MemoryDeviceBase {
 public:
  // Every track goes to storage 0, which the prepared-route log reports as "memory segment 0".
  int SelectStorage(const KernelId&) override { return 0; }
};

class SheetTest : public TempHome {
 protected:
  // The settings key is opened in the temporary home, so values a test stores with settings_ are
  // the ones the sheet and the engine read. src/Rock/Album is created here so that names such as
  // "Rock/Album/b.mp3" can be written without making folders first.
  void SetUp() override {
    TempHome::SetUp();
    settings_.emplace(platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey));
    src_ = root_ + "/src";
    fs::create_directories(src_ + "/Rock/Album");
  }
  // A file under src/ in the system's form.
  std::string Win(const std::string& name) { return platform::FromPosixPath(src_ + "/" + name); }
  // EXPECT rather than ASSERT lets the test go on after a failed encode; the returned path is in
  // the system's form, as the sheet receives its files.
  std::string Mp3(const std::string& name, const std::string& artist, const std::string& album,
                  const std::string& title, int track = 0) {
    EXPECT_TRUE(Audio().Mp3(src_ + "/" + name, artist, album, title, track));
    return Win(name);
  }
  std::string Data(const std::string& name) {
    // The content is plain text, so the file is not audio and belongs on the data page.
    audiotest::WriteBytes(src_ + "/" + name, "data of " + name);
    return Win(name);
  }
  // The audio list's rows as "artist|album|#|title".
  static std::vector<std::string> Rows(platform::UiWindow& page) {
    // Only columns 0 to 3 are read (artist, album, track number, title); the length and bitrate
    // columns are checked separately.
    platform::ListViewControl& list = page.ListView(CTMAudioPage::kListId);
    std::vector<std::string> rows;
    for (int r = 0; r < list.GetItemCount(); ++r) {
      rows.push_back(list.GetItemText(r, 0) + "|" + list.GetItemText(r, 1) + "|" + list.GetItemText(r, 2) + "|" +
                     list.GetItemText(r, 3));
    }
    return rows;
  }
  // GetReportPath gives the log's path in the system's form, which is turned back into a POSIX
  // path before reading.
  std::string ReadLog(const std::string& name) { return ReadBytes(platform::ToPosixPath(GetReportPath(name))); }

  // The host answers dialogs, menus and message boxes from the queue the tests fill;
  // pendingAnswers() reports how many queued answers were never used.
  platform::ScriptedHost host_;
  std::optional<platform::SettingsKey> settings_;
  std::string src_;
};

TEST_F(SheetTest, ThePagesListTheAudioAndDataFilesAndEachCommandChangesTheSelectedRecords) {
  ASSERT_TRUE(Audio().ok());
  // The third MP3 has no tags, so its artist, album and title must come from its "artist - album -
  // title" file name; notes.txt is the only data file.
  const std::vector<std::string> files = {Mp3("a.mp3", "Ada Lind", "North Light", "Harbour", 3),
                                          Mp3("b.mp3", "Ada Lind", "North Light", "Long Road", 4),
                                          Mp3("Cyra - Glass Rooms - Mirror.mp3", "", "", ""), Data("notes.txt")};
  // One command on the audio page: the rows to select, the menu command to choose, the dialogs to
  // queue before the menu opens, and the rows expected afterwards.
  struct Step {
    const char* what;
    std::vector<int> rows;
    int command;
    std::function<void()> dialogs;  // queues the dialogs the command opens
    std::vector<std::string> after;
  };
  // Rows of the untagged file show track 0, since nothing in its name gives a number.
  const std::vector<std::string> start = {"Ada Lind|North Light|3|Harbour", "Ada Lind|North Light|4|Long Road",
                                          "Cyra|Glass Rooms|0|Mirror"};
  // The steps run in order on the same records, so each one starts from the previous step's rows.
  // For example, numbering from 5 by 2 over three rows gives 5, 7 and 9. Re-reading row 0's tags
  // undoes only that row's prepended number. Reparsing the Cyra row restores its artist and title
  // from the file name but keeps its number 9. In the two-row edit, the differing titles leave the
  // title box unchecked and empty, and the cleared album leaves both albums as they were.
  const std::vector<Step> steps = {
      {"prepend the number", {0}, kCmdPrependNumber, {},
       {"Ada Lind|North Light|3|03 - Harbour", start[1], start[2]}},
      {"prepend the artist", {2}, kCmdPrependArtist, {},
       {"Ada Lind|North Light|3|03 - Harbour", start[1], "Cyra|Glass Rooms|0|Cyra - Mirror"}},
      {"re-read the tags", {0}, kCmdRereadTags, {},
       {start[0], start[1], "Cyra|Glass Rooms|0|Cyra - Mirror"}},
      {"number from 5 by 2", {0, 1, 2}, kCmdAutoFillNumbers,
       [this] {
         // The starting number and increment boxes are typed before OK, and the dialog then
         // numbers the selected rows in list order.
         host_.ExpectDialog(tools::CAutoFillTrackNumDialog::kTemplateId, [](DialogDriver& d) {
           d.Type(tools::CAutoFillTrackNumDialog::kStartingNumberId, "5").Type(tools::CAutoFillTrackNumDialog::kIncrementId, "2").Ok();
         });
       },
       {"Ada Lind|North Light|5|Harbour", "Ada Lind|North Light|7|Long Road", "Cyra|Glass Rooms|9|Cyra - Mirror"}},
      {"swap artist and title", {2}, kCmdSwapFields,
       [this] {
         host_.ExpectDialog(tools::CFieldSwapDlg::kTemplateId, [](DialogDriver& d) {
           EXPECT_EQ(d.Caption(), "Swap Tag Fields");
           d.Select(tools::CFieldSwapDlg::kFirstFieldId, "Artist").Select(tools::CFieldSwapDlg::kSecondFieldId, "Title").Ok();
         });
       },
       {"Ada Lind|North Light|5|Harbour", "Ada Lind|North Light|7|Long Road", "Cyra - Mirror|Glass Rooms|9|Cyra"}},
      {"swapping a title with the number is refused", {0}, kCmdSwapFields,
       [this] {
         host_.ExpectDialog(tools::CFieldSwapDlg::kTemplateId, [](DialogDriver& d) {
           d.Select(tools::CFieldSwapDlg::kFirstFieldId, "Title").Select(tools::CFieldSwapDlg::kSecondFieldId, "Track Number").Ok();
         });
         // The refusal comes after the swap dialog closes, so the message box is queued second,
         // and the expected rows match the step before.
         host_.ExpectMessageBox(IDOK, "can only take a number");
       },
       {"Ada Lind|North Light|5|Harbour", "Ada Lind|North Light|7|Long Road", "Cyra - Mirror|Glass Rooms|9|Cyra"}},
      {"copy the album into the artist", {2}, kCmdCopyField,
       [this] {
         host_.ExpectDialog(tools::CFieldSwapDlg::kTemplateId, [](DialogDriver& d) {
           EXPECT_EQ(d.Caption(), "Copy Tag Field");
           EXPECT_EQ(d.Text(tools::CFieldSwapDlg::kSecondLabelId), "to this field:");
           d.Select(tools::CFieldSwapDlg::kFirstFieldId, "Album").Select(tools::CFieldSwapDlg::kSecondFieldId, "Artist").Ok();
         });
       },
       {"Ada Lind|North Light|5|Harbour", "Ada Lind|North Light|7|Long Road", "Glass Rooms|Glass Rooms|9|Cyra"}},
      {"reparse from the file name", {2}, kCmdReparseNames, {},
       {"Ada Lind|North Light|5|Harbour", "Ada Lind|North Light|7|Long Road", "Cyra|Glass Rooms|9|Mirror"}},
      {"edit two: only agreed fields are preset, an emptied album is kept", {0, 1}, kCmdEditTags,
       [this] {
         host_.ExpectDialog(TagEditDlg::kBasicTemplateId, [](DialogDriver& d) {
           EXPECT_EQ(d.Text(TagEditDlg::kArtistId), "Ada Lind");
           EXPECT_EQ(d.Check(TagEditDlg::kTitleCheck), 0);
           EXPECT_EQ(d.Text(TagEditDlg::kTitleId), "");
           d.Type(TagEditDlg::kArtistId, "Ada Lind Trio").Type(TagEditDlg::kAlbumId, "").Ok();
         });
       },
       {"Ada Lind Trio|North Light|5|Harbour", "Ada Lind Trio|North Light|7|Long Road", "Cyra|Glass Rooms|9|Mirror"}},
      {"remove", {1}, kCmdRemove, {}, {"Ada Lind Trio|North Light|5|Harbour", "Cyra|Glass Rooms|9|Mirror"}},
      {"nothing selected", {}, kCmdPrependArtist, [this] { host_.ExpectMessageBox(IDOK, "No items selected."); },
       {"Ada Lind Trio|North Light|5|Harbour", "Cyra|Glass Rooms|9|Mirror"}},
  };
  // With no source groups the playlist page has nothing to offer, so only the audio and data pages
  // matter here.
  SourceGroups groups;
  // The sheet keeps pointers to files and groups and does not take a copy, so both must outlive
  // DoModal; the groups may be changed by OK.
  CTransferManagerSheet sheet(&files, &groups);
  host_.ExpectDialog("Prepare for Transfer...", [&](DialogDriver& d) {
    EXPECT_EQ(d.Caption(), "Prepare for Transfer...");
    // The Apply button is hidden, so edits take effect only through OK.
    EXPECT_FALSE(d.Visible(platform::ID_APPLY_NOW));
    DialogDriver audio = d.Page();
    EXPECT_EQ(audio.TemplateId(), CTMAudioPage::kTemplateId);
    platform::ListViewControl& list = audio.window().ListView(CTMAudioPage::kListId);
    EXPECT_EQ(Rows(audio.window()), start);  // the untagged file's names come from its path
    // The length column shows "0:01" for the one-second tone, and the bitrate column shows the 64
    // kbps the MP3 was encoded with.
    EXPECT_EQ(list.GetItemText(0, 7), "0:01");
    EXPECT_EQ(list.GetItemText(0, 8), "64 Kbps");
    EXPECT_EQ(list.GetItemImage(0), 0);
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      // The last step selects nothing, which checks that the command reports "No items selected."
      // and leaves every row as it was.
      list.UserSelectRows(s.rows);
      // The menu answer is queued before the right click, because the click opens the context menu
      // and picks from it at once.
      host_.ExpectMenu(static_cast<platform::UINT>(s.command));
      if (s.dialogs) s.dialogs();
      // Clicking on no row (-1) still opens the menu, and the command acts on the current
      // selection and not on a clicked row.
      ASSERT_TRUE(list.UserRightClick(-1));
      EXPECT_EQ(Rows(audio.window()), s.after);
      // All queued answers used means each command opened exactly the dialogs and message boxes
      // its step queued.
      EXPECT_EQ(host_.pendingAnswers(), 0u);
    }
    // One selected row shows its path; Delete removes; activating a row edits it.
    ASSERT_TRUE(list.UserClickRow(1));
    // After the steps, row 1 is the Cyra file, and a single selection shows its full path.
    EXPECT_EQ(audio.Text(CTMAudioPage::kPathId), files[2]);
    // Cancelling the edit dialog opened by activating the row leaves the row unchanged, so only
    // the Delete below alters the list.
    host_.ExpectDialog(TagEditDlg::kBasicTemplateId, [](DialogDriver& e) { e.Cancel(); });
    audio.ActivateRow(CTMAudioPage::kListId, 1);
    ASSERT_TRUE(list.UserKey(platform::VK_DELETE));
    EXPECT_EQ(Rows(audio.window()), (std::vector<std::string>{"Ada Lind Trio|North Light|5|Harbour"}));

    // The data page: its file, a menu of five entries of which only Remove acts.
    d.SelectTab(1);
    DialogDriver data = d.Page();
    platform::ListViewControl& dataList = data.window().ListView(CTMDataPage::kListId);
    ASSERT_EQ(dataList.GetItemCount(), 1);
    EXPECT_EQ(dataList.GetItemText(0, 0), "notes.txt");
    EXPECT_EQ(dataList.GetItemText(0, 1), files[3]);
    ASSERT_TRUE(dataList.UserSelectRows({0}));
    // Entries in parentheses are listed but do nothing for data files; returning 0 picks no
    // command, so the data list keeps its row.
    host_.ExpectMenu([](const platform::Menu& menu) {
      EXPECT_EQ(menu.Describe(), "(Prepend Artist to Title)\n(Prepend Track Number to Title)\n(Re-Read Fields from Tag)\n"
                                 "(Reparse Fields from Filename)\nRemove from Transfer List\n");
      return 0u;
    });
    ASSERT_TRUE(dataList.UserRightClick(0));
    EXPECT_EQ(dataList.GetItemCount(), 1);
    d.Ok();
  });
  // RecordsToSend gives the remaining audio record, with its edited artist, followed by the data
  // file, whose artist is empty. Removed rows are not sent.
  ASSERT_EQ(sheet.DoModal(), IDOK);
  std::vector<std::string> sent;
  for (const TrackRecord* r : sheet.RecordsToSend()) sent.push_back(r->path.Str() + "|" + r->artist.Str());
  EXPECT_EQ(sent, (std::vector<std::string>{files[0] + "|Ada Lind Trio", files[3] + "|"}));
}

TEST_F(SheetTest, DraggingARowMovesItsRecord) {
  ASSERT_TRUE(Audio().ok());
  std::vector<std::string> files;
  for (const char* t : {"A", "B", "C", "D"}) files.push_back(Mp3(std::string(t) + ".mp3", "X", "Y", t));
  const struct {
    int from, onto;
    const char* order;
  } kCases[] = {{0, 1, "ABCD"}, {1, 1, "ABCD"}, {1, -1, "ABCD"}, {0, 3, "BCAD"}, {3, 1, "ADBC"}, {2, 0, "CABD"}};
  SourceGroups groups;
  CTransferManagerSheet sheet(&files, &groups);
  host_.ExpectDialog("Prepare for Transfer...", [&](DialogDriver& d) {
    // The page is reached through the sheet so that its record order can be read and reset
    // directly.
    CTMAudioPage& page = sheet.AudioPage();
    platform::ListViewControl& list = page.ListView(CTMAudioPage::kListId);
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::to_string(c.from) + " onto " + std::to_string(c.onto));
      ASSERT_TRUE(list.UserBeginDrag(c.from));
      ASSERT_TRUE(list.UserReorderOver(c.onto));
      ASSERT_TRUE(list.UserReorderDrop(c.onto));
      std::string order;
      // Both the records and the list's title column are checked, so a move must reorder the data
      // and redraw the rows.
      for (const auto& r : page.Records()) order += r->title.Str();
      EXPECT_EQ(order, c.order);
      for (int row = 0; row < list.GetItemCount(); ++row) EXPECT_EQ(list.GetItemText(row, 3), std::string(1, c.order[row]));
      // Back to the start for the next case.
      std::sort(page.Records().begin(), page.Records().end(),
                [](const auto& a, const auto& b) { return a->title.Str() < b->title.Str(); });
    }
    d.Cancel();
  });
  sheet.DoModal();
}

TEST_F(SheetTest, UncheckedFoldersMakeNoPlaylistButTheirFilesStayInTheTransfer) {
  SourceGroups groups;
  // The top-level group has the empty key, and keys end in a backslash except "mix". The Album
  // group holds two files.
  groups.Add("", Win("top.txt"));
  groups.Add("Rock\\", Win("Rock/a.txt"));
  groups.Add("Rock\\Album\\", Win("Rock/Album/b.txt"));
  groups.Add("Rock\\Album\\", Win("Rock/Album/c.txt"));
  groups.Add("mix", Win("d.txt"));
  const std::vector<std::string> files = {Win("top.txt"), Win("Rock/a.txt"), Win("Rock/Album/b.txt"),
                                          Win("Rock/Album/c.txt"), Win("d.txt")};
  // The files only need to exist, so each one holds a single byte.
  for (const std::string& f : files) audiotest::WriteBytes(platform::ToPosixPath(f), "x");
  CTransferManagerSheet sheet(&files, &groups);
  host_.ExpectDialog("Prepare for Transfer...", [&](DialogDriver& d) {
    d.SelectTab(2);
    DialogDriver page = d.Page();
    platform::ListViewControl& list = page.window().ListView(CTMPlaylistPage::kListId);
    // Only three rows appear because the empty-key group is not offered. Names drop the trailing
    // backslash, the second column counts files (2 for Rock\Album), and every row starts checked.
    ASSERT_EQ(list.GetItemCount(), 3);
    std::vector<std::string> rows;
    for (int r = 0; r < 3; ++r) rows.push_back(list.GetItemText(r, 0) + "|" + list.GetItemText(r, 1) + (list.GetCheck(r) ? "+" : "-"));
    EXPECT_EQ(rows, (std::vector<std::string>{"Rock|1+", "Rock\\Album|2+", "mix|1+"}));
    // Deselect All clears every check; choosing Select All from the menu re-checks them all; then
    // only Rock\Album is unchecked.
    page.Click(kCmdDeselectAll);
    for (int r = 0; r < 3; ++r) EXPECT_FALSE(list.GetCheck(r));
    host_.ExpectMenu(static_cast<platform::UINT>(kCmdSelectAll));
    ASSERT_TRUE(list.UserRightClick(-1));
    ASSERT_TRUE(list.UserToggleCheck(1));
    // Clicking the overwrite box flips it from its stored value, which the check after OK reads as
    // 1.
    page.Click(CTMPlaylistPage::kOverwriteId);
    d.Ok();
  });
  ASSERT_EQ(sheet.DoModal(), IDOK);
  std::vector<std::string> keys;
  for (const auto& g : groups.groups()) keys.push_back(g.key);
  // OK removes only the unchecked group. The empty-key group, which was never listed, stays, and
  // every file is still sent.
  EXPECT_EQ(keys, (std::vector<std::string>{"", "Rock\\", "mix"}));
  EXPECT_EQ(sheet.RecordsToSend().size(), files.size());
  std::uint32_t overwrite = 0;
  ReadSettingDword("JB_Tx_OverwritePlaylists", overwrite);
  EXPECT_EQ(overwrite, 1u);

  // The box left as it was keeps what another sheet stored meanwhile.
  settings_->SetDword("JB_Tx_OverwritePlaylists", 0);
  CTransferManagerSheet meanwhile(&files, &groups);
  settings_->SetDword("JB_Tx_OverwritePlaylists", 1);
  host_.ExpectDialog("Prepare for Transfer...", [&](DialogDriver& d) {
    d.SelectTab(2);
    d.Ok();
  });
  ASSERT_EQ(meanwhile.DoModal(), IDOK);
  ReadSettingDword("JB_Tx_OverwritePlaylists", overwrite);
  EXPECT_EQ(overwrite, 1u);

  // Rows start unchecked when the person asked not to be asked.
  settings_->SetDword("JB_Tx_DisableAskAutoPlaylistCreation", 1);
  CTransferManagerSheet again(&files, &groups);
  host_.ExpectDialog("Prepare for Transfer...", [&](DialogDriver& d) {
    d.SelectTab(2);
    platform::ListViewControl& list = d.Page().window().ListView(CTMPlaylistPage::kListId);
    EXPECT_FALSE(list.GetCheck(0));
    EXPECT_EQ(d.Page().Check(CTMPlaylistPage::kOverwriteId), 1);
    d.Cancel();
  });
  again.DoModal();
}

// OK without opening the Playlists tab makes the playlists that tab would have shown
// checked: every folder, or none when the person asked not to be asked.
TEST_F(SheetTest, APlaylistTabNeverOpenedKeepsTheChecksItWouldHaveShown) {
  // Each file lies in its own group. The top-level group's file is not among the files sent, so
  // only the group keys are examined.
  const std::vector<std::string> files = {Win("Rock/a.txt"), Win("mix/b.txt")};
  for (const std::string& f : files) audiotest::WriteBytes(platform::ToPosixPath(f), "x");
  const struct {
    std::uint32_t noAsking;
    std::vector<std::string> keys;
  } kCases[] = {{0, {"", "Rock\\", "mix"}}, {1, {""}}};
  for (const auto& c : kCases) {
    settings_->SetDword("JB_Tx_DisableAskAutoPlaylistCreation", c.noAsking);
    SourceGroups groups;
    groups.Add("", Win("top.txt"));
    groups.Add("Rock\\", files[0]);
    groups.Add("mix", files[1]);
    CTransferManagerSheet sheet(&files, &groups);
    host_.ExpectDialog("Prepare for Transfer...", [&](DialogDriver& d) { d.Ok(); });
    ASSERT_EQ(sheet.DoModal(), IDOK);
    std::vector<std::string> keys;
    for (const auto& g : groups.groups()) keys.push_back(g.key);
    EXPECT_EQ(keys, c.keys) << "JB_Tx_DisableAskAutoPlaylistCreation " << c.noAsking;
    EXPECT_EQ(sheet.RecordsToSend().size(), files.size());
  }
}

TEST_F(SheetTest, WriteBackPutsTheEditsIntoTheFilesItCanAndLogsEveryFile) {
  ASSERT_TRUE(Audio().ok());
  const std::vector<std::string> files = {Mp3("a.mp3", "Ada Lind", "North Light", "Harbour"),
                                          Mp3("b.mp3", "Ada Lind", "North Light", "Long Road")};
  ASSERT_TRUE(Audio().Flac(src_ + "/c.flac", "Ada Lind", "North Light", "Opening"));
  const std::vector<std::string> all = {files[0], files[1], Win("c.flac")};
  // The FLAC bytes are read before any run so the test can show that neither case alters that
  // file.
  const std::string flacBefore = ReadBytes(src_ + "/c.flac");
  g_ProductIdentity.variantCode = 2;  // a family that plays FLAC
  struct Case {
    const char* what;
    std::uint32_t enable, v1, v2;
    std::string log;  // after the opening time
  };
  // When write-back is enabled with neither ID3 version chosen, the log says it falls back to
  // ID3v2. The edited MP3 is written; the unedited one is skipped because its tag data did not
  // change; the FLAC file is skipped by its file type even though its title was edited.
  const Case kCases[] = {
      {"off", 0, 0, 0, "Tag WriteBack is disabled.\r\n"},
      {"on, no kind chosen", 1, 0, 0,
       "Tag WriteBack is enabled.\r\nID3V1 format is disabled.\r\nID3V2 format is disabled.\r\n"
       "Defaulting to ID3V2 format for write-back.\r\n" +
           all[0] + ":\r\nFile type is .mp3...writing...done.\r\n" + all[1] +
           ":\r\nTag data did not change...skipping.\r\n" + all[2] + ":\r\nFile type is .flac...skipping.\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    settings_->SetDword("ATM_TWB_Enable", c.enable);
    settings_->SetDword("ATM_TWB_UseV1", c.v1);
    settings_->SetDword("ATM_TWB_UseV2", c.v2);
    SourceGroups groups;
    CTransferManagerSheet sheet(&all, &groups);
    host_.ExpectDialog("Prepare for Transfer...", [&](DialogDriver& d) {
      platform::ListViewControl& list = d.Page().window().ListView(CTMAudioPage::kListId);
      // Rows 0 and 2 are the first MP3 and the FLAC file; row 1 is left untouched to show the
      // unchanged-data skip.
      for (int row : {0, 2}) {
        ASSERT_TRUE(list.UserSelectRows({row}));
        host_.ExpectMenu(static_cast<platform::UINT>(kCmdEditTags));
        host_.ExpectDialog(TagEditDlg::kBasicTemplateId, [](DialogDriver& e) { e.Type(TagEditDlg::kTitleId, "Edited").Ok(); });
        ASSERT_TRUE(list.UserRightClick(row));
      }
      d.Ok();
    });
    ASSERT_EQ(sheet.DoModal(), IDOK);
    const std::string log = ReadLog("_twblog.txt");
    // The log's first line holds the opening time, so comparison starts after the first CRLF.
    EXPECT_EQ(log.substr(log.find("\r\n") + 2), c.log);
    TrackRecord onDisk;
    ReadAudioFileTags(all[0], onDisk);
    // The title on disk changes only when write-back was enabled for the run.
    EXPECT_EQ(onDisk.title.Str(), c.enable != 0 ? "Edited" : "Harbour");
    EXPECT_EQ(ReadBytes(src_ + "/c.flac"), flacBefore);
  }
}

TEST_F(SheetTest, TheOptionsTabIsTheAdvancedPageAndItsWriteBackChoiceCountsForThisRun) {
  ASSERT_TRUE(Audio().ok());
  const std::vector<std::string> files = {Mp3("a.mp3", "Ada Lind", "North Light", "Harbour")};
  SourceGroups groups;
  CTransferManagerSheet sheet(&files, &groups);
  platform::ShellOpenRecording opened;
  host_.ExpectDialog("Prepare for Transfer...", [&](DialogDriver& d) {
    auto& tabs = d.window().Tabs(platform::kSheetTabsId);
    ASSERT_EQ(tabs.GetItemCount(), 4);
    EXPECT_EQ(tabs.GetItem(0)->text, "Audio Tracks");
    EXPECT_EQ(tabs.GetItem(1)->text, "Data Files");
    EXPECT_EQ(tabs.GetItem(2)->text, "Playlists");
    EXPECT_EQ(tabs.GetItem(3)->text, "Options");
    // With no help URL stored, the first click opens nothing, so only two shell calls are recorded
    // below.
    d.Click(platform::IDHELP);  // no help address: nothing opens
    settings_->SetString("URL_Help", "http://help.example/");
    d.Click(platform::IDHELP);
    // Once both help URLs are set, the third click opens the transfer-specific one and not the
    // general one.
    settings_->SetString("URL_HelpATM", "http://help.example/atm");
    d.Click(platform::IDHELP);
    host_.ExpectDialog(TagEditDlg::kBasicTemplateId, [](DialogDriver& e) { e.Type(TagEditDlg::kTitleId, "Edited").Ok(); });
    d.Page().ActivateRow(CTMAudioPage::kListId, 0);
    d.SelectTab(3);
    EXPECT_EQ(d.Page().TemplateId(), OptTransfersAdvanced::kTemplateId);
    // ATM_TWB_Enable is not stored in this test, yet after this click the edited title reaches the
    // file, so the Options page's write-back choice applies to this sheet's OK.
    d.Page().Click(OptTransfersAdvanced::kWriteBackId);
    d.Ok();
  });
  ASSERT_EQ(sheet.DoModal(), IDOK);
  ASSERT_EQ(opened.calls().size(), 2u);
  EXPECT_EQ(opened.calls()[0].target, "http://help.example/");
  EXPECT_EQ(opened.calls()[1].target, "http://help.example/atm");
  TrackRecord onDisk;
  ReadAudioFileTags(files[0], onDisk);
  EXPECT_EQ(onDisk.title.Str(), "Edited");
}

// ---- The prepared route of the engine ----

class PreparedRouteTest : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    // Closing the transfer dialog on its own and choosing the sheet route make StartTransfer open
    // the preparation sheet before sending.
    settings_->SetDword("Gen_Tx_AutoCloseDialog", 1);
    settings_->SetDword("JB_Tx_UseATM", 1);
    // Creating the dialog here gives every test a window, so StartTransfer can run and its
    // controls can be read afterwards.
    ASSERT_TRUE(dialog_.Create(0));
  }
  // Runs one transfer through the engine with a fresh log, then returns the log's text without its
  // first (time) line.
  std::string Run(const std::vector<std::string>& files, const SourceGroups& roots) {
    TransferLogFile log;
    log.Open();
    dialog_.StartTransfer(&log, KernelId(0), &files, &roots, 0, 0);
    log.Close();
    const std::string text = ReadBytes(platform::ToPosixPath(log.GetPath()));
    return text.substr(text.find("\r\n") + 2);
  }
  // The player's tracks as "artist|title", and its playlists with their titles.
  std::vector<std::string> Tracks() {
    std::vector<std::string> out;
    KernelId t;
    // The walk stops when the device returns 0. The result is sorted so that comparisons do not
    // depend on the order the device keeps.
    for (int n = D().GetFirstAudioTrack(t); n != 0; n = D().GetNextAudioTrack(t)) {
      out.push_back(player_.RecordOf(t).artist.Str() + "|" + player_.RecordOf(t).title.Str());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::map<std::string, std::vector<std::string>> Playlists() {
    std::map<std::string, std::vector<std::string>> lists;
    KernelId p;
    for (int n = D().GetFirstPlaylist(p); n != 0; n = D().GetNextPlaylist(p)) {
      // Playlists are keyed by name, and each one's titles stay in the player's item order.
      auto& titles = lists[D().GetPlaylistName(p)];
      for (const KernelId& t : player_.PlaylistItems(p)) titles.push_back(player_.RecordOf(t).title.Str());
    }
    return lists;
  }

  // Goes through the KernelDevice interface, the one the engine itself uses, and not through the
  // Player's own members.
  KernelDevice& D() { return player_; }

  // player_ is declared before dialog_, so it is constructed first and already exists when dialog_
  // receives a reference to it.
  Player player_;
  CTransferDialog dialog_{player_};
};

TEST_F(PreparedRouteTest, TheSheetsEditsReachThePlayerTheFilesAndThePlaylists) {
  ASSERT_TRUE(Audio().ok());
  settings_->SetDword("ATM_TWB_Enable", 1);
  const std::vector<std::string> files = {Mp3("Rock/a.mp3", "Ada Lind", "North Light", "Harbour"),
                                          Mp3("Rock/Album/b.mp3", "Ada Lind", "North Light", "Long Road"),
                                          Mp3("Rock/Album/c.mp3", "Brass Fold", "Metal Hours", "Opening"),
                                          Data("Rock/notes.txt")};
  SourceGroups roots;
  // Rock holds a.mp3 and notes.txt, and Rock\Album holds b.mp3 and c.mp3, so two folders are
  // offered as playlists.
  roots.Add("Rock\\", files[0]);
  roots.Add("Rock\\", files[3]);
  roots.Add("Rock\\Album\\", files[1]);
  roots.Add("Rock\\Album\\", files[2]);
  host_.ExpectDialog("Prepare for Transfer...", [&](DialogDriver& d) {
    platform::ListViewControl& list = d.Page().window().ListView(CTMAudioPage::kListId);
    // The second track gets a new title; the third leaves the transfer.
    host_.ExpectDialog(TagEditDlg::kBasicTemplateId, [](DialogDriver& e) { e.Type(TagEditDlg::kTitleId, "Long Way").Ok(); });
    // Row 1 is b.mp3, renamed to "Long Way"; row 2 is c.mp3, which Delete removes from the
    // transfer.
    d.Page().ActivateRow(CTMAudioPage::kListId, 1);
    ASSERT_TRUE(list.UserClickRow(2));
    ASSERT_TRUE(list.UserKey(platform::VK_DELETE));
    d.SelectTab(2);
    // Row 0 is Rock; with it unchecked, only Rock\Album can become a playlist.
    ASSERT_TRUE(d.Page().window().ListView(CTMPlaylistPage::kListId).UserToggleCheck(0));  // no playlist "Rock"
    d.Ok();
  });
  const std::string log = Run(files, roots);
  EXPECT_EQ(Tracks(), (std::vector<std::string>{"Ada Lind|Harbour", "Ada Lind|Long Way"}));
  KernelId item;
  ASSERT_NE(D().GetFirstDataItem(player_.DataRoot(), item), 0);
  EXPECT_EQ(D().GetDataItemName(item), "notes.txt");
  // Made without asking, for the checked folder only, of what was sent.
  EXPECT_EQ(Playlists(), (std::map<std::string, std::vector<std::string>>{{"Rock - Album", {"Long Way"}}}));
  TrackRecord onDisk;
  ReadAudioFileTags(files[1], onDisk);
  // ATM_TWB_Enable is on for this test, so the edited title is also written into the source file.
  EXPECT_EQ(onDisk.title.Str(), "Long Way");
  EXPECT_NE(log.find("Transferring to Device\r\nTransfer target is Memory Player and memory segment 0.\r\n"
                     "File: " + files[0] + ".File is audio...starting transfer...synchronous...complete.\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("File: " + files[3] + ".File is data...starting transfer...synchronous...complete."), std::string::npos);
  EXPECT_EQ(log.find("Auto-completing"), std::string::npos);  // no tag settings on this route
  EXPECT_EQ(dialog_.GetDlgItemText(CTransferDialog::kSecondTitleId), "");
}

TEST_F(PreparedRouteTest, CancelSendsNothingAndSkippingDataSendsOnlyAudio) {
  ASSERT_TRUE(Audio().ok());
  const std::vector<std::string> files = {Mp3("a.mp3", "Ada Lind", "North Light", "Harbour"), Data("notes.txt")};
  // Cancelling the sheet ends the run before anything is sent.
  host_.ExpectDialog("Prepare for Transfer...", [](DialogDriver& d) { d.Cancel(); });
  Run(files, SourceGroups());
  EXPECT_TRUE(Tracks().empty());
  host_.ExpectDialog("Prepare for Transfer...", [](DialogDriver& d) {
    d.SelectTab(1);
    // Skipping data on the data page sends the audio and leaves the player's data root empty.
    d.Page().Click(CTMDataPage::kSkipId);
    d.Ok();
  });
  Run(files, SourceGroups());
  EXPECT_EQ(Tracks(), (std::vector<std::string>{"Ada Lind|Harbour"}));
  KernelId item;
  EXPECT_EQ(D().GetFirstDataItem(player_.DataRoot(), item), 0);
  // Without a tag index the direct route runs.
  player_.SetCapability(DeviceOp::SupportsTagIndex, 0);
  Run({Data("other.txt")}, SourceGroups());
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

// A file named like audio whose reader finds none is refused on this route too, and the
// end of the run says so; one of audio the readers cannot decode (FLAC in an Ogg file)
// says what it holds, as on the direct route.
TEST_F(PreparedRouteTest, AFileWithoutAudioIsRefusedWithItsReason) {
  ASSERT_TRUE(Audio().ok());
  audiotest::ScratchFolder tools;
  ASSERT_TRUE(audiotest::MakeTone(tools / "tone.wav", 1));
  // The FLAC audio goes into an Ogg container, so the file has a .ogg name but holds audio the
  // readers cannot decode.
  ASSERT_TRUE(audiotest::Tool({"flac", "--silent", "--force", "--ogg", tools / "tone.wav", "-o", src_ + "/flac.ogg"}));
  settings_->SetDword("Xc2_On", 1);
  // Turning conversion on with an Ogg-to-MP3 rule means the .ogg file must be decoded to be sent,
  // which is where its reason is found.
  WriteConversionRule(kCodecOgg, kRuleConvert + kCodecMp3);
  // noise.mp3 holds text under an audio name, so the reader finds no audio in it.
  const std::vector<std::string> files = {Mp3("a.mp3", "Ada Lind", "North Light", "Harbour"), Data("noise.mp3"),
                                          Win("flac.ogg")};
  host_.ExpectDialog("Prepare for Transfer...", [](DialogDriver& d) { d.Ok(); });
  // Both refused files are counted together in one message at the end of the run.
  host_.ExpectMessageBox(platform::IDOK, "2 of the files could not be sent to the player.");
  const std::string log = Run(files, SourceGroups());
  EXPECT_EQ(Tracks(), (std::vector<std::string>{"Ada Lind|Harbour"}));
  EXPECT_NE(log.find("File: " + files[1] + ".File is audio...no audio found in the file...skipped."), std::string::npos)
      << log;
  EXPECT_NE(log.find("File: " + files[2] + ".File is audio...the file's FLAC audio could not be decoded...skipped."),
            std::string::npos)
      << log;
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

// A path longer than a track record holds cannot go through the sheet: its file goes
// after the sheet's files, the direct way, and the log says so.
TEST_F(PreparedRouteTest, AFileWhosePathNoRecordHoldsIsSentAfterTheSheetsFiles) {
  ASSERT_TRUE(Audio().ok());
  // Each folder name is 130 characters, so the full path goes past the record's path field; the
  // next assertion confirms this.
  const std::string deep = std::string(130, 'd') + "/" + std::string(130, 'e');
  fs::create_directories(src_ + "/" + deep);
  const std::vector<std::string> files = {Mp3("a.mp3", "Ada Lind", "North Light", "Harbour"),
                                          Mp3(deep + "/b.mp3", "Ada Lind", "North Light", "Deep Water")};
  ASSERT_GT(files[1].size(), sizeof(TrackRecord::path.text));
  host_.ExpectDialog("Prepare for Transfer...", [](DialogDriver& d) {
    // Only the short-path file reaches the sheet; its track shows 0 because no track number was
    // given.
    EXPECT_EQ(Rows(d.Page().window()), std::vector<std::string>{"Ada Lind|North Light|0|Harbour"});
    d.Ok();
  });
  const std::string log = Run(files, SourceGroups());
  EXPECT_EQ(Tracks(), (std::vector<std::string>{"Ada Lind|Deep Water", "Ada Lind|Harbour"})) << log;
  EXPECT_NE(log.find("1 files whose paths the preparation sheet cannot hold are sent directly"), std::string::npos)
      << log;
  // The deep file is handled the direct way, which reads its tag itself, and still arrives as
  // "Deep Water".
  EXPECT_NE(log.find("File: " + files[1] + ".File is audio...reading tag...tag is good"), std::string::npos) << log;
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

}  // namespace
}  // namespace transfer
