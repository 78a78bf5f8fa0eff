#include "ui/wx/wx_render.h"

#include "ui/menu.h"

#include <wx/artprov.h>
#include <wx/dnd.h>
#include <wx/imaglist.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

namespace platform::wxui {

// ---- icons ----

namespace {

// Our own images stand in where the theme has no picture: the theme's player with a badge
// on its lower right that tells the state at a glance, green for connected; a
// disconnected player is greyed, its badge a red bar.
enum class Badge { kNone, kConnected, kDisconnected };
struct OwnImage {
  const char* name;
  const char* themeName;
  bool greyed;
  Badge badge;
};
constexpr OwnImage kOwnImages[] = {
    {"tovarin-player-connected", "multimedia-player", false, Badge::kConnected},
    {"tovarin-player-disconnected", "multimedia-player", true, Badge::kDisconnected},
};

wxBitmap WithBadge(const wxBitmap& bmp, Badge badge) {
  if (badge == Badge::kNone || !bmp.IsOk()) return bmp;
  wxImage image = bmp.ConvertToImage();
  if (!image.HasAlpha()) image.InitAlpha();
  const int size = std::min(image.GetWidth(), image.GetHeight());
  const double radius = std::max(3.0, size * 0.24);
  const double cx = image.GetWidth() - radius - 0.5, cy = image.GetHeight() - radius - 0.5;
  const bool on = badge == Badge::kConnected;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const double d = std::hypot(x - cx, y - cy);
      if (d > radius) continue;
      // A white rim keeps the badge apart from any picture under it.
      unsigned char r = 255, g = 255, b = 255;
      if (d <= radius - 1.2) {
        const bool bar = !on && std::abs(y - cy) <= std::max(1.0, radius * 0.22) && std::abs(x - cx) <= radius * 0.6;
        if (bar) {
          r = g = b = 255;
        } else if (on) {
          r = 0x1E, g = 0x9E, b = 0x3A;
        } else {
          r = 0xC6, g = 0x28, b = 0x28;
        }
      }
      image.SetRGB(x, y, r, g, b);
      image.SetAlpha(x, y, 255);
    }
  }
  return wxBitmap(image);
}

wxBitmap ThemeBitmap(const std::string& name, int size) {
  return wxArtProvider::GetBitmap(W(name), wxART_OTHER, wxSize(size, size));
}

}  // namespace

wxBitmap ArtBitmap(const std::string& name, int size) {
  static std::map<std::pair<std::string, int>, wxBitmap> cache;
  auto key = std::make_pair(name, size);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  wxBitmap bmp;
  for (const OwnImage& own : kOwnImages) {
    if (name == own.name) {
      bmp = ThemeBitmap(own.themeName, size);
      if (bmp.IsOk() && (bmp.GetWidth() != size || bmp.GetHeight() != size)) {
        bmp = wxBitmap(bmp.ConvertToImage().Rescale(size, size, wxIMAGE_QUALITY_HIGH));
      }
      if (bmp.IsOk() && own.greyed) bmp = wxBitmap(bmp.ConvertToImage().ConvertToDisabled());
      bmp = WithBadge(bmp, own.badge);
    }
  }
  if (!bmp.IsOk() && !name.empty()) bmp = ThemeBitmap(name, size);
  if (!bmp.IsOk()) bmp = wxArtProvider::GetBitmap(wxART_MISSING_IMAGE, wxART_OTHER, wxSize(size, size));
  if (bmp.IsOk() && (bmp.GetWidth() != size || bmp.GetHeight() != size)) {
    bmp = wxBitmap(bmp.ConvertToImage().Rescale(size, size, wxIMAGE_QUALITY_HIGH));
  }
  cache[key] = bmp;
  return bmp;
}

wxColour ToColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

namespace {

// An icon of an image list: its name, else its fallback (a file type's generic icon), with
// its emblem drawn on its lower right quarter.
wxBitmap ListBitmap(const ImageList& images, int i) {
  const int size = images.Width();
  wxBitmap bmp;
  for (const std::string& name : {images.GetIcon(i), images.GetFallback(i)}) {
    if (!bmp.IsOk() && !name.empty()) bmp = ThemeBitmap(name, size);
  }
  if (!bmp.IsOk()) bmp = ArtBitmap(images.GetIcon(i), size);
  if (bmp.IsOk() && (bmp.GetWidth() != size || bmp.GetHeight() != size)) {
    bmp = wxBitmap(bmp.ConvertToImage().Rescale(size, size, wxIMAGE_QUALITY_HIGH));
  }
  const std::string& emblem = images.GetEmblem(i);
  if (bmp.IsOk() && !emblem.empty()) {
    const wxBitmap mark = ThemeBitmap(emblem, size / 2);
    if (mark.IsOk()) {
      wxImage base = bmp.ConvertToImage();
      if (!base.HasAlpha()) base.InitAlpha();
      wxImage over = mark.ConvertToImage().Rescale(size / 2, size / 2, wxIMAGE_QUALITY_HIGH);
      if (!over.HasAlpha()) over.InitAlpha();
      const int at = size - size / 2;
      for (int y = 0; y < over.GetHeight(); ++y) {
        for (int x = 0; x < over.GetWidth(); ++x) {
          const unsigned a = over.GetAlpha(x, y);
          if (a == 0) continue;
          auto mix = [a](unsigned under, unsigned top) {
            return static_cast<unsigned char>((top * a + under * (255 - a)) / 255);
          };
          base.SetRGB(at + x, at + y, mix(base.GetRed(at + x, at + y), over.GetRed(x, y)),
                      mix(base.GetGreen(at + x, at + y), over.GetGreen(x, y)),
                      mix(base.GetBlue(at + x, at + y), over.GetBlue(x, y)));
          base.SetAlpha(at + x, at + y, static_cast<unsigned char>(std::max<unsigned>(base.GetAlpha(at + x, at + y), a)));
        }
      }
      bmp = wxBitmap(base);
    }
  }
  return bmp;
}

}  // namespace

wxImageList* MakeImageList(const ImageList* images) {
  if (images == nullptr || images->GetImageCount() == 0) return nullptr;
  auto* list = new wxImageList(images->Width(), images->Height(), true, images->GetImageCount());
  for (int i = 0; i < images->GetImageCount(); ++i) list->Add(ListBitmap(*images, i));
  return list;
}

wxWindowID StockId(int id) {
  switch (id) {
    case IDOK: return wxID_OK;
    case IDCANCEL: return wxID_CANCEL;
    case IDYES: return wxID_YES;
    case IDNO: return wxID_NO;
    case IDHELP: return wxID_HELP;
    case ID_APPLY_NOW: return wxID_APPLY;
    default: return wxID_ANY;
  }
}

UINT Modifiers(const wxKeyboardState& k) {
  return (k.ShiftDown() ? kModShift : 0u) | (k.ControlDown() ? kModCtrl : 0u) | (k.AltDown() ? kModAlt : 0u);
}

