/*
 * Lays out a property sheet whose pages are chosen from a tree instead of tabs, and paints the
 * frame that holds the shown page. The underlying sheet keeps the page list and the active page in
 * its tab strip, which stays hidden. RefillPageTree rebuilds the tree from those tabs after
 * initialisation and after every AddPage or RemovePage, splitting each title into levels with
 * SplitPagePath; each node's item data holds its page index, or -1 for a node without a page. Tree
 * selection changes arrive in OnNotify, which switches or hides the page and can veto the change.
 * SetActivePage and NextPage work the other way, selecting the matching node, while the frame
 * keeps caption and message state, repaints its window on any change and is drawn from OnPaint.
 */
#include "options/tree_prop_sheet.h"

#include <new>

#include "platform/text/text.h"
#include "ui/desktop.h"
#include "ui/host.h"

namespace options::TreePropSheet {

using platform::HTREEITEM;
using platform::Rect;

namespace {

// The byte limit handed to Utf8PrefixLength when RefillPageTree takes a tab's text as a tree path.
constexpr std::size_t kTabTextBytes = 259;  // a tab's text is read into 260 bytes

// Page indexes travel through a node's 64-bit item data sign-extended, so -1 (no page) is stored
// as all ones and PageOf turns it back into -1; PageData(3) is simply 3.
std::uint64_t PageData(int page) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(page)); }
int PageOf(std::uint64_t data) { return static_cast<int>(static_cast<std::int64_t>(data)); }

}  // namespace

// ---- CPropPageFrame ----

void CPropPageFrame::SetCaptionVisible(bool visible) {
  showCaption_ = visible;
  InvalidateCaption();
}

void CPropPageFrame::SetCaptionHeight(int height) {
  captionHeight_ = height;
  InvalidateCaption();
}

void CPropPageFrame::SetCaptionText(const std::string& text, const std::string& icon) {
  captionText_ = text;
  captionIcon_ = icon;
  InvalidateCaption();
}

void CPropPageFrame::SetMessageText(const std::string& text) {
  messageText_ = text;
  InvalidateMessage();
}

void CPropPageFrame::SetMessageFormat(platform::UINT flags) {
  messageFormat_ = flags;
  InvalidateMessage();
}

void CPropPageFrame::DrawFrame(platform::Canvas& canvas) {
  // client_ must be refreshed first, because GetCaptionArea and GetMessageArea derive their
  // rectangles from it; a paint at a new size then lays out with the canvas's rectangle rather
  // than the previous one.
  client_ = canvas.ClientRect();
  if (showCaption_) DrawCaptionBar(canvas, GetCaptionArea(), captionText_, captionIcon_);
  // The message is drawn on every paint, with or without a caption; when a caption is shown it
  // lands below it.
  DrawMessageText(canvas, GetMessageArea(), messageText_, messageFormat_);
}

Rect CPropPageFrame::GetMessageArea() {
  Rect r = client_;
  // For example, client {0,0,400,300} with a 20-pixel caption gives {0,20,400,300}.
  if (showCaption_) r.top += captionHeight_;
  return r;
}

void CPropPageFrame::DrawMessageText(platform::Canvas& canvas, Rect rect, const std::string& text,
                                     platform::UINT flags) {
  canvas.DrawText(text, rect, flags, platform::GetSysColor(platform::COLOR_WINDOWTEXT), platform::FontKind::Gui);
}

Rect CPropPageFrame::GetCaptionArea() {
  Rect r = client_;
  // Without a caption the area collapses to zero height at the top, so callers get an empty
  // rectangle rather than none.
  r.bottom = showCaption_ ? r.top + captionHeight_ : r.top;
  return r;
}

// Our frame window is one control: caption and message repaint together.
void CPropPageFrame::InvalidateCaption() {
  if (platform::PageAreaControl* w = GetFrameWindow()) w->Invalidate();
}

