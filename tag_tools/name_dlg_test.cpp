// The name dialog and the progress pop-up that many commands share.
#include "tag_tools/name_dlg.h"

#include <gtest/gtest.h>

#include "testing/processes.h"
#include "ui/dialog_driver.h"
#include "ui/scripted_host.h"

namespace shellext {
namespace {

using platform::DialogDriver;
using platform::IDCANCEL;
using platform::IDOK;

// Runs during static initialisation, before any test body.
const bool kIsolated = platform::testing::IsolateNamespace();

// Each row is one way of leaving the dialog. OK and Enter should hand back the typed name; the
// other three ways should leave the suggested name as it was.
TEST(NameDlgTest, OkHandsBackTheEditedNameAndEveryOtherWayOutCancels) {
  const struct {
    const char* way;
    std::function<void(DialogDriver&)> leave;
    int result;
    const char* name;
  } kWays[] = {
      {"OK", [](DialogDriver& d) { d.Ok(); }, IDOK, "Road Trip"},
      {"Enter", [](DialogDriver& d) { d.Key(platform::VK_RETURN); }, IDOK, "Road Trip"},
      {"Cancel", [](DialogDriver& d) { d.Cancel(); }, IDCANCEL, "type name here"},
      {"Escape", [](DialogDriver& d) { d.Key(platform::VK_ESCAPE); }, IDCANCEL, "type name here"},
      {"close box", [](DialogDriver& d) { d.Close(); }, IDCANCEL, "type name here"},
  };
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.way);
    // A fresh host for each way out, so no expectation carries over from one row to the next.
    platform::ScriptedHost host;
    CNameDlg dlg(0, "Playlist Name");
    // The suggested text is set before DoModal, so the dialog should open showing it in the edit.
    dlg.name = "type name here";
    // The script runs while the dialog is modal: it checks the caption and the suggested text,
    // types a new name, then leaves in the row's way.
    host.ExpectDialog(CNameDlg::kTemplateId, [&](DialogDriver& d) {
      EXPECT_EQ(d.Caption(), "Playlist Name");
      EXPECT_EQ(d.Text(CNameDlg::kNameId), "type name here");
      d.Type(CNameDlg::kNameId, "Road Trip");
      way.leave(d);
    });
    EXPECT_EQ(dlg.DoModal(), way.result);
    // After Cancel, Escape or the close box the edit is not copied back, so `name` still holds the
    // suggestion.
    EXPECT_EQ(dlg.name, way.name);
  }
  // Blank names are the caller's to refuse: the dialog hands them back.
  platform::ScriptedHost host;
  // Default arguments: no parent and the caption "Name".
  CNameDlg dlg;
  host.ExpectDialog(CNameDlg::kTemplateId, [](DialogDriver& d) { d.Type(CNameDlg::kNameId, "   ").Ok(); });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.name, "   ");
}

TEST(DeleteDialogTest, StartShowsTheTitleAndAnEmptyBarThatStepsAndClosesCleanly) {
  platform::ScriptedHost host;
  CDeleteDialog popup;
  EXPECT_FALSE(popup.IsOpen());
  // No window exists yet and `progress` is null, so this does nothing.
  popup.Step();  // nothing to step yet
  popup.Start("Deleting tracks...", 3);
  ASSERT_TRUE(popup.IsOpen());
  ASSERT_NE(popup.progress, nullptr);
  // The host finds the open pop-up by its template id.
  EXPECT_EQ(host.FindOpenWindow(CDeleteDialog::kTemplateId), &popup);
  EXPECT_TRUE(popup.IsWindowVisible());
  EXPECT_TRUE(popup.IsCentred());
  EXPECT_EQ(popup.GetWindowText(), "Deleting tracks...");
  EXPECT_EQ(popup.GetDlgItemText(CDeleteDialog::kTextId), "Preparing to delete...");
  EXPECT_EQ(popup.progress->GetRangeMax(), 3);
  EXPECT_EQ(popup.progress->GetPos(), 0);
  popup.SetItemText("One.mp3");
  popup.Step();
  popup.Step();
  EXPECT_EQ(popup.progress->GetPos(), 2);
  EXPECT_EQ(popup.GetDlgItemText(CDeleteDialog::kTextId), "One.mp3");
  // Escape reaches the empty OnCancel, so the window stays open.
  popup.UserKey(platform::VK_ESCAPE);  // the work closes it, not a key
  EXPECT_TRUE(popup.IsOpen());
  popup.Close();
  EXPECT_FALSE(popup.IsOpen());
  // Close destroyed the window, and OnDestroy nulled the bar pointer.
  EXPECT_EQ(popup.progress, nullptr);
  EXPECT_TRUE(host.OpenWindows().empty());

  // Start after Close makes a new window, this time with a range of 0..0.
  popup.Start("Updating tag information", 0);  // no steps: an empty bar
  EXPECT_EQ(popup.progress->GetPos(), 0);
  popup.Step();
  // At the top of a 0..0 range, a step leaves the position at 0.
  EXPECT_EQ(popup.progress->GetPos(), 0);
  // The label shows the template's text again, not "One.mp3", because the window is new.
  EXPECT_EQ(popup.GetDlgItemText(CDeleteDialog::kTextId), "Preparing to delete...");  // a fresh window
  popup.Close();
  // A second Close finds no open window and returns at once.
  popup.Close();
  EXPECT_TRUE(host.OpenWindows().empty());
}

}  // namespace
}  // namespace shellext