// The desktop's key number of a wx key code; 0 for keys the core does not know.
UINT VirtualKey(int code) {
  switch (code) {
    case WXK_BACK: return VK_BACK;
    case WXK_TAB: return VK_TAB;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: return VK_RETURN;
    case WXK_ESCAPE: return VK_ESCAPE;
    case WXK_SPACE: return VK_SPACE;
    case WXK_PAGEUP: return VK_PRIOR;
    case WXK_PAGEDOWN: return VK_NEXT;
    case WXK_END: return VK_END;
    case WXK_HOME: return VK_HOME;
    case WXK_LEFT: return VK_LEFT;
    case WXK_UP: return VK_UP;
    case WXK_RIGHT: return VK_RIGHT;
    case WXK_DOWN: return VK_DOWN;
    case WXK_INSERT: return VK_INSERT;
    case WXK_DELETE: return VK_DELETE;
    case WXK_F5: return VK_F5;
    default:
      if (code >= 'A' && code <= 'Z') return static_cast<UINT>(code);
      if (code >= '0' && code <= '9') return static_cast<UINT>(code);
      if (code >= WXK_F1 && code <= WXK_F12) return static_cast<UINT>(0x70 + (code - WXK_F1));
      return 0;
  }
}

namespace {

// The desktop's command of a media key (WM_APPCOMMAND); 0 for any other key.
int AppCommandOfKey(const wxKeyEvent& e) {
  switch (e.GetKeyCode()) {
    case WXK_MEDIA_NEXT_TRACK: return 11;
    case WXK_MEDIA_PREV_TRACK: return 12;
    case WXK_MEDIA_STOP: return 13;
    case WXK_MEDIA_PLAY_PAUSE: return 14;
    case WXK_VOLUME_MUTE: return 8;
    case WXK_VOLUME_DOWN: return 9;
    case WXK_VOLUME_UP: return 10;
    default: break;
  }
  switch (e.GetRawKeyCode()) {
    case GDK_KEY_AudioNext: return 11;
    case GDK_KEY_AudioPrev: return 12;
    case GDK_KEY_AudioStop: return 13;
    case GDK_KEY_AudioPlay: return 14;
    case GDK_KEY_AudioPause: return 47;
    case GDK_KEY_AudioMute: return 8;
    case GDK_KEY_AudioLowerVolume: return 9;
    case GDK_KEY_AudioRaiseVolume: return 10;
    default: return 0;
  }
}

// The rendered windows by their widget, to find the window a key was pressed in.
std::map<wxWindow*, RenderedWindow*>& RenderedByWidget() {
  static std::map<wxWindow*, RenderedWindow*> windows;
  return windows;
}

// The room a title bar takes beside its caption, in the caption's heights: the frame's
// buttons and the margins around the caption.
constexpr int kTitleRoomLines = 7;

// A window's client area below this size in either direction is not laid out.
constexpr int kLeastLaidOut = 16;

class FileDrop : public wxFileDropTarget {
 public:
  FileDrop(UiWindow* window, std::shared_ptr<bool> alive) : window_(window), alive_(std::move(alive)) {}
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override {
    if (!*alive_ || !window_->AcceptsFiles()) return false;
    std::vector<std::string> paths;
    for (const wxString& f : files) paths.push_back(U(f));
    return window_->UserDropFiles(paths, Point{x, y});
  }

 private:
  UiWindow* window_;
  std::shared_ptr<bool> alive_;
};

long FrameStyle(std::uint32_t frame) {
  long style = 0;
  if (frame & kFrameCaption) style |= wxCAPTION;
  if (frame & kFrameSystemMenu) style |= wxSYSTEM_MENU | wxCLOSE_BOX;
  if (frame & kFrameThick) style |= wxRESIZE_BORDER;
  if (frame & kFrameToolWindow) style |= wxFRAME_TOOL_WINDOW;
  // A window without a caption is a pop-up: the window manager gives it no title bar or
  // border of its own (a resizing one would bring them); it draws a thin line round itself.
  if (!(frame & kFrameCaption)) style = (style & ~wxRESIZE_BORDER) | wxFRAME_NO_TASKBAR | wxBORDER_SIMPLE;
  return style;
}

// A labelled group's frame, whose own width is its label's: what it holds is sized by the
// sizer. (GTK's frame asks its children for their natural widths, and a wrapped label's
// natural width is its whole text on one line, which widened every group holding one.)
class GroupBox : public wxStaticBox {
 public:
  GroupBox(wxWindow* parent, const wxString& label) : wxStaticBox(parent, wxID_ANY, label) {}

 protected:
  wxSize DoGetBestSize() const override {
    wxClientDC dc(const_cast<GroupBox*>(this));
    dc.SetFont(GetFont());
    wxCoord w = 0;
    wxCoord h = 0;
    dc.GetTextExtent(GetLabelText(), &w, &h);
    return wxSize(w + 4 * kGap, h + kGap);
  }
};

// A labelled group's frame that is a control of its window: it greys, shows and hides as
// the window says; the layout makes it.
class GroupFrameRenderer final : public ControlRenderer {
 public:
  wxWindow* Make(RenderSite&, const MakeArgs&) const override { return nullptr; }
  void ReadBack(Control&, wxWindow* w, RenderedControl& r) const override {
    r.text = U(static_cast<wxStaticBox*>(w)->GetLabelText());
    r.container = true;
  }
};

const ControlRenderer& GroupFrame() {
  static const GroupFrameRenderer renderer;
  return renderer;
}

// A row of exactly a label (or a check box that names its field) and one control.
bool IsFormRow(const LayoutNode& n) {
  return n.box == BoxKind::Row && n.children.size() == 2 && n.children[0].box == BoxKind::Control &&
         (n.children[0].control.kind == ControlKind::Label || n.children[0].control.kind == ControlKind::CheckBox) &&
         n.children[1].box == BoxKind::Control && n.children[1].control.kind != ControlKind::Label;
}

// How a child sits in a row: boxes and large controls fill its height, pictures keep to
// the top, the rest is centred.
int RowAlignment(const LayoutNode& n) {
  return n.box != BoxKind::Control ? wxEXPAND : RowOf(n.control.kind).inRow;
}

}  // namespace

std::shared_ptr<DataOffer>& OutgoingDrag() {
  static std::shared_ptr<DataOffer> offer;
  return offer;
}

