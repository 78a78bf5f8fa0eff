/*
 * Gives each template-built window a platform handle, builds its controls from the template and
 * routes handle messages to handlers that callers register by id. A process-wide map from handle
 * to object lets FromHandle find windows that any copy of this code made. UiWindow records its
 * caption, visibility, place and focus, and reports each change to its WindowPeer. View and Dialog
 * add the host calls around creation and teardown. Dialog runs the modal loop through the host and
 * ends either with EndDialog's result or by being destroyed.
 */
#include "ui/ui_window.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/process_object.h"
#include "platform/paths/paths.h"
#include "ui/data_exchange.h"
#include "ui/host.h"

namespace platform {

namespace {

// The window objects of the process, whichever copy of this code made them (a library's
// views live in the frame of the program that loaded it).
struct WindowObjects {
  std::mutex mutex;
  std::unordered_map<HWND, UiWindow*> byHandle;
};
// The object is found by its name string, so every loaded copy of this code shares one map, and
// the mutex guards it across threads.
WindowObjects& Objects() { return ProcessObject<WindowObjects>("platform.ui.windows"); }

// "Default" push button of a template, 0 when none.
int DefaultButtonId(const UiWindow& w) {
  // Only the first push button marked default counts, in template order.
  for (const auto& c : w.Controls()) {
    if (c->kind() == ControlKind::PushButton && c->tmpl().Has(kStyleDefault)) return c->id();
  }
  return 0;
}

// The question of GetControlScreenRect: wParam the control (0: the window); the answer
// holds the rectangle's four edges in 16 bits each, 0 for none.
UINT ScreenRectMessage() {
  static const UINT message = RegisterWindowMessage("platform.ui.ControlScreenRect");
  return message;
}

// Each edge is kept as a signed 16-bit value. For example, left -5 is stored as 0xFFFB in bits
// 0..15 and comes back as -5. Edges outside -32768..32767 do not come back unchanged. An all-zero
// rectangle packs to 0, which the asking side reads as "none".
LRESULT PackRect(const Rect& r) {
  const auto edge = [](int v, int shift) {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))) << shift;
  };
  return static_cast<LRESULT>(edge(r.left, 0) | edge(r.top, 16) | edge(r.right, 32) | edge(r.bottom, 48));
}

Rect UnpackRect(LRESULT packed) {
  const auto edge = [packed](int shift) {
    return static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(packed) >> shift)));
  };
  return Rect{edge(0), edge(16), edge(32), edge(48)};
}

}  // namespace

std::optional<Rect> GetControlScreenRect(HWND window, int controlId, unsigned timeoutMs) {
  const UINT message = ScreenRectMessage();
  // A failed registration (0), a failed or timed-out send, or a zero answer all give nullopt.
  LRESULT packed = 0;
  if (message == 0 || !SendMessageTimeout(window, message, static_cast<WPARAM>(controlId), 0, timeoutMs, &packed) ||
      packed == 0) {
    return std::nullopt;
  }
  return UnpackRect(packed);
}

// ---- UiWindow ----

UiWindow::UiWindow(const DialogTemplate& t) : tmpl_(t), caption_(t.caption), rect_{0, 0, t.width, t.height} {}

UiWindow::~UiWindow() { DestroyWindowObject(); }

UiWindow* UiWindow::FromHandle(HWND window) {
  WindowObjects& objects = Objects();
  std::lock_guard<std::mutex> lock(objects.mutex);
  auto it = objects.byHandle.find(window);
  // Null both for handles of other processes and for windows already destroyed, because
  // DestroyWindowObject removes the entry first.
  return it == objects.byHandle.end() ? nullptr : it->second;
}

void UiWindow::SetMenuBar(const Menu* menu) {
  menuBar_ = menu;
  Changed(WindowAspect::MenuBar);
}

UiWindow& UiWindow::TopLevel() {
  UiWindow* w = this;
  while (w->parentWindow_ != nullptr) w = w->parentWindow_;
  return *w;
}

