// Controls: what a person's actions do to their state and what their window hears; list
// views with texts on demand, sorting and reordering; tree views with a selection the
// window can refuse.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <map>

#include "testing/processes.h"
#include "platform/text/text.h"
#include "ui/dialog_driver.h"
#include "ui/scripted_host.h"

namespace platform {
namespace {

const bool kIsolated = testing::IsolateNamespace();

// Ids of the template's controls, counting up from 2001; expectations that hold an id build it
// with std::to_string, so none rests on the numbers.
enum : int {
  kSorted = 2001,
  kPick,
  kEditable,
  kSlider,
  kBar,
  kSpin,
  kSpinEdit,
  kRows,
  kTree,
  kTools,
  kStatus,
  kPaint,
};

// Built once as a function-local static, so every test's window comes from the same template:
// kSpinEdit is the spin's buddy, kPick cannot be typed into while kEditable can, and the list view
// has check boxes.
const DialogTemplate& AllTemplate() {
  using namespace layout;
  static const DialogTemplate t = MakeTemplate(
      710, "All",
      Column({Toolbar(kTools), Combo(kSorted).Sorted(), Combo(kPick).DropDownList(), Combo(kEditable),
              Row({Text("Volume"), Slider(kSlider)}), Progress(kBar), Row({Edit(kSpinEdit).Number(), Spin(kSpin, kSpinEdit)}),
              ListView(kRows).Style(kStyleCheckBoxes), Tree(kTree), Paint(kPaint), StatusBar(kStatus)}),
      kFrameCaption | kFrameVisible);
  return t;
}

// Records what the window hears; answers the list view's and tree's questions.
class AllWindow : public Dialog {
 public:
  AllWindow() : Dialog(AllTemplate()) {}
  // Each event heard, as a short string ("command id/code", "changing old>new", "scroll
  // action@pos", ...); tests clear it before the steps whose events they compare exactly.
  std::vector<std::string> heard;
  // Texts of on-demand rows, found by the row's data.
  std::map<std::uint64_t, std::vector<std::string>> rowTexts;  // data -> column texts
  // The tree item SelChanging refuses.
  HTREEITEM refuse = 0;
  int asked = 0;
  // Put in keep of every GetDispInfo answer, so the list may keep the texts and stop asking.
  bool keepTexts = false;

