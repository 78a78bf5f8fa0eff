// A bar that shows how far work has come.
#include <algorithm>

#include <wx/gauge.h>

#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite&, const MakeArgs& a) const override {
    // The gauge starts with range 100 and is corrected by the first Range sync.
    auto* w = new wxGauge(a.parent, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
    // The default width is 30 characters; the height is left to the toolkit.
    w->SetMinSize(wxSize(a.t.width > 0 ? a.t.width * a.charWidth : 30 * a.charWidth, -1));
    return w;
  }

  void Sync(RenderSite&, Control& c, wxWindow* w, ControlAspect what) const override {
    if (what != ControlAspect::Range && what != ControlAspect::Position) return;
    auto& p = static_cast<ProgressControl&>(c);
    auto* g = static_cast<wxGauge*>(w);
    // The gauge counts from zero, so values are shifted by the minimum. For example, range 20..70
    // gives 50, and position 45 gives 25. An empty or reversed range becomes 1, and positions
    // outside the range are clamped.
    g->SetRange(std::max(1, p.GetRangeMax() - p.GetRangeMin()));
    g->SetValue(std::clamp(p.GetPos() - p.GetRangeMin(), 0, g->GetRange()));
  }

  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override {
    auto* g = static_cast<wxGauge*>(w);
    // The values read back are the gauge's zero-based ones, not the core's.
    r.position = g->GetValue();
    r.rangeMax = g->GetRange();
  }
};

}  // namespace

const ControlRenderer& ProgressBarRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