// A window's drop target on the display, on GTK's own protocol: a drop may need more
// than the one format the toolkit's drop targets fetch. Every drag over the widget, from
// this program or another, goes to the window's drop handler: the first motion enters,
// later ones move, leaving or dropping ends it. GTK says "leave" just before a drop too,
// so a leave is held back until the loop is idle and forgotten when the drop comes.
class DropBinding {
 public:
  DropBinding(GtkWidget* widget, UiWindow& window, std::function<DragState()> locate)
      : widget_(widget), window_(window), locate_(std::move(locate)) {
    g_object_ref(widget_);
    gtk_drag_dest_set(widget_, static_cast<GtkDestDefaults>(0), nullptr, 0,
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    handlers_ = {
        g_signal_connect(widget_, "drag-motion", G_CALLBACK(&DropBinding::OnMotion), this),
        g_signal_connect(widget_, "drag-leave", G_CALLBACK(&DropBinding::OnLeave), this),
        g_signal_connect(widget_, "drag-drop", G_CALLBACK(&DropBinding::OnDrop), this),
        g_signal_connect(widget_, "drag-data-received", G_CALLBACK(&DropBinding::OnReceived), this),
    };
  }
  ~DropBinding() {
    *alive_ = false;
    if (pendingLeave_ != 0) g_source_remove(pendingLeave_);
    for (gulong h : handlers_) g_signal_handler_disconnect(widget_, h);
    gtk_drag_dest_unset(widget_);
    g_object_unref(widget_);
  }
  DropBinding(const DropBinding&) = delete;
  DropBinding& operator=(const DropBinding&) = delete;

  // The bytes of one target of the drag now over the widget: asked of the source and
  // waited for (at most 10 s). nullopt when the source gives none.
  std::optional<std::string> Fetch(GdkDragContext* context, const std::string& format, guint time) {
    if (context != context_) return std::nullopt;
    GdkAtom target = gdk_atom_intern(format.c_str(), FALSE);
    waiting_ = target;
    received_.reset();
    gtk_drag_get_data(widget_, context, target, time);
    std::shared_ptr<bool> alive = alive_;
    const gint64 until = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    const guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (*alive && !received_ && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    if (!*alive || !received_) return std::nullopt;
    waiting_ = GDK_NONE;
    return *received_;
  }

 private:
  // What another program (or this one, through the desktop) drags: its targets, and the
  // bytes of each when the handler asks, while the drop lasts.
  class Offer : public DataOffer {
   public:
    Offer(DropBinding* binding, GdkDragContext* context) : binding_(binding), alive_(binding->alive_), context_(context) {
      g_object_ref(context_);
      for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
        gchar* name = gdk_atom_name(static_cast<GdkAtom>(t->data));
        if (name != nullptr) formats_.emplace_back(name);
        g_free(name);
      }
    }
    ~Offer() override { g_object_unref(context_); }
    void SetTime(guint time) { time_ = time; }
    std::vector<std::string> Formats() override { return formats_; }
    std::optional<std::string> Data(std::string_view format) override {
      const std::string name(format);
      auto it = data_.find(name);
      if (it != data_.end()) return it->second;
      std::optional<std::string> bytes;
      if (*alive_ && Offers(name)) bytes = binding_->Fetch(context_, name, time_);
      data_.emplace(name, bytes);
      return bytes;
    }

   private:
    DropBinding* binding_;
    std::shared_ptr<bool> alive_;
    GdkDragContext* context_;
    guint time_ = GDK_CURRENT_TIME;
    std::vector<std::string> formats_;
    std::map<std::string, std::optional<std::string>> data_;
  };

  static DWORD Allowed(GdkDragContext* context) {
    const GdkDragAction a = gdk_drag_context_get_actions(context);
    DWORD allowed = 0;
    if (a & GDK_ACTION_COPY) allowed |= DROPEFFECT_COPY;
    if (a & GDK_ACTION_MOVE) allowed |= DROPEFFECT_MOVE;
    if (a & GDK_ACTION_LINK) allowed |= DROPEFFECT_LINK;
    return allowed;
  }
  // The effect as an action the source allows (another allowed one of the effect's
  // bits, else none).
  static GdkDragAction Action(DWORD effect, GdkDragContext* context) {
    const GdkDragAction allowed = gdk_drag_context_get_actions(context);
    const std::pair<DWORD, GdkDragAction> order[] = {
        {DROPEFFECT_COPY, GDK_ACTION_COPY}, {DROPEFFECT_MOVE, GDK_ACTION_MOVE}, {DROPEFFECT_LINK, GDK_ACTION_LINK}};
    // The effect the target named first, when the source allows it.
    if (effect == DROPEFFECT_LINK && (allowed & GDK_ACTION_LINK)) return GDK_ACTION_LINK;
    for (const auto& [bit, action] : order) {
      if ((effect & bit) && (allowed & action)) return action;
    }
    return static_cast<GdkDragAction>(0);
  }
  DragState State(GdkDragContext* context) {
    DragState state = locate_();
    state.allowed = Allowed(context);
    GdkDisplay* display = gtk_widget_get_display(widget_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkModifierType mask = static_cast<GdkModifierType>(0);
    if (GdkWindow* w = gtk_widget_get_window(widget_); w != nullptr && pointer != nullptr) {
      gdk_window_get_device_position(w, pointer, nullptr, nullptr, &mask);
    }
    if (mask & GDK_BUTTON1_MASK) state.keys |= MK_LBUTTON;
    if (mask & GDK_BUTTON2_MASK) state.keys |= MK_MBUTTON;
    if (mask & GDK_BUTTON3_MASK) state.keys |= MK_RBUTTON;
    if (mask & GDK_SHIFT_MASK) state.keys |= MK_SHIFT;
    if (mask & GDK_CONTROL_MASK) state.keys |= MK_CONTROL;
    return state;
  }
  // The drag's offer: this program's own when the drag is its own.
  std::shared_ptr<DataOffer> OfferOf(GdkDragContext* context, guint time) {
    if (gtk_drag_get_source_widget(context) != nullptr && OutgoingDrag()) return OutgoingDrag();
    auto offer = std::make_shared<Offer>(this, context);
    offer->SetTime(time);
    return offer;
  }
  void Leave() {
    if (pendingLeave_ != 0) g_source_remove(pendingLeave_);
    pendingLeave_ = 0;
    if (context_ == nullptr) return;
    context_ = nullptr;
    offer_.reset();
    if (const std::shared_ptr<DropHandler> handler = window_.GetDropHandler()) handler->DragLeave();
  }

  static gboolean OnMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self) {
    auto* b = static_cast<DropBinding*>(self);
    const std::shared_ptr<DropHandler> handler = b->window_.GetDropHandler();
    if (!handler) {
      gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
      return TRUE;
    }
    if (b->pendingLeave_ != 0) b->Leave();  // it left and came back: a new drag over it
    DWORD effect = DROPEFFECT_NONE;
    if (context != b->context_) {
      if (b->context_ != nullptr) b->Leave();
      b->context_ = context;
      b->offer_ = b->OfferOf(context, time);
      effect = handler->DragEnter(b->offer_, b->State(context));
    } else {
      if (auto* own = dynamic_cast<Offer*>(b->offer_.get())) own->SetTime(time);
      effect = handler->DragOver(b->State(context));
    }
    gdk_drag_status(context, Action(effect, context), time);
    return TRUE;
  }
  static void OnLeave(GtkWidget*, GdkDragContext* context, guint, gpointer self) {
    auto* b = static_cast<DropBinding*>(self);
    if (context != b->context_ || b->pendingLeave_ != 0) return;
    b->pendingLeave_ = g_idle_add(
        [](gpointer p) -> gboolean {
          auto* binding = static_cast<DropBinding*>(p);
          binding->pendingLeave_ = 0;
          binding->Leave();
          return G_SOURCE_REMOVE;
        },
        b);
  }
  static gboolean OnDrop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self) {
    auto* b = static_cast<DropBinding*>(self);
    if (b->pendingLeave_ != 0) g_source_remove(b->pendingLeave_);  // the drop ends it, not the leave
    b->pendingLeave_ = 0;
    std::shared_ptr<bool> alive = b->alive_;
    const std::shared_ptr<DropHandler> handler = b->window_.GetDropHandler();
    DWORD effect = DROPEFFECT_NONE;
    if (handler) {
      if (context != b->context_) {
        b->context_ = context;
        b->offer_ = b->OfferOf(context, time);
        handler->DragEnter(b->offer_, b->State(context));
      }
      if (auto* own = dynamic_cast<Offer*>(b->offer_.get())) own->SetTime(time);
      std::shared_ptr<DataOffer> offer = b->offer_;
      effect = handler->Drop(offer, b->State(context));
    }
    gtk_drag_finish(context, effect != DROPEFFECT_NONE, effect == DROPEFFECT_MOVE, time);
    if (*alive) {
      b->context_ = nullptr;
      b->offer_.reset();
    }
    return TRUE;
  }
  static void OnReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                         gpointer self) {
    auto* b = static_cast<DropBinding*>(self);
    if (context != b->context_ || gtk_selection_data_get_target(data) != b->waiting_) return;
    const gint length = gtk_selection_data_get_length(data);
    b->received_.emplace();
    if (length >= 0) b->received_->emplace(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)), length);
  }

  GtkWidget* widget_;
  UiWindow& window_;
  std::function<DragState()> locate_;
  std::vector<gulong> handlers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  GdkDragContext* context_ = nullptr;  // the drag over the widget now
  std::shared_ptr<DataOffer> offer_;
  guint pendingLeave_ = 0;
  GdkAtom waiting_ = GDK_NONE;
  std::optional<std::optional<std::string>> received_;
};

