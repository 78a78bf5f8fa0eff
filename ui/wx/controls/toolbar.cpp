// A toolbar of command buttons, with pictures, labels or both.
#include <map>
#include <string>
#include <utility>

#include <gtk/gtk.h>

#include "ui/wx/controls/control_renderer.h"
#include "ui/wx/wx_render.h"

namespace platform::wxui {

namespace {

// A toolbar's picture as the desktop draws toolbars: the theme's symbolic icon of the name
// in the text colour when there is one (the plain icons of some names are faint greys),
// else the named icon.
wxBitmap ToolbarBitmap(const std::string& name, int size, const wxColour& text) {
  static std::map<std::pair<std::string, int>, wxBitmap> cache;
  const auto key = std::make_pair(name, size);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  wxBitmap bmp;
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  const std::string symbolic = name + "-symbolic";
  if (theme != nullptr && !name.empty() && gtk_icon_theme_has_icon(theme, symbolic.c_str())) {
    if (GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, symbolic.c_str(), size, GTK_ICON_LOOKUP_FORCE_SIZE)) {
      GdkRGBA fg{text.Red() / 255.0, text.Green() / 255.0, text.Blue() / 255.0, 1.0};
      if (GdkPixbuf* pixbuf = gtk_icon_info_load_symbolic(info, &fg, nullptr, nullptr, nullptr, nullptr, nullptr)) {
        bmp = wxBitmap(pixbuf);  // takes the pixbuf's reference
      }
      g_object_unref(info);
    }
  }
  if (!bmp.IsOk()) bmp = ArtBitmap(name, size);
  cache[key] = bmp;
  return bmp;
}

class Renderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite&, const MakeArgs& a) const override {
    const ControlTemplate& t = a.t;
    return new wxToolBar(a.parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                         wxTB_HORIZONTAL | (t.Has(kStyleTextBesideImage) ? wxTB_HORZ_TEXT : 0) |
                             (t.Has(kStyleFlat) ? wxTB_FLAT : 0));
  }

  void Bind(RenderSite& site, Control& c, wxWindow* w) const override {
    auto* bar = static_cast<ToolbarControl*>(&c);
    w->Bind(wxEVT_TOOL, site.Guarded([bar](wxCommandEvent& e) { bar->UserClick(e.GetId() - wxID_HIGHEST - 1); }));
  }

  void Sync(RenderSite& site, Control& c, wxWindow* w, ControlAspect what) const override {
    if (what != ControlAspect::Buttons && what != ControlAspect::Image) return;
    auto& bar = static_cast<ToolbarControl&>(c);
    auto* tb = static_cast<wxToolBar*>(w);
    tb->ClearTools();
    const ImageList* images = bar.GetImageList();
    // A bar without pictures shows its buttons' labels.
    const long textOnly = wxTB_TEXT | wxTB_NOICONS;
    // Labels beside the pictures stay when the template asks for them.
    const long beside = bar.tmpl().Has(kStyleTextBesideImage) ? wxTB_TEXT : 0;
    tb->SetWindowStyleFlag(images == nullptr ? (tb->GetWindowStyleFlag() | textOnly)
                                             : ((tb->GetWindowStyleFlag() & ~textOnly) | beside));
    const int size = images != nullptr ? images->Width() : 16;
    tb->SetToolBitmapSize(wxSize(size, size));
    for (int i = 0; i < bar.GetButtonCount(); ++i) {
      const auto& b = bar.GetButton(i);
      if (b.hidden) continue;
      if (b.separator) {
        tb->AddSeparator();
        continue;
      }
      wxBitmap bmp = images != nullptr && b.image >= 0
                         ? ToolbarBitmap(images->GetIcon(b.image), size, tb->GetForegroundColour())
                         : wxBitmap();
      if (!bmp.IsOk()) bmp = ArtBitmap("", size);
      const int id = wxID_HIGHEST + 1 + b.command;
      tb->AddTool(id, W(b.label), bmp, W(bar.GetTooltip(b.command)), b.checkable ? wxITEM_CHECK : wxITEM_NORMAL);
      tb->EnableTool(id, b.enabled);
      if (b.checkable) tb->ToggleTool(id, b.checked);
    }
    tb->Realize();
    // The window is never narrower than its toolbar, which would cut buttons off.
    tb->InvalidateBestSize();
    site.WidenToFit();
  }

  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override {
    GtkWidget* bar = GTK_WIDGET(static_cast<wxToolBar*>(w)->GTKGetToolbar());
    GtkWidget* window = gtk_widget_get_toplevel(bar);
    const int right = gtk_widget_get_allocated_width(window);
    // Within the window's width, from the window's left.
    const auto inside = [&](GtkWidget* shown) {
      int x = 0, y = 0;
      return gtk_widget_get_mapped(shown) && gtk_widget_get_allocated_width(shown) > 1 &&
             gtk_widget_translate_coordinates(shown, window, 0, 0, &x, &y) &&
             x + gtk_widget_get_allocated_width(shown) <= right;
    };
    GList* buttons = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList* l = buttons; l != nullptr; l = l->next) {
      auto* button = GTK_WIDGET(l->data);
      if (!gtk_widget_get_visible(button) || GTK_IS_SEPARATOR_TOOL_ITEM(button)) continue;
      if (!gtk_widget_get_child_visible(button) || !inside(button)) ++r.cutButtons;
    }
    g_list_free(buttons);
  }
};

}  // namespace

const ControlRenderer& ToolbarRenderer() {
  static const Renderer renderer;
  return renderer;
}

}  // namespace platform::wxui