 protected:
  bool OnCommand(int id, int code) override {
    heard.push_back("command " + std::to_string(id) + "/" + std::to_string(code));
    // Records first, then lets the dialog's own handling run.
    return Dialog::OnCommand(id, code);
  }
  void OnNotify(Notification& n) override {
    switch (n.code) {
      case NotifyCode::GetDispInfo: {
        ++asked;
        // operator[] adds an empty entry for unknown data, so such a row gets no text.
        const auto& texts = rowTexts[n.data];
        // A column beyond the row's texts leaves n.text as the list gave it.
        if (n.subItem >= 0 && n.subItem < static_cast<int>(texts.size())) n.text = texts[n.subItem];
        // The image follows the data: data 13 gives image 1, which the on-demand test reads back.
        n.image = static_cast<int>(n.data % 3);
        n.keep = keepTexts;
        return;
      }
      case NotifyCode::CustomDraw:
        // Even rows get a pale background and odd rows keep CLR_DEFAULT, as checked for rows 0 and
        // 1.
        if (n.item % 2 == 0) n.backColour = RGB(230, 230, 255);
        return;
      case NotifyCode::SelChanging:
        heard.push_back("changing " + std::to_string(n.oldItem) + ">" + std::to_string(n.newItem));
        // A non-zero result refuses; the refuse != 0 test keeps the default 0 from refusing a
        // change to item 0.
        n.result = (n.newItem == refuse && refuse != 0) ? 1 : 0;
        return;
      case NotifyCode::SelChanged:
        heard.push_back("changed " + std::to_string(n.newItem));
        return;
      case NotifyCode::Scroll:
        heard.push_back("scroll " + std::to_string(n.action) + "@" + std::to_string(n.pos));
        return;
      case NotifyCode::ReleasedCapture:
        heard.push_back("released");
        return;
      case NotifyCode::ReorderDrop:
        // pos carries the dragged row and item the target, so row 0 dropped on row 3 is heard as
        // "drop 0>3".
        heard.push_back("drop " + std::to_string(n.pos) + ">" + std::to_string(n.item));
        return;
      case NotifyCode::DeleteItem:
        heard.push_back("delete " + std::to_string(n.data));
        return;
      case NotifyCode::BeginDrag:
        // Answers a drag by starting a reorder drag from the row under the mouse; the selection
        // test relies on this.
        Dialog::ListView(kRows).BeginReorder(n.item);
        return;
      case NotifyCode::GetTooltip:
        // Asked only for buttons without their own tooltip: command 2606 gives "Tip 2606".
        n.text = "Tip " + std::to_string(n.item);
        return;
      case NotifyCode::HeaderRightClick:
        heard.push_back("header menu");
        return;
      default:
        return;
    }
  }
};

// Members are built in declaration order, so d is bound to w after w exists; SetUp then creates
// the window and ends the test if that fails.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(w.Create()); }
  ScriptedHost host;
  AllWindow w;
  DialogDriver d{w};
};

TEST_F(ControlsTest, ComboAndListBoxesKeepOrderSelectionAndText) {
  ListControl& sorted = w.List(kSorted);
  for (const char* s : {"pop", "Jazz", "ambient", "jazz", "Rock"}) sorted.AddString(s);
  // Case aside first, then bytes: "Jazz" and "jazz" tie case aside and 'J' sorts before 'j', so
  // they land at 1 and 2.
  EXPECT_EQ(d.Items(kSorted), (std::vector<std::string>{"ambient", "Jazz", "jazz", "pop", "Rock"}));
  EXPECT_EQ(sorted.FindStringExact(-1, "JAZZ"), 1);
  EXPECT_EQ(sorted.FindStringExact(1, "jazz"), 2);
  // From after 2 the search covers 3 and 4, wraps to 0 and stops at 1.
  EXPECT_EQ(sorted.FindStringExact(2, "jazz"), 1);  // goes round once
  EXPECT_EQ(sorted.FindStringExact(-1, "blues"), -1);

  ListControl& pick = w.List(kPick);
  pick.AddString("Properties (Edit Tag)");
  pick.AddString("Play in Player");
  // The list has two items, so 5 fails and the selection is cleared.
  EXPECT_FALSE(pick.SetCurSel(5));
  EXPECT_EQ(pick.GetCurSel(), -1);
  pick.SetText("play in player");  // a drop-down list shows one of its items
  // The text matches item 1 case-blind and selects it; the shown text takes the item's own case.
  EXPECT_EQ(pick.GetCurSel(), 1);
  EXPECT_EQ(pick.GetText(), "Play in Player");
  d.Select(kPick, 0);
  EXPECT_EQ(d.Text(kPick), "Properties (Edit Tag)");
  // The drop-down list refuses typing; the driver's non-fatal failure mentions "cannot type",
  // which EXPECT_NONFATAL_FAILURE demands and absorbs.
  EXPECT_NONFATAL_FAILURE(d.Type(kPick, "free text"), "cannot type");
  EXPECT_TRUE(pick.DeleteString(0));
  EXPECT_EQ(pick.GetCurSel(), -1);  // the selected item went

  ListControl& editable = w.List(kEditable);
  editable.AddString("D:");
  editable.SetCurSel(0);
  // Typing replaces the editable combo's text and drops its selection although "D:" was picked.
  d.Type(kEditable, "E:");
  EXPECT_EQ(editable.GetText(), "E:");
  EXPECT_EQ(editable.GetCurSel(), -1);
  // Only the person's actions were heard: AddString, SetCurSel and SetText by code send no
  // command, and the refused typing sent none.
  const std::vector<std::string> heard = {"command " + std::to_string(kPick) + "/" + std::to_string(CBN_SELCHANGE),
                                          "command " + std::to_string(kEditable) + "/" + std::to_string(CBN_EDITCHANGE)};
  EXPECT_EQ(w.heard, heard);
}

TEST_F(ControlsTest, ProgressBarsWrapSlidersClampAndSpinsStepTheirBuddy) {
  // Each row: the range, the step, how many StepIt calls, and the position expected after them.
  const struct {
    int min, max, step, steps, pos;
  } kBars[] = {
      {0, 4, 1, 4, 4},      // full after four steps
      {0, 4, 1, 5, 1},      // and starts over
      {10, 14, 1, 6, 12},   // from its own start
      {0, 0, 1, 3, 0},      // an empty range stays empty
      {0, 100, 10, 13, 30}, // past the end by more than one
  };
  ProgressControl& bar = w.Progress(kBar);
  for (const auto& c : kBars) {
    bar.SetRange32(c.min, c.max);
    bar.SetStep(c.step);
    // Reset to the range's start, since the previous row's position would otherwise carry over.
    bar.SetPos(c.min);
    for (int i = 0; i < c.steps; ++i) bar.StepIt();
    // E.g. 0..100 by 10: ten steps reach 100 and the next three give 10, 20, 30; 10..14 by 1
    // reaches 14 after four steps, then 11, 12.
    EXPECT_EQ(bar.GetPos(), c.pos) << c.min << ".." << c.max << " x" << c.steps;
  }
  bar.SetRange32(0, 10);
  bar.SetPos(50);
  EXPECT_EQ(bar.GetPos(), 10);

  SliderControl& slider = w.Slider(kSlider);
  // The default range is 0..100.
  slider.SetPos(150);
  EXPECT_EQ(slider.GetPos(), 100);  // kept in the range
  slider.SetRange(0, 10);
  // Narrowing the range pulls the position from 100 down to the new maximum.
  EXPECT_EQ(slider.GetPos(), 10);
  slider.SetPos(7);
  w.heard.clear();
  d.DragSlider(kSlider, 9);
  // The driver drags one position at a time from 7: ThumbTrack (5) at 8 and at 9, then on release
  // ThumbPosition (4), End (8) and ReleasedCapture.
  const std::vector<std::string> dragged = {"scroll 5@8", "scroll 5@9", "scroll 4@9", "scroll 8@9", "released"};
  EXPECT_EQ(w.heard, dragged);
  w.heard.clear();
  d.SliderKey(kSlider, VK_HOME);
  EXPECT_EQ(slider.GetPos(), 0);
  // Home goes to the minimum with kScrollTop (6) first; the KeyDown after it is not recorded.
  EXPECT_EQ(w.heard.front(), "scroll 6@0");

  SpinControl& spin = w.Spin(kSpin);
  spin.SetRange(1, 3);
  // Range 1..3 from 2: the first step reaches 3 and the second is kept at 3.
  spin.SetPos(2);
  spin.UserStep(+1);
  spin.UserStep(+1);
  EXPECT_EQ(spin.GetPos(), 3);
  EXPECT_EQ(d.Text(kSpinEdit), "3");
}

TEST_F(ControlsTest, ListViewsAskForTextsOnDemandAndSortByThemStably) {
  ListViewControl& list = w.ListView(kRows);
  list.InsertColumn(0, {"Title", 200});
  list.InsertColumn(1, {"Length", 60, LVCFMT_RIGHT});
  const struct {
    std::uint64_t data;
    const char* title;
    const char* length;
  } kRowsData[] = {{11, "beta", "3:05"}, {12, "Alpha", "10:00"}, {13, "beta", "0:59"}, {14, "gamma", "1:00"}};
  for (const auto& r : kRowsData) {
    w.rowTexts[r.data] = {r.title, r.length};
    // No text is stored; the data is what GetDispInfo passes back to the window.
    list.InsertItemOnDemand(list.GetItemCount(), r.data);
  }
  // A row with its own text, image 2 and data 15; its other columns are empty and reading them
  // asks nothing.
  list.InsertItem(list.GetItemCount(), "explicit", 2, 15);
  EXPECT_EQ(w.asked, 0);  // nothing is asked until someone reads
  EXPECT_EQ(list.GetItemText(1, 0), "Alpha");
  EXPECT_EQ(list.GetItemText(2, 1), "0:59");
  EXPECT_EQ(list.GetItemImage(2), 13 % 3);
  EXPECT_EQ(list.GetItemText(4, 0), "explicit");
  EXPECT_EQ(list.GetItemText(4, 1), "");
  EXPECT_EQ(list.GetItemImage(4), 2);
  EXPECT_EQ(list.GetItemText(9, 0), "");
  // Three questions: title of row 1, length of row 2, image of row 2; row 4 has its own texts and
  // row 9 does not exist. Without keep, each read asks again.
  EXPECT_EQ(w.asked, 3);

  // Case-blind by title; equal titles keep their order (stable).
  list.SortItemsEx([&](int a, int b) {
    // Compares row indexes by their shown titles, which reads through GetDispInfo.
    std::string x = list.GetItemText(a, 0), y = list.GetItemText(b, 0);
    return CompareNoCase(x, y);
  });
  // Only records the header's arrow, read back below as sort column and direction.
  list.SetSortIndicator(0, +1);
  std::vector<std::uint64_t> order;
  for (int i = 0; i < list.GetItemCount(); ++i) order.push_back(list.GetItemData(i));
  // Alpha(12), the two betas in their added order 11 then 13, explicit(15), gamma(14).
  EXPECT_EQ(order, (std::vector<std::uint64_t>{12, 11, 13, 15, 14}));
  EXPECT_EQ(list.GetSortColumn(), 0);
  EXPECT_EQ(list.GetSortDirection(), 1);
  // Compares data; returning -1 for the larger puts 15 first.
  list.SortItems([](std::uint64_t a, std::uint64_t b) { return a > b ? -1 : a < b ? 1 : 0; });
  EXPECT_EQ(list.GetItemData(0), 15u);

  // Colours come from CustomDraw; second is the background.
  EXPECT_EQ(list.GetCellColours(0, 0).second, RGB(230, 230, 255));
  EXPECT_EQ(list.GetCellColours(1, 0).second, CLR_DEFAULT);
}

// Columns keep a display order apart from their indexes: inserted at a slot, moved by a
// person only where headers may be dragged, and renumbered when a column goes.
TEST_F(ControlsTest, ListViewColumnsKeepTheirDisplayOrder) {
  ListViewControl& list = w.ListView(kRows);
  // The fourth field is the display slot: Name at slot 1, # at slot 0, Size appended, giving {1,
  // 0, 2}.
  list.InsertColumn(0, {"Name", 300, LVCFMT_LEFT, 1});
  list.InsertColumn(1, {"#", 30, LVCFMT_RIGHT, 0});
  list.InsertColumn(2, {"Size", 80, LVCFMT_RIGHT});
  EXPECT_EQ(list.GetColumnOrderArray(), (std::vector<int>{1, 0, 2}));
  EXPECT_FALSE(list.UserMoveColumn(2, 0));  // headers are not draggable yet
  list.SetExtendedStyle(LVS_EX_HEADERDRAGDROP, LVS_EX_HEADERDRAGDROP);
  EXPECT_TRUE(list.UserMoveColumn(2, 0));
  EXPECT_EQ(list.GetColumnOrderArray(), (std::vector<int>{2, 1, 0}));
  // Deleting column 1 renumbers column 2 as 1, so {2, 0} becomes {1, 0}.
  EXPECT_TRUE(list.DeleteColumn(1));
  EXPECT_EQ(list.GetColumnOrderArray(), (std::vector<int>{1, 0}));
  // Rejected: too short, a repeated column, a column that does not exist.
  for (const std::vector<int>& bad : {std::vector<int>{0}, std::vector<int>{0, 0}, std::vector<int>{0, 2}}) {
    EXPECT_FALSE(list.SetColumnOrderArray(bad));
  }
  EXPECT_TRUE(list.SetColumnOrderArray({0, 1}));
  EXPECT_TRUE(list.UserResizeColumn(1, 55));
  EXPECT_EQ(list.GetColumn(1).width, 55);
  EXPECT_TRUE(list.UserRightClickHeader());
  EXPECT_EQ(w.heard.back(), "header menu");
}

// Texts the owner marks to be kept are asked once; an automatic width fits the longest.
TEST_F(ControlsTest, ListViewsKeepTextsTheOwnerMarksAndSizeColumnsToThem) {
  ListViewControl& list = w.ListView(kRows);
  list.InsertColumn(0, {"Title", 10});
  w.rowTexts[1] = {"short"};
  w.rowTexts[2] = {"a much longer title"};
  w.keepTexts = true;
  list.InsertItemOnDemand(0, 1);
  list.InsertItemOnDemand(1, 2);
  EXPECT_EQ(list.GetItemText(1, 0), "a much longer title");
  w.rowTexts[2] = {"changed"};
  // The kept answer stays though the window's text changed; only row 1 has been read, once.
  EXPECT_EQ(list.GetItemText(1, 0), "a much longer title");
  EXPECT_EQ(w.asked, 1);
  ASSERT_TRUE(list.SetColumnWidth(0, LVSCW_AUTOSIZE));
  const int wide = list.GetColumn(0).width;
  // "short" at 7 pixels a character is 35; the automatic width fits the longer title.
  EXPECT_GT(wide, list.GetItemText(0, 0).size() * 7);
  list.DeleteItem(1);
  ASSERT_TRUE(list.SetColumnWidth(0, LVSCW_AUTOSIZE));
  // With the long row gone the automatic width shrinks.
  EXPECT_LT(list.GetColumn(0).width, wide);

  // Sized to its header: the last column in display order fills the rest of the list;
  // another column only fits its texts and its header with room for the sort arrow (16
  // pixels), and a width in pixels ends the filling.
  list.InsertColumn(1, {"Record Label", 125});
  // Slot 0 puts it first, so display order becomes {2, 0, 1} and column 1 is last.
  list.InsertColumn(2, {"#", 30, LVCFMT_LEFT, 0});
  ASSERT_TRUE(list.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER));
  EXPECT_TRUE(list.GetColumn(1).fill);
  // Last in display order, it fills; its width is 12 header characters at 7, plus 12, plus 16 for
  // the arrow: 112.
  EXPECT_EQ(list.GetColumn(1).width, static_cast<int>(std::string("Record Label").size()) * 7 + 12 + 16);
  ASSERT_TRUE(list.SetColumnWidth(2, LVSCW_AUTOSIZE_USEHEADER));
  // Column 2 is first in display order, so it only fits.
  EXPECT_FALSE(list.GetColumn(2).fill);
  ASSERT_TRUE(list.UserResizeColumn(1, 90));
  // A width set by the person ends the filling.
  EXPECT_FALSE(list.GetColumn(1).fill);
  EXPECT_EQ(list.GetColumn(1).width, 90);
}

