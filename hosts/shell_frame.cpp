/*
 * Shows a shell folder namespace in a window of its own: a frame with a toolbar, a folder tree on
 * the left, the current folder's IShellView on the right and a status bar. Every location is an
 * item id list relative to `root_`; Bind turns a list into the folder it names, Show creates and
 * activates that folder's view, and each tree item owns a combined list in its item data, freed by
 * FreeTreeData. The frame also plays IShellBrowser for the view: it hands out its menus, toolbar
 * and status bar, and takes navigation requests. Those requests are queued and run later, from a
 * posted message, through NavigatePending. Create must succeed before anything is shown, and Close
 * (also run by the destructor) takes down the view, the tree and the frame in that order.
 */
#include "hosts/shell_frame.h"

#include <cstring>
#include <functional>

#include "common/shell_utilities.h"
#include "platform/shell/change_notify.h"
#include "platform/window/wait.h"
#include "ui/dnd/drag_drop.h"
#include "ui/host.h"

namespace shellhost {

using platform::HRESULT;
using platform::S_OK;

namespace {

// Posted to the frame by BrowseObject; FrameWindow::WindowProc answers it with NavigatePending, so
// a navigation runs after the view's call has returned.
constexpr platform::UINT kNavigateMessage = platform::WM_APP + 1;
// The change notices registered in Create arrive at the tree window as this message, and it
// reloads the tree.
constexpr platform::UINT kNoticeMessage = platform::WM_APP + 2;

// The frame's layout, built once and shared: the toolbar on top, then a row of the tree area
// (fixed width 31) beside the view area that takes the rest, then the status bar.
const platform::DialogTemplate& FrameTemplate() {
  using namespace platform::layout;
  static const platform::DialogTemplate t = platform::MakeTemplate(
      0, "",
      Column({Toolbar(kFrameToolbarId).Style(platform::kStyleFlat | platform::kStyleTextBesideImage),
              Row({Paint(kFrameTreeAreaId).Width(31), Paint(kFrameViewAreaId).Expand()}).Expand(),
              StatusBar(kFrameStatusBarId)}),
      platform::kFrameCaption | platform::kFrameSystemMenu | platform::kFrameThick);
  return t;
}

// The tree pane is one tree that fills the pane, with expand buttons and lines, and a selection
// that stays visible while another window has the focus.
const platform::DialogTemplate& TreeTemplate() {
  using namespace platform::layout;
  static const platform::DialogTemplate t = platform::MakeTemplate(
      0, "",
      Column({Tree(kTreeId)
                  .Style(platform::kStyleHasButtons | platform::kStyleHasLines | platform::kStyleLinesAtRoot |
                         platform::kStyleShowSelAlways)
                  .Expand()}),
      platform::kFrameChild);
  return t;
}

// A popup menu whose items are inserted at -1, in the order given.
platform::Menu Popup(std::initializer_list<platform::Menu::Item> items) {
  platform::Menu m;
  for (const platform::Menu::Item& item : items) m.Insert(-1, item);
  return m;
}

platform::Menu::Item Command(int id, const char* text) {
  platform::Menu::Item item;
  item.id = static_cast<platform::UINT>(id);
  item.text = text;
  return item;
}

// A separator can carry an id, so that it can serve as a marker (the View menu's
// FCIDM_MENU_VIEW_SEP_OPTIONS).
platform::Menu::Item Separator(platform::UINT id = 0) {
  platform::Menu::Item item;
  item.id = id;
  item.flags = platform::MF_SEPARATOR;
  return item;
}

// The submenu is moved into a shared pointer owned by the item, and the item is flagged MF_POPUP.
platform::Menu::Item PopupItem(platform::UINT id, const char* text, platform::Menu popup) {
  platform::Menu::Item item;
  item.id = id;
  item.text = text;
  item.flags = platform::MF_POPUP;
  item.popup = std::make_shared<platform::Menu>(std::move(popup));
  return item;
}

// The frame's menu bar: File, Edit, View (with the marker the view's items go before),
// Go and Help.
platform::Menu FrameMenu() {
  // Both the frame's own menu bar and the one InsertMenusSB hands a view are built here, so a view
  // always gets the same skeleton and the same FCIDM ids to merge into.
  platform::Menu bar;
  bar.Insert(-1, PopupItem(platform::FCIDM_MENU_FILE, "&File", Popup({Command(kCmdClose, "&Close")})));
  bar.Insert(-1, PopupItem(platform::FCIDM_MENU_EDIT, "&Edit", platform::Menu()));
  bar.Insert(-1, PopupItem(platform::FCIDM_MENU_VIEW, "&View",
                           Popup({Separator(platform::FCIDM_MENU_VIEW_SEP_OPTIONS), Command(kCmdRefresh, "&Refresh")})));
  // The keys show beside the entries ("Up One Level" also answers Backspace).
  bar.Insert(-1, PopupItem(platform::FCIDM_MENU_TOOLS, "&Go",
                           Popup({Command(kCmdBack, "&Back\tAlt+Left"), Command(kCmdForward, "&Forward\tAlt+Right"),
                                  Command(kCmdUp, "&Up One Level\tAlt+Up")})));
  bar.Insert(-1, PopupItem(platform::FCIDM_MENU_HELP, "&Help", Popup({Command(kCmdAbout, "&About shellhost")})));
  return bar;
}

// Bytes of a list without its terminator; 0 for null or malformed.
std::size_t ItemBytes(LPCITEMIDLIST list) {
  // The platform's size counts the two-byte terminator. A list with one 10-byte item has size 12,
  // giving 10; a size under 2 gives 0.
  const std::size_t size = platform::ItemIdListSize(list);
  return size >= 2 ? size - 2 : 0;
}

// A list without its last item (null when it has one item or none), and its last item.
std::pair<OwnedList, OwnedList> SplitLast(LPCITEMIDLIST list) {
  // An empty or malformed list gives two empty lists, and callers then bind the root.
  const std::size_t length = ItemBytes(list);
  if (length == 0) return std::pair<OwnedList, OwnedList>();
  std::size_t cut = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(list);
  // `cut` ends up at the end of the last item that stops before `length`, which is the end of the
  // second-to-last item. For items of 10 and 14 bytes, length is 24: the first item ends at 10,
  // below 24, so cut is 10; the second ends at 24, which is not below 24, so cut stays 10.
  platform::ForEachItemId(bytes, length + 2, [&](const std::uint8_t* item, std::size_t size) {
    if (static_cast<std::size_t>(item - bytes) + size < length) cut = static_cast<std::size_t>(item - bytes) + size;
    return true;
  });
  // Each half is copied and given its own two zero bytes as a terminator. In the example above
  // they are bytes 0–10 for the parent and 10–24 for the last item.
  std::vector<std::uint8_t> parent(bytes, bytes + cut);
  parent.insert(parent.end(), {0, 0});
  std::vector<std::uint8_t> last(bytes + cut, bytes + length);
  last.insert(last.end(), {0, 0});
  // With a single item, `cut` stays 0 and the parent is null, which Bind reads as the root.
  return {OwnedList(cut > 0 ? platform::ItemIdListFromBytes(parent.data(), parent.size()) : nullptr),
          OwnedList(platform::ItemIdListFromBytes(last.data(), last.size()))};
}

}  // namespace

// The list already held is freed before the other one is taken; the self-check keeps a self-move
// from freeing the very list it would then keep.
OwnedList& OwnedList::operator=(OwnedList&& o) noexcept {
  if (this != &o) {
    platform::FreeItemIdList(p_);
    p_ = o.Release();
  }
  return *this;
}

// `result` gets the HRESULT of EnumObjects, so callers can tell an empty folder from a failed
// enumeration. Anything but S_OK, or a null enumerator, ends the call before any entry is visited.
void ForEachFolderEntry(platform::IShellFolder* folder, platform::DWORD flags,
                        const std::function<void(FolderEntry&)>& visit, platform::HRESULT* result) {
  platform::ComPtr<platform::IEnumIDList> items;
  const HRESULT hr = folder->EnumObjects(0, flags, items.Put());
  if (result != nullptr) *result = hr;
  if (hr != S_OK || !items) return;
  for (;;) {
    LPITEMIDLIST item = nullptr;
    platform::ULONG fetched = 0;
    // The items are fetched one at a time; the loop stops at the first answer that is not S_OK
    // with exactly one item.
    if (items->Next(1, &item, &fetched) != S_OK || fetched != 1) break;
    FolderEntry e;
    // The entry owns the item at once, so the list is freed even when the visitor does not move it
    // out.
    e.list = OwnedList(item);
    platform::STRRET name;
    // When the name cannot be had, the entry's name stays empty.
    if (folder->GetDisplayNameOf(item, platform::SHGDN_INFOLDER, &name) == S_OK) {
      e.name = platform::StrRetToString(&name, item);
    }
    // GetAttributesOf takes an array of items, and `one` is that array of length one. Its result
    // is not checked: when it fails, the attributes stay 0 and the entry counts as no folder.
    LPCITEMIDLIST one = item;
    platform::ULONG attributes = 0;
    folder->GetAttributesOf(1, &one, &attributes);
    e.folder = (attributes & platform::SFGAO_FOLDER) != 0;
    visit(e);
  }
}

// Each entry is moved into the vector, so the vector owns every item list.
std::vector<FolderEntry> EnumerateFolder(platform::IShellFolder* folder, platform::DWORD flags,
                                         platform::HRESULT* result) {
  std::vector<FolderEntry> entries;
  ForEachFolderEntry(
      folder, flags, [&](FolderEntry& e) { entries.push_back(std::move(e)); }, result);
  return entries;
}

// ---- Windows ----

class ShellFrame::FrameWindow final : public platform::View {
 public:
  // Forwards the window's commands, keys and close to the ShellFrame, and sends media keys on to
  // the folder view.
  explicit FrameWindow(ShellFrame& frame) : View(FrameTemplate(), std::string(kExplorerClass)), frame_(frame) {}