void CPropPageFrame::InvalidateMessage() {
  if (platform::PageAreaControl* w = GetFrameWindow()) w->Invalidate();
}

// ---- CPropPageFrameDefault ----

bool CPropPageFrameDefault::CreateFrameWindow(platform::UiWindow& sheet, int id) {
  // The page area comes from the sheet's own controls; a control with this id that is not a
  // PageAreaControl is treated like a missing one.
  window_ = dynamic_cast<platform::PageAreaControl*>(sheet.GetDlgItem(id));
  if (window_ == nullptr) return false;
  window_->SetText("Page Frame");
  return true;
}

void CPropPageFrameDefault::SetCaptionText(const std::string& text, const std::string& icon) {
  CPropPageFrame::SetCaptionText(text, icon);
  // The list is emptied first, so it holds at most the current icon; DrawCaptionBar draws an icon
  // only when exactly one is held.
  images_.Remove(-1);
  if (!icon.empty()) images_.Add(icon);
}

Rect CPropPageFrameDefault::GetMessageArea() {
  Rect r = GetClientRect();
  // One pixel more than the base class; OnInitDialog reads this offset as the page's top inset, so
  // a 20-pixel caption puts the page 21 pixels down.
  if (GetShowCaption()) r.top += GetCaptionHeight() + 1;
  return r;
}

Rect CPropPageFrameDefault::GetCaptionArea() {
  Rect r = GetClientRect();
  r.bottom = GetShowCaption() ? r.top + GetCaptionHeight() : r.top;
  return r;
}

void CPropPageFrameDefault::DrawCaptionBar(platform::Canvas& canvas, Rect rect, const std::string& text,
                                           const std::string& icon) {
  const platform::COLORREF left = platform::GetSysColor(platform::COLOR_INACTIVECAPTION);
  // The colour the frame is painted with; the bar fades into it.
  const platform::COLORREF right = platform::GetSysColor(platform::COLOR_BTNFACE);
  // The bar starts one pixel below the frame's top, the same row the sunken edge drawn at the end
  // starts on.
  rect.top += 1;
  const int width = rect.right - rect.left;
  // Narrower than four pixels or empty, nothing is left after the 4-pixel left margin, so no
  // gradient is drawn.
  if (width >= 4 && !rect.IsEmpty()) {
    // Each column from left + 4 takes the left colour plus its steps, truncated per
    // channel; the last column drawn is rect.right.
    auto channel = [&](unsigned l, unsigned r) {
      // Per channel, with width 200: left 0 and right 200 give a step of 1.0 and an end value of 0
      // + 1.0 × 196 = 196; the int cast truncates any fraction toward zero.
      const double step = (static_cast<double>(r) - static_cast<double>(l)) / width;
      return static_cast<unsigned>(static_cast<int>(l + step * (width - 4)));
    };
    const platform::COLORREF last =
        platform::RGB(channel(platform::GetRValue(left), platform::GetRValue(right)),
                      channel(platform::GetGValue(left), platform::GetGValue(right)),
                      channel(platform::GetBValue(left), platform::GetBValue(right)));
    // The rectangle runs one past rect.right, so a 200-wide caption gets {4, top, 201, bottom}.
    canvas.GradientH({rect.left + 4, rect.top, rect.right + 1, rect.bottom}, left, last);
  }
  // images_ is filled by SetCaptionText, so the icon drawn is the one last given; the text then
  // moves right by the icon's width plus its 3-pixel left margin.
  if (!icon.empty() && images_.GetImageCount() == 1) {
    const int h = images_.Height();
    // The icon is centred vertically in the bar, at x = 3.
    canvas.DrawIcon(images_.GetIcon(0), 3, (rect.top + rect.bottom) / 2 - h / 2, h);
    rect.left += images_.Width() + 3;
  }
  // A 4-pixel gap before the text, which itself starts with a space; nothing is written once the
  // margins use up the width.
  rect.left += 4;
  if (rect.left < rect.right) {
    canvas.DrawText(" " + text, rect,
                    platform::DT_LEFT | platform::DT_VCENTER | platform::DT_SINGLELINE | platform::DT_END_ELLIPSIS,
                    platform::GetSysColor(platform::COLOR_CAPTIONTEXT), platform::FontKind::System);
  }
  // The edge outlines the whole frame client area, not only the caption: inset 3 at the sides, 1
  // at the top, 3 at the bottom, so a 200×150 frame gets {3,1,197,147}. DrawFrame calls this only
  // when the caption is shown, so the edge goes with it.
  const Rect c = GetClientRect();
  canvas.DrawSunkenEdge({c.left + 3, c.top + 1, c.right - 3, c.bottom - 3});
}

