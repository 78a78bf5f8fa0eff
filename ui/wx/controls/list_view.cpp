// A list view: report mode with columns and rows the core answers on demand, or icons
// and names. One widget serves every mode: the view's style changes while it is shown.
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ui/list_view.h"
#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

#include <wx/dcgraph.h>
#include <wx/graphics.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <gtk/gtk.h>

namespace platform::wxui {

namespace {

// The widget styles that show a list view's mode and grid lines.
long ListStyleOf(const ListViewControl& lv) {
  switch (lv.GetView()) {
    case ListViewMode::Report:
      return wxLC_REPORT | wxLC_VIRTUAL | ((lv.GetExtendedStyle() & LVS_EX_GRIDLINES) ? wxLC_HRULES | wxLC_VRULES : 0);
    case ListViewMode::Icon: return wxLC_ICON;
    case ListViewMode::SmallIcon: return wxLC_SMALL_ICON;
    default: return wxLC_LIST;
  }
}
constexpr long kListStyleMask = wxLC_MASK_TYPE | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES;

// The display slot that shows a column of the core (-1: none).
int SlotOfColumn(const ListViewControl& lv, int column) {
  const std::vector<int> order = lv.GetColumnOrderArray();
  const auto at = std::find(order.begin(), order.end(), column);
  return at == order.end() ? -1 : static_cast<int>(at - order.begin());
}

wxListColumnFormat ShownFormat(int column, int format) {
  if (column == 0 || format == LVCFMT_LEFT) return wxLIST_FORMAT_LEFT;
  return format == LVCFMT_RIGHT ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_CENTRE;
}

// The core's last column that fills (LVSCW_AUTOSIZE_USEHEADER) takes the width the other
// columns leave in the rows' area, its own width at least.
void FillLastColumn(wxListCtrl* wl, const ListViewControl& lv) {
  const std::vector<int> order = lv.GetColumnOrderArray();
  const int count = wl->GetColumnCount();
  if (!wl->InReportView() || order.empty() || count != static_cast<int>(order.size())) return;
  const ListViewControl::Column& last = lv.GetColumn(order.back());
  if (!last.fill) return;
  int others = 0;
  for (int i = 0; i + 1 < count; ++i) others += wl->GetColumnWidth(i);
  const int want = std::max(last.width, wl->GetTargetWindow()->GetClientSize().x - others);
  if (wl->GetColumnWidth(count - 1) != want) wl->SetColumnWidth(count - 1, want);
}

// A list view in report mode whose rows the core answers on demand.
class VirtualList : public wxListCtrl {
 public:
  VirtualList(wxWindow* parent, long style, ListViewControl* lv)
      : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, style), lv_(lv) {
    // Overlay scroll bars show only while the pointer moves over the list: a list wider
    // than its place would look as if its other columns were not there.
    if (auto* widget = static_cast<GtkWidget*>(GetHandle()); widget != nullptr && GTK_IS_SCROLLED_WINDOW(widget)) {
      gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(widget), FALSE);
    }
  }
  ~VirtualList() override {
    if (drawOver_ != 0) g_signal_handler_disconnect(rows_, drawOver_);
  }
  void Forget() { lv_ = nullptr; }
  // What the toolkit's list does not draw itself, drawn over its rows: the reorder line,
  // the rows a drag would land on or that are dragged, and, without full-row select, a
  // selected row highlighted in its name's cell alone. Called once the rows' window
  // has its widgets (the list made).
  void DrawOverRows() {
    rows_ = GetTargetWindow() != nullptr ? GetTargetWindow()->m_wxwindow : nullptr;
    if (rows_ != nullptr) drawOver_ = g_signal_connect_after(rows_, "draw", G_CALLBACK(&VirtualList::OnDrawOver), this);
  }

