// Up and down arrows that step a number, as a buddy field's spin has.
#include <algorithm>

#include <wx/spinbutt.h>

#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite&, const MakeArgs& a) const override {
    // (GTK draws the arrows as - and +.)
    return new wxSpinButton(a.parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
  }

  void Bind(RenderSite& site, Control& c, wxWindow* w) const override {
    auto* spin = static_cast<SpinControl*>(&c);
    // Up steps +1 and down steps -1. step is captured by copy because a structured binding cannot
    // be captured directly.
    for (const auto& [type, step] : {std::pair{wxEVT_SPIN_UP, +1}, std::pair{wxEVT_SPIN_DOWN, -1}}) {
      w->Bind(type, site.Guarded([&site, spin, step = step](wxSpinEvent& e) {
                // The veto keeps the toolkit from moving its own value; the core steps, and the
                // Position sync then shows the core's position.
                e.Veto();
                spin->UserStep(step);
                site.Sync(*spin, ControlAspect::Position);
              }));
    }
  }

  void Sync(RenderSite&, Control& c, wxWindow* w, ControlAspect what) const override {
    if (what != ControlAspect::Range && what != ControlAspect::Position) return;
    auto& s = static_cast<SpinControl&>(c);
    auto* ws = static_cast<wxSpinButton*>(w);
    // The bounds are ordered, so a reversed core range such as 10..0 becomes 0..10 on the widget.
    ws->SetRange(std::min(s.GetRangeMin(), s.GetRangeMax()), std::max(s.GetRangeMin(), s.GetRangeMax()));
    ws->SetValue(s.GetPos());
  }

  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override {
    auto* sp = static_cast<wxSpinButton*>(w);
    // The widget's ordered bounds are read back, not the core's order.
    r.position = sp->GetValue();
    r.rangeMin = sp->GetMin();
    r.rangeMax = sp->GetMax();
  }
};

}  // namespace

const ControlRenderer& SpinRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
