// A tree of items. Trees here are small: the widget is filled anew from the core's tree
// whenever it changes, with each item's handle kept beside it.
#include <functional>

#include <wx/treectrl.h>

#include "ui/tree_view.h"
#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

struct TreeItem : wxTreeItemData {
  explicit TreeItem(HTREEITEM h) : handle(h) {}
  HTREEITEM handle;
};

HTREEITEM TreeHandle(wxTreeCtrl* tree, const wxTreeItemId& item) {
  auto* data = item.IsOk() ? dynamic_cast<TreeItem*>(tree->GetItemData(item)) : nullptr;
  return data != nullptr ? data->handle : 0;
}

wxString TreePath(wxTreeCtrl* tree, wxTreeItemId item) {
  wxString path = tree->GetItemText(item);
  for (wxTreeItemId p = tree->GetItemParent(item); p.IsOk() && p != tree->GetRootItem(); p = tree->GetItemParent(p)) {
    path = tree->GetItemText(p) + "/" + path;
  }
  return path;
}

// Calls `f` for every item under `parent`, depth first.
void ForEachItem(wxTreeCtrl* wt, wxTreeItemId parent, const std::function<void(wxTreeItemId)>& f) {
  if (!parent.IsOk()) return;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId i = wt->GetFirstChild(parent, cookie); i.IsOk(); i = wt->GetNextChild(parent, cookie)) {
    f(i);
    ForEachItem(wt, i, f);
  }
}

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite& site, const MakeArgs& a) const override {
    const ControlTemplate& t = a.t;
    long style = BorderStyle(t) | wxTR_SINGLE;
    if (t.Has(kStyleHasButtons)) style |= wxTR_HAS_BUTTONS;
    if (!t.Has(kStyleHasLines)) style |= wxTR_NO_LINES;
    if (t.Has(kStyleLinesAtRoot)) style |= wxTR_LINES_AT_ROOT;
    style |= wxTR_HIDE_ROOT;
    auto* w = new wxTreeCtrl(a.parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, style);
    w->SetMinSize(wxSize(t.width > 0 ? t.width * a.charWidth : 24 * a.charWidth, (t.lines > 0 ? t.lines : 10) * (a.lineHeight + 6)));
    if (t.id != IDC_STATIC) site.SetPageTree(w);
    return w;
  }

  void Bind(RenderSite& site, Control& c, wxWindow* w) const override {
    auto* tree = static_cast<TreeViewControl*>(&c);
    auto* wt = static_cast<wxTreeCtrl*>(w);
    // The highlight shows the core's selection: the toolkit's tree may still move it
    // after a refused change that showed a message (a page that may not be left), so
    // the core's item is highlighted again once the person's action is over.
    auto showCore = [&site, tree, wt, alive = site.alive()] {
      wt->CallAfter([&site, tree, alive] {
        if (*alive) site.Sync(*tree, ControlAspect::Selection);
      });
    };
    w->Bind(wxEVT_TREE_SEL_CHANGING, site.Guarded([tree, wt, showCore](wxTreeEvent& e) {
              const HTREEITEM h = TreeHandle(wt, e.GetItem());
              if (h != 0 && h != tree->GetSelectedItem() && !tree->UserSelect(h)) {
                e.Veto();
                showCore();
              }
            }));
    w->Bind(wxEVT_TREE_SEL_CHANGED, site.Guarded([tree, wt, showCore](wxTreeEvent& e) {
              if (TreeHandle(wt, e.GetItem()) != tree->GetSelectedItem()) showCore();
            }));
    w->Bind(wxEVT_TREE_ITEM_EXPANDING, site.Guarded([tree, wt](wxTreeEvent& e) {
              const HTREEITEM h = TreeHandle(wt, e.GetItem());
              if (h != 0 && !tree->IsExpanded(h) && !tree->UserExpand(h, true)) e.Veto();
            }));
    w->Bind(wxEVT_TREE_ITEM_COLLAPSING, site.Guarded([tree, wt](wxTreeEvent& e) {
              const HTREEITEM h = TreeHandle(wt, e.GetItem());
              if (h != 0 && tree->IsExpanded(h) && !tree->UserExpand(h, false)) e.Veto();
            }));
    w->Bind(wxEVT_TREE_ITEM_RIGHT_CLICK, site.Guarded([&site, tree, wt](wxTreeEvent& e) {
              site.DeliverFocus();
              const wxPoint at = wt->ClientToScreen(e.GetPoint());
              tree->UserRightClick(TreeHandle(wt, e.GetItem()), Point{at.x, at.y});
            }));
  }

  void Sync(RenderSite& site, Control& c, wxWindow* w, ControlAspect what) const override {
    auto& tree = static_cast<TreeViewControl&>(c);
    auto* wt = static_cast<wxTreeCtrl*>(w);
    if (what == ControlAspect::Tree || what == ControlAspect::Image || what == ControlAspect::Text) {
      // Rebuilt whole, with expansion and selection from the core.
      wt->DeleteAllItems();
      if (tree.GetImageList() != nullptr) wt->AssignImageList(MakeImageList(tree.GetImageList()));
      wxTreeItemId root = wt->AddRoot("");
      std::function<void(HTREEITEM, wxTreeItemId)> add = [&](HTREEITEM parent, wxTreeItemId at) {
        for (HTREEITEM h : tree.GetChildren(parent)) {
          int image = -1, selImage = -1;
          tree.GetItemImage(h, image, selImage);
          wxTreeItemId id = wt->AppendItem(at, W(tree.GetItemText(h)), image, selImage, new TreeItem(h));
          add(h, id);
          if (tree.IsExpanded(h)) wt->Expand(id);
        }
      };
      add(TVI_ROOT, root);
      what = ControlAspect::Selection;
    }
    if (what == ControlAspect::RowState || what == ControlAspect::Tree) {
      // The item a drag would drop on.
      ForEachItem(wt, wt->GetRootItem(), [&](wxTreeItemId i) {
        wt->SetItemDropHighlight(i, TreeHandle(wt, i) == tree.GetDropHighlight());
      });
      if (what == ControlAspect::RowState) return;
    }
    // A person's own selection or expansion is already on screen, and the toolkit may
    // still be changing it: a selection the code made meanwhile (Ctrl+Tab to the next
    // page) is shown once the person's action is over.
    if (site.InUserAction()) {
      if (what == ControlAspect::Selection) site.ShowSelectionAfter(c);
      return;
    }
    if (what != ControlAspect::Selection && what != ControlAspect::Expanded) return;
    ForEachItem(wt, wt->GetRootItem(), [&](wxTreeItemId i) {
      const HTREEITEM h = TreeHandle(wt, i);
      if (what == ControlAspect::Expanded && tree.IsExpanded(h) != wt->IsExpanded(i)) {
        tree.IsExpanded(h) ? wt->Expand(i) : wt->Collapse(i);
      }
      if (what == ControlAspect::Selection && h == tree.GetSelectedItem() && !wt->IsSelected(i)) wt->SelectItem(i);
    });
  }

  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override {
    auto* wt = static_cast<wxTreeCtrl*>(w);
    ForEachItem(wt, wt->GetRootItem(), [&](wxTreeItemId i) {
      r.items.push_back(U(TreePath(wt, i)));
      if (wt->IsSelected(i)) r.text = r.items.back();
    });
  }

  void Locate(wxWindow* w, const wxPoint& screen, DragState& state) const override {
    auto* wt = static_cast<wxTreeCtrl*>(w);
    int flags = 0;
    const wxTreeItemId item = wt->HitTest(wt->ScreenToClient(screen), flags);
    if (item.IsOk() && (flags & wxTREE_HITTEST_ONITEM) != 0) state.treeItem = TreeHandle(wt, item);
  }

  std::optional<wxRect> ItemRect(wxWindow* w, long item) const override {
    auto* wt = static_cast<wxTreeCtrl*>(w);
    wxTreeItemId found;
    ForEachItem(wt, wt->GetRootItem(), [&](wxTreeItemId i) {
      if (!found.IsOk() && TreeHandle(wt, i) == static_cast<HTREEITEM>(item)) found = i;
    });
    wxRect part;
    if (!found.IsOk() || !wt->GetBoundingRect(found, part, true)) return std::nullopt;
    return part;
  }
};

}  // namespace

const ControlRenderer& TreeViewRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
