// A list of texts: one chosen, or several.
#include <algorithm>
#include <vector>

#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite&, const MakeArgs& a) const override {
    const ControlTemplate& t = a.t;
    auto* w = new wxListBox(a.parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                            t.Has(kStyleMultiSelect) ? wxLB_EXTENDED : wxLB_SINGLE);
    // Each line is lineHeight plus 10 pixels tall, with six lines when the template gives none.
    // For example, lineHeight 15 and no lines give 6 * 25 + 4 = 154.
    w->SetMinSize(wxSize(t.width > 0 ? t.width * a.charWidth : -1, (t.lines > 0 ? t.lines : 6) * (a.lineHeight + 10) + 4));
    return w;
  }

  void Bind(RenderSite& site, Control& c, wxWindow* w) const override {
    auto* list = static_cast<ListControl*>(&c);
    auto* lb = static_cast<wxListBox*>(w);
    w->Bind(wxEVT_LISTBOX, site.Guarded([list, lb](wxCommandEvent&) {
              // In multi-select the event names no single item, so the widget's whole selection is
              // compared with the core's and each item that differs gets one UserSelect.
              if (list->tmpl().Has(kStyleMultiSelect)) {
                wxArrayInt sel;
                lb->GetSelections(sel);
                std::vector<int> want(sel.begin(), sel.end());
                for (int i = 0; i < list->GetCount(); ++i) {
                  const bool on = std::find(want.begin(), want.end(), i) != want.end();
                  // The core's selection is read again for each item, since the previous
                  // UserSelect may have changed it. For example, want {1,3} and have {1,2} give
                  // one UserSelect each to items 2 and 3.
                  const auto have = list->GetSelItems();
                  if (on != (std::find(have.begin(), have.end(), i) != have.end())) list->UserSelect(i);
                }
              } else {
                // In single select the widget's selection is passed as it is, which is wxNOT_FOUND
                // when nothing is chosen.
                list->UserSelect(lb->GetSelection());
              }
            }));
    w->Bind(wxEVT_LISTBOX_DCLICK, site.Guarded([list](wxCommandEvent& e) { list->UserDoubleClick(e.GetSelection()); }));
  }

  void Sync(RenderSite&, Control& c, wxWindow* w, ControlAspect what) const override {
    auto& list = static_cast<ListControl&>(c);
    auto* lb = static_cast<wxListBox*>(w);
    if (what == ControlAspect::Items) {
      FillItems(list, lb);
      what = ControlAspect::Selection;
    }
    if (what != ControlAspect::Selection && what != ControlAspect::Text) return;
    if (list.tmpl().Has(kStyleMultiSelect)) {
      auto sel = list.GetSelItems();
      // Walks only the items both sides have, and changes only those whose state differs.
      for (int i = 0; i < list.GetCount() && i < static_cast<int>(lb->GetCount()); ++i) {
        const bool on = std::find(sel.begin(), sel.end(), i) != sel.end();
        if (lb->IsSelected(i) != on) on ? lb->SetSelection(i) : lb->Deselect(i);
      }
      return;
    }
    const int sel = list.GetCurSel();
    // A selection past the widget's items leaves the widget as it is. A negative one clears it.
    if (sel >= static_cast<int>(lb->GetCount())) return;
    if (sel < 0) {
      lb->DeselectAll();
    } else {
      lb->SetSelection(sel);
    }
  }

  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override {
    auto* lb = static_cast<wxListBox*>(w);
    for (unsigned i = 0; i < lb->GetCount(); ++i) r.items.push_back(U(lb->GetString(i)));
    r.selection = lb->GetSelection();
  }
};

}  // namespace

const ControlRenderer& ListBoxRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
