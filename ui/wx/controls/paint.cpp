// An area the window paints itself: it paints into a Canvas, replayed here.
#include <wx/dcbuffer.h>

#include "ui/canvas.h"
#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

// A panel whose whole content is drawn by the window's Paint for this panel's id. Forget cuts that
// link, so later paints only clear the background.
class PaintPanel : public wxPanel {
 public:
  // wxFULL_REPAINT_ON_RESIZE makes a resize redraw the whole client area, because the canvas
  // handed to Paint always spans the full client size.
  PaintPanel(wxWindow* parent, UiWindow* window, int id, long style)
      : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, style | wxFULL_REPAINT_ON_RESIZE),
        window_(window),
        id_(id) {
    // wxAutoBufferedPaintDC in OnPaint needs the paint background style, because the panel clears
    // its own background.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &PaintPanel::OnPaint, this);
  }
  void Forget() { window_ = nullptr; }

 private:
  // The background is cleared first, so a forgotten or closed window leaves a blank area in the
  // parent's colour. Ops are then replayed in recorded order, so later ops draw over earlier ones.
  void OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    if (window_ == nullptr || !window_->IsOpen()) return;
    Canvas canvas(Rect{0, 0, size.x, size.y});
    window_->Paint(id_, canvas);
    for (const DrawOp& op : canvas.Ops()) Replay(dc, op);
  }

  void Replay(wxDC& dc, const DrawOp& op) {
    const wxRect r(op.rect.left, op.rect.top, op.rect.Width(), op.rect.Height());
    switch (op.kind) {
      case DrawOp::Kind::Fill:
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(ToColour(op.colour)));
        dc.DrawRectangle(r);
        break;
      case DrawOp::Kind::Gradient:
        // The gradient runs left to right, from colour to colour2.
        dc.GradientFillLinear(r, ToColour(op.colour), ToColour(op.colour2), wxRIGHT);
        break;
      case DrawOp::Kind::Line:
        dc.SetPen(wxPen(ToColour(op.colour), 1, op.pen == PenStyle::Dot ? wxPENSTYLE_DOT : wxPENSTYLE_SOLID));
        // For a line, the rect's two corners are its end points rather than a box.
        dc.DrawLine(op.rect.left, op.rect.top, op.rect.right, op.rect.bottom);
        break;
      case DrawOp::Kind::Text: {
        wxFont font = GetFont();
        if (op.font == FontKind::System) font.MakeBold();
        dc.SetFont(font);
        dc.SetTextForeground(ToColour(op.colour));
        // Centre wins over right: DT_CENTER|DT_RIGHT gives centred text. Without DT_VCENTER, text
        // sits at the top.
        int align = (op.flags & DT_CENTER) ? wxALIGN_CENTER_HORIZONTAL : (op.flags & DT_RIGHT) ? wxALIGN_RIGHT : wxALIGN_LEFT;
        align |= (op.flags & DT_VCENTER) ? wxALIGN_CENTER_VERTICAL : wxALIGN_TOP;
        wxString text = W(op.text);
        // The text is shortened to the rect's width before it is drawn, so the label never runs
        // past the right edge.
        if (op.flags & DT_END_ELLIPSIS) text = wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, r.width);
        dc.DrawLabel(text, r, align);
        break;
      }
      case DrawOp::Kind::Icon:
        // For an icon, op.text is its name and op.size its pixel size. It is drawn at the rect's
        // top-left corner with its mask.
        dc.DrawBitmap(ArtBitmap(op.text, op.size), op.rect.left, op.rect.top, true);
        break;
      // Only the outline is drawn, in the 3D shadow colour; the inside is left as it is.
      case DrawOp::Kind::SunkenEdge:
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DSHADOW)));
        dc.DrawRectangle(r);
        break;
    }
  }

  UiWindow* window_;
  int id_;
};

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite& site, const MakeArgs& a) const override {
    const ControlTemplate& t = a.t;
    wxWindow* w = NewPaintPanel(a.parent, site.window(), t.id, t.Has(kStyleSunken) ? wxBORDER_SUNKEN : wxBORDER_NONE);
    // The minimum size is in template units, or 16 pixels when a unit count is zero. For example,
    // width 10 with charWidth 7 gives 70 pixels.
    w->SetMinSize(wxSize(t.width > 0 ? t.width * a.charWidth : 16, t.lines > 0 ? t.lines * a.lineHeight : 16));
    return w;
  }

  // After this, paint events no longer call into the window. Other windows are ignored.
  void Forget(wxWindow* w) const override {
    if (auto* p = dynamic_cast<PaintPanel*>(w)) p->Forget();
  }
};

}  // namespace

wxWindow* NewPaintPanel(wxWindow* parent, UiWindow& window, int id, long style) {
  return new PaintPanel(parent, &window, id, style);
}

const ControlRenderer& PaintRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
