// One choice of a group; the window's first radio button, or one marked so, opens a group.
#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite& site, const MakeArgs& a) const override {
    // first is true while the site has made no radio button yet, so the window's first one opens a
    // group even without kStyleGroupStart.
    const bool first = !site.Made(ControlKind::RadioButton);
    return new wxRadioButton(a.parent, wxID_ANY, W(a.t.text), wxDefaultPosition, wxDefaultSize,
                             (first || a.t.Has(kStyleGroupStart)) ? wxRB_GROUP : 0);
  }

  void Bind(RenderSite& site, Control& c, wxWindow* w) const override {
    auto* button = static_cast<ButtonControl*>(&c);
    // After the core handles the click, its check state is synced back, so the widget shows what
    // the core decided rather than what the toolkit set.
    w->Bind(wxEVT_RADIOBUTTON, site.Guarded([&site, button](wxCommandEvent&) {
              button->UserClick();
              site.Sync(*button, ControlAspect::Check);
            }));
  }

  void Sync(RenderSite&, Control& c, wxWindow* w, ControlAspect what) const override {
    // Any nonzero GetCheck counts as checked.
    if (what == ControlAspect::Check) static_cast<wxRadioButton*>(w)->SetValue(static_cast<ButtonControl&>(c).GetCheck() != 0);
    if (what == ControlAspect::Text) w->SetLabel(W(c.GetText()));
  }

  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override {
    auto* rb = static_cast<wxRadioButton*>(w);
    r.text = U(rb->GetLabel());
    // The check state is reported as exactly 1 or 0.
    r.check = rb->GetValue() ? 1 : 0;
  }
};

}  // namespace

const ControlRenderer& RadioButtonRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