 protected:
  // Every command counts as handled here: Command sends the ids the frame does not know on to the
  // view.
  bool OnCommand(int id, int) override {
    frame_.Command(id);
    return true;
  }
  // A key is handled only when OnFrameKey maps it to a command; any other key goes on to the
  // window.
  bool OnKeyDown(platform::UINT key, platform::UINT modifiers) override { return frame_.OnFrameKey(key, modifiers); }
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override {
    if (message == kNavigateMessage) {
      frame_.NavigatePending();
      return 0;
    }
    if (message == platform::WM_APPCOMMAND) {
      // A media key pressed anywhere in the window (the tree pane's too) is the folder
      // view's; what the view leaves comes back here once and ends.
      const auto origin = static_cast<platform::HWND>(wParam);
      // A message whose origin is the view has been seen by the view already, and `forwarding_`
      // catches the copy the view sends back up during SendMessage; both end here with 0.
      if (forwarding_ || frame_.viewWindow_ == 0 || origin == frame_.viewWindow_) return 0;
      forwarding_ = true;
      const platform::LRESULT used = platform::SendMessage(frame_.viewWindow_, message, wParam, lParam);
      forwarding_ = false;
      return used;
    }
    return View::WindowProc(message, wParam, lParam);
  }
  // Closing the window does what File > Close does: it posts a quit message and leaves the windows
  // for Close to destroy.
  void OnClose() override { frame_.Command(kCmdClose); }

 private:
  ShellFrame& frame_;
  bool forwarding_ = false;
};

class ShellFrame::TreeWindow final : public platform::View {
 public:
  explicit TreeWindow(ShellFrame& frame) : View(TreeTemplate(), std::string(kTreePaneClass)), frame_(frame) {}

 protected:
  void OnNotify(platform::Notification& n) override {
    // Selection browses to the item's folder, expanding fills a placeholder level, and a
    // right-click shows the item's context menu.
    if (n.code == platform::NotifyCode::SelChanged) frame_.OnTreeSelection(n.newItem);
    if (n.code == platform::NotifyCode::ItemExpanding) frame_.OnTreeExpanding(n.newItem);
    if (n.code == platform::NotifyCode::RightClick) frame_.ShowTreeMenu(n.newItem, n.point);
  }
  // F5 while the tree has the keyboard rebuilds the tree.
  bool OnKeyDown(platform::UINT key, platform::UINT) override {
    if (key != platform::VK_F5) return false;
    frame_.ReloadTree();
    return true;
  }
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override {
    // F5 from RefreshFolderViews, in this process or another; the key-up is ignored.
    if (message == platform::WM_KEYDOWN && wParam == platform::VK_F5) {
      frame_.ReloadTree();
      return 0;
    }
    if (message == kNoticeMessage) {
      frame_.ReloadTree();
      return 0;
    }
    // When the tree gets the focus, the view gives up the keyboard; this returns 0 without the
    // default handling.
    if (message == platform::WM_SETFOCUS) {
      frame_.OnTreeFocused();
      return 0;
    }
    return View::WindowProc(message, wParam, lParam);
  }

