// A check box of two or three states.
#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite&, const MakeArgs& a) const override {
    // With the three-state style a person can click through to the undetermined state too, not
    // only code.
    return new wxCheckBox(a.parent, wxID_ANY, W(a.t.text), wxDefaultPosition, wxDefaultSize,
                          a.t.Has(kStyleThreeState) ? wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER : wxCHK_2STATE);
  }

  void Bind(RenderSite& site, Control& c, wxWindow* w) const override {
    auto* button = static_cast<ButtonControl*>(&c);
    // After UserClick the check is pushed back from the core, so the box shows what the core holds
    // rather than what the click set.
    w->Bind(wxEVT_CHECKBOX, site.Guarded([&site, button](wxCommandEvent&) {
              button->UserClick();
              site.Sync(*button, ControlAspect::Check);
            }));
  }

  void Sync(RenderSite&, Control& c, wxWindow* w, ControlAspect what) const override {
    auto* cb = static_cast<wxCheckBox*>(w);
    const int check = static_cast<ButtonControl&>(c).GetCheck();
    // Check values: 2 is undetermined, any other nonzero is checked, 0 is unchecked. For example,
    // 1 gives wxCHK_CHECKED.
    if (what == ControlAspect::Check) cb->Set3StateValue(check == 2 ? wxCHK_UNDETERMINED : check ? wxCHK_CHECKED : wxCHK_UNCHECKED);
    if (what == ControlAspect::Text) cb->SetLabel(W(c.GetText()));
  }

  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override {
    auto* cb = static_cast<wxCheckBox*>(w);
    r.text = U(cb->GetLabel());
    // Undetermined is tested first, so it reads back as 2 and never as 0 or 1.
    r.check = cb->Get3StateValue() == wxCHK_UNDETERMINED ? 2 : cb->GetValue() ? 1 : 0;
  }
};

}  // namespace

const ControlRenderer& CheckBoxRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