TEST_F(ControlsTest, ListViewSelectionChecksDeletionAndReorderDrags) {
  ListViewControl& list = w.ListView(kRows);
  list.InsertColumn(0, {"Name"});
  // Rows 0..4 with data 100..104.
  for (int i = 0; i < 5; ++i) list.InsertItem(i, "row " + std::to_string(i), -1, 100 + static_cast<std::uint64_t>(i));
  ASSERT_TRUE(list.UserClickRow(1));
  // Shift extends from the clicked row 1 to 3.
  ASSERT_TRUE(list.UserClickRow(3, kModShift));
  EXPECT_EQ(list.GetSelectedRows(), (std::vector<int>{1, 2, 3}));
  // Ctrl toggles row 2 off and moves the focus to it.
  ASSERT_TRUE(list.UserClickRow(2, kModCtrl));
  EXPECT_EQ(list.GetSelectedRows(), (std::vector<int>{1, 3}));
  EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 2);
  EXPECT_EQ(list.GetNextItem(1, LVNI_SELECTED), 3);
  EXPECT_TRUE(list.UserToggleCheck(4));
  EXPECT_TRUE(list.GetCheck(4));

  w.heard.clear();
  // AllWindow's BeginDrag answer starts the reorder; the row is drop-highlighted while it lasts.
  ASSERT_TRUE(list.UserBeginDrag(0));  // the window asks for a reorder drag
  EXPECT_EQ(list.GetReorderSource(), 0);
  EXPECT_EQ(list.GetItemState(0, LVIS_DROPHILITED), LVIS_DROPHILITED);
  list.UserReorderOver(3);
  EXPECT_EQ(list.GetInsertMark(), 3);
  list.UserReorderDrop(3);
  EXPECT_EQ(list.GetReorderSource(), -1);
  EXPECT_EQ(list.GetInsertMark(), -1);
  EXPECT_EQ(list.GetItemState(0, LVIS_DROPHILITED), 0u);
  // The drop ends the drag, clearing mark and highlight; the window hears source and target.
  EXPECT_EQ(w.heard, (std::vector<std::string>{"drop 0>3"}));
  // A line below the last row (a drop added at the end); past that, none.
  list.SetInsertMark(list.GetItemCount());
  EXPECT_EQ(list.GetInsertMark(), 5);
  // 6 is past the line after the last of five rows, so no mark.
  list.SetInsertMark(6);
  EXPECT_EQ(list.GetInsertMark(), -1);
  // The name alone is highlighted only where the owner turned full-row select off.
  EXPECT_FALSE(list.HighlightsNameAlone());
  // Mask, then value: value 0 clears LVS_EX_FULLROWSELECT.
  list.SetExtendedStyle(LVS_EX_FULLROWSELECT, 0);
  EXPECT_TRUE(list.HighlightsNameAlone());
  list.SetExtendedStyle(LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  EXPECT_FALSE(list.HighlightsNameAlone());

  w.heard.clear();
  list.DeleteItem(1);
  list.DeleteAllItems();
  // One DeleteItem per row with its data: 101 for the single delete, then one for each remaining
  // row.
  EXPECT_EQ(w.heard, (std::vector<std::string>{"delete 101", "delete 100", "delete 102", "delete 103", "delete 104"}));
  EXPECT_EQ(list.GetItemCount(), 0);
}