  // The widget's columns are the core's in display order.
  int CoreColumn(long shown) const {
    if (lv_ == nullptr) return static_cast<int>(shown);
    const std::vector<int> order = lv_->GetColumnOrderArray();
    return shown >= 0 && shown < static_cast<long>(order.size()) ? order[static_cast<std::size_t>(shown)]
                                                                  : static_cast<int>(shown);
  }
  wxString OnGetItemText(long item, long column) const override {
    return lv_ != nullptr ? W(lv_->GetItemText(static_cast<int>(item), CoreColumn(column))) : wxString();
  }
  int OnGetItemImage(long item) const override {
    if (lv_ == nullptr) return -1;
    const int image = lv_->GetItemImage(static_cast<int>(item));
    // The core's image list may have grown since the widget took it (icons added on demand).
    const ImageList* images = lv_->GetImageList(true);
    wxImageList* shown = GetImageList(wxIMAGE_LIST_SMALL);
    if (images != nullptr && image >= 0 && (shown == nullptr || image >= shown->GetImageCount()) &&
        image < images->GetImageCount()) {
      const_cast<VirtualList*>(this)->AssignImageList(MakeImageList(images), wxIMAGE_LIST_SMALL);
    }
    return image;
  }
  int OnGetItemColumnImage(long item, long column) const override { return CoreColumn(column) == 0 ? OnGetItemImage(item) : -1; }
  bool OnGetItemIsChecked(long item) const override {
    return lv_ != nullptr && lv_->GetCheck(static_cast<int>(item));
  }
  wxItemAttr* OnGetItemAttr(long item) const override {
    if (lv_ == nullptr) return nullptr;
    // A list that takes no input reads so, as a greyed control does.
    if (!IsEnabled()) {
      attr_ = wxItemAttr();
      attr_.SetTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
      return &attr_;
    }
    auto colours = lv_->GetCellColours(static_cast<int>(item), -1);
    if (colours.first == CLR_DEFAULT && colours.second == CLR_DEFAULT) return nullptr;
    attr_ = wxItemAttr();
    if (colours.first != CLR_DEFAULT && colours.first != CLR_NONE) attr_.SetTextColour(ToColour(colours.first));
    if (colours.second != CLR_DEFAULT && colours.second != CLR_NONE) attr_.SetBackgroundColour(ToColour(colours.second));
    return &attr_;
  }

 private:
  // A row's place in the rows' window (the list's own rectangles count from above its
  // header).
  wxRect RowRect(long row) {
    wxRect r;
    if (!GetItemRect(row, r)) return {};
    r.SetPosition(GetTargetWindow()->ScreenToClient(ClientToScreen(r.GetPosition())));
    return r;
  }
  static gboolean OnDrawOver(GtkWidget*, cairo_t* cr, gpointer self) {
    auto* list = static_cast<VirtualList*>(self);
    // An empty list draws the line of a drop at its end (its top) too.
    if (list->lv_ != nullptr && list->InReportView() && (list->GetItemCount() > 0 || list->lv_->GetInsertMark() == 0)) {
      list->DrawOver(cr);
    }
    return FALSE;
  }
  void DrawOver(cairo_t* cr) {
    wxGraphicsContext* gc = wxGraphicsRenderer::GetCairoRenderer()->CreateContextFromNativeContext(cr);
    if (gc == nullptr) return;
    wxGCDC dc(gc);  // owns the context
    const wxColour selection = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    const long top = std::max(0L, GetTopItem());
    const long last = std::min<long>(GetItemCount() - 1, top + GetCountPerPage() + 1);
    const bool nameAlone = lv_->HighlightsNameAlone();
    const int nameSlot = SlotOfColumn(*lv_, 0);
    for (long row = top; row <= last; ++row) {
      const wxRect r = RowRect(row);
      if (r.IsEmpty()) continue;
      const UINT state = lv_->GetItemState(static_cast<int>(row), LVIS_SELECTED | LVIS_DROPHILITED);
      if ((state & LVIS_SELECTED) && nameAlone) ClearCellsBesideName(dc, row, r, nameSlot);
      if (state & LVIS_DROPHILITED) {
        dc.SetPen(wxPen(selection, 2));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(r.x + 1, r.y + 1, r.width - 2, r.height - 2);
      }
    }
    const int mark = lv_->GetInsertMark();
    if (mark >= top && mark <= last + 1 && mark <= GetItemCount()) {
      // The reorder line: blue along the top edge of the row the drop lands before
      // (below the last row for a drop after it, along the top of an empty list).
      wxRect r = mark < GetItemCount() ? RowRect(mark) : mark > 0 ? RowRect(mark - 1) : wxRect();
      if (mark == GetItemCount() && mark > 0) r.y += r.height - 2;
      dc.SetPen(wxPen(wxColour(0, 0, 255), 2, wxPENSTYLE_DOT));
      dc.DrawLine(r.x, r.y + 1, r.x + std::max(r.width, GetTargetWindow()->GetClientSize().x), r.y + 1);
    }
  }
  // A selected row's cells other than its name's as an unselected row shows them.
  void ClearCellsBesideName(wxDC& dc, long row, const wxRect& r, int nameSlot) {
    const auto colours = lv_->GetCellColours(static_cast<int>(row), -1);
    const wxColour back = colours.second != CLR_DEFAULT && colours.second != CLR_NONE ? ToColour(colours.second)
                                                                                       : GetBackgroundColour();
    const wxColour text = colours.first != CLR_DEFAULT && colours.first != CLR_NONE ? ToColour(colours.first)
                                                                                     : GetForegroundColour();
    const bool hrules = HasFlag(wxLC_HRULES);
    const bool vrules = HasFlag(wxLC_VRULES);
    const wxColour rule = wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT);
    dc.SetFont(GetFont());
    int x = r.x;
    for (int slot = 0; slot < GetColumnCount(); ++slot) {
      const int width = GetColumnWidth(slot);
      const int left = x;
      x += width;
      if (slot == nameSlot || width <= 0) continue;
      // The row's rule is its last line.
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(back));
      dc.DrawRectangle(left, r.y, width, r.height - (hrules ? 1 : 0));
      const int column = CoreColumn(slot);
      wxString shown = W(lv_->GetItemText(static_cast<int>(row), column));
      shown.Replace("\n", " ");
      const int room = width - 8;
      wxCoord w = 0, h = 0;
      dc.GetTextExtent(shown, &w, &h);
      if (w > room) {
        wxCoord dots = 0;
        dc.GetTextExtent("...", &dots, nullptr);
        while (!shown.empty() && w + dots > room) {
          shown.RemoveLast();
          dc.GetTextExtent(shown, &w, nullptr);
        }
        shown += "...";
        dc.GetTextExtent(shown, &w, nullptr);
      }
      const int format = lv_->GetColumn(column).format;
      // Where the toolkit's list puts a cell's text (2 pixels in, 8 pixels of room less).
      const int at = format == LVCFMT_RIGHT ? left + 2 + room - w : format == LVCFMT_CENTER ? left + 2 + (room - w) / 2 : left + 2;
      // Cut to its room above, so no clipping (which this context would not undo).
      dc.SetTextForeground(text);
      if (room > 0) dc.DrawText(shown, at, r.y + r.height / 2 - (h + 1) / 2);
      if (vrules && slot + 1 < GetColumnCount()) {
        dc.SetPen(wxPen(rule));
        dc.DrawLine(x - 2, r.y, x - 2, r.GetBottom());
      }
    }
  }

  ListViewControl* lv_;
  mutable wxItemAttr attr_;
  GtkWidget* rows_ = nullptr;
  gulong drawOver_ = 0;
};