bool UiWindow::CreateWindowObject(HWND parent, UiWindow* parentWindow, std::string_view className) {
  // An open window keeps its handle and controls, so a second call rebuilds nothing.
  if (hwnd_ != 0) return true;
  RegisterClass(className);  // once per process; an existing class stays
  if (parent != 0 && !IsWindow(parent)) parent = 0;  // an owner that went away
  // The procedure captures this, so messages reach the object's WindowProc even before it is
  // entered in the process map.
  HWND h = CreateWindow(className, parent, [this](HWND, UINT m, WPARAM w, LPARAM l) { return WindowProc(m, w, l); });
  if (h == 0) {
    std::fprintf(stderr, "tovarin: the window \"%s\" (%d) cannot be made\n", caption_.c_str(), tmpl_.id);
    return false;
  }
  hwnd_ = h;
  parentHwnd_ = parent;
  parentWindow_ = parentWindow;
  {
    WindowObjects& objects = Objects();
    std::lock_guard<std::mutex> lock(objects.mutex);
    // From here on FromHandle finds this object.
    objects.byHandle[h] = this;
  }
  // The controls are rebuilt on every creation, so a reopened window starts from the template
  // again. Controls with id IDC_STATIC are kept in the list but cannot be reached by id.
  controls_.clear();
  byId_.clear();
  for (const ControlTemplate* t : tmpl_.Controls()) {
    std::unique_ptr<Control> c = CreateControl(*t);
    // An overriding CreateControl may return null to leave a template control out.
    if (c == nullptr) continue;
    if (c->id() != IDC_STATIC) byId_[c->id()] = c.get();
    controls_.push_back(std::move(c));
  }
  // No control has the focus after creation until GotoDlgCtrl or the host sets one.
  focus_ = 0;
  return true;
}

void UiWindow::DestroyWindowObject() {
  if (hwnd_ == 0) return;
  const HWND h = hwnd_;
  {
    WindowObjects& objects = Objects();
    std::lock_guard<std::mutex> lock(objects.mutex);
    // The entry is removed and hwnd_ is cleared before the handle goes, so OnDestroy already sees
    // IsOpen() false and FromHandle finds nothing. The controls are only dropped after
    // DestroyWindow, so OnDestroy can still read them.
    objects.byHandle.erase(h);
  }
  hwnd_ = 0;
  visible_ = false;
  platform::DestroyWindow(h);  // WM_DESTROY reaches OnDestroy through the procedure
  byId_.clear();
  controls_.clear();
  parentWindow_ = nullptr;
}

std::unique_ptr<Control> UiWindow::CreateControl(const ControlTemplate& t) {
  switch (t.kind) {
    case ControlKind::Picture: return std::make_unique<PictureControl>(this, t);
    case ControlKind::Edit: return std::make_unique<EditControl>(this, t);
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: return std::make_unique<ButtonControl>(this, t);
    case ControlKind::ComboBox:
    case ControlKind::ListBox: return std::make_unique<ListControl>(this, t);
    case ControlKind::ListView: return std::make_unique<ListViewControl>(this, t);
    case ControlKind::TreeView: return std::make_unique<TreeViewControl>(this, t);
    case ControlKind::Slider: return std::make_unique<SliderControl>(this, t);
    case ControlKind::ProgressBar: return std::make_unique<ProgressControl>(this, t);
    case ControlKind::Spin: return std::make_unique<SpinControl>(this, t);
    case ControlKind::Link: return std::make_unique<LinkControl>(this, t);
    case ControlKind::Toolbar: return std::make_unique<ToolbarControl>(this, t);
    case ControlKind::StatusBar: return std::make_unique<StatusBarControl>(this, t);
    case ControlKind::Tabs: return std::make_unique<TabsControl>(this, t);
    case ControlKind::PageArea: return std::make_unique<PageAreaControl>(this, t);
    case ControlKind::Label:
    case ControlKind::Paint: return std::make_unique<LabelControl>(this, t);
  }
  // A kind outside the cases above is shown as a label.
  return std::make_unique<LabelControl>(this, t);
}