// ---- CTreePropSheet ----

CTreePropSheet::CTreePropSheet(std::string caption, platform::HWND parent, int firstPage)
    : PropertySheet(std::move(caption), parent, firstPage) {}

CTreePropSheet::~CTreePropSheet() = default;

bool CTreePropSheet::SetTreeViewMode(bool treeViewMode, bool pageCaption, bool treeImages) {
  // Once open, the controls and layout have already been built from these flags, so changes are
  // refused and nothing is touched.
  if (IsOpen()) return false;
  treeViewMode_ = treeViewMode;
  // With tree mode switched off, the caption and image flags keep their previous values.
  if (treeViewMode) {
    pageCaption_ = pageCaption;
    treeImagesUsed_ = treeImages;
  }
  return true;
}

std::string CTreePropSheet::MakeEmptyPageMessage(const std::string& tmpl, const std::string& nodeText) {
  // Every "%1" is replaced with the node text; an empty template, the default, yields an empty
  // message.
  return platform::ReplaceAll(tmpl, "%1", nodeText);
}

std::unique_ptr<platform::TreeViewControl> CTreePropSheet::CreatePageTree(const platform::ControlTemplate& t) {
  // Virtual so a subclass can supply its own tree control; CreateControl calls it for the tree
  // template.
  return std::make_unique<platform::TreeViewControl>(this, t);
}

std::unique_ptr<CPropPageFrame> CTreePropSheet::CreatePageFrame() { return std::make_unique<CPropPageFrameDefault>(); }

platform::TreeViewControl* CTreePropSheet::GetPageTree() const {
  return dynamic_cast<platform::TreeViewControl*>(GetDlgItem(kTreeId));
}

platform::TabsControl* CTreePropSheet::GetTabs() const {
  return dynamic_cast<platform::TabsControl*>(GetDlgItem(platform::kSheetTabsId));
}

platform::DialogTemplate CTreePropSheet::BuildTemplate() {
  // Outside tree mode the property sheet's own tabbed layout is used unchanged, and no tree
  // control is made.
  if (!treeViewMode_) return PropertySheet::BuildTemplate();
  namespace l = platform::layout;
  std::vector<platform::LayoutNode> buttons = {l::DefaultButton(platform::IDOK, "OK"),
                                               l::Button(platform::IDCANCEL, "Cancel")};
  // Apply is left out when the sheet's flags ask for no Apply button; otherwise it starts
  // disabled.
  if (!(GetFlags() & platform::PSH_NOAPPLYNOW)) buttons.push_back(l::Button(platform::ID_APPLY_NOW, "&Apply").Disabled());
  // The tab strip is still created, hidden and disabled, because the property sheet keeps its
  // pages and active page through it; the page area beside the tree is the frame's window.
  return platform::MakeTemplate(
      0, GetWindowText(),
      l::Column({l::Row({l::Tree(kTreeId)
                             .Width(kTreeWidthChars)
                             .Label("Pages")
                             .Style(platform::kStyleHasButtons | platform::kStyleHasLines | platform::kStyleLinesAtRoot |
                                    platform::kStyleShowSelAlways | platform::kStyleTrackSelect),
                         l::Column({l::Tabs(platform::kSheetTabsId).Hidden().Disabled(), l::PageArea(kFrameId)})
                             .Expand()})
                     .Expand(),
                 l::Buttons(std::move(buttons))}));
}