 private:
  ShellFrame& frame_;
};

// The tree's drops: the folder under the pointer takes them, and is shown as their
// target while it would.
class ShellFrame::TreeDrops final : public platform::DropHandler {
 public:
  // Wraps the drop handler that does the work: every call is passed on to it, and the tree's drop
  // highlight follows what it answers.
  TreeDrops(ShellFrame& frame, std::shared_ptr<platform::DropHandler> inner) : frame_(frame), inner_(std::move(inner)) {}
  platform::DWORD DragEnter(const std::shared_ptr<platform::DataOffer>& offer, const platform::DragState& state) override {
    return Show(state, inner_->DragEnter(offer, state));
  }
  platform::DWORD DragOver(const platform::DragState& state) override { return Show(state, inner_->DragOver(state)); }
  void DragLeave() override {
    Mark(0);
    inner_->DragLeave();
  }
  platform::DWORD Drop(const std::shared_ptr<platform::DataOffer>& offer, const platform::DragState& state) override {
    Mark(0);
    return inner_->Drop(offer, state);
  }

 private:
  // The item under the pointer is highlighted only while the inner handler accepts some effect;
  // DROPEFFECT_NONE clears the highlight, since item 0 is passed.
  platform::DWORD Show(const platform::DragState& state, platform::DWORD effect) {
    Mark(effect != platform::DROPEFFECT_NONE ? state.treeItem : 0);
    return effect;
  }
  // Does nothing once the tree pane is gone.
  void Mark(platform::HTREEITEM item) {
    if (frame_.tree_) frame_.Tree().SetDropHighlight(item);
  }