// ---- measuring pages ----

namespace {

// What of a template decides the size of its widgets, as one text.
void AppendKey(const LayoutNode& n, std::string& key) {
  const ControlTemplate& c = n.control;
  key += std::to_string(static_cast<int>(n.box)) + "|" + n.text + "|" + (n.expand ? "e" : "") + "|" +
         std::to_string(static_cast<int>(c.kind)) + "|" + std::to_string(c.id) + "|" + c.text + "|" + c.icon + "|" +
         c.target + "|" + std::to_string(c.style) + "|" + std::to_string(c.width) + "|" + std::to_string(c.lines) +
         "|" + std::to_string(static_cast<int>(c.mode)) + "|" + (c.expand ? "e" : "") + "{";
  for (const LayoutNode& child : n.children) AppendKey(child, key);
  key += "}";
}

}  // namespace

wxSize MeasuredPageSize(UiWindow& page) {
  static std::map<std::string, wxSize> measured;
  static wxFrame* holder = nullptr;
  std::string key = U(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetNativeFontInfoDesc()) + "\n";
  AppendKey(page.GetTemplate().root, key);
  if (const auto it = measured.find(key); it != measured.end()) return it->second;
  if (holder == nullptr) holder = new wxFrame(nullptr, wxID_ANY, "", wxDefaultPosition, wxSize(1, 1), wxFRAME_NO_TASKBAR);
  auto* probe = new wxPanel(holder);
  wxSize best;
  {
    RenderedWindow probed(page, probe, false, true);
    probed.top()->GetSizer()->Layout();
    best = probed.top()->GetBestSize();
  }
  // Thrown away once the loop is idle: the sheet being opened is drawn first.
  probe->Hide();
  wxTheApp->CallAfter([gone = wxWeakRef<wxWindow>(probe)] {
    if (gone) gone->Destroy();
  });
  return measured.emplace(std::move(key), best).first->second;
}

// ---- building ----

RenderedWindow::RenderedWindow(UiWindow& window, wxWindow* parent, bool topLevel, bool measure)
    : window_(window), topLevel_(topLevel), measure_(measure) {
  const DialogTemplate& t = window.GetTemplate();
  if (topLevel && window.GetMenuBar() != nullptr) {
    top_ = new wxFrame(parent, wxID_ANY, W(window.GetWindowText()), wxDefaultPosition, wxDefaultSize,
                       wxDEFAULT_FRAME_STYLE);
    BuildMenuBar();
    // Menu commands; the toolbar's own tool events are its buttons'.
    top_->Bind(wxEVT_MENU, [this, alive = alive_](wxCommandEvent& e) {
      if (!*alive || dynamic_cast<wxToolBar*>(e.GetEventObject()) != nullptr) {
        e.Skip();
        return;
      }
      const int command = e.GetId() - wxID_HIGHEST - 1;
      if (command > 0) User([&] { window_.UserMenuCommand(static_cast<UINT>(command)); });
    });
  } else if (topLevel) {
    top_ = new wxDialog(parent, wxID_ANY, W(window.GetWindowText()), wxDefaultPosition, wxDefaultSize,
                        FrameStyle(t.frame));
    if (!t.icon.empty()) {
      wxIcon icon;
      icon.CopyFromBitmap(ArtBitmap(t.icon, 16));
      static_cast<wxDialog*>(top_)->SetIcon(icon);
    }
  } else {
    top_ = new wxPanel(parent, wxID_ANY);
  }
  for (const auto& c : window.Controls()) made_.push_back(c.get());
  wxSizer* content = Build(t.root, top_);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  // Pages and views sit inside their parent's margins; a frame's bars reach its edges.
  outer->Add(content, 1, wxEXPAND | wxALL, topLevel && frame() == nullptr ? kMargin : 0);
  if (topLevel && !measure && (t.frame & kFrameCaption) != 0) {
    // The title bar holds the whole caption beside the frame's buttons: a narrow dialog
    // would show it cut ("Auto-Fil...umbers").
    wxFont bold = top_->GetFont();
    bold.MakeBold();
    wxClientDC dc(top_);
    dc.SetFont(bold);
    const wxSize title = dc.GetTextExtent(W(window.GetWindowText()));
    outer->SetMinSize(wxSize(title.x + kTitleRoomLines * title.y, -1));
  }
  top_->SetSizer(outer);
  SyncAll();
  if (measure) return;
  if (auto* sheet = dynamic_cast<PropertySheet*>(&window)) {
    // The page area is as large as the largest page.
    const bool hasArea = notebook_ != nullptr || pageArea_ != nullptr;
    for (int i = 0; hasArea && i < sheet->GetPageCount(); ++i) HoldPage(MeasuredPageSize(*sheet->GetPage(i)));
    ShowActivePage();
  }
  window.SetPeer(this);
  RenderedByWidget()[top_] = this;
  if (topLevel && window.AcceptsFiles()) top_->SetDropTarget(new FileDrop(&window_, alive_));
  BindDropHandler();
  if (topLevel) {
    top_->GetSizer()->SetSizeHints(top_);
    // The toolkit sizes a window that is being mapped to a pixel or two for a moment (as
    // the window manager tells its frame's size): laid out to that, toolbars get less than
    // the toolkit's least for them and it complains. Such a moment keeps the last layout.
    top_->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
      const wxSize client = top_->GetClientSize();
      if (client.x >= kLeastLaidOut && client.y >= kLeastLaidOut) e.Skip();
    });
    top_->Bind(wxEVT_CLOSE_WINDOW, [this, alive = alive_](wxCloseEvent& e) {
      if (e.CanVeto()) e.Veto();
      if (*alive) User([&] { window_.UserClose(); });
    });
    top_->Bind(wxEVT_CHAR_HOOK, [this, alive = alive_](wxKeyEvent& e) {
      if (!*alive) return;
      if (const int command = AppCommandOfKey(e); command != 0) {
        // The window the key was pressed in hears it first, then its parents.
        HWND origin = window_.GetSafeHwnd();
        for (wxWindow* w = wxWindow::FindFocus(); w != nullptr; w = w->GetParent()) {
          auto found = RenderedByWidget().find(w);
          if (found != RenderedByWidget().end()) {
            origin = found->second->window().GetSafeHwnd();
            break;
          }
        }
        LRESULT used = 0;
        User([&] {
          used = SendMessage(origin, WM_APPCOMMAND, static_cast<WPARAM>(origin), static_cast<LPARAM>(command) << 16);
        });
        if (used == 0) e.Skip();
        return;
      }
      const int code = e.GetKeyCode();
      const UINT mods = Modifiers(e);
      const bool tab = code == WXK_TAB && (mods & kModCtrl);
      const bool enter = (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) && mods == 0;
      if (enter) {
        auto* text = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
        if (text != nullptr && text->IsMultiLine()) {
          e.Skip();
          return;
        }
      }
      if (code == WXK_ESCAPE || enter || tab) {
        bool used = false;
        User([&] { used = window_.UserKey(VirtualKey(code), mods); });
        if (!used && code != WXK_ESCAPE) e.Skip();
        return;
      }
      // The keys a window answers wherever its keyboard is (a file manager's Backspace,
      // Alt+Left, F2): the window first, then the widget with the focus.
      if (const UINT key = VirtualKey(code); key != 0 && code != WXK_RETURN && code != WXK_NUMPAD_ENTER) {
        bool used = false;
        User([&] { used = window_.UserKey(key, mods); });
        if (used) return;
      }
      e.Skip();
    });
  }
}

