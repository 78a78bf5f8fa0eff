#include "ui/wx/controls/control_renderer.h"

namespace platform::wxui {

void ControlRenderer::SyncCommon(RenderSite&, Control& c, wxWindow* w, ControlAspect what) const {
  switch (what) {
    case ControlAspect::Enabled:
      w->Enable(c.IsEnabled());
      break;
    case ControlAspect::Visible:
      w->Show(c.IsVisible());
      break;
    case ControlAspect::Repaint:
    case ControlAspect::Background:
      w->Refresh();
      break;
    default:
      break;
  }
}

const ControlKindRow& RowOf(ControlKind kind) {
  static const ControlKindRow kRows[] = {
      {ControlKind::Label, nullptr, wxALIGN_CENTER_VERTICAL},
      {ControlKind::Picture, nullptr, wxALIGN_TOP},
      {ControlKind::Edit, nullptr, wxALIGN_CENTER_VERTICAL},
      {ControlKind::PushButton, nullptr, wxALIGN_CENTER_VERTICAL},
      {ControlKind::CheckBox, nullptr, wxALIGN_CENTER_VERTICAL},
      {ControlKind::RadioButton, nullptr, wxALIGN_CENTER_VERTICAL},
      {ControlKind::ComboBox, nullptr, wxALIGN_CENTER_VERTICAL},
      {ControlKind::ListBox, nullptr, wxEXPAND},
      {ControlKind::ListView, nullptr, wxEXPAND},
      {ControlKind::TreeView, nullptr, wxEXPAND},
      {ControlKind::Slider, nullptr, wxALIGN_CENTER_VERTICAL},
      {ControlKind::ProgressBar, nullptr, wxALIGN_CENTER_VERTICAL},
      {ControlKind::Spin, nullptr, wxALIGN_CENTER_VERTICAL},
      {ControlKind::Link, nullptr, wxALIGN_CENTER_VERTICAL},
      {ControlKind::Toolbar, nullptr, wxALIGN_CENTER_VERTICAL},
      {ControlKind::StatusBar, nullptr, wxALIGN_CENTER_VERTICAL},
      {ControlKind::Paint, nullptr, wxEXPAND},
      {ControlKind::Tabs, nullptr, wxALIGN_CENTER_VERTICAL},
      {ControlKind::PageArea, nullptr, wxEXPAND},
  };
  for (const ControlKindRow& row : kRows) {
    if (row.kind == kind) return row;
  }
  return kRows[0];
}

}  // namespace platform::wxui
