// The tag editor and the field picker: which fields each layout has, the check boxes that
// make fields read-only at once, the ranges the editor refuses, the rating list (also for
// ratings outside it and an empty choice), the volume slider and the play count.
#include "tag_tools/tag_edit_dlg.h"

#include <gtest/gtest.h>

#include "testing/processes.h"
#include "ui/dialog_driver.h"
#include "ui/scripted_host.h"
#include "tag_tools/field_swap_dlg.h"

namespace tools {
namespace {

using platform::DialogDriver;
using platform::IDCANCEL;
using platform::IDOK;
using D = TagEditDlg;

// Runs during static initialisation, before any test body.
const bool kIsolated = platform::testing::IsolateNamespace();

// Every box checked, in Field order.
constexpr int kAllOn[D::kFieldCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Each layout should hold the basic fields. 6003 and 529 should add the extended ones, and only
// 529 the volume and play-count controls.
TEST(TagEditDlgTest, EachLayoutHasItsFields) {
  const int kBasic[] = {D::kArtistId, D::kAlbumId, D::kTrackId, D::kTitleId, D::kYearId, D::kGenreId, D::kCommentId};
  const int kExtended[] = {D::kComposerId, D::kBpmId, D::kRatingId};
  const int kFull[] = {D::kVolumeId, D::kPlayCountId, D::kResetCountId};
  const struct {
    int id;
    bool extended, full;
  } kLayouts[] = {{D::kBasicTemplateId, false, false}, {D::kExtendedTemplateId, true, false}, {D::kFullTemplateId, true, true}};
  for (const auto& l : kLayouts) {
    SCOPED_TRACE(l.id);
    const platform::DialogTemplate& t = TagEditTemplate(l.id);
    // All three layouts share one caption.
    EXPECT_EQ(t.caption, "Edit Track Information");
    for (int id : kBasic) EXPECT_NE(t.Find(id), nullptr) << id;
    for (int id : kExtended) EXPECT_EQ(t.Find(id) != nullptr, l.extended) << id;
    for (int id : kFull) EXPECT_EQ(t.Find(id) != nullptr, l.full) << id;
  }
}

TEST(TagEditDlgTest, AClearBoxMakesItsFieldReadOnlyAtOnceButTheValueIsStillExchanged) {
  platform::ScriptedHost host;
  // The zeros are at indexes 1, 9 and 10, which are album, volume and rating in Field order.
  int flags[D::kFieldCount] = {1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0};  // album, volume and rating off
  D dlg(D::kFullTemplateId, flags);
  dlg.artist = "Ada Lind";
  dlg.album = "North Light";
  dlg.genre = "Folk";
  dlg.volumeAdjustment = 40;
  host.ExpectDialog(D::kFullTemplateId, [&](DialogDriver& d) {
    auto& w = d.window();
    // The box starts from the flag passed in.
    EXPECT_EQ(d.Check(D::kAlbumCheck), 0);
    EXPECT_TRUE(w.Edit(D::kAlbumId).IsReadOnly());
    EXPECT_FALSE(w.Edit(D::kArtistId).IsReadOnly());
    EXPECT_FALSE(d.Enabled(D::kRatingId));
    EXPECT_FALSE(d.Enabled(D::kVolumeId));
    // Disabled, the slider still shows the preset 40.
    EXPECT_EQ(d.Selection(D::kVolumeId), 40);
    EXPECT_EQ(w.Slider(D::kVolumeId).GetRangeMin(), -255);
    EXPECT_EQ(w.Slider(D::kVolumeId).GetRangeMax(), 255);
    EXPECT_EQ(w.Slider(D::kVolumeId).GetTicFreq(), 255);
    // Clearing Genre locks its edit at once; ticking Album and Volume frees them.
    d.Click(D::kGenreCheck);
    EXPECT_TRUE(w.Edit(D::kGenreId).IsReadOnly());
    // Each click flips its box and updates `apply` at once through the constructor's command
    // handlers.
    d.Click(D::kAlbumCheck).Click(D::kVolumeCheck);
    EXPECT_FALSE(w.Edit(D::kAlbumId).IsReadOnly());
    EXPECT_TRUE(d.Enabled(D::kVolumeId));
    d.Type(D::kAlbumId, "South Light").DragSlider(D::kVolumeId, -20).Ok();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  // Genre went from 1 to 0 at index 5, album and volume went from 0 to 1, and rating stayed 0.
  EXPECT_EQ(dlg.apply, (std::array<int, D::kFieldCount>{1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0}));
  EXPECT_EQ(dlg.album, "South Light");
  EXPECT_EQ(dlg.genre, "Folk");  // exchanged although its box is clear
  // The slider's -20 was saved because Volume's box was ticked before OK.
  EXPECT_EQ(dlg.volumeAdjustment, -20);
}

// Numbers the tracks do not share (their boxes clear as the dialog opens) show as
// nothing, not as a 0 no track holds; ticked and typed, they apply.
TEST(TagEditDlgTest, NumbersTheTracksDoNotShareShowAsNothing) {
  platform::ScriptedHost host;
  // The zeros fall at indexes 2, 4 and 8, which are track number, year and BPM.
  int flags[D::kFieldCount] = {1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 1};  // track #, year and BPM differ
  D dlg(D::kExtendedTemplateId, flags);
  host.ExpectDialog(D::kExtendedTemplateId, [&](DialogDriver& d) {
    // The year's box is clear, so the edit is filled with an empty string rather than 0.
    EXPECT_EQ(d.Text(D::kYearId), "");
    EXPECT_EQ(d.Text(D::kTrackId), "");
    EXPECT_EQ(d.Text(D::kBpmId), "");
    // Ticking the box first lets the typed year pass through the ranged exchange when OK is
    // pressed.
    d.Click(D::kYearCheck).Type(D::kYearId, "2004").Ok();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.year, 2004);
  EXPECT_EQ(dlg.apply[D::kYear], 1);
  // Track number stayed clear, so its flag and value are left alone.
  EXPECT_EQ(dlg.apply[D::kTrackNumber], 0);
}

TEST(TagEditDlgTest, NumbersOutsideTheirRangeAreRefusedAndTextsAreHeldTo255Bytes) {
  const struct {
    int id;
    const char* text;
    const char* refusal;
  } kCases[] = {
      {D::kYearId, "10000", "between 0 and 9999 in \"Year\""},
      {D::kTrackId, "10000", "between 0 and 9999 in \"Track #\""},
      {D::kBpmId, "10000", "between 0 and 9999 in \"BPM\""},
      {D::kYearId, "", "between 0 and 9999 in \"Year\""},
      {D::kBpmId, "9999", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.text);
    platform::ScriptedHost host;
    D dlg(D::kExtendedTemplateId, kAllOn);
    host.ExpectDialog(D::kExtendedTemplateId, [&](DialogDriver& d) {
      d.Type(c.id, c.text);
      if (c.refusal != nullptr) host.ExpectNextMessageBox(IDOK, c.refusal);
      d.Ok();
      EXPECT_EQ(d.Ended(), c.refusal == nullptr);
      // After a refusal the script cancels, so DoModal still returns.
      if (!d.Ended()) d.Cancel();
    });
    dlg.DoModal();
  }
  platform::ScriptedHost host;
  D dlg(D::kBasicTemplateId, kAllOn);
  // 300 characters go into a field limited to 255.
  host.ExpectDialog(D::kBasicTemplateId, [&](DialogDriver& d) { d.Type(D::kCommentId, std::string(300, 'c')).Ok(); });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  // Only the first 255 characters are kept.
  EXPECT_EQ(dlg.comment, std::string(255, 'c'));
}

// A number the player holds outside the editor's range (a year of -1, a track number of
// 20000) blocks OK only while its box is checked: cleared, it is not applied and the
// other fields can be edited.
TEST(TagEditDlgTest, ANumberOutsideTheRangeBlocksOkOnlyWhileItsBoxIsChecked) {
  const struct {
    int check;
    int edit;
    const char* refusal;
  } kCases[] = {{D::kYearCheck, D::kYearId, "between 0 and 9999 in \"Year\""},
                {D::kTrackCheck, D::kTrackId, "between 0 and 9999 in \"Track #\""},
                {D::kBpmCheck, D::kBpmId, "between 0 and 9999 in \"BPM\""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.refusal);
    platform::ScriptedHost host;
    D dlg(D::kExtendedTemplateId, kAllOn);
    // Three values outside 0..9999, any of which would be refused while its box is checked.
    dlg.year = -1;
    dlg.trackNumber = 20000;
    dlg.bpm = -5;
    host.ExpectDialog(D::kExtendedTemplateId, [&](DialogDriver& d) {
      // Every number box except the one under test is cleared, so only that number still blocks
      // OK.
      for (int other : {D::kYearCheck, D::kTrackCheck, D::kBpmCheck}) {
        if (other != c.check) d.Click(other);
      }
      host.ExpectNextMessageBox(IDOK, c.refusal);
      d.Ok();
      // The refusal keeps the dialog open.
      ASSERT_FALSE(d.Ended());
      // With the last box cleared, OK goes through, and the genre edit shows the other fields can
      // still be changed.
      d.Click(c.check).Type(D::kGenreId, "Folk").Ok();
      EXPECT_TRUE(d.Ended());
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.genre, "Folk");
    // All three number boxes ended clear.
    EXPECT_EQ(dlg.apply[D::kYear] + dlg.apply[D::kTrackNumber] + dlg.apply[D::kBpm], 0);
    // Unchecked numbers are never read back, so the out-of-range values stay as preset.
    EXPECT_EQ(dlg.year, -1);
    EXPECT_EQ(dlg.trackNumber, 20000);
    EXPECT_EQ(dlg.bpm, -5);
  }
}

TEST(TagEditDlgTest, TheRatingListSelectsTheNearestEntryAndNothingChosenKeepsTheRating) {
  const struct {
    int rating;
    int entry;
  } kCases[] = {{60, 2}, {0, 5}, {100, 0}, {120, 0}, {255, 0}, {50, 3}, {19, 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rating);
    platform::ScriptedHost host;
    D dlg(D::kExtendedTemplateId, kAllOn);
    dlg.rating = c.rating;
    host.ExpectDialog(D::kExtendedTemplateId, [&](DialogDriver& d) {
      EXPECT_EQ(d.Items(D::kRatingId),
                (std::vector<std::string>{"5 stars", "4 stars", "3 stars", "2 stars", "1 star", "no rating"}));
      EXPECT_EQ(d.Selection(D::kRatingId), c.entry);
      // Cancel saves nothing back.
      d.Cancel();
    });
    dlg.DoModal();
  }
  platform::ScriptedHost host;
  D dlg(D::kExtendedTemplateId, kAllOn);
  dlg.rating = 60;
  // "no rating" is entry 5, which saves as 100 - 20 * 5 = 0.
  host.ExpectDialog(D::kExtendedTemplateId, [&](DialogDriver& d) { d.Select(D::kRatingId, "no rating").Ok(); });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.rating, 0);
  dlg.rating = 80;
  host.ExpectDialog(D::kExtendedTemplateId, [&](DialogDriver& d) {
    // With no entry selected the index is -1, and the save skips the rating.
    d.window().List(D::kRatingId).SetCurSel(-1);
    d.Ok();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.rating, 80);  // not 100 - 20 * -1
}

TEST(TagEditDlgTest, ResetCountZeroesThePlayCountAndSaysSo) {
  platform::ScriptedHost host;
  D dlg(D::kFullTemplateId, kAllOn);
  dlg.playCount = 7;
  host.ExpectDialog(D::kFullTemplateId, [&](DialogDriver& d) {
    // ShowPlayCount replaced the layout's "0" with the preset count when the dialog opened.
    EXPECT_EQ(d.Text(D::kPlayCountId), "Play Count: 7  ");
    d.Click(D::kResetCountId);
    // The reset handler updates the label at once, before OK.
    EXPECT_EQ(d.Text(D::kPlayCountId), "Play Count: 0  ");
    d.Ok();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.playCount, 0);
  // The flag shows the count was reset, not merely 0 to begin with.
  EXPECT_TRUE(dlg.playCountReset);
}

TEST(FieldSwapDlgTest, ListsTheSevenFieldsUnderTheCallersTextsAndAnswersTwoNumbers) {
  platform::ScriptedHost host;
  // The caption and the two label texts come from the caller.
  CFieldSwapDlg dlg("Copy Tag Field", "Copy this field...", "to this field:");
  host.ExpectDialog(CFieldSwapDlg::kTemplateId, [&](DialogDriver& d) {
    EXPECT_EQ(d.Caption(), "Copy Tag Field");
    EXPECT_EQ(d.Text(CFieldSwapDlg::kFirstLabelId), "Copy this field...");
    EXPECT_EQ(d.Text(CFieldSwapDlg::kSecondLabelId), "to this field:");
    const std::vector<std::string> fields = {"Artist", "Album", "Track Number", "Title", "Year", "Genre", "Comment"};
    EXPECT_EQ(d.Items(CFieldSwapDlg::kFirstFieldId), fields);
    EXPECT_EQ(d.Items(CFieldSwapDlg::kSecondFieldId), fields);
    EXPECT_EQ(d.Selection(CFieldSwapDlg::kFirstFieldId), 0);
    // The two lists start on different fields.
    EXPECT_EQ(d.Selection(CFieldSwapDlg::kSecondFieldId), 1);
    d.Select(CFieldSwapDlg::kFirstFieldId, "Year").Select(CFieldSwapDlg::kSecondFieldId, "Comment").Ok();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  // Positions in the seven-field list: "Year" is 4 and "Comment" is 6.
  EXPECT_EQ(dlg.firstField, 4);
  EXPECT_EQ(dlg.secondField, 6);
}

}  // namespace
}  // namespace tools