RenderedWindow::~RenderedWindow() {
  *alive_ = false;
  if (auto it = RenderedByWidget().find(top_); it != RenderedByWidget().end() && it->second == this) {
    RenderedByWidget().erase(it);
  }
  drop_.reset();
  pages_.clear();
  if (window_.GetPeer() == this) window_.SetPeer(nullptr);
  for (const Bound& b : bound_) {
    b.renderer->Forget(b.widget);
  }
  if (topLevel_) {
    if (auto* d = dialog(); d != nullptr && d->IsModal()) d->EndModal(wxID_CANCEL);
    top_->Hide();
    top_->Destroy();  // deferred for top-level windows
  } else {
    wxWeakRef<wxWindow> panel(top_);
    top_->Hide();
    wxTheApp->CallAfter([panel] {
      if (panel) panel->Destroy();
    });
  }
}

bool RenderedWindow::Current() const {
  const auto& controls = window_.Controls();
  if (!window_.IsOpen() || controls.size() != made_.size()) return false;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].get() != made_[i]) return false;
  }
  return true;
}

void RenderedWindow::User(const std::function<void()>& f) {
  ++userDepth_;
  f();
  --userDepth_;
  if (userDepth_ == 0 && !deferredSelection_.empty()) ShowDeferredSelection();
}

void RenderedWindow::ShowDeferredSelection() {
  if (deferredShowing_) return;
  deferredShowing_ = true;
  // Once the events of the person's action are handled (the toolkit may still move its
  // own highlight after the handler returned), and once only: a later action that is
  // still running (a menu's loop) leaves it for the end of that action.
  wxTheApp->CallAfter([this, alive = alive_] {
    if (!*alive) return;
    deferredShowing_ = false;
    if (userDepth_ > 0) return;
    std::set<Control*> controls;
    controls.swap(deferredSelection_);
    for (Control* c : controls) {
      if (auto it = byControl_.find(c); it != byControl_.end() && Current()) Sync(it->second, ControlAspect::Selection);
    }
  });
}

void RenderedWindow::Push(const std::function<void()>& f) {
  ++guard_;
  f();
  --guard_;
}

bool RenderedWindow::Made(ControlKind kind) const {
  for (const Bound& b : bound_) {
    if (b.control != nullptr && b.control->kind() == kind) return true;
  }
  return false;
}

void RenderedWindow::KeepWith(Control& c, wxWindow* w, const ControlRenderer* renderer) {
  byControl_[&c] = Bound{&c, w, renderer};
  bound_.push_back(Bound{&c, w, renderer});
}

void RenderedWindow::Keep(Control& c, wxWindow* w) {
  KeepWith(c, w, &RowOf(c.kind()).renderer());
}

void RenderedWindow::SetPageTree(wxWindow* tree) {
  if (treeWidget_ == nullptr) treeWidget_ = tree;
}

void RenderedWindow::WidenToFit() {
  if (!topLevel_ || measure_) return;
  const wxSize least = top_->GetMinSize();
  const int fits = top_->GetSizer()->ComputeFittingWindowSize(top_).x;
  if (fits > least.x) top_->SetSizeHints(wxSize(fits, least.y), top_->GetMaxSize());
}

void RenderedWindow::Sync(Control& c, ControlAspect what) {
  if (auto it = byControl_.find(&c); it != byControl_.end()) Sync(it->second, what);
}

wxSizer* RenderedWindow::Build(const LayoutNode& node, wxWindow* parent) {
  switch (node.box) {
    case BoxKind::Control: {
      auto* s = new wxBoxSizer(wxHORIZONTAL);
      wxWindow* w = MakeControl(node.control, parent);
      if (w != nullptr) s->Add(w, 1, wxEXPAND);
      return s;
    }
    case BoxKind::Row:
    case BoxKind::Column: {
      const bool row = node.box == BoxKind::Row;
      auto* s = new wxBoxSizer(row ? wxHORIZONTAL : wxVERTICAL);
      bool first = true;
      for (std::size_t i = 0; i < node.children.size(); ++i) {
        const LayoutNode& child = node.children[i];
        const bool expand = child.expand || (child.box == BoxKind::Control && child.control.expand);
        if (child.box == BoxKind::ButtonRow && !row) {
          if (!first) s->AddSpacer(kMargin);
          auto* buttons = new wxBoxSizer(wxHORIZONTAL);
          AddButtonRow(child, parent, buttons);
          s->Add(buttons, 0, wxEXPAND);
          first = false;
          continue;
        }
        if (!row && IsFormRow(child)) {
          // Rows of a label (or check box) and a field, one below the other, line up as a form.
          auto* form = new wxFlexGridSizer(2, kGap, kMargin);
          form->AddGrowableCol(1);
          std::size_t j = i;
          for (; j < node.children.size() && IsFormRow(node.children[j]); ++j) {
            const LayoutNode& pair = node.children[j];
            form->Add(Build(pair.children[0], parent), 0, wxALIGN_CENTER_VERTICAL);
            const bool grow = pair.children[1].expand || pair.children[1].control.expand;
            form->Add(Build(pair.children[1], parent), 0, grow ? static_cast<int>(wxEXPAND) : static_cast<int>(wxALIGN_CENTER_VERTICAL));
          }
          if (!first) s->AddSpacer(kGap);
          s->Add(form, 0, wxEXPAND);
          i = j - 1;
          first = false;
          continue;
        }
        wxSizer* inner = Build(child, parent);
        if (!first) s->AddSpacer(child.box == BoxKind::Group ? kMargin : kGap);
        if (row) {
          s->Add(inner, expand ? 1 : 0, RowAlignment(child));
        } else {
          s->Add(inner, expand ? 1 : 0, wxEXPAND);
        }
        first = false;
      }
      return s;
    }
    case BoxKind::Group: {
      // The frame's label is text: an "&" left by CleanLabel ("Name && Organization") is shown.
      auto* frame = new GroupBox(parent, wxControl::EscapeMnemonics(W(CleanLabel(node.text))));
      auto* box = new wxStaticBoxSizer(frame, wxVERTICAL);
      // A frame that is a control of its window shows and hides as the window says.
      if (Control* c = node.control.id != IDC_STATIC && !measure_ ? window_.GetDlgItem(node.control.id) : nullptr) {
        KeepWith(*c, frame, &GroupFrame());
      }
      auto* inner = new wxBoxSizer(wxVERTICAL);
      bool first = true;
      for (const LayoutNode& child : node.children) {
        const bool expand = child.expand || (child.box == BoxKind::Control && child.control.expand);
        if (!first) inner->AddSpacer(kGap);
        inner->Add(Build(child, box->GetStaticBox()), expand ? 1 : 0, wxEXPAND);
        first = false;
      }
      box->Add(inner, 1, wxEXPAND | wxALL, kGap);
      return box;
    }
    case BoxKind::ButtonRow: {
      auto* s = new wxBoxSizer(wxHORIZONTAL);
      AddButtonRow(node, parent, s);
      return s;
    }
  }
  return new wxBoxSizer(wxVERTICAL);
}

