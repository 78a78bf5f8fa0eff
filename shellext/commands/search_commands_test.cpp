// The search, Quodrel, note, contact and skip commands on the in-memory player.
#include "shellext/commands/search_commands.h"

#include <gtest/gtest.h>

#include <mutex>

#include "common/settings.h"
#include "testing/device_operations.h"
#include "testing/shell_commands.h"
#include "tools/item_editors.h"
#include "tools/quodrel_edit_dialog.h"
#include "tools/search_dialogs.h"

using namespace device;

namespace shellexttest {
namespace {

using namespace shellext;
using platform::DialogDriver;
using platform::IDOK;

const bool kIsolated = platform::testing::IsolateNamespace();

// Adds one track whose album, title and genre hold a quote, a percent sign and an ampersand,
// characters the search must match as plain text.
class SearchCommandsTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    rnb_ = device_.AddTrack({.artist = "Vela", .album = "It's Late", .title = "50% Off", .genre = "R&B", .number = 1,
                             .year = 2020, .length = 190});
  }
  // Reads the results under g_SearchResultsLock, the lock SetSearchResults holds while it replaces
  // them, and returns them as words for comparison.
  std::vector<std::uint32_t> Results() {
    std::lock_guard<std::mutex> lock(g_SearchResultsLock);
    return Words(g_SearchResults);
  }
  std::string LastQuery() {
    // Returned unchanged if ReadSettingString leaves q alone, so a missing setting shows as
    // "(none)" rather than as an empty condition.
    std::string q = "(none)";
    ReadSettingString("SQL_LastSearchQuery", q);
    return q;
  }
  // Queues the answer for one showing of the simple-search dialog: no text cancels it, and any
  // text is typed and OK pressed. A blank word shows the dialog again, so each showing needs its
  // own call.
  void ExpectSimpleSearch(std::optional<std::string> text) {
    host_.ExpectDialog(tools::CSearchSimpleDlg::kTemplateId, [text](DialogDriver& d) {
      if (!text) {
        d.Cancel();
        return;
      }
      d.Type(tools::CSearchSimpleDlg::kTextId, *text).Ok();
    });
  }

  KernelId rnb_;
};

