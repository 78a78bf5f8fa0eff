// A static text.
#include <algorithm>
#include <optional>
#include <string>

#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

// A label that knows the text it was fitted for: showing that text again keeps its layout.
class FittedLabel : public wxStaticText {
 public:
  using wxStaticText::wxStaticText;
  std::optional<std::string> fitted;
};

// A label's size measured with its own font (GTK may not have applied a changed font to
// its measurement yet).
wxSize LabelSize(wxStaticText* label) {
  wxSize best = label->GetBestSize();
  wxClientDC dc(label);
  dc.SetFont(label->GetFont());
  wxCoord w = 0, h = 0;
  dc.GetMultiLineTextExtent(label->GetLabelText(), &w, &h);
  return wxSize(std::max(best.x, static_cast<int>(w)), std::max(best.y, static_cast<int>(h)));
}

// A label given a width (in characters of its own font) wraps its text there and holds
// that width, whatever text it shows: a page measured from its template, with the label
// still empty or short, gets the room the page takes once its texts are filled in.
void FitLabel(wxStaticText* label, int widthInChars) {
  label->InvalidateBestSize();
  const int width = widthInChars * label->GetCharWidth();
  if (width > 0 && label->GetBestSize().x > width) {
    label->Wrap(width);
    label->InvalidateBestSize();
  }
  const wxSize size = LabelSize(label);
  label->SetMinSize(wxSize(std::max(width, size.x), size.y));
}

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite&, const MakeArgs& a) const override {
    const ControlTemplate& t = a.t;
    long style = t.Has(kStyleAlignCentre) ? wxALIGN_CENTRE_HORIZONTAL : t.Has(kStyleAlignRight) ? wxALIGN_RIGHT : 0;
    if (t.Has(kStyleSunken)) style |= wxBORDER_SUNKEN;
    auto* label = new FittedLabel(a.parent, wxID_ANY, W(t.text), wxDefaultPosition, wxDefaultSize, style | wxST_NO_AUTORESIZE);
    if (t.Has(kStyleTitle)) {
      wxFont f = label->GetFont();
      f.MakeBold();
      f.MakeLarger();
      label->SetFont(f);
    }
    FitLabel(label, t.width);
    // Without an "&" the label reads as Sync would set it (which shows "&" as it is):
    // fitted for this text already.
    if (t.text.find('&') == std::string::npos) label->fitted = t.text;
    return label;
  }

  void Sync(RenderSite&, Control& c, wxWindow* w, ControlAspect what) const override {
    if (what != ControlAspect::Text) return;
    auto* label = static_cast<FittedLabel*>(w);
    // A text fitted already (the template's, when the window was made) stays as laid out.
    if (label->fitted == c.GetText()) return;
    label->SetLabelText(W(c.GetText()));
    FitLabel(label, c.tmpl().width);
    label->fitted = c.GetText();
  }

  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override {
    r.text = U(static_cast<wxStaticText*>(w)->GetLabelText());
  }
};

}  // namespace

const ControlRenderer& LabelRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
