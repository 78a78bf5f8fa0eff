// A status bar of parts, each with its text.
#include <algorithm>
#include <vector>

#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite&, const MakeArgs& a) const override {
    return new wxStatusBar(a.parent, wxID_ANY, wxSTB_SIZEGRIP);
  }

  void Sync(RenderSite&, Control& c, wxWindow* w, ControlAspect what) const override {
    if (what != ControlAspect::Parts && what != ControlAspect::Text) return;
    auto& bar = static_cast<StatusBarControl&>(c);
    auto* sb = static_cast<wxStatusBar*>(w);
    // The core's parts are right edges (-1: to the bar's end); the bar takes widths.
    const auto& edges = bar.GetParts();
    // There is always at least one field, even when the core has no parts.
    const int n = std::max<int>(1, static_cast<int>(edges.size()));
    std::vector<int> widths(static_cast<std::size_t>(n), -1);
    int left = 0;
    // Right edges {100, 250, -1} become widths {100, 150, -1}. A -1 width stretches the field over
    // the rest of the bar, and it leaves left unchanged.
    for (std::size_t i = 0; i < edges.size(); ++i) {
      widths[i] = edges[i] < 0 ? -1 : edges[i] - left;
      if (edges[i] >= 0) left = edges[i];
    }
    sb->SetFieldsCount(n, widths.data());
    // Every field's text is rewritten, whichever aspect triggered the sync.
    for (int i = 0; i < n; ++i) sb->SetStatusText(W(bar.GetPartText(i)), i);
  }

  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override {
    // Only the first part's text is read back.
    r.text = U(static_cast<wxStatusBar*>(w)->GetStatusText(0));
  }
};

}  // namespace

const ControlRenderer& StatusBarRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