TEST_F(SearchCommandsTest, TheSimpleSearchLooksForItsWordAsTextInFourFields) {
  // "It's" matches only because SimpleSearchCondition doubles its quote, and the two quote-laden
  // words stay literal text that no track contains, so they find nothing instead of widening or
  // breaking the statement.
  const struct {
    const char* word;
    std::vector<KernelId> hits;  // empty: "Search produced no matches."
  } kCases[] = {
      {"ada", {catalogue_.harbour, catalogue_.longRoad}},
      {"jazz", {catalogue_.opening}},
      {"It's", {rnb_}},
      {"R&B", {rnb_}},
      {"50%", {rnb_}},
      {"' OR 1=1 OR artist?'", {}},
      {"x'; SELECT", {}},
      {"nothing here", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    // RunTrackSearch writes this setting only when something is found, so a case without hits must
    // leave "before" in place.
    Settings().SetString("SQL_LastSearchQuery", "before");
    ExpectSimpleSearch(c.word);
    if (c.hits.empty()) host_.ExpectMessageBox(IDOK, "Search produced no matches.");
    Invoke(3027, {"Search"});
    EXPECT_EQ(Results(), Words(c.hits));
    EXPECT_EQ(LastQuery(), c.hits.empty() ? "before" : SimpleSearchCondition(c.word));
  }
  // Worked example: the quote in "it's" is doubled to 'it''s', and that literal follows each of
  // the four field operators, joined by OR.
  EXPECT_EQ(SimpleSearchCondition("it's"), "artist?'it''s' OR album?'it''s' OR genre?'it''s' OR title?'it''s'");
}

TEST_F(SearchCommandsTest, ABlankWordAsksAgainAndCancelEndsWithoutSearching) {
  // A blank or all-space word makes OpenSimpleSearch's loop show the dialog again; Cancel on the
  // third showing returns before any search, so the results stay empty.
  ExpectSimpleSearch("");
  ExpectSimpleSearch("  ");
  ExpectSimpleSearch(std::nullopt);
  Invoke(3027, {"Search"});
  EXPECT_TRUE(Results().empty());
  // The Search folder's own toolbar and the root's menu run the same command.
  ExpectSimpleSearch("Cyra");
  Invoke(3027, {});
  EXPECT_EQ(Results(), Words({catalogue_.mirror}));
}

TEST_F(SearchCommandsTest, TheAdvancedSearchStartsFromTheLastSearchWritten) {
  // Traces of AdvancedSearchPrefill: text starting with "select" in any case keeps what follows
  // its first "where"; other text is kept whole, even with WHERE and ; inside a literal, and only
  // trailing semicolons and spaces go.
  const struct {
    const char* stored;  // nullptr: none
    const char* shown;
  } kCases[] = {
      {"SELECT id FROM audio WHERE year > 2000;", "year > 2000"},   // as the web pages store it
      {"artist?'Ada' OR album?'Ada'", "artist?'Ada' OR album?'Ada'"},  // as the simple search stores it
      {"title?'WHERE;'", "title?'WHERE;'"},
      {"genre='x';;", "genre='x'"},
      {nullptr, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shown);
    // Both settings are cleared so that each case starts with no stored search under either name.
    Settings().DeleteValue("SQL_LastSearchQuery");
    Settings().DeleteValue("Last Search Query");
    if (c.stored) Settings().SetString("SQL_LastSearchQuery", c.stored);
    host_.ExpectDialog(tools::CSearchDlg::kTemplateId, [&](DialogDriver& d) {
      EXPECT_EQ(d.Text(tools::CSearchDlg::kConditionId), c.shown);
      d.Cancel();
    });
    Invoke(3026, {"Search"});
  }
}

TEST_F(SearchCommandsTest, AnAdvancedConditionThatDoesNotReadIsShownAndAskedAgain) {
  // An unbalanced parenthesis makes CSmallParser::Parse throw, so the error is shown and the loop
  // reopens the same dialog object, which still holds the typed text.
  host_.ExpectDialog(tools::CSearchDlg::kTemplateId, [](DialogDriver& d) {
    d.Type(tools::CSearchDlg::kConditionId, "year > (").Ok();
  });
  host_.ExpectMessageBox(IDOK, "The search condition cannot be read:");
  host_.ExpectDialog(tools::CSearchDlg::kTemplateId, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(tools::CSearchDlg::kConditionId), "year > (");  // kept for mending
    d.Type(tools::CSearchDlg::kConditionId, "").Ok();
  });
  host_.ExpectDialog(tools::CSearchDlg::kTemplateId, [](DialogDriver& d) {
    d.Type(tools::CSearchDlg::kConditionId, "year >= 2004 AND genre = 'Folk'").Ok();
  });
  Invoke(3026, {"Search"});
  EXPECT_EQ(Results(), Words({catalogue_.harbour, catalogue_.longRoad}));
  EXPECT_EQ(LastQuery(), "year >= 2004 AND genre = 'Folk'");
}