std::unique_ptr<platform::Control> CTreePropSheet::CreateControl(const platform::ControlTemplate& t) {
  // Only the tree template in tree mode goes to CreatePageTree; every other control, the page area
  // included, comes from the base class.
  if (treeViewMode_ && t.id == kTreeId && t.kind == platform::ControlKind::TreeView) {
    std::unique_ptr<platform::TreeViewControl> tree = CreatePageTree(t);
    // A factory that returns null is treated as an allocation failure rather than as a sheet
    // without a tree.
    if (tree == nullptr) throw std::bad_alloc();
    return tree;
  }
  return PropertySheet::CreateControl(t);
}

bool CTreePropSheet::OnInitDialog() {
  if (treeViewMode_) {
    // The tree image list takes the size of the default images when there are any, else 16×16; it
    // has to exist before RefillPageTree copies icons into it.
    const int cx = defaultImages_.GetImageCount() > 0 ? defaultImages_.Width() : 16;
    const int cy = defaultImages_.GetImageCount() > 0 ? defaultImages_.Height() : 16;
    treeImages_ = platform::ImageList(cx, cy);
  }
  // The tree work below reads the tab strip, so it follows the base initialisation.
  const bool result = PropertySheet::OnInitDialog();
  platform::TabsControl* tabs = GetTabs();
  if (!treeViewMode_ || tabs == nullptr) return result;

  tabs->Show(false);
  tabs->Enable(false);
  frame_ = CreatePageFrame();
  if (frame_ == nullptr) throw std::bad_alloc();
  frame_->CreateFrameWindow(*this, kFrameId);
  frame_->SetCaptionVisible(pageCaption_);
  // The caption is as tall as a tab item.
  frame_->SetCaptionHeight(platform::GetSystemMetric(platform::kMetricTabItemHeight));
  // The page sits below the caption; without a caption it takes the whole frame.
  if (platform::PageAreaControl* area = frame_->GetFrameWindow()) {
    const Rect client = frame_->GetClientRect();
    // For the default frame this is the caption height + 1, because its message area starts one
    // pixel below the caption.
    area->SetTopInset(pageCaption_ ? frame_->GetMessageArea().top - client.top : 0);
  }
  platform::TreeViewControl* tree = GetPageTree();
  if (tree == nullptr) return result;
  // The list is attached before the refill, which then assigns image indexes into it.
  if (treeImagesUsed_) tree->SetImageList(&treeImages_);
  RefillPageTree();
  // Only when a tab is current; otherwise the tree is left without a selection.
  if (tabs->GetCurSel() >= 0) SelectCurrentPageTreeItem();
  // Only top-level nodes are expanded; deeper levels stay as the tree leaves them.
  for (HTREEITEM item = tree->GetRootItem(); item != 0; item = tree->GetNextSiblingItem(item)) {
    tree->Expand(item, platform::TVE_EXPAND);
  }
  return result;
}

