// A button; the template's default one is the one Enter presses.
#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite&, const MakeArgs& a) const override {
    // The id is passed through StockId; the label comes from the template text.
    auto* b = new wxButton(a.parent, StockId(a.t.id), W(a.t.text));
    // The template's default button becomes the one Enter presses.
    if (a.t.Has(kStyleDefault)) b->SetDefault();
    return b;
  }

  void Bind(RenderSite& site, Control& c, wxWindow* w) const override {
    auto* button = static_cast<ButtonControl*>(&c);
    // Each click goes to the core's UserClick through site.Guarded.
    w->Bind(wxEVT_BUTTON, site.Guarded([button](wxCommandEvent&) { button->UserClick(); }));
  }

  void Sync(RenderSite&, Control& c, wxWindow* w, ControlAspect what) const override {
    // Only a Text change is shown: the label is set from the core.
    if (what == ControlAspect::Text) static_cast<wxButton*>(w)->SetLabel(W(c.GetText()));
  }

  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override {
    // The label is read back as shown on screen.
    r.text = U(static_cast<wxButton*>(w)->GetLabel());
  }
};

}  // namespace

const ControlRenderer& PushButtonRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