// Sorted combo boxes and trees order the person's names case aside in every script, as
// every list a person reads (the names added in the order given).
TEST_F(ControlsTest, SortedCombosAndTreesOrderNamesCaseAsideInEveryScript) {
  struct Case {
    std::vector<std::string> added;
    std::vector<std::string> sorted;
  };
  const Case cases[] = {
      {{"pop", "Jazz", "ambient", "jazz", "Rock"}, {"ambient", "Jazz", "jazz", "pop", "Rock"}},
      {{"jazz", "Jazz"}, {"Jazz", "jazz"}},  // equal case aside: then byte order
      {{"Ярослав", "борис", "анна"}, {"анна", "борис", "Ярослав"}},
      {{"Øresund", "øja", "Åland"}, {"Åland", "øja", "Øresund"}},
  };
  for (const Case& c : cases) {
    // Labels each case's failures with its first added name.
    SCOPED_TRACE(c.added.front());
    ListControl& combo = w.List(kSorted);
    // The same combo and tree serve every case, so both are emptied first.
    combo.ResetContent();
    TreeViewControl& tree = w.Tree(kTree);
    tree.DeleteAllItems();
    for (const std::string& name : c.added) {
      combo.AddString(name);
      // TVI_SORT puts each root item in its sorted place as it is added.
      tree.InsertItem(name, TVI_ROOT, TVI_SORT);
    }
    EXPECT_EQ(d.Items(kSorted), c.sorted);
    std::vector<std::string> treeNames;
    for (HTREEITEM item : tree.GetChildren(TVI_ROOT)) treeNames.push_back(tree.GetItemText(item));
    EXPECT_EQ(treeNames, c.sorted);
  }
}