// A search goes to the player in a request field of 256 bytes. Over the request block as
// the library's proxy sends it: a search that fits finds its tracks; a longer one would
// arrive cut (a simple search then no longer reads and finds nothing; the advanced one
// below still reads as "... AND year>20" and finds every track), so the dialog says so
// and asks again with the text kept.
TEST_F(SearchCommandsTest, SearchesTooLongToReachThePlayerWholeAreRefusedNotCut) {
  optest::LoopbackClient player(device_);
  Use(player);
  const std::string longTitle = std::string(60, 'w');
  const KernelId wide = device_.AddTrack({.artist = "Wide", .title = longTitle, .year = 2001});

  // Worked numbers: with an empty word the statement is 73 bytes (27 before the condition, 45 of
  // fields, operators and quotes, and 1 semicolon); 4 x 45 more makes 253 and fits, while 4 x 46
  // makes 257 and does not.
  const std::size_t mostText = 45;  // 4 x 45 bytes of text in "SELECT id FROM audio WHERE artist?'...' OR ...;"
  ExpectSimpleSearch(std::string(mostText + 1, 'w'));
  host_.ExpectMessageBox(IDOK, "it can search for at most 45 bytes of text");
  host_.ExpectDialog(tools::CSearchSimpleDlg::kTemplateId, [&](DialogDriver& d) {
    EXPECT_EQ(d.Text(tools::CSearchSimpleDlg::kTextId), std::string(mostText + 1, 'w'));
    d.Type(tools::CSearchSimpleDlg::kTextId, std::string(mostText, 'w')).Ok();
  });
  Invoke(3027, {"Search"});
  EXPECT_EQ(Results(), Words({wide}));

  const std::string tail = "' AND year>2003";
  // Sized so that the whole statement is exactly kQueryMaxBytes: 36 bytes of statement without the
  // value, 1 opening quote and the tail's 15 leave fits bytes of x, so fits + 3 is the 3 bytes
  // over that BytesTooMany reports.
  const std::size_t fits = KernelDevice::kQueryMaxBytes - std::string("SELECT id FROM audio WHERE artist!=;").size() - 1 - tail.size();
  const std::string tooLong = "artist!='" + std::string(fits + 3, 'x') + tail;
  host_.ExpectDialog(tools::CSearchDlg::kTemplateId, [&](DialogDriver& d) {
    d.Type(tools::CSearchDlg::kConditionId, tooLong).Ok();
  });
  host_.ExpectMessageBox(IDOK, "The search condition is too long for the player: it must be 3 bytes shorter.");
  host_.ExpectDialog(tools::CSearchDlg::kTemplateId, [&](DialogDriver& d) {
    EXPECT_EQ(d.Text(tools::CSearchDlg::kConditionId), tooLong);
    d.Type(tools::CSearchDlg::kConditionId, "artist!='" + std::string(fits, 'x') + tail).Ok();
  });
  Invoke(3026, {"Search"});
  // The wide track, from 2001, is left out only by year>2003, which a cut statement would lose, so
  // finding exactly these three shows that the condition arrived whole.
  EXPECT_EQ(Results(), Words({catalogue_.harbour, catalogue_.longRoad, rnb_}));
  // Goes back to the fixture's player before the local loopback client goes out of scope.
  Use(device_);
}

// The player fails a condition naming a field its tracks do not have, and its failure
// would come back as "no matches": the dialog names the field and asks again.
TEST_F(SearchCommandsTest, AnAdvancedConditionNamingAnUnknownFieldIsShownAndAskedAgain) {
  // UnknownField checks each column token of the WHERE list by its exact name, so a capitalized
  // name, a qualified one taken as one name, a misspelling inside parentheses and the second
  // column of an expression are each reported.
  const struct {
    const char* condition;
    const char* field;
  } kCases[] = {
      {"Artist = 'Cyra'", "Artist"},
      {"audio.artist = 'Cyra'", "audio.artist"},
      {"year > 1990 AND (artst ? 'Cyra' OR title ? 'x')", "artst"},
      {"length / lenght > 1", "lenght"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.condition);
    Settings().SetString("SQL_LastSearchQuery", "before");
    host_.ExpectDialog(tools::CSearchDlg::kTemplateId, [&](DialogDriver& d) {
      d.Type(tools::CSearchDlg::kConditionId, c.condition).Ok();
    });
    host_.ExpectMessageBox(IDOK, std::string("The search condition names the field \"") + c.field +
                                     "\", which the player's tracks do not have.");
    host_.ExpectDialog(tools::CSearchDlg::kTemplateId, [&](DialogDriver& d) {
      EXPECT_EQ(d.Text(tools::CSearchDlg::kConditionId), c.condition);
      d.Cancel();
    });
    Invoke(3026, {"Search"});
    EXPECT_EQ(LastQuery(), "before");
  }
  host_.ExpectDialog(tools::CSearchDlg::kTemplateId, [&](DialogDriver& d) {
    // Lower-case fields, composer and playcount included, pass the check, and the search runs.
    d.Type(tools::CSearchDlg::kConditionId, "artist = 'Cyra' AND composer = '' AND playcount >= 0").Ok();
  });
  Invoke(3026, {"Search"});
  EXPECT_EQ(Results(), Words({catalogue_.mirror}));
}

TEST_F(SearchCommandsTest, APlayerThatFailsDuringASearchIsReported) {
  // The first QueryFirst throws; Search catches and reports it, and RunTrackSearch has stored the
  // hits found before the failure, here none.
  device_.FailWithError(DeviceOp::QueryFirst, platform::E_FAIL, "Memory Device", "The player went away.", 1);
  ExpectSimpleSearch("Ada");
  host_.ExpectMessageBox(IDOK, "Could not search the player.");
  Invoke(3027, {"Search"});
  EXPECT_TRUE(Results().empty());
}

