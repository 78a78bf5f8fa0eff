// A named icon.
#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite&, const MakeArgs& a) const override {
    // The icon is always loaded by name at 32 pixels, first from the template.
    return new wxStaticBitmap(a.parent, wxID_ANY, ArtBitmap(a.t.icon, 32));
  }

  // Only the Image aspect matters here; it reloads the control's current icon at the same size.
  void Sync(RenderSite&, Control& c, wxWindow* w, ControlAspect what) const override {
    if (what == ControlAspect::Image) {
      static_cast<wxStaticBitmap*>(w)->SetBitmap(ArtBitmap(static_cast<PictureControl&>(c).GetIcon(), 32));
    }
  }
};

}  // namespace

const ControlRenderer& PictureRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