void UiWindow::ReplaceControl(std::unique_ptr<Control> control) {
  for (auto& c : controls_) {
    // Both the id and the kind must match. Otherwise nothing changes and the new control is
    // dropped.
    if (c->id() == control->id() && c->kind() == control->kind()) {
      byId_[control->id()] = control.get();
      c = std::move(control);
      return;
    }
  }
}

void UiWindow::Changed(WindowAspect what) {
  if (peer_ != nullptr) peer_->WindowChanged(*this, what);
}

void UiWindow::SetVisibleState(bool visible) {
  // Only a real change reaches the peer, and the same holds for the caption and enabled state
  // below.
  if (visible == visible_) return;
  visible_ = visible;
  Changed(WindowAspect::Visible);
}

void UiWindow::SetWindowText(std::string caption) {
  if (caption == caption_) return;
  caption_ = std::move(caption);
  Changed(WindowAspect::Caption);
}

bool UiWindow::ShowWindow(int command) {
  const bool was = visible_;
  // Any command other than SW_HIDE shows the window. The answer is the visibility before the call.
  SetVisibleState(command != SW_HIDE);
  return was;
}

void UiWindow::EnableWindow(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Changed(WindowAspect::Enabled);
}

void UiWindow::SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  // A move keeps the current size. For example, {10,10,110,60} moved to (0,0) becomes
  // {0,0,100,50}. A new size is then measured from the possibly new left and top.
  if (!(flags & SWP_NOMOVE)) {
    const int w = rect_.Width(), h = rect_.Height();
    rect_ = {x, y, x + w, y + h};
    placed_ = true;
    centred_ = false;
  }
  if (!(flags & SWP_NOSIZE)) rect_ = {rect_.left, rect_.top, rect_.left + cx, rect_.top + cy};
  // HWND_TOP and other handles leave topmost_ as it is. The peer hears Position even when every
  // flag suppresses a change.
  if (!(flags & SWP_NOZORDER)) {
    if (insertAfter == HWND_TOPMOST) topmost_ = true;
    if (insertAfter == HWND_NOTOPMOST) topmost_ = false;
  }
  Changed(WindowAspect::Position);
}

void UiWindow::CenterWindow() {
  centred_ = true;
  placed_ = false;
  Changed(WindowAspect::Position);
}

void UiWindow::SetForegroundWindow() { Changed(WindowAspect::Foreground); }

void UiWindow::FlashWindow() {
  ++flashes_;
  Changed(WindowAspect::Flash);
}

// The peer is not told, since the host made the change itself.
void UiWindow::HostMoved(const Rect& rect) { rect_ = rect; }