  ShellFrame& frame_;
  std::shared_ptr<platform::DropHandler> inner_;
};

// ---- The frame ----

ShellFrame::ShellFrame(platform::ComPtr<platform::IShellFolder> root, LPCITEMIDLIST rootList, std::string productName)
    : root_(std::move(root)),
      rootList_(platform::CloneItemIdList(rootList)),
      productName_(std::move(productName)),
      ownMenu_(FrameMenu()) {}

// Destroying the frame runs Close, so the view, the tree's lists and the windows are all released.
ShellFrame::~ShellFrame() { Close(); }

// Calling this again after a success does nothing and returns true. The frame needs its menu,
// caption, size and child areas set before its own Create, and the tree is made only after the
// frame, because the tree needs the frame's handle as its parent.
bool ShellFrame::Create() {
  if (frame_) return true;
  frame_ = std::make_unique<FrameWindow>(*this);
  // What a host needs before it shows the frame: its menu bar, its size, and where the
  // tree pane and the folder's view go.
  shownMenu_ = &ownMenu_;
  // The frame starts with its own menu; SetMenuSB later swaps in a view's merged menu.
  frame_->SetMenuBar(shownMenu_);
  frame_->SetWindowText(productName_);
  // Only the size is set (1200 by 720); SWP_NOMOVE and SWP_NOZORDER leave the position and
  // stacking alone.
  frame_->SetWindowPos(platform::HWND_TOP, 0, 0, 1200, 720, platform::SWP_NOMOVE | platform::SWP_NOZORDER);
  frame_->SetChildArea(std::string(kTreePaneClass), kFrameTreeAreaId);
  frame_->SetChildArea(std::string(kFolderViewClass), kFrameViewAreaId);
  if (!frame_->Create(0)) {
    frame_.reset();
    return false;
  }
  tree_ = std::make_unique<TreeWindow>(*this);
  if (!tree_->Create(frame_->GetSafeHwnd(), frame_.get())) {
    // If the tree fails, the frame is reset too, so a failed Create leaves neither window.
    tree_.reset();
    frame_.reset();
    return false;
  }
  // Drops on the tree go to the folder under the pointer, shown as their target while it
  // takes them.
  tree_->SetDropHandler(std::make_shared<TreeDrops>(*this, platform::MakeDropTargetHandler([this](const platform::DragState& state) {
    if (state.treeItem != dropItem_ || !dropTarget_) {
      dropItem_ = state.treeItem;
      dropTarget_ = state.treeItem != 0 ? TreeItemDropTarget(state.treeItem) : nullptr;
    }
    return dropTarget_;
  })));
  // Folder creation, removal and update notices are posted to the tree window as kNoticeMessage,
  // and the tree window answers them with ReloadTree.
  noticeRegistration_ = platform::SHChangeNotifyRegister(
      tree_->GetSafeHwnd(), platform::SHCNE_RMDIR | platform::SHCNE_MKDIR | platform::SHCNE_UPDATEDIR, kNoticeMessage);
  SetOwnButtons();
  ReloadTree();
  return true;
}

// The view saves its state before it is deactivated and destroyed. `viewWindow_` goes back to 0 so
// that commands and media keys stop being forwarded to a window that is gone.
void ShellFrame::DropView() {
  if (!view_) return;
  view_->SaveViewState();
  view_->UIActivate(platform::SVUIA_DEACTIVATE);
  view_->DestroyViewWindow();
  view_.Reset();
  viewWindow_ = 0;
}

// The view goes first, while the frame it lives in still exists, and the frame goes last. A second
// call finds everything reset and does nothing more.
void ShellFrame::Close() {
  DropView();
  folder_.Reset();
  if (noticeRegistration_ != 0) platform::SHChangeNotifyDeregister(noticeRegistration_);
  noticeRegistration_ = 0;
  if (tree_) {
    // The tree items' data are owned item lists, so they are freed before the tree itself is
    // destroyed.
    FreeTreeData(platform::TVI_ROOT);
    tree_->Destroy();
    tree_.reset();
  }
  if (frame_) {
    frame_->Destroy();
    frame_.reset();
  }
}

platform::UiWindow* ShellFrame::Frame() const { return frame_.get(); }
platform::UiWindow* ShellFrame::TreePane() const { return tree_.get(); }
// Tree, StatusBar and Toolbar dereference `tree_` and `frame_`, so they can be used only after
// Create has succeeded and before Close.
platform::TreeViewControl& ShellFrame::Tree() const { return tree_->Tree(kTreeId); }
platform::StatusBarControl& ShellFrame::StatusBar() const { return frame_->StatusBar(kFrameStatusBarId); }
platform::ToolbarControl& ShellFrame::Toolbar() const { return frame_->Toolbar(kFrameToolbarId); }
// Falls back to the frame's own menu while no menu has been set.
const platform::Menu& ShellFrame::MenuBar() const { return shownMenu_ != nullptr ? *shownMenu_ : ownMenu_; }

platform::UiWindow* ShellFrame::ViewWindow() const { return platform::UiWindow::FromHandle(viewWindow_); }

// The first list-view control among the view window's controls; null when there is no view window
// or no list in it.
platform::ListViewControl* ShellFrame::ViewList() const {
  platform::UiWindow* window = ViewWindow();
  if (window == nullptr) return nullptr;
  for (const auto& c : window->Controls()) {
    if (auto* list = dynamic_cast<platform::ListViewControl*>(c.get())) return list;
  }
  return nullptr;
}

// All buttons are removed, then the frame's three are added back. The images are added only once,
// so indices 0, 1 and 2 keep meaning Back, Up and Refresh, even after SetToolbarItems appends the
// view's icons.
void ShellFrame::SetOwnButtons() {
  platform::ToolbarControl& bar = Toolbar();
  while (bar.GetButtonCount() > 0) bar.DeleteButton(0);
  if (toolbarImages_.GetImageCount() == 0) {
    for (const char* icon : {"go-previous", "go-up", "view-refresh"}) toolbarImages_.Add(icon);
  }
  bar.SetImageList(&toolbarImages_);
  bar.AddButton({.command = kCmdBack, .label = "", .image = 0, .tooltip = "Back"});
  bar.AddButton({.command = kCmdUp, .label = "", .image = 1, .tooltip = "Up One Level"});
  bar.AddButton({.command = kCmdRefresh, .label = "", .image = 2, .tooltip = "Refresh"});
  // The view's buttons are gone, and so is the record of their commands.
  viewButtons_.clear();
}

// Lists here are relative to the root. A null or empty list is the root itself, a list that cannot
// be bound gives null, and any other list is bound through the root.
platform::ComPtr<platform::IShellFolder> ShellFrame::Bind(LPCITEMIDLIST relative) {
  if (relative == nullptr || ItemBytes(relative) == 0) return root_;
  platform::ComPtr<platform::IShellFolder> folder;
  if (root_->BindToObject(relative, nullptr, platform::IID_IShellFolder, folder.PutVoid()) != S_OK) return nullptr;
  return folder;
}

bool ShellFrame::BrowseTo(LPCITEMIDLIST relative) { return Show(relative, true); }

// `remember` decides whether the folder being left goes onto the history; Step passes false so
// that it can move the entries itself.
bool ShellFrame::Show(LPCITEMIDLIST relative, bool remember) {
  if (!frame_) return false;
  platform::ComPtr<platform::IShellFolder> folder = Bind(relative);
  if (!folder) return false;
  platform::ComPtr<platform::IShellView> view;
  if (folder->CreateViewObject(frame_->GetSafeHwnd(), platform::IID_IShellView, view.PutVoid()) != S_OK) return false;
  // One view at a time owns the merged menus and buttons: the old one goes first.
  if (view_) {
    DropView();
    SetOwnButtons();
  }
  platform::FOLDERSETTINGS settings{platform::FVM_DETAILS, 0};
  const platform::Rect area = frame_->GetWindowRect();
  // The view's bounds come from the frame's size, with 1000 by 640 used when the frame reports no
  // width or height.
  const platform::RECT bounds{0, 0, area.Width() > 0 ? area.Width() : 1000, area.Height() > 0 ? area.Height() : 640};
  platform::HWND window = 0;
  if (view->CreateViewWindow(nullptr, &settings, this, &bounds, &window) != S_OK) return false;
  // The first folder ever shown (`shown_` still false) adds no history entry; every later
  // remembered move clears the forward list.
  if (remember && shown_) {
    history_.push_back(current_.Copy());
    forward_.clear();
  }
  shown_ = true;
  // The current location is kept as a copy; null stands for the root.
  current_ = OwnedList(relative != nullptr ? platform::CloneItemIdList(relative) : nullptr);
  folder_ = folder;
  view_ = view;
  viewWindow_ = window;
  // A folder chosen in the tree shows while the tree keeps the keyboard.
  view_->UIActivate(viewActive_ ? platform::SVUIA_ACTIVATE_FOCUS : platform::SVUIA_ACTIVATE_NOFOCUS);

  // As the desktop's file managers title a folder: its own name, then the program's
  // (the item's full name is a path of the namespace with backslashes).
  std::string caption = productName_;
  if (current_.Get() != nullptr) {
    platform::STRRET name;
    if (root_->GetDisplayNameOf(current_.Get(), platform::SHGDN_INFOLDER, &name) == S_OK) {
      caption = platform::StrRetToString(&name, current_.Get()) + " \u2014 " + productName_;
    }
  }
  frame_->SetWindowText(caption);
  // Brings the tree's selection into line with the folder now shown; `selecting_` keeps that
  // selection from browsing again.
  SelectTreeItemOf(current_.Get());
  return true;
}

// The path is matched against the folder names of each level rather than split at separators
// first, so a name that itself contains a separator can still match. With entries "A" and "A/B"
// and the path "A/B/C", "A/B" is chosen, and "C" is left for the next level. An empty path, or
// separators only, gives the empty list, which is the root.
bool ShellFrame::FindPath(const std::string& path, OwnedList& out, std::string& error) {
  OwnedList relative;
  platform::ComPtr<platform::IShellFolder> folder = root_;
  std::string rest = path;
  auto trim = [&rest] {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.erase(0, 1);
  };
  trim();
  while (!rest.empty()) {
    std::vector<FolderEntry> entries = EnumerateFolder(folder.Get(), platform::SHCONTF_FOLDERS | platform::SHCONTF_NONFOLDERS);
    // The longest name that the rest of the path starts with, up to a separator.
    const FolderEntry* match = nullptr;
    for (const FolderEntry& e : entries) {
      // Only folders match, though the enumeration also lists the other items.
      if (!e.folder || rest.compare(0, e.name.size(), e.name) != 0) continue;
      if (rest.size() != e.name.size() && rest[e.name.size()] != '/' && rest[e.name.size()] != '\\') continue;
      if (match == nullptr || e.name.size() > match->name.size()) match = &e;
    }
    if (match == nullptr) {
      error = "no folder \"" + rest.substr(0, rest.find_first_of("/\\")) + "\"";
      return false;
    }
    // The match's item is appended to the list built so far, and binding it checks that the folder
    // opens before the walk goes deeper.
    relative = OwnedList(platform::CombineItemIdLists(relative.Get(), match->list.Get()));
    folder = Bind(relative.Get());
    if (!folder) {
      error = "cannot open \"" + match->name + "\"";
      return false;
    }
    rest.erase(0, match->name.size());
    trim();
  }
  // `out` is set only on success; after an error it is left as it was.
  out = std::move(relative);
  return true;
}

// Fails with FindPath's error when the path does not resolve, or with its own when the folder's
// view cannot be shown.
bool ShellFrame::Open(const std::string& path, std::string& error) {
  OwnedList relative;
  if (!FindPath(path, relative, error)) return false;
  if (!BrowseTo(relative.Get())) {
    error = "the folder gives no view";
    return false;
  }
  return true;
}

// Dispatches every message queued now and returns without waiting, so a navigation posted by
// BrowseObject runs here.
void ShellFrame::Pump() {
  platform::MSG msg;
  while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
}

// Each item's name is the root's display name for the list up to and including that item, and the
// names are joined with "/". The root gives "", and an item whose name cannot be had is left out.
std::string ShellFrame::CurrentPath() const {
  std::string path;
  const std::size_t length = ItemBytes(current_.Get());
  if (length == 0) return path;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(current_.Get());
  platform::ForEachItemId(bytes, length + 2, [&](const std::uint8_t* item, std::size_t size) {
    // The name of each item is the root's name of the list up to it.
    std::vector<std::uint8_t> prefix(bytes, item + size);
    prefix.push_back(0);
    prefix.push_back(0);
    OwnedList list(platform::ItemIdListFromBytes(prefix.data(), prefix.size()));
    platform::STRRET name;
    if (root_->GetDisplayNameOf(list.Get(), platform::SHGDN_INFOLDER, &name) == S_OK) {
      path += (path.empty() ? "" : "/") + platform::StrRetToString(&name, list.Get());
    }
    return true;
  });
  return path;
}

void ShellFrame::Command(int id) {
  switch (id) {
    case kCmdClose:
      // The loop ends; the windows go after it, never inside their own close.
      platform::PostQuitMessage(0);
      return;
    case kCmdBack:
      // Back goes through `pendingBack_`, the same path as a view's SBSP_NAVIGATEBACK request, but
      // it runs at once instead of from a posted message.
      pendingBack_ = true;
      NavigatePending();
      return;
    case kCmdForward:
      GoForward();
      return;
    case kCmdRename:
      RenameFocused();
      return;
    case kCmdUp: {
      // At the root this does nothing. From a one-item list, SplitLast gives a null parent, and
      // BrowseTo of null shows the root.
      if (ItemBytes(current_.Get()) == 0) return;
      OwnedList up = std::move(SplitLast(current_.Get()).first);
      BrowseTo(up.Get());
      return;
    }
    case kCmdRefresh:
      // The view is asked to refresh itself, then the tree is rebuilt, since folders may have come
      // or gone.
      if (viewWindow_ != 0) platform::SendMessage(viewWindow_, WM_VIEWCOMMAND, 0, kViewCommandRefresh);
      ReloadTree();
      return;
    case kCmdAbout:
      platform::CurrentHost().MessageBox("shellhost shows " + productName_ + " as a folder tree.", productName_,
                                         platform::MB_OK | platform::MB_ICONINFORMATION);
      return;
    default:
      // Everything else is the view's: its merged menu items and toolbar buttons.
      if (viewWindow_ != 0) platform::SendMessage(viewWindow_, platform::WM_COMMAND, static_cast<platform::WPARAM>(id), 0);
      return;
  }
}

// If Show fails, the target goes back onto the stack it came from, and nothing moves. For example,
// with history [A, B] and current C, GoBack shows B and leaves history [A] and forward [C].
void ShellFrame::Step(std::vector<OwnedList>& from, std::vector<OwnedList>& to) {
  if (from.empty()) return;
  OwnedList target = std::move(from.back());
  from.pop_back();
  OwnedList left = current_.Copy();
  if (Show(target.Get(), false)) {
    to.push_back(std::move(left));
  } else {
    from.push_back(std::move(target));
  }
}

void ShellFrame::GoBack() { Step(history_, forward_); }

void ShellFrame::GoForward() { Step(forward_, history_); }

// Only Ctrl, Shift and Alt count. Backspace without modifiers and Alt+Up both go up, Alt+Left goes
// back, Alt+Right goes forward and F2 renames; any other key returns false.
bool ShellFrame::OnFrameKey(platform::UINT key, platform::UINT modifiers) {
  const platform::UINT mods = modifiers & (platform::kModCtrl | platform::kModShift | platform::kModAlt);
  int command = 0;
  if ((key == platform::VK_BACK && mods == 0) || (key == platform::VK_UP && mods == platform::kModAlt)) command = kCmdUp;
  if (key == platform::VK_LEFT && mods == platform::kModAlt) command = kCmdBack;
  if (key == platform::VK_RIGHT && mods == platform::kModAlt) command = kCmdForward;
  if (key == platform::VK_F2 && mods == 0) command = kCmdRename;
  if (command == 0) return false;
  Command(command);
  return true;
}

// The menu's ids start at kFirst (1) and may run to 0x7FFF, and the verb given to InvokeCommand is
// the chosen id's offset from kFirst. The result is false when there is no menu, the query fails,
// or no choosable entry has this text; InvokeCommand's own result is not checked.
bool ShellFrame::RunMenuEntry(platform::IContextMenu* menu, platform::HWND owner, const std::string& text) {
  if (menu == nullptr) return false;
  platform::Menu popup;
  constexpr platform::UINT kFirst = 1;
  if (platform::FAILED(menu->QueryContextMenu(&popup, 0, kFirst, 0x7FFF, platform::CMF_NORMAL))) return false;
  const platform::Menu::Item* item = popup.FindText(text);
  if (item == nullptr || !item->IsChoosable()) return false;
  platform::CMINVOKECOMMANDINFO info;
  info.hwnd = owner;
  info.lpVerb = platform::VerbFromOffset(item->id - kFirst);
  menu->InvokeCommand(&info);
  return true;
}

// While the view has the keyboard, the selected rows are renamed through the view's context menu,
// and nothing is done without a selection. Otherwise the tree's selected folder is renamed.
void ShellFrame::RenameFocused() {
  constexpr const char* kRename = "Rename...";
  if (viewActive_ && view_) {
    platform::ListViewControl* list = ViewList();
    if (list == nullptr || list->GetSelectedCount() == 0) return;
    platform::ComPtr<platform::IContextMenu> menu;
    view_->GetItemObject(platform::SVGIO_SELECTION, platform::IID_IContextMenu, menu.PutVoid());
    RunMenuEntry(menu.Get(), viewWindow_, kRename);
    return;
  }
  if (!tree_) return;
  const platform::HTREEITEM item = Tree().GetSelectedItem();
  if (item == 0) return;
  platform::ComPtr<platform::IContextMenu> menu = TreeItemMenu(item);
  RunMenuEntry(menu.Get(), tree_->GetSafeHwnd(), kRename);
}

// A pending Back wins and throws away any queued target. The target is moved out of `pending_`
// before BrowseTo, so a new request made during the browse is queued afresh; an empty target list
// means the root.
void ShellFrame::NavigatePending() {
  if (pendingBack_) {
    pendingBack_ = false;
    pending_.reset();
    GoBack();
    return;
  }
  if (!pending_) return;
  std::unique_ptr<OwnedList> target = std::move(pending_);
  BrowseTo(target->Get());
}

// ---- The tree pane ----

void ShellFrame::FreeTreeData(platform::HTREEITEM item) {
  if (!tree_) return;
  platform::TreeViewControl& tree = Tree();
  for (platform::HTREEITEM child : tree.GetChildren(item)) {
    FreeTreeData(child);
    platform::FreeItemIdList(reinterpret_cast<LPITEMIDLIST>(static_cast<std::uintptr_t>(tree.GetItemData(child))));
    tree.SetItemData(child, 0);
  }
}

// Asks the item for its icon location and extracts the 16-pixel icon. It keeps the icon's names
// and destroys both icons, then reuses an image with the same name and emblem or adds a new one.
// The result is -1 when any step fails or the icon has no name.
int ShellFrame::TreeImage(platform::IShellFolder* folder, LPCITEMIDLIST item) {
  platform::ComPtr<platform::IExtractIconA> icon;
  if (folder->GetUIObjectOf(0, 1, &item, platform::IID_IExtractIconA, nullptr, icon.PutVoid()) != S_OK) return -1;
  char file[1024] = {};
  int index = -1;
  platform::UINT flags = 0;
  if (icon->GetIconLocation(0, file, sizeof file, &index, &flags) != S_OK) return -1;
  platform::HICON large = nullptr;
  platform::HICON small = nullptr;
  if (icon->Extract(file, static_cast<platform::UINT>(index), &large, &small, 16) != S_OK) return -1;
  const std::string name = platform::IconName(small);
  const std::string fallback = platform::IconFallbackName(small);
  const std::string emblem = platform::IconEmblemName(small);
  platform::DestroyIcon(large);
  platform::DestroyIcon(small);
  if (name.empty()) return -1;
  for (int i = 0; i < treeImages_.GetImageCount(); ++i) {
    if (treeImages_.GetIcon(i) == name && treeImages_.GetEmblem(i) == emblem) return i;
  }
  return treeImages_.Add(name, fallback, emblem);
}

// Each folder child becomes a tree item whose data is the full list (the parent's list plus the
// child's item), owned by the tree until FreeTreeData. When the insert fails, the list is freed
// here.
void ShellFrame::FillTreeLevel(platform::HTREEITEM parent, LPCITEMIDLIST relative) {
  platform::ComPtr<platform::IShellFolder> folder = Bind(relative);
  if (!folder) return;
  platform::TreeViewControl& tree = Tree();
  for (FolderEntry& e : EnumerateFolder(folder.Get(), platform::SHCONTF_FOLDERS)) {
    if (!e.folder) continue;
    LPITEMIDLIST full = platform::CombineItemIdLists(relative, e.list.Get());
    const int image = TreeImage(folder.Get(), e.list.Get());
    const platform::HTREEITEM item =
        tree.InsertItem(e.name, parent, platform::TVI_LAST, image, image, reinterpret_cast<std::uintptr_t>(full));
    if (item == 0) {
      platform::FreeItemIdList(full);
      continue;
    }
    LPCITEMIDLIST one = e.list.Get();
    platform::ULONG attributes = 0;
    folder->GetAttributesOf(1, &one, &attributes);
    // A placeholder child shows the item can be opened; it is replaced when it is.
    if (attributes & platform::SFGAO_HASSUBFOLDER) tree.InsertItem("", item);
  }
}

void ShellFrame::OnTreeExpanding(platform::HTREEITEM item) {
  platform::TreeViewControl& tree = Tree();
  const std::vector<platform::HTREEITEM> children = tree.GetChildren(item);
  // A level counts as unfilled only when its single child has no data and no text, which is the
  // placeholder FillTreeLevel inserts.
  if (children.size() != 1 || tree.GetItemData(children.front()) != 0 || !tree.GetItemText(children.front()).empty()) {
    return;  // filled already
  }
  tree.DeleteItem(children.front());
  // The placeholder goes first, then the level is filled from the expanding item's own list.
  FillTreeLevel(item, reinterpret_cast<LPCITEMIDLIST>(static_cast<std::uintptr_t>(tree.GetItemData(item))));
}

// The tree is rebuilt from scratch, with the open folders expanded again by their paths of names.
// `remember` descends only into expanded items, so a path is recorded only when all the items
// above it are open too.
void ShellFrame::ReloadTree() {
  if (!tree_) return;
  platform::TreeViewControl& tree = Tree();
  // The open folders and the selection, by their paths of names.
  std::vector<std::string> expanded;
  std::function<void(platform::HTREEITEM, const std::string&)> remember = [&](platform::HTREEITEM parent,
                                                                              const std::string& prefix) {
    for (platform::HTREEITEM child : tree.GetChildren(parent)) {
      const std::string path = prefix.empty() ? tree.GetItemText(child) : prefix + "/" + tree.GetItemText(child);
      if (tree.IsExpanded(child)) {
        expanded.push_back(path);
        remember(child, path);
      }
    }
  };
  remember(platform::TVI_ROOT, "");
  // Deleting and inserting items changes the selection; `selecting_` keeps OnTreeSelection from
  // browsing while that happens.
  selecting_ = true;
  FreeTreeData(platform::TVI_ROOT);
  tree.DeleteAllItems();
  // The cached drop item and drop target refer to deleted items, so they are cleared; the next
  // drag looks them up again.
  dropItem_ = 0;
  dropTarget_.Reset();
  // Image 0 is the player's icon, which the top item uses; it is added only while the list is
  // empty.
  if (treeImages_.GetImageCount() == 0) treeImages_.Add("multimedia-player", "drive-removable-media");
  tree.SetImageList(&treeImages_);
  const platform::HTREEITEM top = tree.InsertItem(productName_, platform::TVI_ROOT, platform::TVI_LAST, 0, 0);
  FillTreeLevel(top, nullptr);
  tree.Expand(top, platform::TVE_EXPAND);
  for (const std::string& path : expanded) {
    if (const platform::HTREEITEM item = tree.FindByPath(path)) tree.Expand(item, platform::TVE_EXPAND);
  }
  selecting_ = false;
  SelectTreeItemOf(current_.Get());
}

// Only the current folder's path can be found: for any other list, the path is empty and the top
// item is selected. The walk starts at the top item, expands each level, and takes the longest
// child name that matches at `at`. For "Music/Albums", "Music" gives at = 6, then "Albums" gives
// at = 13, which passes the length of 12 and ends the walk.
void ShellFrame::SelectTreeItemOf(LPCITEMIDLIST relative) {
  if (!tree_) return;
  platform::TreeViewControl& tree = Tree();
  selecting_ = true;
  platform::HTREEITEM item = tree.GetRootItem();
  const std::string path = relative == current_.Get() ? CurrentPath() : std::string();
  std::size_t at = 0;
  while (item != 0 && at < path.size()) {
    tree.Expand(item, platform::TVE_EXPAND);
    // The child whose name the rest of the path starts with (the longest).
    platform::HTREEITEM next = 0;
    std::size_t nextLength = 0;
    for (platform::HTREEITEM child : tree.GetChildren(item)) {
      const std::string name = tree.GetItemText(child);
      if (name.empty() || path.compare(at, name.size(), name) != 0) continue;
      if (at + name.size() != path.size() && path[at + name.size()] != '/') continue;
      if (name.size() > nextLength) {
        next = child;
        nextLength = name.size();
      }
    }
    if (next == 0) break;  // a folder the tree does not show (a track list's entry)
    item = next;
    // The extra 1 steps over the "/" after the name.
    at += nextLength + 1;
  }
  if (item != 0) {
    tree.SelectItem(item);
    tree.EnsureVisible(item);
  }
  selecting_ = false;
}

// The item's list is split into parent and last item. An item whose list is empty gives a null
// last item, and the parent folder (the root) is then asked for a menu with no items.
platform::ComPtr<platform::IContextMenu> ShellFrame::TreeItemMenu(platform::HTREEITEM item) {
  platform::ComPtr<platform::IContextMenu> menu;
  if (!tree_) return menu;
  const auto list = reinterpret_cast<LPCITEMIDLIST>(static_cast<std::uintptr_t>(Tree().GetItemData(item)));
  auto [parent, last] = SplitLast(list);
  platform::ComPtr<platform::IShellFolder> folder = Bind(parent.Get());
  if (!folder) return menu;
  LPCITEMIDLIST one = last.Get();
  folder->GetUIObjectOf(tree_->GetSafeHwnd(), one != nullptr ? 1 : 0, one != nullptr ? &one : nullptr,
                        platform::IID_IContextMenu, nullptr, menu.PutVoid());
  return menu;
}

// This uses CMF_EXPLORE, where RunMenuEntry uses CMF_NORMAL. With TPM_RETURNCMD the chosen id
// comes back, and 0 means the menu was dismissed.
void ShellFrame::ShowTreeMenu(platform::HTREEITEM item, platform::Point at) {
  platform::ComPtr<platform::IContextMenu> menu = TreeItemMenu(item);
  if (!menu) return;
  platform::Menu popup;
  constexpr platform::UINT kFirst = 1;
  if (platform::FAILED(menu->QueryContextMenu(&popup, 0, kFirst, 0x7FFF, platform::CMF_EXPLORE)) ||
      popup.GetItemCount() == 0) {
    return;
  }
  const platform::UINT chosen =
      platform::TrackPopupMenu(popup, platform::TPM_RETURNCMD | platform::TPM_RIGHTBUTTON, at.x, at.y, tree_->GetSafeHwnd());
  if (chosen == 0) return;
  platform::CMINVOKECOMMANDINFO info;
  info.hwnd = tree_->GetSafeHwnd();
  info.lpVerb = platform::VerbFromOffset(chosen - kFirst);
  menu->InvokeCommand(&info);
}

// An item with no last item (the root) takes drops through its folder's own view object; any other
// item takes them through the parent folder's UI object for it.
platform::ComPtr<platform::IDropTarget> ShellFrame::TreeItemDropTarget(platform::HTREEITEM item) {
  platform::ComPtr<platform::IDropTarget> target;
  if (!tree_) return target;
  const auto list = reinterpret_cast<LPCITEMIDLIST>(static_cast<std::uintptr_t>(Tree().GetItemData(item)));
  auto [parent, last] = SplitLast(list);
  platform::ComPtr<platform::IShellFolder> folder = Bind(parent.Get());
  if (!folder) return target;
  if (last.Get() == nullptr) {
    folder->CreateViewObject(tree_->GetSafeHwnd(), platform::IID_IDropTarget, target.PutVoid());
  } else {
    LPCITEMIDLIST one = last.Get();
    folder->GetUIObjectOf(tree_->GetSafeHwnd(), 1, &one, platform::IID_IDropTarget, nullptr, target.PutVoid());
  }
  return target;
}

void ShellFrame::OnTreeSelection(platform::HTREEITEM item) {
  // Selections made by the frame itself (`selecting_`) and a cleared selection do not browse.
  if (selecting_ || item == 0) return;
  BrowseTo(reinterpret_cast<LPCITEMIDLIST>(static_cast<std::uintptr_t>(Tree().GetItemData(item))));
}

// ---- IShellBrowser ----

HRESULT ShellFrame::QueryInterface(platform::REFIID riid, void** ppv) {
  if (ppv == nullptr) return platform::E_POINTER;
  // IShellBrowser derives from IOleWindow, which derives from IUnknown, so a single pointer
  // answers all three interfaces, with a reference added for the caller.
  if (riid == platform::IID_IUnknown || riid == platform::IID_IOleWindow || riid == platform::IID_IShellBrowser) {
    *ppv = static_cast<platform::IShellBrowser*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return platform::E_NOINTERFACE;
}

HRESULT ShellFrame::GetWindow(platform::HWND* window) {
  if (window == nullptr) return platform::E_POINTER;
  *window = frame_ ? frame_->GetSafeHwnd() : 0;
  return S_OK;
}

// The shared menu is overwritten with a fresh frame menu for the view to merge into; the group
// widths are not used.
HRESULT ShellFrame::InsertMenusSB(platform::HMENU shared, platform::OLEMENUGROUPWIDTHS*) {
  if (shared == nullptr) return platform::E_INVALIDARG;
  *static_cast<platform::Menu*>(shared) = FrameMenu();
  return S_OK;
}

HRESULT ShellFrame::SetMenuSB(platform::HMENU shared, void*, platform::HWND activeObject) {
  // A null menu brings back the frame's own; the active object's window is kept in `menuTarget_`.
  shownMenu_ = shared != nullptr ? static_cast<platform::Menu*>(shared) : &ownMenu_;
  menuTarget_ = activeObject;
  if (frame_) frame_->SetMenuBar(shownMenu_);
  return S_OK;
}

HRESULT ShellFrame::RemoveMenusSB(platform::HMENU shared) {
  // Only the menu being shown reverts, so removing some other menu leaves the bar alone.
  if (shownMenu_ == shared) {
    shownMenu_ = &ownMenu_;
    if (frame_) frame_->SetMenuBar(shownMenu_);
  }
  return S_OK;
}

HRESULT ShellFrame::SetStatusTextSB(const char* text) {
  if (!frame_) return platform::E_FAIL;
  StatusBar().SetPartText(0, text != nullptr ? text : "");
  return S_OK;
}

HRESULT ShellFrame::BrowseObject(LPCITEMIDLIST list, platform::UINT flags) {
  if (!frame_) return platform::E_FAIL;
  // Going back is only flagged here; any other request becomes a target list in `pending_`. Either
  // way it runs later, from the posted message.
  if (flags & platform::SBSP_NAVIGATEBACK) {
    pendingBack_ = true;
  } else {
    OwnedList target;
    // A relative list is appended to the current folder's list.
    if (flags & platform::SBSP_RELATIVE) {
      target = OwnedList(platform::CombineItemIdLists(current_.Get(), list));
    } else if (list != nullptr) {
      // An absolute list begins with the root's own items.
      const std::size_t rootBytes = ItemBytes(rootList_.Get());
      const std::size_t listBytes = ItemBytes(list);
      if (listBytes < rootBytes || std::memcmp(list, rootList_.Get(), rootBytes) != 0) return platform::E_INVALIDARG;
      if (listBytes > rootBytes) {
        // The root's bytes are cut off. With a root of 8 bytes and a list of 20, 14 bytes are
        // copied: the 12 that follow the root plus the list's own terminator.
        target = OwnedList(platform::ItemIdListFromBytes(reinterpret_cast<const std::uint8_t*>(list) + rootBytes,
                                                         listBytes - rootBytes + 2));
      }
    }
    pending_ = std::make_unique<OwnedList>(std::move(target));
  }
  // Never inside the view's own call: the view may be the one that goes.
  platform::PostMessage(frame_->GetSafeHwnd(), kNavigateMessage, 0, 0);
  return S_OK;
}

HRESULT ShellFrame::GetControlWindow(platform::UINT id, platform::HWND* window) {
  if (window == nullptr) return platform::E_POINTER;
  *window = 0;
  // The status bar and toolbar are controls inside the frame, so the frame's handle stands for
  // both; E_FAIL when there is no such window.
  if (id == platform::FCW_TREE && tree_) *window = tree_->GetSafeHwnd();
  if ((id == platform::FCW_STATUS || id == platform::FCW_TOOLBAR) && frame_) *window = frame_->GetSafeHwnd();
  return *window != 0 ? S_OK : platform::E_FAIL;
}

// Plays the status bar and toolbar messages a view sends, using the frame's controls. The part
// index is the low byte of wParam, and SB_GETTEXT writes into a std::string that lParam points to.
// Any other control or message gives E_INVALIDARG, with `*result` left at 0.
HRESULT ShellFrame::SendControlMsg(platform::UINT id, platform::UINT message, platform::WPARAM wParam,
                                   platform::LPARAM lParam, platform::LRESULT* result) {
  if (result != nullptr) *result = 0;
  if (!frame_) return platform::E_FAIL;
  platform::LRESULT answer = 0;
  if (id == platform::FCW_STATUS) {
    platform::StatusBarControl& bar = StatusBar();
    switch (message) {
      case platform::SB_SETTEXT:
        answer = bar.SetPartText(static_cast<int>(wParam & 0xFF),
                                 lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
        break;
      case platform::SB_GETTEXT:
        if (lParam != 0) *reinterpret_cast<std::string*>(lParam) = bar.GetPartText(static_cast<int>(wParam & 0xFF));
        answer = 1;
        break;
      case platform::SB_SETPARTS: {
        const auto* edges = reinterpret_cast<const int*>(lParam);
        bar.SetParts(edges != nullptr ? std::vector<int>(edges, edges + wParam) : std::vector<int>());
        answer = 1;
        break;
      }
      case platform::WM_SHOWWINDOW:
        frame_->ShowDlgItem(kFrameStatusBarId, wParam != 0);
        break;
      default:
        return platform::E_INVALIDARG;
    }
  } else if (id == platform::FCW_TOOLBAR) {
    platform::ToolbarControl& bar = Toolbar();
    switch (message) {
      case platform::TB_CHECKBUTTON:
        answer = bar.CheckButton(static_cast<int>(wParam), lParam != 0);
        break;
      case platform::TB_ISBUTTONCHECKED: {
        const int at = bar.CommandToIndex(static_cast<int>(wParam));
        // A command with no button gives a negative index, which answers 0 (not checked).
        answer = at >= 0 && bar.GetButton(at).checked;
        break;
      }
      default:
        return platform::E_INVALIDARG;
    }
  } else {
    return platform::E_INVALIDARG;
  }
  if (result != nullptr) *result = answer;
  return S_OK;
}

HRESULT ShellFrame::QueryActiveShellView(platform::IShellView** view) {
  if (view == nullptr) return platform::E_POINTER;
  *view = view_.Get();
  if (*view == nullptr) return platform::E_FAIL;
  (*view)->AddRef();
  return S_OK;
}

HRESULT ShellFrame::OnViewWindowActive(platform::IShellView* view) {
  // Only the current view can claim the keyboard. The flag this sets decides how Show activates
  // the next view and what RenameFocused renames.
  if (view == nullptr || view != view_.Get()) return platform::E_INVALIDARG;
  viewActive_ = true;
  return S_OK;
}

void ShellFrame::OnTreeFocused() {
  // The view stays up, without the keyboard: what it does without a selection's focus
  // (its context menu, say) is the folder's.
  viewActive_ = false;
  if (view_) view_->UIActivate(platform::SVUIA_ACTIVATE_NOFOCUS);
}

// The view's buttons replace any it gave before: the frame's own come first, then a separator when
// `count` is above 0, then the view's buttons in order.
HRESULT ShellFrame::SetToolbarItems(const platform::TBBUTTON* buttons, platform::UINT count, platform::UINT) {
  if (!frame_) return platform::E_FAIL;
  SetOwnButtons();
  platform::ToolbarControl& bar = Toolbar();
  platform::ImageList& images = toolbarImages_;
  if (count > 0) bar.AddButton({.separator = true});
  for (platform::UINT i = 0; buttons != nullptr && i < count; ++i) {
    const platform::TBBUTTON& b = buttons[i];
    if (b.fsStyle & platform::BTNS_SEP) {
      bar.AddButton({.separator = true});
      continue;
    }
    int image = -1;
    if (b.icon != nullptr) {
      // A view icon reuses an image with the same name, or is added to the same list; a button
      // without an icon gets image -1.
      for (int k = 0; k < images.GetImageCount() && image < 0; ++k) {
        if (images.GetIcon(k) == b.icon) image = k;
      }
      if (image < 0) image = images.Add(b.icon);
    }
    platform::ToolbarControl::ToolButton t;
    t.command = b.idCommand;
    // A button shows its text only with BTNS_SHOWTEXT; otherwise the text is left out and the
    // button shows only its image.
    t.label = (b.fsStyle & platform::BTNS_SHOWTEXT) && b.text != nullptr ? b.text : "";
    t.image = image;
    t.tooltip = b.tooltip != nullptr ? b.tooltip : "";
    t.checkable = (b.fsStyle & platform::BTNS_CHECK) != 0;
    t.checked = (b.fsState & platform::TBSTATE_CHECKED) != 0;
    t.enabled = (b.fsState & platform::TBSTATE_ENABLED) != 0;
    bar.AddButton(t);
    // `viewButtons_` records the command of each view button, but not of separators.
    viewButtons_.push_back(b.idCommand);
  }
  bar.SetImageList(&images);  // the new pictures are shown
  return S_OK;
}

}  // namespace shellhost