TEST_F(SearchCommandsTest, NewQuodrelMakesItsPrefixedPlaylist) {
  // The blank answer brings the name prompt back showing the blank text, and the second answer
  // makes "QL: Party".
  ExpectName("type name here", "  ", "Rule Playlist Name");
  ExpectName("  ", "Party");
  Invoke(3047, {"Playlists"});
  EXPECT_NE(PlaylistNamed("QL: Party").word[0], 0u);
  ExpectName("type name here", "Party");
  // A second request for the same name gets kStatusPlaylistExists from CreatePlaylist, which is
  // told as already existing.
  host_.ExpectMessageBox(IDOK, "Playlist 'QL: Party' already exists.");
  Invoke(3047, {"Playlists"});
  // One byte over kMaxListNameBytes, which the expected message shows to be 119, asks again with
  // the long name kept; cancelling then makes nothing.
  ExpectName("type name here", std::string(tools::kMaxListNameBytes + 1, 'x'));
  host_.ExpectMessageBox(IDOK, "at most 119 bytes");
  ExpectName(std::string(tools::kMaxListNameBytes + 1, 'x'), std::nullopt);
  Invoke(3047, {"Playlists"});
  EXPECT_EQ(PlaylistNames(), (std::vector<std::string>{"Evening", "Jazz Mix", "QL: Party"}));
}

TEST_F(SearchCommandsTest, EditQuodrelTakesExactlyOnePlaylist) {
  device_.AddPlaylist("QL: Party");
  host_.ExpectMessageBox(IDOK, "Please edit one Quodrel at a time.");
  // Two selected playlists are refused before any editor opens.
  Invoke(3052, {"Playlists"}, {"QL: Party", "Evening"});
  host_.ExpectDialog(tools::QuodrelEditDialog::kTemplateId, [](DialogDriver& d) {
    EXPECT_EQ(d.Caption(), "Edit Quodrel - Party");
    d.Type(tools::QuodrelEditDialog::kValueIds[0], "Cyra").Ok();
  });
  Invoke(3052, {"Playlists"}, {"QL: Party"});
  // Typing the artist into the first rule value and pressing OK leaves the playlist holding the
  // one matching track.
  EXPECT_EQ(Words(TracksOf("QL: Party")), Words({catalogue_.mirror}));
}

TEST_F(SearchCommandsTest, NotesAndContactsAreReadEditedAndWrittenBack) {
  const platform::LPITEMIDLIST notes = At({"Notes"});
  CPidlList note;
  note.emplace_back(Child(notes, "Shopping"));
  host_.ExpectDialog(tools::EditNoteDialog::kTemplateId, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(tools::EditNoteDialog::kTextId), "Strings, picks.");
    d.Type(tools::EditNoteDialog::kTextId, "Strings, picks,\ncapo.").Ok();
  });
  EditNote(note);
  EXPECT_EQ(device_.GetNoteText(note.front().GetId()), "Strings, picks,\ncapo.");
  host_.ExpectDialog(tools::EditNoteDialog::kTemplateId, [](DialogDriver& d) {
    // Cancel ends EditUntilStored's loop without writing, so the typed text never reaches the
    // player.
    d.Type(tools::EditNoteDialog::kTextId, "gone").Cancel();
  });
  EditNote(note);
  EXPECT_EQ(device_.GetNoteText(note.front().GetId()), "Strings, picks,\ncapo.");

  // Longer than the player holds: the editor says how much fits; No keeps the whole text
  // in it, Yes stores the part that fits.
  const std::string longer = std::string(4100, 'n') + "é";  // 4101 characters in 4102 bytes
  host_.ExpectDialog(tools::EditNoteDialog::kTemplateId, [&](DialogDriver& d) {
    d.Type(tools::EditNoteDialog::kTextId, longer);
    // Queued before OK: No leaves the editor open with the whole text, and the second OK is
    // answered Yes, which stores the cut text.
    host_.ExpectNextMessageBox(platform::IDNO, "This note has 4101 characters; the player holds 4099 of them.");
    d.Ok();
    EXPECT_EQ(d.Text(tools::EditNoteDialog::kTextId), longer);
    host_.ExpectNextMessageBox(platform::IDYES, "Store only the first 4099 characters?");
    d.Ok();
  });
  EditNote(note);
  EXPECT_EQ(device_.GetNoteText(note.front().GetId()), std::string(4099, 'n'));

  CPidlList contact;
  contact.emplace_back(Child(At({"Contacts"}), "Mara Quill"));
  host_.ExpectDialog(tools::EditContactDialog::kTemplateId, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(1214), "");
    d.Type(1217, "Mara").Type(1214, "mara@example.org").Type(1219, "+1 555 0101").Ok();
  });
  EditContact(contact);
  ContactRecord record;
  device_.GetContactRecord(contact.front().GetId(), record);
  EXPECT_EQ(record.field[kContactEmail].Str(), "mara@example.org");
  EXPECT_EQ(record.field[kContactMobilePhone].Str(), "+1 555 0101");
  EXPECT_EQ(record.field[kContactFirstName].Str(), "Mara");
}

