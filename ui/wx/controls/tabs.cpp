// A tab strip. A sheet's shown strip holds its pages (the page area is inside it); a
// hidden one stays hidden and holds nothing.
#include <wx/notebook.h>

#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite& site, const MakeArgs& a) const override {
    auto* nb = new wxNotebook(a.parent, wxID_ANY);
    // A hidden strip is not registered as the site's tab strip, so the page area makes its own
    // painted panel instead.
    if (a.t.Has(kStyleHidden)) {
      nb->Hide();
    } else {
      site.SetTabStrip(nb);
    }
    return nb;
  }

  void Bind(RenderSite& site, Control& c, wxWindow* w) const override {
    auto* tabs = static_cast<TabsControl*>(&c);
    w->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, site.Guarded([tabs](wxBookCtrlEvent& e) {
              // The core may refuse the new tab; the veto keeps the current one.
              if (!tabs->UserSelect(e.GetSelection())) e.Veto();
            }));
  }

  void SyncCommon(RenderSite& site, Control& c, wxWindow* w, ControlAspect what) const override {
    // A hidden strip is never shown.
    if (what == ControlAspect::Visible && w != site.tabStrip()) return;
    ControlRenderer::SyncCommon(site, c, w, what);
  }

  void Sync(RenderSite&, Control& c, wxWindow* w, ControlAspect what) const override {
    auto& tabs = static_cast<TabsControl&>(c);
    auto* nb = static_cast<wxNotebook*>(w);
    if (what == ControlAspect::Items) {
      while (static_cast<int>(nb->GetPageCount()) > tabs.GetItemCount()) nb->DeletePage(nb->GetPageCount() - 1);
      if (tabs.GetImageList() != nullptr) nb->AssignImageList(MakeImageList(tabs.GetImageList()));
      for (int i = 0; i < tabs.GetItemCount(); ++i) {
        const TabsControl::Tab* tab = tabs.GetItem(i);
        // Existing pages are renamed in place, so their contents stay. Each new tab gets an empty
        // panel with a vertical sizer, ready to hold a page.
        if (i < static_cast<int>(nb->GetPageCount())) {
          nb->SetPageText(static_cast<size_t>(i), W(tab->text));
        } else {
          auto* holder = new wxPanel(nb);
          holder->SetSizer(new wxBoxSizer(wxVERTICAL));
          nb->AddPage(holder, W(tab->text), false, tab->image);
        }
      }
      // After the items change, the core's selection is applied again.
      what = ControlAspect::Selection;
    }
    // A selection of -1 or past the last page leaves the strip as it is. ChangeSelection sends no
    // page-changing event, so UserSelect is not called again.
    if (what == ControlAspect::Selection && tabs.GetCurSel() >= 0 && tabs.GetCurSel() < static_cast<int>(nb->GetPageCount())) {
      nb->ChangeSelection(static_cast<size_t>(tabs.GetCurSel()));
    }
  }

  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override { ReadBackTabs(w, r); }
};

}  // namespace

// Shared with the page area: this appends each tab's text and then records the current selection.
void ReadBackTabs(wxWindow* w, RenderedControl& r) {
  auto* nb = static_cast<wxNotebook*>(w);
  for (size_t i = 0; i < nb->GetPageCount(); ++i) r.items.push_back(U(nb->GetPageText(i)));
  r.selection = nb->GetSelection();
}

const ControlRenderer& TabsRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