void RenderedWindow::AddButtonRow(const LayoutNode& node, wxWindow* parent, wxBoxSizer* row) {
  // Standard answers go where the desktop puts them; other buttons start the row.
  auto* standard = new wxStdDialogButtonSizer;
  bool anyStandard = false;
  for (const LayoutNode& child : node.children) {
    if (child.box != BoxKind::Control) {
      row->Add(Build(child, parent), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
      continue;
    }
    wxWindow* w = MakeControl(child.control, parent);
    auto* button = dynamic_cast<wxButton*>(w);
    if (button != nullptr && StockId(child.control.id) != wxID_ANY) {
      standard->AddButton(button);
      anyStandard = true;
    } else if (w != nullptr) {
      row->Add(w, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
    }
  }
  row->AddStretchSpacer(1);
  if (anyStandard) {
    standard->Realize();
    row->Add(standard, 0, wxALIGN_CENTER_VERTICAL);
  } else {
    delete standard;
  }
}

wxWindow* RenderedWindow::MakeControl(const ControlTemplate& t, wxWindow* parent) {
  Control* c = t.id != IDC_STATIC && !measure_ ? window_.GetDlgItem(t.id) : nullptr;
  if (c == nullptr && t.id == IDC_STATIC && !measure_) {
    // Statics have no id: find the control made from this very template leaf.
    for (const auto& owned : window_.Controls()) {
      if (owned->id() == IDC_STATIC && &owned->tmpl() != &t && owned->tmpl().text == t.text &&
          owned->kind() == t.kind && byControl_.count(owned.get()) == 0) {
        c = owned.get();
        break;
      }
    }
  }
  // Measured once for each parent: asking for its font makes the toolkit look up styles.
  auto [chars, added] = charSizes_.try_emplace(parent);
  if (added) chars->second = wxSize(parent->GetCharWidth(), parent->GetCharHeight());
  const int charW = chars->second.x;
  const int lineH = chars->second.y;
  const ControlRenderer& renderer = RowOf(t.kind).renderer();
  wxWindow* w = renderer.Make(*this, MakeArgs{t, c, parent, charW, lineH});
  if (w == nullptr) return nullptr;
  if (t.Has(kStyleHidden)) w->Hide();
  if (t.Has(kStyleDisabled)) w->Disable();
  if (!t.tooltip.empty()) w->SetToolTip(W(t.tooltip));
  if (c != nullptr) {
    KeepWith(*c, w, &renderer);
    BindControl(*c, w, renderer);
  }
  return w;
}

// ---- what a person does ----

namespace {

// The window whose control has the keyboard focus (one GUI thread per process).
HWND& FocusedWindow() {
  static HWND window = 0;
  return window;
}

}  // namespace

void RenderedWindow::BindControl(Control& c, wxWindow* w, const ControlRenderer& renderer) {
  auto alive = alive_;
  Control* control = &c;
  // The keyboard's focus entering the control (a list's rows are a child widget): the
  // core hears it, and the window hears WM_SETFOCUS when the focus came from another
  // window. The widget takes the focus in the middle of the click that moved it, and what
  // the window does then (a refill of its list) must not come before the click is done:
  // the message goes once the click's events are handled, or before a right click's menu
  // (which the window must show as the one with the focus).
  const auto focusIn = [this, alive, control](wxFocusEvent& e) {
    e.Skip();
    if (!*alive || measure_) return;
    const HWND self = window_.GetSafeHwnd();
    const HWND from = std::exchange(FocusedWindow(), self);
    if (from == self) {
      window_.HostFocused(control->id(), from);
      return;
    }
    pendingFocus_ = std::pair{control->id(), from};
    wxTheApp->CallAfter([this, alive] {
      if (*alive) DeliverFocus();
    });
  };
  w->Bind(wxEVT_SET_FOCUS, focusIn);
  for (wxWindow* child : w->GetChildren()) child->Bind(wxEVT_SET_FOCUS, focusIn);
  renderer.Bind(*this, c, w);
}

// ---- state into the widgets ----

void RenderedWindow::SyncAll() {
  ++guard_;
  for (const Bound& b : bound_) {
    if (b.control == nullptr) continue;
    for (ControlAspect a : {ControlAspect::Text, ControlAspect::Items, ControlAspect::Columns, ControlAspect::Rows,
                            ControlAspect::Tree, ControlAspect::Range, ControlAspect::Position, ControlAspect::Check,
                            ControlAspect::Selection, ControlAspect::RowState, ControlAspect::Buttons,
                            ControlAspect::Parts, ControlAspect::Image, ControlAspect::SortIndicator,
                            ControlAspect::Style, ControlAspect::Enabled, ControlAspect::Visible}) {
      Sync(b, a);
    }
  }
  --guard_;
}

void RenderedWindow::ControlChanged(UiWindow&, Control& control, ControlAspect what) {
  auto it = byControl_.find(&control);
  if (it == byControl_.end()) return;
  ++guard_;
  Sync(it->second, what);
  --guard_;
  if (what == ControlAspect::Visible || what == ControlAspect::Text || what == ControlAspect::Items ||
      what == ControlAspect::Buttons) {
    top_->Layout();
  }
}

void RenderedWindow::Sync(const Bound& b, ControlAspect what) {
  if (b.widget == nullptr) return;
  ++guard_;
  b.renderer->SyncCommon(*this, *b.control, b.widget, what);
  b.renderer->Sync(*this, *b.control, b.widget, what);
  --guard_;
}

// ---- the window ----

void RenderedWindow::WaitUntilDrawn() {
  auto* widget = static_cast<GtkWidget*>(top_->GetHandle());
  if (widget == nullptr) return;
  bool drawn = false;
  const gulong id = g_signal_connect_after(
      widget, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer done) -> gboolean {
        *static_cast<bool*>(done) = true;
        return FALSE;
      }),
      &drawn);
  const gint64 until = g_get_monotonic_time() + 1000000;
  while (!drawn && g_get_monotonic_time() < until) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  g_signal_handler_disconnect(widget, id);
  // What the window drew reaches the screen before the work goes on.
  gdk_display_flush(gtk_widget_get_display(widget));
}

