// A slider along a range, with ticks where the template asks.
#include <algorithm>

#include <wx/slider.h>

#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite&, const MakeArgs& a) const override {
    const ControlTemplate& t = a.t;
    // The slider is made with range 0..100 at 0; a Range sync sets the real values.
    auto* w = new wxSlider(a.parent, wxID_ANY, 0, 0, 100, wxDefaultPosition, wxDefaultSize,
                           (t.Has(kStyleVertical) ? wxSL_VERTICAL : wxSL_HORIZONTAL) |
                               (t.Has(kStyleAutoTicks) ? wxSL_AUTOTICKS : 0));
    // Only the width is fixed; the height is left to the toolkit.
    if (t.width > 0) w->SetMinSize(wxSize(t.width * a.charWidth, -1));
    return w;
  }

  void Bind(RenderSite& site, Control& c, wxWindow* w) const override {
    auto* slider = static_cast<SliderControl*>(&c);
    auto* ws = static_cast<wxSlider*>(w);
    // Each step of a drag is reported as it happens, with no release.
    w->Bind(wxEVT_SCROLL_THUMBTRACK, site.Guarded([slider, ws](wxScrollEvent&) { slider->UserDrag(ws->GetValue()); }));
    w->Bind(wxEVT_SCROLL_THUMBRELEASE, site.Guarded([slider, ws](wxScrollEvent&) {
              // A final value the drag events did not deliver is sent before UserRelease, so the
              // core ends at the shown position.
              if (slider->GetPos() != ws->GetValue()) slider->UserDrag(ws->GetValue());
              slider->UserRelease();
            }));
    // Keys, paging, jumps to an end and plain changes each count as one whole move: a drag and
    // then a release. The move is skipped when the core already holds the value, so a change that
    // follows a thumb release that already reported it is not reported twice.
    for (auto type : {wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN,
                      wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_CHANGED}) {
      w->Bind(type, site.Guarded([slider, ws](wxScrollEvent&) {
                if (slider->GetPos() == ws->GetValue()) return;
                slider->UserDrag(ws->GetValue());
                slider->UserRelease();
              }));
    }
  }

  void Sync(RenderSite&, Control& c, wxWindow* w, ControlAspect what) const override {
    auto& s = static_cast<SliderControl&>(c);
    auto* ws = static_cast<wxSlider*>(w);
    // A Range sync also resets the value, since changing the range may have moved it.
    if (what == ControlAspect::Range) ws->SetRange(s.GetRangeMin(), s.GetRangeMax());
    if (what == ControlAspect::Range || what == ControlAspect::Position) ws->SetValue(s.GetPos());
    // The tick step is at least 1, even when the core holds 0.
    if (what == ControlAspect::Range && s.tmpl().Has(kStyleAutoTicks)) ws->SetTickFreq(std::max(1, s.GetTicFreq()));
  }

  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override {
    auto* s = static_cast<wxSlider*>(w);
    // The toolkit's own value and bounds are read back.
    r.position = s->GetValue();
    r.rangeMin = s->GetMin();
    r.rangeMax = s->GetMax();
  }
};

}  // namespace

const ControlRenderer& SliderRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
