// A text that opens an address, or only tells its window.
#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

#include <wx/hyperlink.h>

namespace platform::wxui {

namespace {

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite&, const MakeArgs& a) const override {
    // An empty target becomes "#", so the widget is always given an address. The label goes
    // through CleanLabel here and in Sync alike.
    return new wxHyperlinkCtrl(a.parent, wxID_ANY, W(CleanLabel(a.t.text)), W(a.t.target.empty() ? "#" : a.t.target));
  }

  void Bind(RenderSite& site, Control& c, wxWindow* w) const override {
    auto* link = static_cast<LinkControl*>(&c);
    // Guarded stops the event here, so what a click does is up to the core's UserClick.
    w->Bind(wxEVT_HYPERLINK, site.Guarded([link](wxHyperlinkEvent&) { link->UserClick(); }));
  }

  void Sync(RenderSite&, Control& c, wxWindow* w, ControlAspect what) const override {
    if (what == ControlAspect::Text) static_cast<wxHyperlinkCtrl*>(w)->SetLabel(W(CleanLabel(c.GetText())));
  }

  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override {
    // Reads the label as shown, after CleanLabel, not the core's raw text.
    r.text = U(static_cast<wxHyperlinkCtrl*>(w)->GetLabel());
  }
};

}  // namespace

const ControlRenderer& LinkRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