TEST_F(ControlsTest, TreeSelectionGoesThroughItsWindowWhichCanRefuseIt) {
  TreeViewControl& tree = w.Tree(kTree);
  HTREEITEM jukebox = tree.InsertItem("Jukebox");
  HTREEITEM tags = tree.InsertItem("Tag Handling", jukebox);
  HTREEITEM brev = tree.InsertItem("Brevlink", jukebox);
  // TVI_FIRST puts General before Jukebox under the root.
  HTREEITEM first = tree.InsertItem("General", TVI_ROOT, TVI_FIRST);
  // A parent that does not exist gives 0, as does an insert-after item that does not exist.
  EXPECT_EQ(tree.InsertItem("orphan", 999), 0u);
  EXPECT_EQ(tree.InsertItem("after nothing", TVI_ROOT, 999), 0u);
  EXPECT_EQ(tree.GetRootItem(), first);
  EXPECT_EQ(tree.GetNextSiblingItem(first), jukebox);
  EXPECT_EQ(tree.GetChildren(jukebox), (std::vector<HTREEITEM>{tags, brev}));
  EXPECT_EQ(tree.FindByPath("Jukebox/Brevlink"), brev);

  w.heard.clear();
  // Selection by code notifies too: changing from 0 (none), then changed.
  ASSERT_TRUE(tree.SelectItem(first));
  w.refuse = tags;
  // The window refuses the person's pick: SelChanging is heard but no SelChanged, and the
  // selection stays.
  d.SelectTreeItem(kTree, "Jukebox/Tag Handling");
  EXPECT_EQ(tree.GetSelectedItem(), first);
  // Code is refused as well, adding a second identical changing entry.
  EXPECT_FALSE(tree.SelectItem(tags));
  const std::string f = std::to_string(first), t = std::to_string(tags);
  EXPECT_EQ(w.heard, (std::vector<std::string>{"changing 0>" + f, "changed " + f, "changing " + f + ">" + t,
                                               "changing " + f + ">" + t}));
  w.refuse = 0;
  EXPECT_TRUE(tree.SelectItem(tags));
  d.SelectTreeItem(kTree, "Jukebox");
  // Right expands the selected, collapsed Jukebox; Down then moves to its first child.
  EXPECT_TRUE(tree.UserKey(VK_RIGHT));
  EXPECT_TRUE(tree.IsExpanded(jukebox));
  EXPECT_TRUE(tree.UserKey(VK_DOWN));
  EXPECT_EQ(tree.GetSelectedItem(), tags);
  EXPECT_TRUE(tree.DeleteItem(jukebox));
  EXPECT_EQ(tree.GetSelectedItem(), 0u);  // the selection went with its item
  // Deleting Jukebox takes its children too, leaving General alone.
  EXPECT_FALSE(tree.Exists(tags));
  EXPECT_EQ(tree.GetCount(), 1);
}

