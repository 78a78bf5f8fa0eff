/*
 * Holds what every kind of control shares: greying, showing and redrawing a widget, filling an
 * item widget from a list's texts, and the table that finds a kind's renderer. The rendered window
 * looks a kind up with RowOf, calls the row's renderer function to get the renderer, and uses
 * inRow to place the widget in its layout row. SyncCommon runs before the kind's own Sync.
 * FillItems is called from the Sync of list-like kinds when their items change.
 */
#include "ui/wx/controls/control_renderer.h"

#include "ui/wx/wx_render.h"

namespace platform::wxui {

void ControlRenderer::SyncCommon(RenderSite&, Control& c, wxWindow* w, ControlAspect what) const {
  switch (what) {
    case ControlAspect::Enabled:
      w->Enable(c.IsEnabled());
      break;
    case ControlAspect::Visible:
      w->Show(c.IsVisible());
      break;
    // Repaint and background both only ask the widget to redraw. Every other aspect is left to the
    // kind's Sync.
    case ControlAspect::Repaint:
    case ControlAspect::Background:
      w->Refresh();
      break;
    default:
      break;
  }
}

void FillItems(const ListControl& list, wxItemContainer* items) {
  // The widget is cleared first, so filling it twice does not double the items. Widget item i is
  // list item i, and the selection indices rely on that.
  items->Clear();
  for (int i = 0; i < list.GetCount(); ++i) items->Append(W(list.GetItemText(i)));
}

const ControlKindRow& RowOf(ControlKind kind) {
  // The table is a function-local static, so it is built once, on the first call.
  static const ControlKindRow kRows[] = {
      {ControlKind::Label, &LabelRenderer, wxALIGN_CENTER_VERTICAL},
      {ControlKind::Picture, &PictureRenderer, wxALIGN_TOP},
      {ControlKind::Edit, &EditRenderer, wxALIGN_CENTER_VERTICAL},
      {ControlKind::PushButton, &PushButtonRenderer, wxALIGN_CENTER_VERTICAL},
      {ControlKind::CheckBox, &CheckBoxRenderer, wxALIGN_CENTER_VERTICAL},
      {ControlKind::RadioButton, &RadioButtonRenderer, wxALIGN_CENTER_VERTICAL},
      {ControlKind::ComboBox, &ComboBoxRenderer, wxALIGN_CENTER_VERTICAL},
      {ControlKind::ListBox, &ListBoxRenderer, wxEXPAND},
      {ControlKind::ListView, &ListViewRenderer, wxEXPAND},
      {ControlKind::TreeView, &TreeViewRenderer, wxEXPAND},
      {ControlKind::Slider, &SliderRenderer, wxALIGN_CENTER_VERTICAL},
      {ControlKind::ProgressBar, &ProgressBarRenderer, wxALIGN_CENTER_VERTICAL},
      {ControlKind::Spin, &SpinRenderer, wxALIGN_CENTER_VERTICAL},
      {ControlKind::Link, &LinkRenderer, wxALIGN_CENTER_VERTICAL},
      {ControlKind::Toolbar, &ToolbarRenderer, wxALIGN_CENTER_VERTICAL},
      {ControlKind::StatusBar, &StatusBarRenderer, wxALIGN_CENTER_VERTICAL},
      {ControlKind::Paint, &PaintRenderer, wxEXPAND},
      {ControlKind::Tabs, &TabsRenderer, wxALIGN_CENTER_VERTICAL},
      {ControlKind::PageArea, &PageAreaRenderer, wxEXPAND},
  };
  // A linear search over the 19 rows. A kind not in the table falls back to the first row, the
  // label's.
  for (const ControlKindRow& row : kRows) {
    if (row.kind == kind) return row;
  }
  return kRows[0];
}

}  // namespace platform::wxui