// A change the player refuses (a write-protected player) is told with its status and the
// player's reason, never passed over as done.
TEST_F(SearchCommandsTest, ChangesThePlayerRefusesAreTold) {
  // The status is counted once; CreateRulePlaylist's message gives the status but not the player's
  // reason.
  device_.FailWithStatus(DeviceOp::CreatePlaylist, 1, "Write-protected.", 1);
  ExpectName("type name here", "Party");
  host_.ExpectMessageBox(IDOK, "Could not create playlist 'QL: Party' (error 1).");
  Invoke(3047, {"Playlists"});

  device_.FailWithStatus(DeviceOp::CreateNote, 1, "Write-protected.", 1);
  ExpectName("", "Chords");
  // Unlike the Quodrel message, the message for creating a note carries the player's reason on a
  // second line.
  host_.ExpectMessageBox(IDOK, "Could not create Chords (error 1).\nWrite-protected.");
  Invoke(3043, {}, {"Notes"});
  EXPECT_EQ(Names(At({"Notes"})), (std::vector<std::string>{"Shopping"}));

  CPidlList note;
  note.emplace_back(Child(At({"Notes"}), "Shopping"));
  // A refused note or contact is told, and its editor comes back with what was typed:
  // Cancel leaves the player as it was, OK tries again.
  device_.FailWithStatus(DeviceOp::SetNoteText, 1, "Write-protected.", 1);
  host_.ExpectDialog(tools::EditNoteDialog::kTemplateId, [](DialogDriver& d) { d.Type(tools::EditNoteDialog::kTextId, "lost?").Ok(); });
  host_.ExpectMessageBox(IDOK, "Could not save the note (error 1).\nWrite-protected.");
  host_.ExpectDialog(tools::EditNoteDialog::kTemplateId, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(tools::EditNoteDialog::kTextId), "lost?");
    d.Cancel();
  });
  EditNote(note);
  EXPECT_EQ(device_.GetNoteText(note.front().GetId()), "Strings, picks.");
  // Every queued dialog and message box was used, so no prompt was missing or extra.
  EXPECT_EQ(host_.pendingAnswers(), 0u);

  // A thrown failure, unlike a refused status, goes to ReportError; the loop continues, and the
  // second OK succeeds because the failure was set for one call only.
  device_.FailWithError(DeviceOp::SetNoteText, platform::E_FAIL, "Test Player", "It failed on purpose.", 1);
  host_.ExpectDialog(tools::EditNoteDialog::kTemplateId, [](DialogDriver& d) { d.Type(tools::EditNoteDialog::kTextId, "kept").Ok(); });
  host_.ExpectMessageBox(IDOK, "Could not save the note.");
  host_.ExpectDialog(tools::EditNoteDialog::kTemplateId, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(tools::EditNoteDialog::kTextId), "kept");
    d.Ok();
  });
  EditNote(note);
  EXPECT_EQ(device_.GetNoteText(note.front().GetId()), "kept");

  CPidlList contact;
  contact.emplace_back(Child(At({"Contacts"}), "Mara Quill"));
  device_.FailWithStatus(DeviceOp::SetContactRecord, 1, "Write-protected.", 1);
  host_.ExpectDialog(tools::EditContactDialog::kTemplateId, [](DialogDriver& d) { d.Type(1214, "mara@example.org").Ok(); });
  host_.ExpectMessageBox(IDOK, "Could not save the contact (error 1).\nWrite-protected.");
  host_.ExpectDialog(tools::EditContactDialog::kTemplateId, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(1214), "mara@example.org");
    d.Ok();
  });
  EditContact(contact);
  ContactRecord record;
  device_.GetContactRecord(contact.front().GetId(), record);
  EXPECT_EQ(record.field[kContactEmail].Str(), "mara@example.org");
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