Control* UiWindow::GetDlgItem(int id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

std::string UiWindow::GetDlgItemText(int id) const {
  const Control* c = GetDlgItem(id);
  return c != nullptr ? c->GetText() : std::string();
}

void UiWindow::SetDlgItemText(int id, std::string text) {
  if (Control* c = GetDlgItem(id)) c->SetText(std::move(text));
}

void UiWindow::CheckDlgButton(int id, int state) {
  if (auto* b = dynamic_cast<ButtonControl*>(GetDlgItem(id))) b->SetCheck(state);
}

int UiWindow::IsDlgButtonChecked(int id) const {
  auto* b = dynamic_cast<ButtonControl*>(GetDlgItem(id));
  return b != nullptr ? b->GetCheck() : 0;
}

void UiWindow::CheckRadioButton(int first, int last, int check) {
  for (const auto& c : controls_) {
    if (c->id() < first || c->id() > last) continue;
    // Every button in the range is set, check boxes included. GetCheckedRadioButton below looks
    // only at radio buttons and answers the first checked one in template order.
    if (auto* b = dynamic_cast<ButtonControl*>(c.get())) b->SetCheck(c->id() == check ? 1 : 0);
  }
}

int UiWindow::GetCheckedRadioButton(int first, int last) const {
  for (const auto& c : controls_) {
    if (c->id() < first || c->id() > last || c->kind() != ControlKind::RadioButton) continue;
    if (static_cast<const ButtonControl&>(*c).GetCheck() != 0) return c->id();
  }
  return 0;
}

void UiWindow::EnableDlgItem(int id, bool enabled) {
  if (Control* c = GetDlgItem(id)) c->Enable(enabled);
}

void UiWindow::ShowDlgItem(int id, bool visible) {
  if (Control* c = GetDlgItem(id)) c->Show(visible);
}

std::vector<ButtonControl*> UiWindow::RadioGroup(int id) const {
  // A group runs from a radio button marked kStyleGroupStart (or the first one) to the
  // next one so marked.
  std::vector<ButtonControl*> group;
  bool found = false;
  for (const auto& c : controls_) {
    if (c->kind() != ControlKind::RadioButton) continue;
    // For example, with radios A (start), B, C (start), D: asking for B gives A,B, and the break
    // at C ends the search. Asking for D clears A,B at C and gives C,D. An id that is not a radio
    // button gives an empty list.
    if (c->tmpl().Has(kStyleGroupStart) && !group.empty()) {
      if (found) break;
      group.clear();
    }
    group.push_back(static_cast<ButtonControl*>(c.get()));
    if (c->id() == id) found = true;
  }
  return found ? group : std::vector<ButtonControl*>{};
}

void UiWindow::HostFocused(int id, HWND from) {
  focus_ = id;
  const HWND self = GetSafeHwnd();
  // Focus moving between controls of the same window only changes focus_. The peer is not told,
  // since the host reported the move.
  if (self != 0 && from != self) SendMessage(self, WM_SETFOCUS, static_cast<WPARAM>(from), 0);
}

void UiWindow::GotoDlgCtrl(int id) {
  // An unknown id leaves the focus as it is.
  if (GetDlgItem(id) == nullptr) return;
  focus_ = id;
  Changed(WindowAspect::Focus);
}

void UiWindow::DoDataExchange(DataExchange&) {}

bool UiWindow::UpdateData(bool save) {
  DataExchange dx(*this, save);
  try {
    DoDataExchange(dx);
  } catch (const DataExchangeRefusal& refusal) {
    // The caption comes from the outermost window, so a refusal on a property page is titled with
    // its sheet's caption.
    CurrentHost().MessageBox(refusal.message, TopLevel().GetWindowText(), MB_OK | MB_ICONEXCLAMATION);
    GotoDlgCtrl(refusal.id);
    return false;
  }
  return true;
}

bool UiWindow::SetTimer(UINT_PTR id, UINT ms) { return hwnd_ != 0 && platform::SetTimer(hwnd_, id, ms) != 0; }

bool UiWindow::KillTimer(UINT_PTR id) { return hwnd_ != 0 && platform::KillTimer(hwnd_, id); }

void UiWindow::HandleCommand(int id, std::function<void()> handler) { commands_[{id, -1}] = std::move(handler); }

void UiWindow::HandleCommand(int id, int code, std::function<void()> handler) {
  commands_[{id, code}] = std::move(handler);
}

void UiWindow::HandleNotify(int id, NotifyCode code, std::function<void(Notification&)> handler) {
  notifies_[{id, code}] = std::move(handler);
}

void UiWindow::HandleMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler) {
  messages_[message] = std::move(handler);
}

void UiWindow::HandleTimer(UINT_PTR id, std::function<void()> handler) { timers_[id] = std::move(handler); }

bool UiWindow::OnCommand(int id, int code) {
  auto exact = commands_.find({id, code});
  if (exact != commands_.end()) {
    auto handler = exact->second;  // the handler may replace itself
    handler();
    return true;
  }
  // A handler registered without a code is stored under -1 and answers only code 0. That covers
  // BN_CLICKED, menus and toolbars. For example, an EN_CHANGE for that id finds nothing and gives
  // false.
  if (code == BN_CLICKED) {
    auto any = commands_.find({id, -1});
    if (any != commands_.end()) {
      auto handler = any->second;
      handler();
      return true;
    }
  }
  return false;
}