void RenderedWindow::WindowChanged(UiWindow&, WindowAspect what) {
  switch (what) {
    case WindowAspect::Caption:
      top_->SetLabel(W(window_.GetWindowText()));
      break;
    case WindowAspect::Visible:
      if (topLevel_ && !(dialog() != nullptr && dialog()->IsModal())) {
        if (window_.IsWindowVisible()) {
          Place();
          top_->Show();
          ReportRect();
          // A pop-up is shown while work goes on in this thread: it is drawn now, not left
          // an empty box until the loop next runs.
          if (!(window_.GetTemplate().frame & kFrameCaption)) WaitUntilDrawn();
        } else {
          top_->Hide();
        }
      }
      break;
    case WindowAspect::Enabled:
      top_->Enable(window_.IsWindowEnabled());
      break;
    case WindowAspect::Position:
      if (topLevel_) {
        Place();
        ReportRect();
      }
      break;
    case WindowAspect::Focus:
      if (wxWindow* w = Widget(window_.GetFocusId())) w->SetFocus();
      break;
    case WindowAspect::Flash:
      // The urgency hint itself: wx's RequestUserAttention runs a yield of its own first,
      // which crashes when it is called from inside a pump of our loop.
      if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(top_); tlw != nullptr && tlw->GetHandle() != nullptr &&
                                                                !tlw->IsActive()) {
        gtk_window_set_urgency_hint(GTK_WINDOW(tlw->GetHandle()), TRUE);
      }
      break;
    case WindowAspect::Ended:
      if (auto* d = dialog(); d != nullptr && d->IsModal()) {
        auto* dlg = dynamic_cast<Dialog*>(&window_);
        d->EndModal(dlg != nullptr ? dlg->GetModalResult() : wxID_CANCEL);
      }
      break;
    case WindowAspect::ActivePage:
      ShowActivePage();
      break;
    case WindowAspect::Foreground:
      if (topLevel_) top_->Raise();
      break;
    case WindowAspect::MenuBar:
      BuildMenuBar();
      break;
    case WindowAspect::DropTarget:
      BindDropHandler();
      break;
  }
}

void RenderedWindow::BindDropHandler() {
  if (!window_.GetDropHandler()) {
    drop_.reset();
    return;
  }
  if (drop_ || top_->GetHandle() == nullptr) return;
  drop_ = std::make_unique<DropBinding>(top_->GetHandle(), window_, [this] { return DragStateHere(); });
}

std::optional<Rect> RenderedWindow::ScreenRectOf(int controlId, long item) {
  const Bound* b = Find(controlId);
  wxWindow* w = b != nullptr ? b->widget : nullptr;
  if (w == nullptr || !w->IsShownOnScreen()) return std::nullopt;
  wxRect rect = w->GetScreenRect();
  if (item >= 0) {
    const std::optional<wxRect> part = b->renderer->ItemRect(w, item);
    if (!part) return std::nullopt;
    rect = wxRect(w->ClientToScreen(part->GetTopLeft()), part->GetSize());
  }
  return Rect{rect.GetLeft(), rect.GetTop(), rect.GetRight() + 1, rect.GetBottom() + 1};
}

std::optional<Rect> RenderedWindow::ScreenRectOfHeader(int controlId, int slot) {
  const Bound* b = Find(controlId);
  if (b == nullptr) return std::nullopt;
  const std::optional<wxRect> r = b->renderer->HeaderRect(b->widget, slot);
  if (!r) return std::nullopt;
  return Rect{r->x, r->y, r->x + r->width, r->y + r->height};
}

DragState RenderedWindow::DragStateHere() {
  DragState state;
  const wxPoint mouse = wxGetMousePosition();
  const wxPoint at = top_->ScreenToClient(mouse);
  state.at = Point{at.x, at.y};
  for (const Bound& b : bound_) {
    if (b.control == nullptr || b.widget == nullptr || !b.widget->IsShownOnScreen() ||
        !b.widget->GetScreenRect().Contains(mouse)) {
      continue;
    }
    state.control = b.control->id();
    b.renderer->Locate(b.widget, mouse, state);
  }
  return state;
}

wxMenu* MakeWxMenu(const Menu& menu, const std::function<int(UINT)>& idOf) {
  auto* out = new wxMenu;
  // Menus merged from several owners (a view's items in its frame's menus) may hold
  // separators in a row or at an end: a person sees one line between groups, never one
  // at the top or the bottom.
  bool lineDue = false;
  for (const Menu::Item& item : menu.Items()) {
    if (item.IsSeparator()) {
      lineDue = out->GetMenuItemCount() > 0;
      continue;
    }
    if (lineDue) out->AppendSeparator();
    lineDue = false;
    wxMenuItem* made = nullptr;
    if (item.popup != nullptr) {
      made = out->AppendSubMenu(MakeWxMenu(*item.popup, idOf), W(item.text));
    } else {
      made = out->Append(idOf(item.id), W(item.text), wxString(), item.IsChecked() ? wxITEM_CHECK : wxITEM_NORMAL);
      if (item.IsChecked()) made->Check(true);
    }
    if (item.IsGrayed()) made->Enable(false);
  }
  return out;
}

void RenderedWindow::BuildMenuBar() {
  wxFrame* f = frame();
  const Menu* menu = window_.GetMenuBar();
  if (f == nullptr) return;
  auto idOf = [](UINT command) { return wxID_HIGHEST + 1 + static_cast<int>(command); };
  auto* bar = new wxMenuBar;
  if (menu != nullptr) {
    for (const Menu::Item& item : menu->Items()) {
      if (item.popup != nullptr) bar->Append(MakeWxMenu(*item.popup, idOf), W(item.text));
    }
  }
  wxMenuBar* old = f->GetMenuBar();
  f->SetMenuBar(bar);
  // The toolkit allocates a window being mapped a pixel or two for a moment, which a
  // menu bar cannot fit (it complains): a window not yet on screen shows its bar once its
  // box has room for it.
  auto* shown = GTK_WIDGET(bar->GetHandle());
  GtkWidget* box = shown != nullptr ? gtk_widget_get_parent(shown) : nullptr;
  if (box != nullptr && !gtk_widget_get_mapped(GTK_WIDGET(f->GetHandle()))) {
    gtk_widget_hide(shown);
    void (*roomy)(GtkWidget*, GdkRectangle*, gpointer) = [](GtkWidget* parent, GdkRectangle* a, gpointer menu) {
      if (a->width < kLeastLaidOut || a->height < kLeastLaidOut) return;
      g_signal_handlers_disconnect_matched(parent, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, menu);
      gtk_widget_show(GTK_WIDGET(menu));
    };
    g_signal_connect(box, "size-allocate", G_CALLBACK(roomy), shown);
  }
  // A bar replaced before it was shown is waited for no longer.
  if (old != nullptr && box != nullptr) {
    g_signal_handlers_disconnect_matched(box, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, old->GetHandle());
  }
  delete old;
}

void RenderedWindow::Place() {
  auto* tlw = dynamic_cast<wxTopLevelWindow*>(top_);
  if (tlw == nullptr) return;
  const Rect r = window_.GetWindowRect();
  if (window_.IsPlacedByCode()) {
    tlw->Move(r.left, r.top);
  } else {
    tlw->CentreOnParent();
  }
  long style = tlw->GetWindowStyleFlag();
  const long wanted = window_.IsTopmost() ? (style | wxSTAY_ON_TOP) : (style & ~wxSTAY_ON_TOP);
  if (wanted != style) tlw->SetWindowStyleFlag(wanted);
}

