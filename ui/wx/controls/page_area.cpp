// Where a sheet shows its pages: inside its shown tab strip, else a painted area of its
// own (the window draws its caption there) that holds the page.
#include <wx/notebook.h>

#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite& site, const MakeArgs& a) const override {
    if (site.tabStrip() != nullptr) {
      // The shown tab strip is the page area: pages go inside its tabs.
      if (a.control != nullptr) site.Keep(*a.control, site.tabStrip());
      return nullptr;
    }
    wxWindow* w = NewPaintPanel(a.parent, site.window(), a.t.id, wxBORDER_NONE);
    w->SetSizer(new wxBoxSizer(wxVERTICAL));
    site.SetPageArea(w);
    return w;
  }

  // The area shows and hides with its sheet; inside the tab strip, the strip is the tabs'.
  void SyncCommon(RenderSite& site, Control& c, wxWindow* w, ControlAspect what) const override {
    if (what == ControlAspect::Visible || (what == ControlAspect::Enabled && w == site.tabStrip())) return;
    ControlRenderer::SyncCommon(site, c, w, what);
  }

  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override {
    if (dynamic_cast<wxNotebook*>(w) != nullptr) ReadBackTabs(w, r);
  }

  void Forget(wxWindow* w) const override { PaintRenderer().Forget(w); }
};

}  // namespace

const ControlRenderer& PageAreaRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