void CTreePropSheet::RefillPageTree() {
  platform::TreeViewControl* tree = GetPageTree();
  if (tree == nullptr) return;
  // The tree is rebuilt from scratch each time, so node handles from earlier fills no longer
  // exist.
  tree->DeleteAllItems();
  platform::TabsControl* tabs = GetTabs();
  if (tabs == nullptr) return;
  if (treeImagesUsed_) {
    // Tab icons are copied first at the same indexes, so a tab's image index works in the tree
    // list unchanged; the defaults follow. With one tab icon and both defaults the list is {tab 0,
    // default 0, default 1}, so a pageless node uses count - 2 and a page without an image count -
    // 1.
    treeImages_.Remove(-1);
    if (const platform::ImageList* tabImages = tabs->GetImageList()) {
      for (int i = 0; i < tabImages->GetImageCount(); ++i) treeImages_.Add(tabImages->GetIcon(i));
    }
    if (defaultImages_.GetImageCount() > 0) {
      treeImages_.Add(defaultImages_.GetIcon(0));
      if (defaultImages_.GetImageCount() > 1) treeImages_.Add(defaultImages_.GetIcon(1));
    }
  }
  for (int i = 0; i < tabs->GetItemCount(); ++i) {
    const platform::TabsControl::Tab* tab = tabs->GetItem(i);
    std::string text = tab->text.substr(0, platform::Utf8PrefixLength(tab->text, kTabTextBytes));
    // The returned node is the path's last segment; a node with the same text at each level is
    // reused, so "Jukebox" and "Jukebox::Tag Handling" share one "Jukebox" node.
    HTREEITEM node = AddPageTreeNode(text, platform::TVI_ROOT);
    if (node == 0) continue;  // a node that could not be made is not used
    // A node reached again by a later page with the same path is overwritten and points to that
    // later page; a node first made as a parent gets its page here when its own page comes later.
    tree->SetItemData(node, PageData(i));
    if (treeImagesUsed_) {
      int image = tab->image;
      // A tab image outside the list falls back to the last icon, which is default icon 1 when
      // both defaults exist; with no default images the node gets -1.
      if (image < 0 || image >= treeImages_.GetImageCount()) {
        image = defaultImages_.GetImageCount() > 0 ? treeImages_.GetImageCount() - 1 : -1;
      }
      tree->SetItemImage(node, image, image);
    }
  }
}

HTREEITEM CTreePropSheet::AddPageTreeNode(std::string path, HTREEITEM parent) {
  platform::TreeViewControl* tree = GetPageTree();
  if (tree == nullptr) return 0;
  // Consumes the first level from path; what remains decides whether to recurse.
  const std::string segment = SplitPagePath(path);
  HTREEITEM node = 0;
  // The first child whose text equals the unescaped segment is reused.
  for (HTREEITEM child : tree->GetChildren(parent)) {
    if (tree->GetItemText(child) == segment) {
      node = child;
      break;
    }
  }
  if (node == 0) {
    // A failed insert returns 0 through every level of the recursion, so the page gets no node;
    // parents already made stay, without a page.
    node = tree->InsertItem(segment, parent, platform::TVI_LAST);
    if (node == 0) return 0;
    // New nodes start with no page (-1); RefillPageTree overwrites this for the leaf of each
    // page's path.
    tree->SetItemData(node, PageData(-1));
    // Only intermediate nodes, with path still left, get the pageless icon here; a leaf's icon is
    // set by RefillPageTree.
    if (!path.empty() && treeImagesUsed_ && defaultImages_.GetImageCount() > 0) {
      const int image = treeImages_.GetImageCount() - 2;
      tree->SetItemImage(node, image, image);
    }
  }
  // Recurses one level down with what SplitPagePath left of the path.
  return path.empty() ? node : AddPageTreeNode(std::move(path), node);
}

std::string CTreePropSheet::SplitPagePath(std::string& path) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t sep = path.find("::", from);
    // No separator left: the whole remainder is the segment, escapes kept, and path becomes empty.
    if (sep == std::string::npos) {
      std::string whole = std::move(path);
      path.clear();
      return whole;
    }
    // A "::" at the very start is no separator; the search resumes from index 1, so in "::a::b" it
    // next finds the one at index 3 and returns "::a".
    if (sep == 0) {
      from = 1;
      continue;
    }
    // Counts the backslashes right before the separator: an odd count means the last one escapes
    // it, an even count is only escaped backslashes. With "a", two backslashes, "::b", the count
    // is 2, so it splits into "a" plus one backslash, and "b".
    std::size_t slashes = 0;
    while (slashes < sep && path[sep - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2 == 1) {
      // Escaped separator: the search resumes one character later, past its first colon.
      from = sep + 1;
      continue;
    }
    // The segment is unescaped, "\::" to "::" and then a doubled backslash to one:
    // "Jukebox\::Tag::Sub" yields "Jukebox::Tag" and leaves "Sub".
    std::string segment = platform::ReplaceAll(path.substr(0, sep), "\\::", "::");
    segment = platform::ReplaceAll(segment, "\\\\", "\\");
    path = path.substr(sep + 2);
    return segment;
  }
}