// The headers whose drags are bound already (a header is made anew with each mode).
std::set<wxWindow*>& BoundHeaders() {
  static std::set<wxWindow*> headers;
  return headers;
}

// A list's header in report mode: a column dragged by its header moves when the list lets
// columns move; a click still sorts.
void BindHeaderDrag(RenderSite& site, ListViewControl& lv, wxListCtrl* wl) {
  wxWindow* header = nullptr;
  for (wxWindow* child : wl->GetChildren()) {
    if (child != wl->GetTargetWindow()) header = child;
  }
  if (header == nullptr || !BoundHeaders().insert(header).second) return;
  header->Bind(wxEVT_DESTROY, [header](wxWindowDestroyEvent& e) {
    e.Skip();
    if (e.GetWindow() == header) BoundHeaders().erase(header);
  });
  // The display slot under a point of the header, and whether it is on a column's edge
  // (where the widget resizes).
  auto slotAt = [wl](int x, bool& edge) {
    int at = 0;
    wl->CalcUnscrolledPosition(x, 0, &at, nullptr);
    edge = false;
    int right = 0;
    for (int i = 0; i < wl->GetColumnCount(); ++i) {
      right += wl->GetColumnWidth(i);
      if (std::abs(at - right) < 4) edge = true;
      if (at < right) return i;
    }
    return wl->GetColumnCount() - 1;
  };
  auto press = std::make_shared<std::optional<std::pair<int, int>>>();  // slot and x
  ListViewControl* list = &lv;
  header->Bind(wxEVT_LEFT_DOWN, [list, header, press, slotAt, alive = site.alive()](wxMouseEvent& m) {
    bool edge = false;
    const int slot = slotAt(m.GetX(), edge);
    if (!*alive || !(list->GetExtendedStyle() & LVS_EX_HEADERDRAGDROP) || edge || slot < 0) {
      m.Skip();
      return;
    }
    *press = std::make_pair(slot, m.GetX());
    header->CaptureMouse();
  });
  header->Bind(wxEVT_LEFT_UP, [&site, list, header, press, slotAt, alive = site.alive()](wxMouseEvent& m) {
    if (!press->has_value()) {
      m.Skip();
      return;
    }
    const auto [slot, x] = **press;
    press->reset();
    if (header->HasCapture()) header->ReleaseMouse();
    const std::vector<int> order = list->GetColumnOrderArray();
    if (!*alive || slot >= static_cast<int>(order.size())) return;
    const int column = order[static_cast<std::size_t>(slot)];
    if (std::abs(m.GetX() - x) < 5) {
      site.User([&] { list->UserClickColumn(column); });  // a click, not a drag: it sorts
      return;
    }
    bool edge = false;
    const int target = slotAt(m.GetX(), edge);
    site.User([&] { list->UserMoveColumn(column, std::max(target, 0)); });
  });
  header->Bind(wxEVT_MOUSE_CAPTURE_LOST, [press](wxMouseCaptureLostEvent&) { press->reset(); });
}