TEST_F(ControlsTest, ToolbarsRunCommandsAndAskForTooltips) {
  ToolbarControl& tools = w.Toolbar(kTools);
  // Designated initializers; fields not named keep their defaults.
  tools.AddButton({.command = 2601, .label = "Play", .image = 2, .tooltip = "Play"});
  tools.AddButton({.separator = true});
  tools.AddButton({.command = 2606, .label = "Mute", .checkable = true});
  tools.AddButton({.command = 2604, .label = "Pause", .enabled = false});
  EXPECT_EQ(tools.GetTooltip(2601), "Play");
  EXPECT_EQ(tools.GetTooltip(2606), "Tip 2606");
  d.ClickToolbar(kTools, 2606);
  // Button 2 is Mute, after Play and the separator; the click checked it.
  EXPECT_TRUE(tools.GetButton(2).checked);
  EXPECT_NONFATAL_FAILURE(d.ClickToolbar(kTools, 2604), "cannot click button 2604");
  // Only the successful click was heard, with code 0.
  EXPECT_EQ(w.heard, (std::vector<std::string>{"command 2606/0"}));
  StatusBarControl& status = w.StatusBar(kStatus);
  status.SetParts({300, 200, -1});
  EXPECT_TRUE(status.SetPartText(2, "12 items"));
  // Three parts give indexes 0..2, so part 3 does not exist.
  EXPECT_FALSE(status.SetPartText(3, "none"));
  EXPECT_EQ(status.GetPartText(2), "12 items");
}

}  // namespace
}  // namespace platform