HTREEITEM CTreePropSheet::FindPageTreeItem(int page, HTREEITEM start) const {
  platform::TreeViewControl* tree = GetPageTree();
  // An index outside the sheet's pages returns 0 at once, so -1, the mark of a pageless node,
  // never matches.
  if (tree == nullptr || page < 0 || page >= GetPageCount()) return 0;
  // Pre-order depth-first search over start, its following siblings and all their descendants; the
  // first node holding the page wins.
  for (HTREEITEM item = start; item != 0; item = tree->GetNextSiblingItem(item)) {
    if (PageOf(tree->GetItemData(item)) == page) return item;
    if (HTREEITEM inner = FindPageTreeItem(page, tree->GetChildItem(item))) return inner;
  }
  return 0;
}

void CTreePropSheet::SelectCurrentPageTreeItem() {
  platform::TreeViewControl* tree = GetPageTree();
  if (tree == nullptr) return;
  // When the active page has no node, for instance because its insertion failed, the selection is
  // left as it was.
  if (HTREEITEM item = FindPageTreeItem(GetActiveIndex(), tree->GetRootItem())) tree->SelectItem(item);
}

void CTreePropSheet::UpdateCaption() {
  platform::TreeViewControl* tree = GetPageTree();
  if (tree == nullptr || frame_ == nullptr) return;
  const bool pageVisible = GetShownPage() != nullptr;
  const HTREEITEM item = tree->GetSelectedItem();
  if (item == 0) return;
  const std::string text = tree->GetItemText(item);
  // The empty-page message is set only when no page is shown, from the selected node's text.
  if (!pageVisible) frame_->SetMessageText(MakeEmptyPageMessage(emptyPageText_, text));
  platform::TabsControl* tabs = GetTabs();
  if (!pageCaption_ || tabs == nullptr) return;
  std::string icon;
  // With tree images the caption shows the node's own icon, so pageless nodes get the pageless
  // default too; without them the icon comes from the tab list, and only while a page is shown.
  if (treeImagesUsed_) {
    int image = -1, selected = -1;
    tree->GetItemImage(item, image, selected);
    icon = treeImages_.GetIcon(image);
  } else if (pageVisible && tabs->GetImageList() != nullptr) {
    if (const platform::TabsControl::Tab* tab = tabs->GetItem(PageOf(tree->GetItemData(item)))) {
      icon = tabs->GetImageList()->GetIcon(tab->image);
    }
  }
  // The caption is the node's text, the last segment of the title: "Tag Handling" for the page
  // "Jukebox::Tag Handling".
  frame_->SetCaptionText(text, icon);
}

bool CTreePropSheet::SetActivePage(int index) {
  platform::TreeViewControl* tree = GetPageTree();
  // The tree is repainted whether or not the switch succeeds.
  if (tree != nullptr) tree->Invalidate();
  const bool result = PropertySheet::SetActivePage(index);
  // Selection and caption are re-synced even when the base refused, so the tree shows the page
  // that is actually active.
  if (treeViewMode_ && tree != nullptr) {
    SelectCurrentPageTreeItem();
    UpdateCaption();
  }
  return result;
}

void CTreePropSheet::AddPage(platform::PropertyPage* page) {
  PropertySheet::AddPage(page);
  // The tree is rebuilt only while the window is open; before that OnInitDialog fills it.
  if (treeViewMode_ && IsOpen()) {
    RefillPageTree();
    SelectCurrentPageTreeItem();
  }
}