// Where the keyboard's context menu opens: over the focused row's lower half, a little in
// from its left; the rows' top left when no row has the focus or it is scrolled away.
// (The focus the widget shows: a row a Ctrl+click took out of the selection keeps it.)
wxPoint KeyMenuPoint(const ListViewControl& lv, wxListCtrl* wl) {
  wxWindow* rows = wl->GetTargetWindow();
  long focused = wl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  if (focused < 0) focused = lv.GetNextItem(-1, LVNI_FOCUSED);
  wxRect r;
  if (focused >= 0 && wl->GetItemRect(focused, r)) {
    const wxPoint at = wl->ClientToScreen(wxPoint(std::max(r.x, 0) + 2 * kGap, r.y + r.height / 2));
    if (rows->GetScreenRect().Contains(at)) return at;
  }
  return rows->ClientToScreen(wxPoint(0, 0));
}

// The keys that ask for the keyboard's context menu.
bool IsMenuKey(int code, bool shift) {
  return code == WXK_MENU || code == WXK_WINDOWS_MENU || (code == WXK_F10 && shift);
}

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite& site, const MakeArgs& a) const override {
    const ControlTemplate& t = a.t;
    auto* lv = dynamic_cast<ListViewControl*>(a.control);
    long style = BorderStyle(t);
    if (t.Has(kStyleSingleSelection)) style |= wxLC_SINGLE_SEL;
    if (t.Has(kStyleNoSortHeader)) style |= wxLC_NO_SORT_HEADER;
    if (lv != nullptr) {
      style |= ListStyleOf(*lv);
    } else {
      style |= t.mode == ListViewMode::Report ? wxLC_REPORT | wxLC_VIRTUAL
               : t.mode == ListViewMode::Icon ? wxLC_ICON : t.mode == ListViewMode::SmallIcon ? wxLC_SMALL_ICON : wxLC_LIST;
    }
    auto* w = new VirtualList(a.parent, style, lv);
    if (!site.measuring()) w->DrawOverRows();
    // Room for its lines as rows, below the header of a list in report mode.
    const int header = (style & wxLC_REPORT) != 0 ? a.lineHeight + 10 : 0;
    w->SetMinSize(wxSize(t.width > 0 ? t.width * a.charWidth : 40 * a.charWidth,
                         header + (t.lines > 0 ? t.lines : 8) * (a.lineHeight + 8)));
    return w;
  }

  void Bind(RenderSite& site, Control& c, wxWindow* w) const override {
    auto* lv = static_cast<ListViewControl*>(&c);
    auto* wl = static_cast<wxListCtrl*>(w);
    auto alive = site.alive();
    auto readSelection = [lv, wl](wxListEvent&) {
      std::vector<int> rows;
      for (long i = wl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
           i = wl->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        rows.push_back(static_cast<int>(i));
      }
      const long focused = wl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
      if (focused >= 0) {
        auto f = std::find(rows.begin(), rows.end(), static_cast<int>(focused));
        if (f != rows.end()) std::rotate(rows.begin(), f, f + 1);
      }
      if (rows != lv->GetSelectedRows() || (focused >= 0 && lv->GetNextItem(-1, LVNI_FOCUSED) != focused)) {
        lv->UserSelectRows(rows);
      }
    };
    // A row chosen without Ctrl or Shift is chosen alone. The toolkit's list leaves rows
    // that code selected (a list filled again after an edit) highlighted when a person
    // clicks another row, so that the next command would act on both.
    // The modifiers of the click or key that selects: read from that input itself, since
    // the keyboard's state when the selection is handled may already be a later one.
    auto extending = std::make_shared<bool>(false);
    auto noteModifiers = [extending](wxKeyboardState& k) { *extending = k.ControlDown() || k.ShiftDown(); };
    for (wxWindow* part : wl->GetChildren()) {  // the rows are drawn and clicked in a child window
      part->Bind(wxEVT_LEFT_DOWN, [noteModifiers](wxMouseEvent& m) { noteModifiers(m); m.Skip(); });
      part->Bind(wxEVT_RIGHT_DOWN, [noteModifiers](wxMouseEvent& m) { noteModifiers(m); m.Skip(); });
      part->Bind(wxEVT_KEY_DOWN, [noteModifiers](wxKeyEvent& k) { noteModifiers(k); k.Skip(); });
      part->Bind(wxEVT_CHAR, [noteModifiers](wxKeyEvent& k) { noteModifiers(k); k.Skip(); });
    }
    w->Bind(wxEVT_LIST_ITEM_SELECTED, site.Guarded([&site, wl, readSelection, extending](wxListEvent& e) {
              if (!wl->HasFlag(wxLC_SINGLE_SEL) && !*extending) {
                site.Push([&] {
                  for (long i = wl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
                       i = wl->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
                    if (i != e.GetIndex()) wl->SetItemState(i, 0, wxLIST_STATE_SELECTED);
                  }
                });
              }
              readSelection(e);
            }));
    w->Bind(wxEVT_LIST_ITEM_DESELECTED, site.Guarded(readSelection));
    // A range chosen with Shift (a click, the arrows, Home, End) is highlighted without
    // an event per row: once the toolkit has handled the click or key, the core takes
    // the rows the widget shows selected.
    auto readAfter = [&site, wl, readSelection, alive, pending = std::make_shared<bool>(false)] {
      if (*pending) return;
      *pending = true;
      wl->CallAfter([&site, readSelection, alive, pending] {
        *pending = false;
        if (!*alive || site.Pushing()) return;
        wxListEvent none;
        site.User([&] { readSelection(none); });
      });
    };
    wl->GetTargetWindow()->Bind(wxEVT_LEFT_DOWN, [readAfter](wxMouseEvent& m) {
      m.Skip();
      if (m.ShiftDown()) readAfter();
    });
    wl->GetTargetWindow()->Bind(wxEVT_KEY_DOWN, [readAfter](wxKeyEvent& k) {
      k.Skip();
      if (k.ShiftDown()) readAfter();
    });
    w->Bind(wxEVT_LIST_ITEM_ACTIVATED, site.Guarded([lv](wxListEvent& e) { lv->UserActivate(static_cast<int>(e.GetIndex())); }));
    auto coreColumn = [lv](int shown) {
      const std::vector<int> order = lv->GetColumnOrderArray();
      return shown >= 0 && shown < static_cast<int>(order.size()) ? order[static_cast<std::size_t>(shown)] : shown;
    };
    w->Bind(wxEVT_LIST_COL_CLICK, site.Guarded([lv, coreColumn](wxListEvent& e) { lv->UserClickColumn(coreColumn(e.GetColumn())); }));
    // A filling column follows the rows' area: the list's size, its scroll bar coming
    // and going.
    wl->GetTargetWindow()->Bind(wxEVT_SIZE, [lv, wl, alive](wxSizeEvent& e) {
      e.Skip();
      wxTheApp->CallAfter([lv, wl, alive] {
        if (*alive) FillLastColumn(wl, *lv);
      });
    });
    w->Bind(wxEVT_LIST_COL_END_DRAG, [lv, wl, coreColumn, alive](wxListEvent& e) {
      e.Skip();
      const int shown = e.GetColumn();
      // The new width is the widget's once the drag has ended.
      wxTheApp->CallAfter([lv, wl, coreColumn, alive, shown] {
        if (*alive && shown < wl->GetColumnCount()) lv->UserResizeColumn(coreColumn(shown), wl->GetColumnWidth(shown));
      });
    });
    w->Bind(wxEVT_LIST_COL_RIGHT_CLICK, site.Guarded([&site, lv](wxListEvent&) {
              site.DeliverFocus();
              const wxPoint at = wxGetMousePosition();
              lv->UserRightClickHeader(Point{at.x, at.y});
            }));
    // A right click: the modifiers held (Ctrl asks for another menu), where it was, and
    // whether its menu was asked for (the toolkit may report one press twice, as a row's
    // click and again once the row has the focus).
    struct RightClick {
      UINT modifiers = 0;
      wxPoint at;  // in the rows' window
      bool taken = true;
    };
    auto right = std::make_shared<RightClick>();
    wl->GetTargetWindow()->Bind(wxEVT_RIGHT_DOWN, [right](wxMouseEvent& m) {
      *right = RightClick{Modifiers(m), m.GetPosition(), false};
      m.Skip();
    });
    // On a row. The toolkit's list names no row while none has had its focus (a list
    // just opened from the tree): the row is the one under the pointer.
    w->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, site.Guarded([&site, lv, wl, right](wxListEvent& e) {
              if (right->taken) return;
              int flags = 0;
              const long row = e.GetIndex() >= 0 ? e.GetIndex() : wl->HitTest(right->at, flags);
              if (row < 0) return;  // the background: its context menu event follows
              right->taken = true;
              site.FocusByClick(*lv, wl->GetTargetWindow());
              const wxPoint at = wl->GetTargetWindow()->ClientToScreen(right->at);
              lv->UserRightClick(static_cast<int>(row), Point{at.x, at.y}, right->modifiers);
            }));
    // On the list's background (below or beside the rows): the toolkit sends the list a
    // context menu event.
    w->Bind(wxEVT_CONTEXT_MENU, site.Guarded([&site, lv, wl, right](wxContextMenuEvent& e) {
              wxWindow* rows = wl->GetTargetWindow();
              if (right->taken || e.GetPosition() == wxDefaultPosition) return;
              const wxPoint at = rows->ScreenToClient(e.GetPosition());
              int flags = 0;
              if (!wxRect(rows->GetClientSize()).Contains(at) || wl->HitTest(at, flags) >= 0) return;
              right->taken = true;
              site.FocusByClick(*lv, rows);
              lv->UserRightClick(-1, Point{e.GetPosition().x, e.GetPosition().y}, right->modifiers);
            }));
    w->Bind(wxEVT_LIST_ITEM_CHECKED, site.Guarded([lv](wxListEvent& e) {
              if (!lv->GetCheck(static_cast<int>(e.GetIndex()))) lv->UserToggleCheck(static_cast<int>(e.GetIndex()));
            }));
    w->Bind(wxEVT_LIST_ITEM_UNCHECKED, site.Guarded([lv](wxListEvent& e) {
              if (lv->GetCheck(static_cast<int>(e.GetIndex()))) lv->UserToggleCheck(static_cast<int>(e.GetIndex()));
            }));
    // The list's key event says which modifiers were down with the key (the state of
    // the keyboard by the time the event is handled may say otherwise).
    auto keyModifiers = std::make_shared<UINT>(0);
    wl->GetTargetWindow()->Bind(wxEVT_KEY_DOWN, [keyModifiers](wxKeyEvent& k) {
      *keyModifiers = Modifiers(k);
      k.Skip();
    });
    w->Bind(wxEVT_LIST_KEY_DOWN, site.Guarded([lv, wl, keyModifiers](wxListEvent& e) {
              const UINT key = VirtualKey(e.GetKeyCode());
              const UINT mods = *keyModifiers;
              if (IsMenuKey(e.GetKeyCode(), (mods & kModShift) != 0)) {
                const wxPoint at = KeyMenuPoint(*lv, wl);
                lv->UserContextKey(Point{at.x, at.y});
                return;
              }
              // The widget moves the focus, pages, finds by letters and activates the row
              // on Enter itself; the owner hears each key.
              const bool widgets = key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT ||
                                   key == VK_PRIOR || key == VK_NEXT || key == VK_HOME || key == VK_END ||
                                   key == VK_SPACE || (key == VK_RETURN && !(mods & kModAlt)) ||
                                   (key >= 'A' && key <= 'Z' && !(mods & (kModCtrl | kModAlt)));
              if (widgets) {
                lv->UserKeyMovedByHost(key, mods);
                e.Skip();
              } else if (key != 0) {
                lv->UserKey(key, mods);
              } else {
                e.Skip();
              }
            }));
    // The first row shown and the rows a page holds, whenever the list is drawn (after
    // a scroll, a key, a resize): a refresh comes back to the same place.
    wl->GetTargetWindow()->Bind(wxEVT_PAINT, [lv, wl, alive](wxPaintEvent& e) {
      e.Skip();
      if (!*alive || !wl->InReportView()) return;  // the other modes have no rows to count
      lv->HostTopRow(static_cast<int>(std::max(0L, wl->GetTopItem())));
      lv->HostPageRows(wl->GetCountPerPage());
    });
    BindHeaderDrag(site, *lv, wl);
    w->Bind(wxEVT_LIST_BEGIN_DRAG, site.Guarded([lv, wl](wxListEvent& e) {
              lv->UserBeginDrag(static_cast<int>(e.GetIndex()));
              if (lv->GetReorderSource() < 0) return;
              // The owner asked for a reorder drag: the list follows the mouse until it
              // lets go.
              wl->CaptureMouse();
            }));
    // The row under a point of the list (its header included): the toolkit's hit test
    // counts from the top of the rows' window, below the header.
    auto rowAt = [wl](wxPoint p) {
      int flags = 0;
      const long row = wl->HitTest(wl->GetTargetWindow()->ScreenToClient(wl->ClientToScreen(p)), flags);
      return row >= 0 ? static_cast<int>(row) : -1;
    };
    w->Bind(wxEVT_MOTION, [lv, wl, rowAt, alive](wxMouseEvent& m) {
      m.Skip();
      if (*alive && wl->HasCapture() && lv->GetReorderSource() >= 0) lv->UserReorderOver(rowAt(m.GetPosition()));
    });
    w->Bind(wxEVT_LEFT_UP, [lv, wl, rowAt, alive](wxMouseEvent& m) {
      m.Skip();
      if (!wl->HasCapture()) return;
      wl->ReleaseMouse();
      if (*alive && lv->GetReorderSource() >= 0) lv->UserReorderDrop(rowAt(m.GetPosition()));
    });
    w->Bind(wxEVT_MOUSE_CAPTURE_LOST, [lv, alive](wxMouseCaptureLostEvent&) {
      if (*alive && lv->GetReorderSource() >= 0) lv->UserReorderCancel();
    });
  }

  void SyncCommon(RenderSite& site, Control& c, wxWindow* w, ControlAspect what) const override {
    ControlRenderer::SyncCommon(site, c, w, what);
    if (what == ControlAspect::Enabled) w->Refresh();  // its rows grey or not
  }

  void Sync(RenderSite& site, Control& c, wxWindow* w, ControlAspect what) const override {
    auto& lv = static_cast<ListViewControl&>(c);
    auto* wl = static_cast<wxListCtrl*>(w);
    const bool isVirtual = wl->HasFlag(wxLC_VIRTUAL);
    if (what == ControlAspect::Columns && wl->InReportView()) {
      wl->DeleteAllColumns();
      const std::vector<int> order = lv.GetColumnOrderArray();  // in display order
      for (int i = 0; i < static_cast<int>(order.size()); ++i) {
        const auto& col = lv.GetColumn(order[static_cast<std::size_t>(i)]);
        wl->InsertColumn(i, W(col.title), ShownFormat(order[static_cast<std::size_t>(i)], col.format), col.width);
      }
      FillLastColumn(wl, lv);
    }
    if (what == ControlAspect::Image) {
      if (const ImageList* small = lv.GetImageList(true)) wl->AssignImageList(MakeImageList(small), wxIMAGE_LIST_SMALL);
      if (const ImageList* normal = lv.GetImageList(false)) wl->AssignImageList(MakeImageList(normal), wxIMAGE_LIST_NORMAL);
    }
    if (what == ControlAspect::Style) {
      wl->EnableCheckBoxes((lv.GetExtendedStyle() & LVS_EX_CHECKBOXES) != 0 || lv.tmpl().Has(kStyleCheckBoxes));
      const long now = wl->GetWindowStyleFlag();
      const long want = ListStyleOf(lv);
      if ((now & kListStyleMask) != want) {
        // Another mode: the widget drops its rows and columns and is filled anew.
        const bool mode = (now & (wxLC_MASK_TYPE | wxLC_VIRTUAL)) != (want & (wxLC_MASK_TYPE | wxLC_VIRTUAL));
        if (mode) {
          wl->DeleteAllItems();
          wl->DeleteAllColumns();
        }
        wl->SetWindowStyleFlag((now & ~kListStyleMask) | want);
        if (mode) {
          for (ControlAspect a : {ControlAspect::Columns, ControlAspect::Image, ControlAspect::Rows,
                                  ControlAspect::SortIndicator, ControlAspect::Position}) {
            Sync(site, c, w, a);
          }
          BindHeaderDrag(site, lv, wl);
        }
      }
      wl->Refresh();  // also the highlight, which full-row select changes
    }
    if (what == ControlAspect::Rows || what == ControlAspect::Image) {
      if (isVirtual) {
        wl->SetItemCount(lv.GetItemCount());
      } else {
        wl->DeleteAllItems();
        for (int i = 0; i < lv.GetItemCount(); ++i) wl->InsertItem(i, W(lv.GetItemText(i, 0)), lv.GetItemImage(i));
      }
      wl->Refresh();
      what = ControlAspect::RowState;
    }
    if (what == ControlAspect::RowState) {
      for (int i = 0; i < lv.GetItemCount(); ++i) {
        const UINT state = lv.GetItemState(i, LVIS_SELECTED | LVIS_FOCUSED | LVIS_DROPHILITED);
        long want = ((state & LVIS_SELECTED) ? wxLIST_STATE_SELECTED : 0) | ((state & LVIS_FOCUSED) ? wxLIST_STATE_FOCUSED : 0) |
                    ((state & LVIS_DROPHILITED) ? wxLIST_STATE_DROPHILITED : 0);
        const long mask = wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED | wxLIST_STATE_DROPHILITED;
        if ((wl->GetItemState(i, mask) & mask) != want) wl->SetItemState(i, want, mask);
      }
      wl->Refresh();
    }
    // The widget's columns are in display order: the arrow goes to the slot of the
    // core's column.
    if (what == ControlAspect::SortIndicator || what == ControlAspect::Columns) {
      const int slot = lv.GetSortDirection() != 0 ? SlotOfColumn(lv, lv.GetSortColumn()) : -1;
      if (wl->InReportView() && slot >= 0 && slot < wl->GetColumnCount()) {
        wl->ShowSortIndicator(slot, lv.GetSortDirection() > 0);
      } else if (wl->InReportView()) {
        wl->RemoveSortIndicator();
      }
    }
    if (what == ControlAspect::Position && lv.GetItemCount() > 0) {
      // The core's first row shown becomes the widget's: its page's last row is made
      // visible first (it scrolls down to it), then the row itself (it scrolls up).
      const long top = std::min<long>(lv.GetTopVisible(), lv.GetItemCount() - 1);
      const long page = std::max(1, wl->InReportView() ? wl->GetCountPerPage() : 1);
      wl->EnsureVisible(std::min<long>(top + page - 1, lv.GetItemCount() - 1));
      wl->EnsureVisible(top);
    }
  }

  void ReadBack(Control& c, wxWindow* w, RenderedControl& r) const override {
    auto* wl = static_cast<wxListCtrl*>(w);
    // The core's first column, wherever the display order shows it.
    const int shown = std::max(0, SlotOfColumn(static_cast<ListViewControl&>(c), 0));
    for (long i = 0; i < wl->GetItemCount(); ++i) r.items.push_back(U(wl->GetItemText(i, shown)));
    r.selection = static_cast<int>(wl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
    for (long i = r.selection; i >= 0; i = wl->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
      r.selectedRows.push_back(static_cast<int>(i));
    }
    r.mode = wl->InReportView() ? ListViewMode::Report : wl->HasFlag(wxLC_ICON) ? ListViewMode::Icon
             : wl->HasFlag(wxLC_SMALL_ICON) ? ListViewMode::SmallIcon : ListViewMode::List;
    if (wl->InReportView()) {
      for (int i = 0; i < wl->GetColumnCount(); ++i) {
        wxListItem column;
        column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_FORMAT);
        wl->GetColumn(i, column);
        r.columns.push_back(U(column.GetText()));
        const wxListColumnFormat format = column.GetAlign();
        r.columnFormats.push_back(format == wxLIST_FORMAT_RIGHT ? LVCFMT_RIGHT : format == wxLIST_FORMAT_CENTRE ? LVCFMT_CENTER : LVCFMT_LEFT);
      }
      r.sortSlot = wl->GetSortIndicator();
      if (r.sortSlot >= 0) r.sortAscending = wl->IsAscendingSortIndicator();
      r.gridLines = wl->HasFlag(wxLC_HRULES) && wl->HasFlag(wxLC_VRULES);
    }
    if (auto* sw = static_cast<GtkWidget*>(wl->GetHandle()); sw != nullptr && GTK_IS_SCROLLED_WINDOW(sw)) {
      // A bar counts when it is drawn for good beside the rows, not overlaid on demand.
      const bool drawn = !gtk_scrolled_window_get_overlay_scrolling(GTK_SCROLLED_WINDOW(sw));
      GtkWidget* h = gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(sw));
      GtkWidget* v = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(sw));
      r.horizontalBar = drawn && h != nullptr && gtk_widget_get_mapped(h);
      r.verticalBar = drawn && v != nullptr && gtk_widget_get_mapped(v);
    }
  }

  void Locate(wxWindow* w, const wxPoint& screen, DragState& state) const override {
    auto* wl = static_cast<wxListCtrl*>(w);
    // The row whose rectangle holds the point (the rectangles are the control's own).
    const wxPoint p = wl->ScreenToClient(screen);
    // The rows shown in report mode; every row in the others, which have no pages.
    const bool report = wl->InReportView();
    const long first = report ? std::max(0L, wl->GetTopItem()) : 0L;
    const long last = report ? std::min(static_cast<long>(wl->GetItemCount()), first + wl->GetCountPerPage() + 2)
                             : static_cast<long>(wl->GetItemCount());
    for (long row = first; row < last; ++row) {
      wxRect r;
      if (wl->GetItemRect(row, r) && r.Contains(p)) {
        state.row = static_cast<int>(row);
        break;
      }
    }
  }

  std::optional<wxRect> ItemRect(wxWindow* w, long item) const override {
    wxRect part;
    if (!static_cast<wxListCtrl*>(w)->GetItemRect(item, part)) return std::nullopt;
    return part;
  }

  std::optional<wxRect> HeaderRect(wxWindow* w, int slot) const override {
    auto* list = static_cast<wxListCtrl*>(w);
    if (!list->IsShownOnScreen() || !list->InReportView() || slot < 0 || slot >= list->GetColumnCount()) {
      return std::nullopt;
    }
    wxWindow* header = nullptr;
    for (wxWindow* child : list->GetChildren()) {
      if (child != list->GetTargetWindow()) header = child;
    }
    if (header == nullptr) return std::nullopt;
    int left = 0;
    for (int i = 0; i < slot; ++i) left += list->GetColumnWidth(i);
    int x = 0;
    list->CalcScrolledPosition(left, 0, &x, nullptr);
    return wxRect(header->ClientToScreen(wxPoint(x, 0)), wxSize(list->GetColumnWidth(slot), header->GetSize().y));
  }

  void Forget(wxWindow* w) const override { static_cast<VirtualList*>(w)->Forget(); }
};

}  // namespace

const ControlRenderer& ListViewRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
