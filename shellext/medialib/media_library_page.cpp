/*
 * Makes the library a media-library plug-in. The host reads the header and calls Init, which adds
 * one tree entry with the product's title. The host then sends a create-page message for that
 * entry, which builds a CWinampMLDlg. The page shows the first top-level folder of the shell
 * namespace (or the top level itself) in a list view whose rows each hold an item-id list as their
 * data; cells are answered on demand, and each list is freed when its row is deleted. Skin
 * colours, borders and resizing come from routines the host hands out on create, and Play and
 * Enqueue turn track rows into stream records sent to the host.
 */
#include "shellext/medialib/media_library_page.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <deque>
#include <new>

#include "common/identity.h"
#include "common/settings.h"
#include "common/shell_utilities.h"
#include "device/codec.h"
#include "device/track_names.h"
#include "platform/text/text.h"
#include "shellext/folder/icons.h"
#include "shellext/folder/shell_folder.h"
#include "shellext/view/shell_view.h"
#include "ui/desktop.h"

using namespace device;

namespace shellext {

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

namespace {

// The header of the one plug-in this library is; the host fills in its windows.
MediaLibraryPluginHeader g_Header = {kMediaLibraryPluginVersion,
                                     "ml_ombrix",
                                     &MediaLibraryPluginInit,
                                     &MediaLibraryPluginQuit,
                                     &MediaLibraryPluginMessageProc,
                                     0,
                                     0,
                                     nullptr};

// The tree entry's title and the id the host gave it.
char g_EntryTitle[256];
// Stays 0 until Init stores the id the host assigned; the message handler answers only for this
// id.
std::intptr_t g_EntryId = 0;

struct PageColumn {
  const char* title;
  int width;
  int format;
};
// Widths are in design units and are scaled when the columns are inserted. The order must match
// CellText's column numbers.
constexpr std::array<PageColumn, 8> kColumns = {{{"Name", 500, platform::LVCFMT_CENTER},
                                                 {"Type", 40, platform::LVCFMT_LEFT},
                                                 {"Size", 70, platform::LVCFMT_LEFT},
                                                 {"Length", 60, platform::LVCFMT_RIGHT},
                                                 {"Bitrate", 70, platform::LVCFMT_RIGHT},
                                                 {"Genre", 100, platform::LVCFMT_RIGHT},
                                                 {"Year", 40, platform::LVCFMT_LEFT},
                                                 {"Comment", 200, platform::LVCFMT_RIGHT}}};

// How the host anchors each control when the page is resized.
constexpr std::array<MediaLibraryControlAnchor, 8> kAnchors = {{{CWinampMLDlg::kListId, 0x11, {}},
                                                                {CWinampMLDlg::kIconId, 0x101, {}},
                                                                {CWinampMLDlg::kPlayId, 0x101, {}},
                                                                {CWinampMLDlg::kPlayAllId, 0x101, {}},
                                                                {CWinampMLDlg::kEnqueueId, 0x101, {}},
                                                                {CWinampMLDlg::kEnqueueAllId, 0x101, {}},
                                                                {CWinampMLDlg::kStatusId, 0x101, {}},
                                                                {CWinampMLDlg::kHelpId, 0x1010, {}}}};

// The list drawn with border style 1.
constexpr int kBorders[1] = {(1 << 16) | CWinampMLDlg::kListId};

// Built once and shared by every page created afterwards.
const platform::DialogTemplate& PageTemplate() {
  using namespace platform::layout;
  static const platform::DialogTemplate t = platform::MakeTemplate(
      CWinampMLDlg::kTemplateId, "",
      Column({ListView(CWinampMLDlg::kListId).Style(platform::kStyleShowSelAlways).Expand(),
              Row({Picture(CWinampMLDlg::kIconId, "multimedia-player")
                       .Tooltip("The player's tracks, streamed to this media player"), Button(CWinampMLDlg::kPlayId, "Play"),
                   Button(CWinampMLDlg::kPlayAllId, "Play All"), Button(CWinampMLDlg::kEnqueueId, "Enqueue"),
                   Button(CWinampMLDlg::kEnqueueAllId, "Enqueue All"),
                   Text("Status", CWinampMLDlg::kStatusId).Width(44).Expand(), Button(CWinampMLDlg::kHelpId, "Help")}),
              Text("", CWinampMLDlg::kCreditId)}),
      platform::kFrameChild);
  return t;
}

// Two decimals, e.g. 3.25 gives "3.25" and 1.5 gives "1.50".
std::string Fixed2(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// These types carry a filled track record. Only they get the columns after the name, and only they
// can be played.
bool IsTrackRow(std::uint32_t type) {
  return type == NT_TRACK || type == NT_PLITEM || type == NT_QITEM || type == NT_INDEXTRACK;
}

// Driver 0 names kinds 1 to 4, while driver 1 names only kind 1. Driver 1 with kind 2, for
// example, gives "Unknown".
std::string DeviceTag() {
  KernelDevice& device = Device();
  const int driver = device.GetDeviceIndex();
  const std::uint32_t kind = device.GetDeviceId().word[0];
  if (driver == 0) {
    switch (kind) {
      case 1: return "JB1";
      case 2: return "JB2";
      case 3: return "JB3";
      case 4: return "Zen";
      default: return "Unknown";
    }
  }
  if (driver == 1 && kind == 1) return "JB1";
  return "Unknown";
}

void* LoadAddress() {
  Dl_info info{};
  // dladdr on one of this module's functions yields the base address of the shared object that
  // contains it, or null when the lookup fails.
  if (::dladdr(reinterpret_cast<void*>(&MediaLibraryPluginInit), &info) == 0) return nullptr;
  return info.dli_fbase;
}

}  // namespace

// ---- The plug-in ----

MediaLibraryPluginHeader* GetMediaLibraryPluginHeader() {
  // The load address is filled in each time the header is asked for.
  g_Header.instance = LoadAddress();
  return &g_Header;
}

std::string MediaLibraryEntryTitle() { return g_ProductIdentity.productName + " " + DeviceTag(); }

int MediaLibraryPluginInit() {
  const std::string title = MediaLibraryEntryTitle();
  // The title is copied into the global buffer, cut to 255 characters, so the entry does not point
  // into the local string.
  std::snprintf(g_EntryTitle, sizeof g_EntryTitle, "%s", title.c_str());
  MediaLibraryTreeEntry entry{0, g_EntryTitle, 1, 0};
  platform::SendMessage(g_Header.libraryWindow, WM_ML_IPC, reinterpret_cast<WPARAM>(&entry), kMlAddTreeEntry);
  // The host writes the new entry's id into the struct during SendMessage.
  g_EntryId = entry.id;
  return 0;
}

void MediaLibraryPluginQuit() {}

std::intptr_t MediaLibraryPluginMessageProc(int message, std::intptr_t param1, std::intptr_t, std::intptr_t param3) {
  // Other messages, and create-page requests for another entry, get 0.
  if (message != kMlCreatePage || param1 != g_EntryId) return 0;
  CWinampMLDlg* page = new (std::nothrow) CWinampMLDlg(g_Header);
  if (page == nullptr) return 0;
  const auto parent = static_cast<platform::HWND>(param3);
  if (!page->CreatePage(parent)) return 0;  // a page without a window has deleted itself
  // The host gets the page's window handle as the result.
  return static_cast<std::intptr_t>(page->GetSafeHwnd());
}

platform::Menu MediaLibraryListMenu() {
  platform::Menu menu;
  menu.Append(platform::MF_STRING, CWinampMLDlg::kPlayId, "Play in Media Player");
  menu.Append(platform::MF_STRING, CWinampMLDlg::kEnqueueId, "Enqueue in Media Player");
  return menu;
}

// ---- The page ----

CWinampMLDlg::CWinampMLDlg(const MediaLibraryPluginHeader& header)
    : View(PageTemplate(), kWindowClass), header_(header) {}

// Each is released once; both are set by CreatePage.
CWinampMLDlg::~CWinampMLDlg() {
  if (view_ != nullptr) view_->Release();
  if (folder_ != nullptr) folder_->Release();
}

bool CWinampMLDlg::CreatePage(platform::HWND parent) {
  // The page's folder: the first item of the namespace's top level. When that is a text
  // row (the player could not be reached), the top level itself, which shows the text.
  CShellFolder* top = new CShellFolder(nullptr, nullptr);
  LPITEMIDLIST first = nullptr;
  // Only the first item is kept. Every later one is freed as it arrives, since the callback owns
  // each list it is handed.
  EnumerateFolderItems(*top, 0, platform::SHCONTF_FOLDERS | platform::SHCONTF_NONFOLDERS, [&](LPITEMIDLIST item) {
    if (first == nullptr) {
      first = item;
    } else {
      pidls_.Free(item);
    }
  });
  // GetLastItemId is checked first because CPidlLast throws for a null, empty or foreign list.
  // Such a first item falls to the top-level branch.
  if (GetLastItemId(first) != nullptr && (CPidlLast(first)->nodeType & 0xF000) == 0x1000) {  // a folder
    folder_ = new CShellFolder(nullptr, first);
    view_ = new CShellView(folder_, first);
    // The top-level folder is dropped once the child folder stands in for it.
    top->Release();
  } else {
    folder_ = top;
    view_ = new CShellView(folder_, nullptr);
  }
  pidls_.Free(first);
  // When the window cannot be made, the page deletes itself, so the caller must not touch it after
  // a false result.
  if (!Create(parent, platform::UiWindow::FromHandle(parent))) {
    delete this;
    return false;
  }
  return true;
}

void* CWinampMLDlg::HostRoutine(int number) const {
  // The host returns each skin routine's address as the message result. A 0 becomes a null
  // routine, which every caller checks.
  const LRESULT address =
      platform::SendMessage(header_.libraryWindow, WM_ML_IPC, static_cast<WPARAM>(number), kMlSkinRoutine);
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(address));
}

void CWinampMLDlg::OnCreate() {
  colour_ = reinterpret_cast<SkinColourRoutine>(HostRoutine(kSkinColour));
  message_ = reinterpret_cast<SkinMessageRoutine>(HostRoutine(kSkinMessage));
  borders_ = reinterpret_cast<SkinBorderRoutine>(HostRoutine(kSkinDrawBorders));
  registerResize_ = reinterpret_cast<SkinResizeRoutine>(HostRoutine(kSkinRegisterResize));
  resize_ = reinterpret_cast<SkinResizeRoutine>(HostRoutine(kSkinResize));
  // Registering the anchors here lets resize_ move the controls later in OnSize.
  if (registerResize_ != nullptr) registerResize_(GetSafeHwnd(), kAnchors.data(), static_cast<int>(kAnchors.size()));

  platform::ListViewControl& list = List();
  for (std::size_t c = 0; c < kColumns.size(); ++c) {
    list.InsertColumn(static_cast<int>(c), {kColumns[c].title, platform::ScaleDesignWidth(kColumns[c].width), kColumns[c].format});
  }
  list.SetExtendedStyle(platform::LVS_EX_FULLROWSELECT, platform::LVS_EX_FULLROWSELECT);
  list.SetImageList(&SharedImageList(true), true);
  list.SetImageList(&SharedImageList(false), false);

  // Without the colour routine, the list uses white text on black.
  textColour_ = colour_ != nullptr ? colour_(1) : 0xFFFFFF;
  backColour_ = colour_ != nullptr ? colour_(0) : 0;
  // The skin handle is kept so OnDestroyPage can unskin the list.
  skinHandle_ = platform::SendMessage(header_.libraryWindow, WM_ML_IPC, ControlRef(GetSafeHwnd(), kListId), kMlSkinList);

  SetDlgItemText(kCreditId, g_ProductIdentity.suiteName + " by " + g_ProductIdentity.makerName + " Software");
  if (view_ != nullptr) {
    // Sort state is set before FillList, whose SortList uses it.
    view_->SetSortColumn(0);
    view_->SetSortDirection(1);
    view_->SetListWindow(&list);
  }
  FillList();
}

// ---- Filling ----

LPCITEMIDLIST CWinampMLDlg::RowList(int row) const {
  // Returns the pointer FillList stored as the row's data.
  return reinterpret_cast<LPCITEMIDLIST>(static_cast<std::uintptr_t>(List().GetItemData(row)));
}

void CWinampMLDlg::ClearList() {
  if (IsOpen()) List().DeleteAllItems();  // each row's list is freed as it goes
}

// Each row's data owns one item-id list. FillList hands ownership to the list view, and the
// DeleteItem notification frees it.
void CWinampMLDlg::FillList() {
  ClearList();
  platform::ListViewControl& list = List();
  bool first = true;
  if (folder_ != nullptr) {
    EnumerateFolderItems(*folder_, GetSafeHwnd(), platform::SHCONTF_FOLDERS | platform::SHCONTF_NONFOLDERS,
                         [&](LPITEMIDLIST item) {
                           if (first) {
                             first = false;
                             // The first item decides the layout: a message, error or help-link
                             // row means the folder shows text, not tracks.
                             if (GetLastItemId(item) != nullptr) {
                               const std::uint32_t type = CPidlLast(item)->nodeType;
                               if (type == NT_MESSAGE || type == NT_ERROR || type == NT_HELPLINK) {
                                 // A message takes the whole width.
                                 list.SetColumnWidth(0, platform::ScaleDesignWidth(500));
                                 for (int c = 1; c < list.GetColumnCount(); ++c) list.SetColumnWidth(c, 0);
                               }
                             }
                           }
                           // A row that could not be inserted gets no DeleteItem notice, so its
                           // list is freed here.
                           if (list.InsertItemOnDemand(list.GetItemCount(), reinterpret_cast<std::uintptr_t>(item)) < 0) {
                             pidls_.Free(item);
                           }
                         });
  }
  if (view_ != nullptr) view_->SortList();
  const std::uint32_t width = ReadSetting(setting::JB_ViewFirstColumnWidth);
  // A saved width overrides the one set above, using only its low 16 bits, so 0x000100C8 gives
  // 200. A stored 0 leaves the width as filled.
  if (width != 0) list.SetColumnWidth(0, static_cast<int>(width & 0xFFFF));
  UpdateStatus();
}

void CWinampMLDlg::OnGetDispInfo(platform::Notification& n) {
  const auto list = reinterpret_cast<LPCITEMIDLIST>(static_cast<std::uintptr_t>(n.data));
  // The list is checked before CPidlLast, which would throw for it.
  if (GetLastItemId(list) == nullptr) return;  // a bad list stays unanswered
  n.keep = true;
  // A negative sub-item asks for the row's icon, not its text.
  if (n.subItem < 0) {
    if (folder_ != nullptr) {
      if (const int index = FolderItemIcon(*folder_, GetSafeHwnd(), list); index >= 0) n.image = index;
    }
    SharedImageList(true);  // a file type's icon may have been added
    SharedImageList(false);
    return;
  }
  // A tag's line breaks and tabs would draw as clipped lines and boxes: blanks, as the
  // folder view shows them.
  n.text = platform::BlankControls(CellText(CPidlLast(list).Item(), n.subItem));
}

// Column 0 is the name for every row. Columns 1 to 7 follow kColumns and are filled only for track
// rows.
std::string CWinampMLDlg::CellText(const ShellItemData& item, int column) const {
  if (column == 0) return std::string(item.DisplayName());
  if (!IsTrackRow(item.nodeType)) return {};  // folders and text rows have a name only
  const TrackRecord& t = item.track;
  char text[64];
  switch (column) {
    case 1: return GetCodecExtension(t.codec);
    // value2 holds bytes, so 5242880 gives "5.00 MB".
    case 2: return Fixed2(item.value2 / 1048576.0) + " MB";
    case 3:
      // Seconds are shown as minutes and seconds: 245 gives "4:05".
      std::snprintf(text, sizeof text, "%d:%02d", t.length / 60, t.length % 60);
      return text;
    case 4:
      // A bitrate of 1 marks variable bitrate; any other value is shown as is, e.g. 192 gives "192
      // Kbps".
      if (t.bitrate == 1) return "VBR";
      std::snprintf(text, sizeof text, "%d Kbps", t.bitrate);
      return text;
    case 5: return std::string(t.genre.GetText());
    case 6: return std::to_string(t.year);
    case 7: return std::string(t.comment.GetText());
    default: return {};
  }
}

// ---- Status ----

void CWinampMLDlg::UpdateStatus() {
  // Totals the selected rows, or every row when none is selected. A row with a foreign list counts
  // toward the number but adds no bytes or time.
  if (!IsOpen()) return;
  platform::ListViewControl& list = List();
  std::vector<int> rows = list.GetSelectedRows();
  const bool selection = !rows.empty();
  if (!selection) {
    for (int row = 0; row < list.GetItemCount(); ++row) rows.push_back(row);
  }
  std::int64_t bytes = 0;
  std::int64_t seconds = 0;
  for (int row : rows) {
    if (GetLastItemId(RowList(row)) == nullptr) continue;
    const CPidlLast item(RowList(row));
    bytes += item->value2;
    seconds += item->track.length;
  }
  const int count = static_cast<int>(rows.size());
  char time[64];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  // Two selected rows of 3 MB each, with 125 s and 200 s, give "2 files selected (6.00MB,
  // 00:05:25)."; a single row gives "1 file".
  SetDlgItemText(kStatusId, std::to_string(count) + " file" + (count > 1 ? "s" : "") + " " +
                                (selection ? "selected " : "") + "(" + Fixed2(static_cast<double>(bytes) / 1048576.0) +
                                "MB, " + time + ").");
}

// ---- Sending tracks to the player ----

void CWinampMLDlg::PlayOrEnqueue(bool all, bool enqueue) {
  platform::ListViewControl& list = List();
  // Play or Enqueue on the selection does nothing when no row is selected.
  if (!all && list.GetSelectedCount() == 0) return;
  std::vector<int> rows;
  if (all) {
    for (int row = 0; row < list.GetItemCount(); ++row) rows.push_back(row);
  } else {
    rows = list.GetSelectedRows();
  }
  // The locked-track message is shown only when a single selected row is sent; in a batch, locked
  // tracks are skipped without a message.
  const bool single = !all && rows.size() == 1;

  // The texts live here while the host reads them.
  std::deque<std::string> texts;
  // A deque's elements stay in place as more are added, so each returned pointer stays valid until
  // the send completes.
  auto keep = [&texts](std::string_view text) {
    texts.emplace_back(text);
    return texts.back().data();
  };
  std::vector<MediaLibraryRecord> records;
  for (int row : rows) {
    if (GetLastItemId(RowList(row)) == nullptr) continue;
    const CPidlLast last(RowList(row));
    const ShellItemData& item = last.Item();
    if (!IsTrackRow(item.nodeType)) continue;  // a folder or a text row names no stream
    const TrackRecord& t = item.track;
    if (t.playOnly != 0) {
      if (single) {
        ShowMessageBox("This track is locked and cannot be played on your computer.", platform::MB_ICONINFORMATION);
      }
      continue;
    }
    std::string address;
    try {
      // The stream address needs the track's name from the device; if that lookup throws, the row
      // is skipped.
      address = FormatStreamAddress(Device(), KernelId::FromItemId(item.id.GetItemId()));
    } catch (const std::exception&) {
      continue;  // the name could not be asked: no address to give
    }
    // Capacity grows in steps of 257 records and is reported to the host along with the count.
    if (records.size() == records.capacity()) records.reserve(records.capacity() + 257);
    // The host makes lines of a playlist of these: no control character may break one.
    const auto field = [&keep](const FixedString256& tag) { return keep(platform::BlankControls(tag.GetText())); };
    records.push_back({keep(address), field(t.title), field(t.album), field(t.artist), nullptr, field(t.genre), t.year,
                       t.trackNumber, t.length, nullptr});
  }
  MediaLibraryRecordList recordList{records.data(), static_cast<int>(records.size()),
                                    static_cast<int>(records.capacity())};
  // The last field is 1 for enqueue and 0 for play.
  MediaLibrarySendToPlayer request{0, &recordList, enqueue ? 1 : 0};
  platform::SendMessage(header_.libraryWindow, WM_ML_IPC, reinterpret_cast<WPARAM>(&request), kMlSendToPlayer);
}

void CWinampMLDlg::OnHelp() {
  const std::string address = ReadSetting(setting::URL_Help);
  if (!address.empty()) ShellOpenFile(address);
}

// Link and help-link rows open the address in their second text; any other activation enqueues the
// selection.
void CWinampMLDlg::OnItemActivate() {
  platform::ListViewControl& list = List();
  const int row = list.GetNextItem(-1, platform::LVNI_SELECTED);
  if (row < 0) return;
  if (GetLastItemId(RowList(row)) != nullptr) {
    const CPidlLast last(RowList(row));
    if (last->nodeType == NT_HELPLINK || last->nodeType == NT_LINK) {
      ShellOpenFile(last.GetSecondText());
      return;
    }
  }
  PlayOrEnqueue(false, true);
}

void CWinampMLDlg::OnColumnClick(int column) {
  if (view_ != nullptr) view_->ClickColumn(column);
}

void CWinampMLDlg::OnRightClick() {
  const platform::Point at = platform::GetCursorPos();
  platform::TrackPopupMenu(MediaLibraryListMenu(), platform::TPM_RIGHTBUTTON, at.x, at.y, GetSafeHwnd());
}

// ---- Messages ----

bool CWinampMLDlg::OnCommand(int id, int code) {
  // The four buttons map to the play and enqueue combinations of selection or all rows; other
  // commands go to the base view.
  switch (id) {
    case kPlayId: PlayOrEnqueue(false, false); return true;
    case kPlayAllId: PlayOrEnqueue(true, false); return true;
    case kEnqueueId: PlayOrEnqueue(false, true); return true;
    case kEnqueueAllId: PlayOrEnqueue(true, true); return true;
    case kHelpId: OnHelp(); return true;
    default: return View::OnCommand(id, code);
  }
}

void CWinampMLDlg::OnNotify(platform::Notification& n) {
  if (n.id != kListId) return;
  switch (n.code) {
    case platform::NotifyCode::GetDispInfo: OnGetDispInfo(n); return;
    case platform::NotifyCode::CustomDraw:
      n.textColour = textColour_;
      n.backColour = backColour_;
      return;
    case platform::NotifyCode::ItemActivate: OnItemActivate(); return;
    case platform::NotifyCode::RightClick: OnRightClick(); return;
    case platform::NotifyCode::ItemChanged: UpdateStatus(); return;
    case platform::NotifyCode::ColumnClick: OnColumnClick(n.subItem); return;
    // This is the counterpart of FillList's hand-over: each deleted row frees its list, and
    // ClearList relies on that.
    case platform::NotifyCode::DeleteItem:
      pidls_.Free(reinterpret_cast<LPITEMIDLIST>(static_cast<std::uintptr_t>(n.data)));
      return;
    default: return;
  }
}

void CWinampMLDlg::OnSize(WPARAM kind) {
  // Nothing is laid out while the page is minimised.
  if (kind != SIZE_MINIMIZED && resize_ != nullptr) {
    resize_(GetSafeHwnd(), kAnchors.data(), static_cast<int>(kAnchors.size()));
  }
}

void CWinampMLDlg::OnPaint() {
  // Draws border style 1 around the list, as kBorders gives it.
  if (borders_ != nullptr) borders_(GetSafeHwnd(), kBorders, 1);
}

void CWinampMLDlg::OnDestroyPage() {
  // The rows are cleared first, so their lists are freed. Then the view forgets the list window,
  // and the host unskins the list with the handle from OnCreate.
  ClearList();
  if (view_ != nullptr) view_->SetListWindow(nullptr);
  platform::SendMessage(header_.libraryWindow, WM_ML_IPC, static_cast<WPARAM>(skinHandle_), kMlUnskinList);
}

LRESULT CWinampMLDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      OnSize(wParam);
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case platform::WM_DESTROY:
      // The flag stops a second WM_DESTROY from running the tear-down and the delete again.
      if (destroyed_) return 0;
      destroyed_ = true;
      OnDestroyPage();
      // The host destroyed the window: the page goes with it (its object is its own).
      Destroy();
      delete this;
      return 0;
    case platform::WM_COMMAND:
    case platform::WM_TIMER:
    case platform::WM_CLOSE:
      return View::WindowProc(message, wParam, lParam);
    default:
      // The host's skin may take what the page does not handle itself.
      if (message_ != nullptr) {
        // A nonzero result from the skin counts as handled; zero falls through to the base view.
        if (const LRESULT r = message_(GetSafeHwnd(), message, wParam, lParam); r != 0) return r;
      }
      return View::WindowProc(message, wParam, lParam);
  }
}

}  // namespace shellext