void UiWindow::OnNotify(Notification& n) {
  auto it = notifies_.find({n.id, n.code});
  if (it != notifies_.end()) {
    auto handler = it->second;
    handler(n);
  }
}

void UiWindow::OnTimer(UINT_PTR id) {
  auto it = timers_.find(id);
  if (it != timers_.end()) {
    auto handler = it->second;
    handler();
  }
}

void UiWindow::OnPaint(int, Canvas&) {}

bool UiWindow::OnKeyDown(UINT, UINT) { return false; }

void UiWindow::OnClose() {}

void UiWindow::OnDropFiles(const std::vector<std::string>& paths, Point at) {
  if (dropFiles_) {
    auto handler = dropFiles_;
    handler(paths, at);
  }
}

bool UiWindow::UserDropFiles(const std::vector<std::string>& posixPaths, Point at) {
  if (!acceptsFiles_ || !IsOpen()) return false;
  std::vector<std::string> paths;
  paths.reserve(posixPaths.size());
  for (const auto& p : posixPaths) paths.push_back(FromPosixPath(p));
  OnDropFiles(paths, at);
  return true;
}

void UiWindow::SetDropHandler(std::shared_ptr<DropHandler> handler) {
  dropHandler_ = std::move(handler);
  Changed(WindowAspect::DropTarget);
}

LRESULT UiWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  auto handler = messages_.find(message);
  // A message handler takes precedence over the built-in cases, so one registered for WM_COMMAND
  // or WM_TIMER bypasses the command and timer handlers.
  if (handler != messages_.end()) {
    auto fn = handler->second;
    return fn(wParam, lParam);
  }
  switch (message) {
    case WM_COMMAND:
      OnCommand(static_cast<int>(LOWORD(wParam)), static_cast<int>(HIWORD(wParam)));
      return 0;
    case WM_TIMER:
      OnTimer(wParam);
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    default:
      // The message != 0 test keeps a failed registration from matching message 0.
      if (message != 0 && message == ScreenRectMessage()) {
        const std::optional<Rect> rect = CurrentHost().ControlScreenRect(*this, static_cast<int>(wParam));
        return rect ? PackRect(*rect) : 0;
      }
      return DefWindowProc(GetSafeHwnd(), message, wParam, lParam);
  }
}

bool UiWindow::UserKey(UINT key, UINT modifiers) {
  // The window's OnKeyDown is asked first, so a subclass can take Escape or Enter.
  if (OnKeyDown(key, modifiers)) return true;
  if (key == VK_ESCAPE && modifiers == 0) {
    // Escape is treated as a click on IDCANCEL whether or not such a button exists. A Dialog turns
    // that click into OnCancel.
    ControlCommand(IDCANCEL, BN_CLICKED);
    return true;
  }
  if (key == VK_RETURN && modifiers == 0) {
    const int id = DefaultButtonId(*this);
    auto* b = dynamic_cast<ButtonControl*>(GetDlgItem(id));
    // Without a default button, or with any modifier held, Enter is not used and the answer is
    // false.
    if (b != nullptr) return b->UserClick();
  }
  return false;
}

void UiWindow::UserClose() { OnClose(); }

void UiWindow::ControlChanged(Control& control, ControlAspect what) {
  if (peer_ != nullptr) peer_->ControlChanged(*this, control, what);
}

void UiWindow::ControlCommand(int id, int code) { OnCommand(id, code); }

LRESULT UiWindow::ControlNotify(Notification& n) {
  OnNotify(n);
  return n.result;
}

void UiWindow::RadioChecked(Control& radio) {
  for (ButtonControl* b : RadioGroup(radio.id())) {
    // The radio button that was checked is left as its caller set it.
    if (b != &radio) b->SetCheck(0);
  }
}

// ---- View ----

View::View(const DialogTemplate& t, std::string className) : UiWindow(t), className_(std::move(className)) {}

View::~View() { Destroy(); }