void CTreePropSheet::RemovePage(int index) {
  PropertySheet::RemovePage(index);
  if (treeViewMode_ && IsOpen()) {
    RefillPageTree();
    SelectCurrentPageTreeItem();
  }
}

void CTreePropSheet::OnNotify(platform::Notification& n) {
  if (n.id != kTreeId) {
    PropertySheet::OnNotify(n);
    return;
  }
  if (n.code == platform::NotifyCode::SelChanging) {
    // 0 lets the tree's selection change go ahead; the guard makes any SelChanging raised while
    // this handler switches pages, such as SetActivePage reselecting the node, pass through
    // without acting.
    n.result = 0;
    if (selChanging_) return;
    selChanging_ = true;
    platform::TreeViewControl* tree = GetPageTree();
    const int page = tree != nullptr ? PageOf(tree->GetItemData(n.newItem)) : -1;
    // A pageless node hides the page, which stays the active one; a node with a page switches to
    // it. Either can fail, for instance when the current page rejects its data, and then result 1
    // vetoes the selection so the tree stays on the old node.
    const bool ok = page < 0 ? HideActivePage() : SetActivePage(page);
    if (!ok) n.result = 1;
    // Focus goes back to the tree after the switch.
    GotoDlgCtrl(kTreeId);
    selChanging_ = false;
  } else if (n.code == platform::NotifyCode::SelChanged) {
    // Once the selection has moved, the caption and message follow the new node.
    UpdateCaption();
    n.result = 0;
  }
}

void CTreePropSheet::OnPaint(int controlId, platform::Canvas& canvas) {
  if (controlId == kFrameId && frame_ != nullptr) {
    // Painted with the button face colour, the same colour the caption gradient ends toward.
    canvas.SetBackground(platform::GetSysColor(platform::COLOR_BTNFACE));
    frame_->DrawFrame(canvas);
    return;
  }
  PropertySheet::OnPaint(controlId, canvas);
}

void CTreePropSheet::NextPage(bool forward) {
  platform::TreeViewControl* tree = GetPageTree();
  if (!treeViewMode_ || tree == nullptr) {
    PropertySheet::NextPage(forward);
    return;
  }
  const HTREEITEM item = tree->GetSelectedItem();
  if (item == 0) return;
  HTREEITEM next = 0;
  if (forward) {
    next = tree->GetChildItem(item);
    // Forward is pre-order: the first child, else the next sibling of the node or of its nearest
    // ancestor that has one, else wrap to the first root.
    for (HTREEITEM at = item; next == 0 && at != 0; at = tree->GetParentItem(at)) next = tree->GetNextSiblingItem(at);
    if (next == 0) next = tree->GetRootItem();
  } else {
    auto deepestLast = [&](HTREEITEM h) {
      for (;;) {
        std::vector<HTREEITEM> children = tree->GetChildren(h);
        if (children.empty()) return h;
        h = children.back();
      }
    };
    // Backward reverses pre-order: the previous sibling's deepest last descendant, else the
    // parent, else, from the first root, the deepest last node of the whole tree.
    if (HTREEITEM prev = tree->GetPrevSiblingItem(item)) {
      next = deepestLast(prev);
    } else if (HTREEITEM parent = tree->GetParentItem(item)) {
      next = parent;
    } else {
      std::vector<HTREEITEM> roots = tree->GetChildren(platform::TVI_ROOT);
      // roots cannot be empty here: item itself is a root.
      next = deepestLast(roots.back());
    }
  }
  // The page change happens in OnNotify when the tree reports the new selection, so a page that
  // refuses to be left keeps the tree where it was.
  tree->SelectItem(next, platform::kByKeyboard);
}

void CTreePropSheet::OnDestroy() {
  PropertySheet::OnDestroy();
  // After the base teardown the copied tree icons are dropped and the frame destroyed;
  // OnInitDialog makes both again on the next open.
  treeImages_.Remove(-1);
  frame_.reset();
}

}  // namespace options::TreePropSheet
