// A drop-down list, or a field with one.
#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite&, const MakeArgs& a) const override {
    const ControlTemplate& t = a.t;
    wxWindow* w = nullptr;
    // The drop-down-list style gets a wxChoice with no typing field, and the template's text is
    // not put in it. Otherwise a wxComboBox starts with that text.
    if (t.Has(kStyleDropDownList)) {
      w = new wxChoice(a.parent, wxID_ANY);
    } else {
      w = new wxComboBox(a.parent, wxID_ANY, W(t.text));
    }
    // The width is in characters plus four margins, and the height is left to wx. For example, 10
    // characters of 7 pixels give 70 pixels plus the margins.
    if (t.width > 0) w->SetMinSize(wxSize(t.width * a.charWidth + 4 * kMargin, -1));
    return w;
  }

  void Bind(RenderSite& site, Control& c, wxWindow* w) const override {
    auto* list = static_cast<ListControl*>(&c);
    // (On GTK a combo box is also a wxChoice.)
    const bool field = dynamic_cast<wxComboBox*>(w) != nullptr;
    w->Bind(field ? wxEVT_COMBOBOX : wxEVT_CHOICE, site.Guarded([&site, list](wxCommandEvent& e) {
              // When UserSelect returns false, the core's selection is pushed back, so the widget
              // shows it again.
              if (!list->UserSelect(e.GetSelection())) site.Sync(*list, ControlAspect::Selection);
            }));
    // Only the field form reports typing. Each text change goes to UserType, with nothing pushed
    // back.
    if (field) w->Bind(wxEVT_TEXT, site.Guarded([list](wxCommandEvent& e) { list->UserType(U(e.GetString())); }));
  }

  void Sync(RenderSite&, Control& c, wxWindow* w, ControlAspect what) const override {
    auto& list = static_cast<ListControl&>(c);
    if (what == ControlAspect::Items) {
      FillItems(list, dynamic_cast<wxItemContainer*>(w));
      // New items replace everything the widget held, including its selection, so the selection is
      // pushed right after.
      what = ControlAspect::Selection;
    }
    // Other aspects, such as enabled and visible, are left to SyncCommon.
    if (what != ControlAspect::Selection && what != ControlAspect::Text) return;
    if (auto* combo = dynamic_cast<wxComboBox*>(w)) {
      // A selection of -1, or one past the widget's items, leaves the widget's selection as it is;
      // the text is still pushed.
      if (list.GetCurSel() >= 0 && list.GetCurSel() < static_cast<int>(combo->GetCount())) {
        combo->SetSelection(list.GetCurSel());
      }
      // ChangeValue sends no wxEVT_TEXT. An equal text is not rewritten.
      if (U(combo->GetValue()) != list.GetText()) combo->ChangeValue(W(list.GetText()));
      return;
    }
    auto* choice = static_cast<wxChoice*>(w);
    const int sel = list.GetCurSel();
    // A selection past the widget's items is skipped. A negative one clears the choice through
    // wxNOT_FOUND.
    if (sel < static_cast<int>(choice->GetCount())) choice->SetSelection(sel >= 0 ? sel : wxNOT_FOUND);
  }

  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override {
    if (auto* combo = dynamic_cast<wxComboBox*>(w)) {
      for (unsigned i = 0; i < combo->GetCount(); ++i) r.items.push_back(U(combo->GetString(i)));
      r.selection = combo->GetSelection();
      r.text = U(combo->GetValue());
      return;
    }
    auto* choice = static_cast<wxChoice*>(w);
    for (unsigned i = 0; i < choice->GetCount(); ++i) r.items.push_back(U(choice->GetString(i)));
    r.selection = choice->GetSelection();
    // A choice has no text of its own. The text read back is the selected item's, or empty when
    // nothing is selected.
    r.text = r.selection >= 0 ? r.items[static_cast<std::size_t>(r.selection)] : "";
  }
};

}  // namespace

const ControlRenderer& ComboBoxRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