void RenderedWindow::ReportRect() {
  const wxRect r = top_->GetScreenRect();
  window_.HostMoved(Rect{r.x, r.y, r.x + r.width, r.y + r.height});
}

void RenderedWindow::FocusByClick(Control& c, wxWindow* w) {
  if (wxWindow::FindFocus() != w) w->SetFocus();
  const HWND self = window_.GetSafeHwnd();
  if (!pendingFocus_ && FocusedWindow() != self) pendingFocus_ = std::pair{c.id(), std::exchange(FocusedWindow(), self)};
  DeliverFocus();
}

void RenderedWindow::DeliverFocus() {
  if (!pendingFocus_) return;
  const auto [id, from] = *pendingFocus_;
  pendingFocus_.reset();
  window_.HostFocused(id, from);
}

const RenderedWindow::Bound* RenderedWindow::Find(int id) {
  Control* c = window_.GetDlgItem(id);
  if (c != nullptr) {
    auto it = byControl_.find(c);
    if (it != byControl_.end()) return &it->second;
  }
  if (RenderedWindow* page = ShownPage()) return page->Find(id);
  return nullptr;
}

wxWindow* RenderedWindow::Widget(int id) {
  const Bound* b = Find(id);
  return b != nullptr ? b->widget : nullptr;
}

Control* RenderedWindow::ControlOf(int id) {
  if (Control* c = window_.GetDlgItem(id)) return c;
  if (RenderedWindow* page = ShownPage()) return page->ControlOf(id);
  return nullptr;
}

RenderedWindow* RenderedWindow::ShownPage() {
  auto* sheet = dynamic_cast<PropertySheet*>(&window_);
  if (sheet == nullptr) return nullptr;
  auto it = pages_.find(sheet->GetShownPage());
  return it == pages_.end() ? nullptr : it->second.get();
}

void RenderedWindow::ShowActivePage() {
  auto* sheet = dynamic_cast<PropertySheet*>(&window_);
  if (sheet == nullptr) return;
  // Pages that closed or left the sheet go.
  for (auto it = pages_.begin(); it != pages_.end();) {
    if (sheet->GetPageIndex(it->first) < 0 || !it->second->Current()) {
      it = pages_.erase(it);
    } else {
      ++it;
    }
  }
  PropertyPage* shown = sheet->GetShownPage();
  for (auto& [page, rendered] : pages_) {
    if (page != shown) rendered->top()->Hide();
  }
  if (shown == nullptr) {
    if (pageArea_ != nullptr) pageArea_->Refresh();
    return;
  }
  auto it = pages_.find(shown);
  if (it == pages_.end()) {
    wxWindow* holder = pageArea_;
    if (notebook_ != nullptr) {
      const int index = sheet->GetPageIndex(shown);
      if (index < 0 || index >= static_cast<int>(notebook_->GetPageCount())) return;
      holder = notebook_->GetPage(static_cast<size_t>(index));
    }
    if (holder == nullptr) return;
    auto rendered = std::make_unique<RenderedWindow>(*shown, holder, false);
    wxSizer* sizer = holder->GetSizer();
    if (holder == pageArea_) {
      auto* area = dynamic_cast<PageAreaControl*>(window_.GetDlgItem(kSheetPageAreaId));
      if (area == nullptr) {
        for (const auto& ctl : window_.Controls()) {
          if (ctl->kind() == ControlKind::PageArea) area = static_cast<PageAreaControl*>(ctl.get());
        }
      }
      sizer->Clear(false);
      sizer->AddSpacer(area != nullptr ? area->GetTopInset() : 0);
      sizer->Add(rendered->top(), 1, wxEXPAND | wxALL, kMargin);
    } else {
      sizer->Add(rendered->top(), 1, wxEXPAND | wxALL, kMargin);
    }
    it = pages_.emplace(shown, std::move(rendered)).first;
  } else if (pageArea_ != nullptr) {
    auto* sizer = pageArea_->GetSizer();
    sizer->Clear(false);
    auto* area = [&]() -> PageAreaControl* {
      for (const auto& ctl : window_.Controls()) {
        if (ctl->kind() == ControlKind::PageArea) return static_cast<PageAreaControl*>(ctl.get());
      }
      return nullptr;
    }();
    sizer->AddSpacer(area != nullptr ? area->GetTopInset() : 0);
    sizer->Add(it->second->top(), 1, wxEXPAND | wxALL, kMargin);
  }
  it->second->top()->Show();
  // A tab's panel has its size already: a page added to it later is laid out here.
  if (wxWindow* holder = it->second->top()->GetParent()) holder->Layout();
  if (notebook_ != nullptr) {
    const int index = sheet->GetPageIndex(shown);
    if (index >= 0 && index < static_cast<int>(notebook_->GetPageCount()) && notebook_->GetSelection() != index) {
      ++guard_;
      notebook_->ChangeSelection(static_cast<size_t>(index));
      --guard_;
    }
  }
  FitPageArea();
  // A tab's holder keeps its size when a page first goes into it, so no size event lays
  // the page out: a page shown after the first one lay squeezed in its corner.
  if (wxWindow* holder = it->second->top()->GetParent(); notebook_ != nullptr && holder != nullptr) holder->Layout();
}

void RenderedWindow::HoldPage(const wxSize& best) {
  // The same room whether the page was measured up front or is shown: a page area keeps
  // space for a caption above its page, as a tab's holder does not.
  pageMin_.x = std::max(pageMin_.x, best.x + 2 * kMargin);
  pageMin_.y = std::max(pageMin_.y, best.y + 2 * kMargin + (notebook_ != nullptr ? 0 : 40));
}

void RenderedWindow::FitPageArea() {
  wxWindow* area = notebook_ != nullptr ? static_cast<wxWindow*>(notebook_) : pageArea_;
  if (area == nullptr) return;
  for (auto& [page, rendered] : pages_) HoldPage(rendered->top()->GetBestSize());
  if (notebook_ != nullptr) {
    notebook_->SetMinSize(notebook_->CalcSizeFromPage(pageMin_));
  } else {
    area->SetMinSize(pageMin_);
  }
  area->Layout();
  if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(top_)) {
    top_->GetSizer()->SetSizeHints(tlw);
    top_->Layout();
  }
  area->Refresh();
}

std::vector<RenderedControl> RenderedWindow::Readback() {
  std::vector<RenderedControl> out;
  for (const Bound& b : bound_) {
    if (b.control == nullptr) continue;
    RenderedControl r;
    r.id = b.control->id();
    r.kind = b.control->kind();
    wxWindow* w = b.widget;
    r.enabled = w->IsThisEnabled();
    r.tooltip = U(w->GetToolTipText());
    r.shown = w->IsShown();
    for (wxWindow* p = w->GetParent(); p != nullptr && p != top_; p = p->GetParent()) r.shown = r.shown && p->IsShown();
    const wxRect place = w->GetScreenRect();
    r.left = place.x;
    r.top = place.y;
    r.width = place.width;
    r.height = place.height;
    b.renderer->ReadBack(*b.control, w, r);
    out.push_back(std::move(r));
  }
  if (RenderedWindow* page = ShownPage()) {
    auto more = page->Readback();
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

}  // namespace platform::wxui
