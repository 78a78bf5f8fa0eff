// A text field: one line or several; a password, or read only.
#include <algorithm>

#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite&, const MakeArgs& a) const override {
    const ControlTemplate& t = a.t;
    long style = BorderStyle(t);
    if (t.Has(kStyleMultiLine)) style |= wxTE_MULTILINE;
    if (t.Has(kStylePassword)) style |= wxTE_PASSWORD;
    if (t.Has(kStyleReadOnly)) style |= wxTE_READONLY;
    auto* edit = new wxTextCtrl(a.parent, wxID_ANY, W(t.text), wxDefaultPosition, wxDefaultSize, style);
    // For example, 20 characters of 8 pixels give 160 pixels plus two margins. A width of 0 gives
    // -1, which leaves wx's default.
    int width = t.width > 0 ? t.width * a.charWidth + 2 * kMargin : -1;
    // A multi-line field is at least three lines tall: lines of 0 or 1 still give 3 times
    // lineHeight plus a margin. A single-line field keeps its default height.
    int height = t.Has(kStyleMultiLine) ? std::max(t.lines, 3) * a.lineHeight + kMargin : -1;
    edit->SetMinSize(wxSize(width, height));
    return edit;
  }

  void Bind(RenderSite& site, Control& c, wxWindow* w) const override {
    auto* edit = static_cast<EditControl*>(&c);
    w->Bind(wxEVT_TEXT, site.Guarded([&site, edit](wxCommandEvent& e) {
              // UserType returning false means the core kept another text, and pushing Text puts
              // the core's text back in the field.
              if (!edit->UserType(U(e.GetString()))) site.Sync(*edit, ControlAspect::Text);
            }));
  }

  void Sync(RenderSite&, Control& c, wxWindow* w, ControlAspect what) const override {
    auto* t = static_cast<wxTextCtrl*>(w);
    // ChangeValue sends no wxEVT_TEXT. Comparing first skips writing a field that already holds
    // the core's text.
    if (what == ControlAspect::Text && U(t->GetValue()) != c.GetText()) t->ChangeValue(W(c.GetText()));
    // The read-only state can change after Make, and the style flag chosen there is not consulted
    // again.
    if (what == ControlAspect::Style) t->SetEditable(!static_cast<EditControl&>(c).IsReadOnly());
  }

  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override {
    r.text = U(static_cast<wxTextCtrl*>(w)->GetValue());
  }
};

}  // namespace

const ControlRenderer& EditRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
