// The tree-navigated options sheet: page paths from "::" captions, nodes without a page and
// their message, pages that refuse to be left, OK saving every visited page, keyboard
// page changes through the tree, failed tree insertions, and the caption bar's painting.
#include "options/tree_prop_sheet.h"

#include <gtest/gtest.h>

#include "testing/processes.h"
#include "ui/data_exchange.h"
#include "ui/dialog_driver.h"
#include "ui/scripted_host.h"

namespace options::TreePropSheet {
namespace {

using platform::DialogDriver;
using platform::HTREEITEM;
using platform::IDOK;

const bool kIsolated = platform::testing::IsolateNamespace();
constexpr int kTree = CTreePropSheet::kTreeId;
// Control id of the page's number edit, used by both the template and DoDataExchange.
constexpr int kValue = 1200;

const platform::DialogTemplate& PageTemplate() {
  using namespace platform::layout;
  // Built once and shared by every TestPage.
  static const platform::DialogTemplate t =
      platform::MakeTemplate(800, "Page", Column({Row({Text("Value:"), Edit(kValue).Number()})}), platform::kFrameChild);
  return t;
}

// A page with one number 0..99 that logs when it saves.
class TestPage : public platform::PropertyPage {
 public:
  // The page keeps a reference to log, which must outlive it; in SheetTest both are members of the
  // fixture.
  TestPage(std::string title, std::vector<std::string>& log) : PropertyPage(PageTemplate(), std::move(title)), log_(log) {}
  int value = 1;
  // A value outside 0..99 fails validation, which the refusal tests rely on.
  void DoDataExchange(platform::DataExchange& dx) override { dx.Int(kValue, value, 0, 99); }
  // Logs "title=value", so the log shows which pages were saved and with what.
  void OnOK() override { log_.push_back(GetTitle() + "=" + std::to_string(value)); }

 private:
  std::vector<std::string>& log_;
};

struct PathCase {
  const char* path;
  const char* segment;
  const char* rest;
};

TEST(TreePropSheetTest, CaptionsSplitAtUnescapedDoubleColons) {
  // Each case traces SplitPagePath: "a::b::c" splits only at the first separator, leaving "b::c"
  // for the next call, and an empty path gives an empty segment and rest.
  const PathCase kCases[] = {
      {"Jukebox", "Jukebox", ""},
      {"Jukebox::Tag Handling", "Jukebox", "Tag Handling"},
      {"a::b::c", "a", "b::c"},
      {"Jukebox\\::Tag", "Jukebox\\::Tag", ""},      // one backslash escapes; the whole is not unescaped
      {"Jukebox\\::Tag::Sub", "Jukebox::Tag", "Sub"},  // a taken segment loses its escapes
      {"a\\\\::b", "a\\", "b"},                       // two backslashes are one, and do not escape
      {"::Jukebox", "::Jukebox", ""},                 // a leading "::" is no separator
      {"::a::b", "::a", "b"},
      {"", "", ""},
  };
  for (const auto& c : kCases) {
    std::string path = c.path;
    EXPECT_EQ(CTreePropSheet::SplitPagePath(path), c.segment) << c.path;
    EXPECT_EQ(path, c.rest) << c.path;
  }
}

// Members are destroyed in reverse order, so sheet goes before pages, whose raw pointers it holds,
// and before host.
struct SheetTest : ::testing::Test {
  platform::ScriptedHost host;
  std::vector<std::string> log;
  std::vector<std::unique_ptr<TestPage>> pages;
  CTreePropSheet sheet{"Ombrix Jukebox Options"};