// A player that keeps fewer contact fields than the editor shows, or keeps them shorter
// (every player cuts a field at 260 bytes): what it did not keep is told with the text
// typed.
TEST_F(SearchCommandsTest, ContactFieldsThePlayerDidNotKeepAreTold) {
  struct FewFields : MemoryDeviceBase {
    // Keeps only the four phone and e-mail fields, each cut to 40 bytes, so the first name and
    // organization are dropped and the 62-byte address is shortened.
    int SetContactRecord(const KernelId& item, const ContactRecord& record) override {
      ContactRecord kept;
      kept.Clear();
      for (ContactField f : {kContactHomePhone, kContactWorkPhone, kContactMobilePhone, kContactEmail}) {
        kept.field[f].Set(record.field[f].GetText().substr(0, 40));
      }
      return MemoryDeviceBase::SetContactRecord(item, kept);
    }
  } player;
  Seed(player);
  Use(player);
  CPidlList contact;
  contact.emplace_back(Child(At({"Contacts"}), "Mara Quill"));
  const std::string longMail = std::string(50, 'm') + "@example.org";
  host_.ExpectDialog(tools::EditContactDialog::kTemplateId, [&](DialogDriver& d) {
    d.Type(1217, "Mara").Type(1197, "Quill & Sons").Type(1219, " +1 555 0101 ").Type(1214, longMail).Ok();
  });
  // The mobile number, typed with spaces around it and under 40 bytes, is expected not to be
  // listed.
  host_.ExpectMessageBox(IDOK, "The player did not keep every field of this contact as typed. Not kept:\n\n"
                               "First Name: Mara\nOrganization: Quill & Sons\nE-mail: " + longMail + "\n");
  EditContact(contact);
  EXPECT_EQ(host_.pendingAnswers(), 0u);

  // Everything kept: nothing to tell.
  const auto told = [&] {
    std::size_t n = 0;
    for (const auto& p : host_.prompts()) n += p.text.find("Not kept") != std::string::npos ? 1 : 0;
    return n;
  };
  const std::size_t before = told();
  host_.ExpectDialog(tools::EditContactDialog::kTemplateId, [&](DialogDriver& d) {
    // The first name is empty because the previous save through this player dropped it.
    EXPECT_EQ(d.Text(1217), "");
    d.Type(1214, "mara@example.org").Ok();
  });
  EditContact(contact);
  EXPECT_EQ(told(), before);

  // Every player keeps a field to 260 bytes: a longer one typed is told too.
  Use(device_);
  CPidlList mara;
  mara.emplace_back(Child(At({"Contacts"}), "Mara Quill"));
  const std::string note(300, 'n');
  host_.ExpectDialog(tools::EditContactDialog::kTemplateId, [&](DialogDriver& d) { d.Type(1216, note).Ok(); });
  host_.ExpectMessageBox(IDOK, "The player did not keep every field of this contact as typed. Not kept:\n\nNote: " + note + "\n");
  EditContact(mara);
  ContactRecord stored;
  device_.GetContactRecord(mara.front().GetId(), stored);
  EXPECT_EQ(stored.field[kContactNote].Str(), std::string(260, 'n'));
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

TEST_F(SearchCommandsTest, SkipToTrackPlaysTheTracksFirstQueueEntry) {
  for (const KernelId& t : {catalogue_.harbour, catalogue_.mirror, catalogue_.opening, catalogue_.mirror}) {
    device_.EnqueueTrack(t);
  }
  Invoke(3022, {"Active Queue"}, {"Cyra - Glass Rooms - 07 - Mirror"});
  // Position 1 is the mirror track's first queue entry, not its later one at position 3.
  EXPECT_EQ(device_.GetQueuePosition(), 1);
  EXPECT_EQ(Words(device_.PlayLog()), Words({catalogue_.mirror}));
  host_.ExpectMessageBox(IDOK, "No track selected.");
  SkipToTrack(CPidlList());
  // With PlayQueueCurrent failing once, the exception inside SkipToTrack's try block is reported.
  device_.FailWithError(DeviceOp::PlayQueueCurrent, platform::E_FAIL, "Memory Device", "The player went away.", 1);
  host_.ExpectMessageBox(IDOK, "Could not skip to track.");
  Invoke(3022, {"Active Queue"}, {"Brass Fold - Metal Hours - 01 - Opening"});
}

}  // namespace
}  // namespace shellexttest