bool View::Create(HWND parent, UiWindow* parentWindow) {
  if (IsOpen()) return true;
  if (!CreateWindowObject(parent, parentWindow, className_)) return false;
  // The window is visible before OnCreate, and the host hears of it only after OnCreate, so the
  // first state the host renders includes what OnCreate set.
  SetVisibleState(true);
  OnCreate();
  // The host is remembered so that Destroy tells the same host even if the current host changes
  // later.
  host_ = &CurrentHost();
  host_->WindowOpened(*this);
  return true;
}

void View::Destroy() {
  if (!IsOpen()) return;
  SetVisibleState(false);
  if (host_ != nullptr) host_->WindowClosed(*this);
  host_ = nullptr;
  DestroyWindowObject();
}

// ---- Dialog ----

Dialog::Dialog(const DialogTemplate& t, HWND parent) : UiWindow(t), parent_(parent) {}

Dialog::~Dialog() {
  // Only a modeless dialog was announced with WindowOpened, so only it is announced as closed
  // here.
  if (IsOpen() && !modal_ && host_ != nullptr) host_->WindowClosed(*this);
}

int Dialog::DoModal() {
  modal_ = true;
  ended_ = false;
  result_ = 0;
  // The handle gets no parent object and the default dialog class.
  if (!CreateWindowObject(parent_)) {
    modal_ = false;
    return -1;
  }
  OnInitDialog();
  // OnInitDialog may already have called EndDialog. The host loop is then skipped and that result
  // stands.
  if (!IsEnded()) {
    SetVisibleState(true);
    host_ = &CurrentHost();
    const int answer = host_->RunModal(*this);
    // A zero answer from the host is taken as IDCANCEL.
    if (!IsEnded()) EndDialog(answer != 0 ? answer : IDCANCEL);  // a host that gave up
  }
  // The result is read before teardown and returned after the handle and controls are gone.
  const int result = result_;
  SetVisibleState(false);
  DestroyWindowObject();
  modal_ = false;
  host_ = nullptr;
  return result;
}

bool Dialog::Create(HWND parent) {
  if (IsOpen()) return true;
  modal_ = false;
  ended_ = false;
  parent_ = parent;
  if (!CreateWindowObject(parent_)) return false;
  OnInitDialog();
  // An EndDialog or DestroyWindow inside OnInitDialog destroys a modeless dialog. The host is
  // never told about it because host_ is still null.
  if (!IsOpen()) return false;  // the dialog ended itself while starting
  host_ = &CurrentHost();
  host_->WindowOpened(*this);
  if (GetTemplate().frame & kFrameVisible) ShowWindow(SW_SHOW);
  return true;
}

bool Dialog::DestroyWindow() {
  if (!IsOpen()) return false;
  // A modal dialog is only marked ended. Its handle stays until DoModal tears it down.
  if (modal_) {
    EndDialog(IDCANCEL);
    return true;
  }
  SetVisibleState(false);
  if (host_ != nullptr) host_->WindowClosed(*this);
  host_ = nullptr;
  DestroyWindowObject();
  return true;
}

void Dialog::EndDialog(int result) {
  if (!modal_) {
    DestroyWindow();
    return;
  }
  // The first result wins, and later calls change nothing. The peer hears Ended once.
  if (ended_) return;
  ended_ = true;
  result_ = result;
  Changed(WindowAspect::Ended);
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::OnOK() {
  // After a refusal the dialog stays open with the refused field focused.
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void Dialog::OnCancel() {
  if (modal_) {
    EndDialog(IDCANCEL);
  } else {
    DestroyWindow();
  }
}

bool Dialog::OnCommand(int id, int code) {
  // Registered handlers come first, so HandleCommand(IDOK, ...) replaces the built-in OK and the
  // data exchange it runs.
  if (UiWindow::OnCommand(id, code)) return true;
  if (code != BN_CLICKED) return false;
  if (id == IDOK) {
    OnOK();
    return true;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return true;
  }
  return false;
}

bool Dialog::OnKeyDown(UINT key, UINT modifiers) { return UiWindow::OnKeyDown(key, modifiers); }

}  // namespace platform