  TestPage& Add(const std::string& title) {
    pages.push_back(std::make_unique<TestPage>(title, log));
    sheet.AddPage(pages.back().get());
    return *pages.back();
  }
  // Only valid while the dialog is open in tree mode; otherwise the tree is null.
  platform::TreeViewControl& Tree() { return *sheet.GetPageTree(); }
  std::string Shown() {
    platform::PropertyPage* p = sheet.GetShownPage();
    return p == nullptr ? "(none)" : p->GetTitle();
  }
  // Also needs a node to be selected.
  std::string Selected() { return Tree().GetItemText(Tree().GetSelectedItem()); }
};

TEST_F(SheetTest, DoubleColonCaptionsBuildTheTreeAndANodeWithoutAPageShowsItsMessage) {
  Add("General");
  Add("Jukebox");
  Add("Jukebox::Tag Handling");
  Add("Jukebox::Brevlink");
  Add("Player::Sync");  // "Player" itself has no page
  // Caption on, tree images off; all pages are added before the window exists, so the tree is
  // built in OnInitDialog.
  ASSERT_TRUE(sheet.SetTreeViewMode(true, true, false));
  sheet.SetEmptyPageText("Please select a child item of '%1'.");
  host.ExpectDialog("Ombrix Jukebox Options", [&](DialogDriver& d) {
    platform::TreeViewControl& tree = Tree();
    std::vector<std::string> roots;
    for (HTREEITEM h : tree.GetChildren(platform::TVI_ROOT)) roots.push_back(tree.GetItemText(h));
    // Roots keep the order of the pages, and "Player" appears once though only its child has a
    // page.
    EXPECT_EQ(roots, (std::vector<std::string>{"General", "Jukebox", "Player"}));
    const HTREEITEM jukebox = tree.FindByPath("Jukebox");
    EXPECT_EQ(tree.GetChildren(jukebox).size(), 2u);
    // OnInitDialog expands the root nodes.
    EXPECT_TRUE(tree.IsExpanded(jukebox));
    EXPECT_FALSE(d.Visible(platform::kSheetTabsId));
    // The first page is active at open, so its node is selected and the caption holds its text.
    EXPECT_EQ(Selected(), "General");
    EXPECT_EQ(Shown(), "General");
    EXPECT_EQ(sheet.GetFrame()->GetCaptionText(), "General");

    d.SelectTreeItem(kTree, "Jukebox");
    EXPECT_EQ(Shown(), "Jukebox");  // the node shows the first page of that path
    d.SelectTreeItem(kTree, "Jukebox/Brevlink");
    EXPECT_EQ(Shown(), "Jukebox::Brevlink");
    // The caption holds the node text, the last segment of the title.
    EXPECT_EQ(sheet.GetFrame()->GetCaptionText(), "Brevlink");

    d.SelectTreeItem(kTree, "Player");
    EXPECT_EQ(Shown(), "(none)");
    // Index 3 is the fourth page added, the one shown before "Player" was chosen.
    EXPECT_EQ(sheet.GetActiveIndex(), 3);  // the last page stays the active one, hidden
    EXPECT_EQ(sheet.GetFrame()->GetMessageText(), "Please select a child item of 'Player'.");
    EXPECT_EQ(sheet.GetFrame()->GetCaptionText(), "Player");
    platform::Canvas canvas({0, 0, 300, 200});
    // Painting the frame draws the message text for the pageless node.
    sheet.Paint(CTreePropSheet::kFrameId, canvas);
    bool drawn = false;
    for (const auto& op : canvas.Ops()) {
      drawn = drawn || (op.kind == platform::DrawOp::Kind::Text && op.text == "Please select a child item of 'Player'.");
    }
    EXPECT_TRUE(drawn);
    d.SelectTreeItem(kTree, "Player/Sync");
    EXPECT_EQ(Shown(), "Player::Sync");
    d.Cancel();
  });
  EXPECT_EQ(sheet.DoModal(), platform::IDCANCEL);
  EXPECT_TRUE(log.empty());
}

TEST_F(SheetTest, ANodeWithoutAPageShowsAnEmptyMessageByDefault) {
  Add("Player::Sync");
  // No SetTreeViewMode call: tree mode is on by default, with no caption and no images.
  host.ExpectDialog("Options", [&](DialogDriver& d) {
    d.SelectTreeItem(kTree, "Player");
    EXPECT_EQ(Shown(), "(none)");
    EXPECT_EQ(sheet.GetFrame()->GetMessageText(), "");
    d.Ok();
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  // OK saves the page although it is hidden at the end, because it was shown earlier.
  EXPECT_EQ(log, (std::vector<std::string>{"Player::Sync=1"}));  // shown once, saved though hidden at the end
}

TEST_F(SheetTest, OkSavesEveryVisitedPageAndAPageCanRefuseToBeLeft) {
  TestPage& general = Add("General");
  TestPage& jukebox = Add("Jukebox");
  Add("Jukebox::Tag Handling");
  Add("About");
  host.ExpectDialog("Options", [&](DialogDriver& d) {
    d.SelectTreeItem(kTree, "Jukebox");
    d.Page().Type(kValue, "100");
    // Leaving the page with 100 in the field brings up the range message, answered here with OK.
    host.ExpectNextMessageBox(IDOK, "between 0 and 99 in \"Value\"");
    d.SelectTreeItem(kTree, "About");
    // The failed switch vetoes the tree's selection change.
    EXPECT_EQ(Selected(), "Jukebox");  // the refusal keeps the tree where it was
    EXPECT_EQ(Shown(), "Jukebox");
    host.ExpectNextMessageBox(IDOK, "between 0 and 99");
    // Ctrl+Tab takes the same route through the tree and is refused the same way.
    d.Key(platform::VK_TAB, platform::kModCtrl);
    EXPECT_EQ(Selected(), "Jukebox");
    d.Page().Type(kValue, "42");
    d.SelectTreeItem(kTree, "General");
    d.Page().Type(kValue, "7");
    d.Ok();
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(general.value, 7);
  EXPECT_EQ(jukebox.value, 42);
  // The pages never shown are not passed OnOK.
  EXPECT_EQ(log, (std::vector<std::string>{"General=7", "Jukebox=42"}));  // never-visited pages are not saved
}

TEST_F(SheetTest, CtrlTabWalksTheTreeInPreOrderAndWrapsAround) {
  Add("General");
  Add("Jukebox::Tag Handling");
  Add("Jukebox::Brevlink::Folders");
  Add("About");
  host.ExpectDialog("Options", [&](DialogDriver& d) {
    std::vector<std::string> forward;
    // Seven steps over six nodes, so the last wraps back to the first root; pageless nodes are
    // stops too and show no page.
    for (int i = 0; i < 7; ++i) {
      if (i > 0) d.Key(platform::VK_TAB, platform::kModCtrl);
      forward.push_back(Selected() + "|" + Shown());
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"General|General", "Jukebox|(none)",
                                                 "Tag Handling|Jukebox::Tag Handling", "Brevlink|(none)",
                                                 "Folders|Jukebox::Brevlink::Folders", "About|About",
                                                 "General|General"}));
    // From the first root, backward goes to the deepest last node of the tree.
    d.Key(platform::VK_TAB, platform::kModCtrl | platform::kModShift);  // from the first: the deepest last node
    EXPECT_EQ(Selected(), "About");
    d.SelectTreeItem(kTree, "Jukebox/Tag Handling");
    // No previous sibling, so the parent is next.
    d.Key(platform::VK_TAB, platform::kModCtrl | platform::kModShift);
    EXPECT_EQ(Selected(), "Jukebox");
    d.SelectTreeItem(kTree, "About");
    // Its previous sibling is "Jukebox", whose last child's last child is "Folders".
    d.Key(platform::VK_TAB, platform::kModCtrl | platform::kModShift);
    EXPECT_EQ(Selected(), "Folders");  // the previous sibling's deepest last node
    d.Cancel();
  });
  sheet.DoModal();
}

// A tree that cannot make some items, as a tree out of memory would.
class FailingTree : public platform::TreeViewControl {
 public:
  using TreeViewControl::TreeViewControl;
  HTREEITEM InsertItem(const std::string& text, HTREEITEM parent, HTREEITEM after, int image, int selectedImage,
                       std::uint64_t data) override {
    // Refuses any item with this text, at any level.
    if (text == "Broken") return 0;
    return TreeViewControl::InsertItem(text, parent, after, image, selectedImage, data);
  }
};

class FailingSheet : public CTreePropSheet {
 public:
  using CTreePropSheet::CTreePropSheet;
  std::unique_ptr<platform::TreeViewControl> CreatePageTree(const platform::ControlTemplate& t) override {
    // The virtual factory makes the sheet use the failing tree.
    return std::make_unique<FailingTree>(this, t);
  }
};

TEST(TreePropSheetFaultTest, AFailedTreeInsertionIsNeverUsedAsANode) {
  platform::ScriptedHost host;
  std::vector<std::string> log;
  TestPage first("General", log), broken("Broken", log), child("Holder::Broken", log), last("About", log);
  FailingSheet sheet("Options");
  sheet.SetEmptyPageText("No page: %1");
  for (TestPage* p : {&first, &broken, &child, &last}) sheet.AddPage(p);
  host.ExpectDialog("Options", [&](DialogDriver& d) {
    platform::TreeViewControl& tree = *sheet.GetPageTree();
    // The root "Broken" fails and is skipped; "Holder" is made but its child fails, so three nodes
    // remain.
    EXPECT_EQ(tree.GetCount(), 3);  // General, Holder, About
    const HTREEITEM holder = tree.FindByPath("Holder");
    ASSERT_NE(holder, 0u);
    EXPECT_FALSE(tree.ItemHasChildren(holder));
    d.SelectTreeItem(CTreePropSheet::kTreeId, "Holder");
    // Holder keeps the no-page mark -1, so selecting it hides the page and shows the message.
    EXPECT_EQ(sheet.GetShownPage(), nullptr);  // the holder did not take its child's page
    EXPECT_EQ(sheet.GetFrame()->GetMessageText(), "No page: Holder");
    d.SelectTreeItem(CTreePropSheet::kTreeId, "About");
    EXPECT_EQ(sheet.GetShownPage(), &last);
    d.Ok();
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
}

TEST_F(SheetTest, TheCaptionBarFadesIntoTheFrameAndTooNarrowACaptionDrawsNoGradient) {
  Add("Jukebox");
  ASSERT_TRUE(sheet.SetTreeViewMode(true, true, false));
  host.ExpectDialog("Options", [&](DialogDriver& d) {
    // Once open the mode is locked and the call returns false.
    EXPECT_FALSE(sheet.SetTreeViewMode(false));  // too late once the window exists
    CPropPageFrame& frame = *sheet.GetFrame();
    const int h = platform::CurrentHost().GetSystemMetric(platform::kMetricTabItemHeight);
    EXPECT_EQ(frame.GetCaptionHeight(), h);
    // The default frame's message area starts one pixel below the caption, and that offset becomes
    // the page's inset.
    EXPECT_EQ(sheet.PageArea(CTreePropSheet::kFrameId).GetTopInset(), h + 1);  // the page sits below the caption

    platform::Canvas canvas({0, 0, 200, 150});
    sheet.Paint(CTreePropSheet::kFrameId, canvas);
    const auto& ops = canvas.Ops();
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, platform::DrawOp::Kind::Gradient);
    // The caption area {0,0,200,h} moves down one pixel; the gradient starts 4 in and ends one
    // past the right edge.
    EXPECT_EQ(ops[0].rect, (platform::Rect{4, 1, 201, h}));
    EXPECT_EQ(ops[0].colour, platform::CurrentHost().GetSysColor(platform::COLOR_INACTIVECAPTION));
    EXPECT_EQ(ops[1].kind, platform::DrawOp::Kind::Text);
    EXPECT_EQ(ops[1].text, " Jukebox");
    EXPECT_EQ(ops[1].font, platform::FontKind::System);
    EXPECT_EQ(ops[2].kind, platform::DrawOp::Kind::SunkenEdge);
    // The 200×150 client inset 3 at the sides, 1 at the top and 3 at the bottom.
    EXPECT_EQ(ops[2].rect, (platform::Rect{3, 1, 197, 147}));
    EXPECT_EQ(ops.back().kind, platform::DrawOp::Kind::Text);  // the message area last
    EXPECT_EQ(ops.back().rect.top, h + 1);

    // Widths 3 and 0 are under the 4-pixel minimum, so no gradient may be drawn.
    for (const platform::Rect narrow : {platform::Rect{0, 0, 3, 150}, platform::Rect{0, 0, 0, 0}}) {
      platform::Canvas small(narrow);
      sheet.Paint(CTreePropSheet::kFrameId, small);
      for (const auto& op : small.Ops()) EXPECT_NE(op.kind, platform::DrawOp::Kind::Gradient);
    }
    d.Cancel();
  });
  sheet.DoModal();
}

TEST_F(SheetTest, TreeImagesCopyTheTabIconsAndMarkPagelessNodesWithTheDefaults) {
  platform::ImageList tabIcons;
  tabIcons.Add("preferences-system");
  sheet.SetTabImageList(&tabIcons);
  sheet.DefaultImages().Add("folder");         // a node without a page
  sheet.DefaultImages().Add("text-x-generic");  // a page without an image
  Add("General").SetTabImage(0);
  Add("Jukebox::Tag Handling");
  ASSERT_TRUE(sheet.SetTreeViewMode(true, true, true));
  host.ExpectDialog("Options", [&](DialogDriver& d) {
    const platform::ImageList& images = sheet.GetTreeImages();
    // One tab icon followed by both defaults.
    ASSERT_EQ(images.GetImageCount(), 3);
    platform::TreeViewControl& tree = Tree();
    auto iconOf = [&](const char* path) {
      int image = -1, selected = -1;
      tree.GetItemImage(tree.FindByPath(path), image, selected);
      return images.GetIcon(image);
    };
    EXPECT_EQ(iconOf("General"), "preferences-system");
    // "Jukebox" exists only as a parent, so it gets the pageless icon at index 1.
    EXPECT_EQ(iconOf("Jukebox"), "folder");
    // The page has no tab image, so it falls back to the last icon, default icon 1.
    EXPECT_EQ(iconOf("Jukebox/Tag Handling"), "text-x-generic");
    EXPECT_EQ(sheet.GetFrame()->GetCaptionIcon(), "preferences-system");
    d.SelectTreeItem(kTree, "Jukebox");
    // With tree images the caption takes the selected node's icon, pageless nodes included.
    EXPECT_EQ(sheet.GetFrame()->GetCaptionIcon(), "folder");
    d.Cancel();
  });
  sheet.DoModal();
}

TEST_F(SheetTest, WithoutTreeModeItIsAPlainTabbedSheet) {
  Add("General");
  Add("Jukebox::Tag Handling");
  ASSERT_TRUE(sheet.SetTreeViewMode(false));
  host.ExpectDialog("Options", [&](DialogDriver& d) {
    // Outside tree mode no tree control is created.
    EXPECT_EQ(sheet.GetPageTree(), nullptr);
    EXPECT_TRUE(d.Visible(platform::kSheetTabsId));
    d.SelectTab(1);
    EXPECT_EQ(Shown(), "Jukebox::Tag Handling");
    // Ctrl+Tab goes through the base sheet and wraps from the last tab to the first.
    d.Key(platform::VK_TAB, platform::kModCtrl);
    EXPECT_EQ(Shown(), "General");
    d.Ok();
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  // Both pages were shown, so both are saved.
  EXPECT_EQ(log, (std::vector<std::string>{"General=1", "Jukebox::Tag Handling=1"}));
}

}  // namespace
}  // namespace options::TreePropSheet
