/*
 * Answers the UI core's requests to show things when no real display does. The base Host declines
 * every modal window, menu and picker, and keeps tray icons and the clipboard in the process under
 * one mutex. It also counts the wait-cursor depth atomically and reports fixed desktop colours and
 * sizes. ConsoleHost prints message boxes to a stream and reads a numbered or named choice, taking
 * the default button when it has no terminal. CurrentHost returns the host given to
 * SetCurrentHost, else a ConsoleHost made once per process; a static initializer routes the lower
 * layers' message boxes through whichever host is current.
 */
#include "ui/host.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "platform/kernel/process_object.h"
#include "platform/text/text.h"
#include "ui/menu.h"
#include "ui/ui_window.h"

namespace platform {

namespace {

// The current host of the process, shared with the copies of this code in loaded
// libraries: their message boxes and windows go to the program's host.
struct CurrentHostState {
  // Atomic so CurrentHost can read it without a lock while another thread calls SetCurrentHost;
  // `once` guards the single creation of `fallback`.
  std::atomic<Host*> current{nullptr};
  std::once_flag once;
  Host* fallback = nullptr;
};
CurrentHostState& HostState() { return ProcessObject<CurrentHostState>("platform.ui.host"); }

// Only the icon bits count; a box with no listed icon gets nullptr, and MessageBox then prints no
// "(...)" after the caption.
const char* IconWord(UINT flags) {
  switch (flags & MB_ICONMASK) {
    case MB_ICONERROR:
      return "Error";
    case MB_ICONQUESTION:
      return "Question";
    case MB_ICONEXCLAMATION:
      return "Warning";
    case MB_ICONINFORMATION:
      return "Information";
    default:
      return nullptr;
  }
}

// Icons are matched by window and id alone, so NIM_MODIFY can replace the icon name, tooltip and
// callback message of a matching entry.
bool SameIcon(const TrayIcon& a, const TrayIcon& b) { return a.window == b.window && a.id == b.id; }

// The button the reply names: its number, or a unique start of its label; 0 when none.
int ParseChoice(const std::string& reply, const std::vector<int>& buttons) {
  if (reply.empty()) return 0;
  // A leading digit is a 1-based position: for Yes/No, "2" gives buttons[1] = IDNO, while "0" or
  // "7" is out of range and gives 0. strtol stops at the first non-digit, so "2x" counts as 2.
  if (std::isdigit(static_cast<unsigned char>(reply[0]))) {
    long n = std::strtol(reply.c_str(), nullptr, 10);
    return n >= 1 && n <= static_cast<long>(buttons.size()) ? buttons[static_cast<std::size_t>(n - 1)] : 0;
  }
  // Otherwise every label is checked for a case-blind prefix match: for Cancel/Try Again/Continue,
  // "c" matches both Cancel and Continue and so answers 0, while "co" matches only Continue.
  int found = 0;
  for (int id : buttons) {
    std::string label = ButtonLabel(id);
    if (StartsWithNoCase(label, reply)) {
      if (found != 0) return 0;  // ambiguous
      found = id;
    }
  }
  return found;
}

}  // namespace

// MB_TYPEMASK keeps only the button type; MB_OK and any unlisted type, such as 0x0F, fall to the
// single OK. The order here is the numbering ParseChoice and the console prompt use.
std::vector<int> MessageBoxButtons(UINT flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE:
      return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default:
      return {IDOK};
  }
}

int DefaultButton(UINT flags) {
  std::vector<int> buttons = MessageBoxButtons(flags);
  // The default-button bits shifted down by 8 give a zero-based index: MB_DEFBUTTON2 gives 1, the
  // second button. With MB_OKCANCEL | MB_DEFBUTTON3 the index 2 is past both buttons, so OK is
  // chosen.
  std::size_t n = (flags & MB_DEFMASK) >> 8;
  return n < buttons.size() ? buttons[n] : buttons[0];
}

// These labels are both printed and matched by ParseChoice, so changing one changes which typed
// prefixes choose it.
const char* ButtonLabel(int id) {
  switch (id) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDABORT:
      return "Abort";
    case IDRETRY:
      return "Retry";
    case IDIGNORE:
      return "Ignore";
    case IDYES:
      return "Yes";
    case IDNO:
      return "No";
    case IDTRYAGAIN:
      return "Try Again";
    case IDCONTINUE:
      return "Continue";
    default:
      return "";
  }
}

// ---- Host: the answers of a host that cannot show a thing ----

int Host::RunModal(UiWindow& window) {
  // The window is closed first, so the IDCANCEL answer goes with a window that has ended rather
  // than one left open.
  window.UserClose();
  return IDCANCEL;
}

UINT Host::TrackPopupMenu(const Menu&, int, int, HWND) { return 0; }

std::optional<std::string> Host::ShowFolderPicker(const FolderPickerRequest&) { return std::nullopt; }
std::optional<std::string> Host::ShowFilePicker(const FilePickerRequest&) { return std::nullopt; }
std::optional<COLORREF> Host::ShowColourPicker(ColourPickerRequest&) { return std::nullopt; }

bool Host::NotifyIcon(UINT action, const TrayIcon& icon) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked up once before the switch; since NIM_ADD refuses a match, the list never holds two
    // entries with the same window and id.
    auto it = std::find_if(trayIcons_.begin(), trayIcons_.end(), [&](const TrayIcon& t) { return SameIcon(t, icon); });
    switch (action) {
      case NIM_ADD:
        if (it != trayIcons_.end()) return false;
        trayIcons_.push_back(icon);
        break;
      case NIM_MODIFY:
        if (it == trayIcons_.end()) return false;
        *it = icon;
        break;
      case NIM_DELETE:
        if (it == trayIcons_.end()) return false;
        trayIcons_.erase(it);
        break;
      // An unknown action changes nothing and sends no TrayIconChanged.
      default:
        return false;
    }
  }
  // Called after the lock's scope ends, so an override may call TrayIcons or NotifyIcon without
  // blocking on the non-recursive mutex_.
  TrayIconChanged(action, icon);
  return true;
}

std::vector<TrayIcon> Host::TrayIcons() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return trayIcons_;
}

void Host::SetClipboardText(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each setter replaces the whole clipboard; an offer already handed out by GetClipboardOffer
  // stays alive for its holder.
  clipboard_ = std::make_shared<TextOffer>(text);
}

std::optional<std::string> Host::GetClipboardText() {
  // Read through the virtual GetClipboardOffer, so a host that overrides it also serves text;
  // mutex_ is not held while the offer is asked.
  std::shared_ptr<DataOffer> offer = GetClipboardOffer();
  if (!offer || !offer->Offers(kUtf8TextFormat)) return std::nullopt;
  return offer->Data(kUtf8TextFormat);
}

void Host::SetClipboardFiles(const std::vector<std::string>& files) {
  std::lock_guard<std::mutex> lock(mutex_);
  clipboard_ = std::make_shared<FilesOffer>(files);
}

std::optional<std::vector<std::string>> Host::GetClipboardFiles() {
  std::shared_ptr<DataOffer> offer = GetClipboardOffer();
  if (!offer || !offer->Offers(kUriListFormat)) return std::nullopt;
  const std::optional<std::string> list = offer->Data(kUriListFormat);
  // The offer may list the format yet still yield no data.
  if (!list) return std::nullopt;
  return ParseUriList(*list);
}

void Host::SetClipboardOffer(std::shared_ptr<DataOffer> offer) {
  std::lock_guard<std::mutex> lock(mutex_);
  clipboard_ = std::move(offer);
}

std::shared_ptr<DataOffer> Host::GetClipboardOffer() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clipboard_;
}

DWORD Host::DragOffer(std::shared_ptr<DataOffer>, DWORD) { return DROPEFFECT_NONE; }

int Host::DragFiles(const std::vector<std::string>& posixPaths) {
  // Both copy and move are allowed; the base DragOffer answers DROPEFFECT_NONE, so without an
  // override this returns that value as an int.
  return static_cast<int>(DragOffer(std::make_shared<FilesOffer>(posixPaths), DROPEFFECT_COPY | DROPEFFECT_MOVE));
}

void Host::BeginWaitCursor() {
  // fetch_add returns the old depth, so only the 0 to 1 step shows the cursor; nested calls only
  // count.
  if (waitDepth_.fetch_add(1) == 0) WaitCursorChanged(true);
}

void Host::EndWaitCursor() {
  int before = waitDepth_.load();
  // Decrements only while the depth is positive, so an unmatched EndWaitCursor leaves it at 0;
  // compare_exchange_weak reloads `before` on each failed try.
  while (before > 0 && !waitDepth_.compare_exchange_weak(before, before - 1)) {
  }
  // `before` of 1 means this call took the depth to 0; from 0 nothing changed and nothing is sent.
  if (before == 1) WaitCursorChanged(false);
}

// Fixed colours whatever the desktop; any unlisted index gets the button-face colour.
COLORREF Host::GetSysColor(int index) {
  switch (index) {
    case COLOR_INACTIVECAPTION: return RGB(191, 205, 219);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_CAPTIONTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_BTNFACE:
    default:
      return RGB(240, 240, 240);
  }
}

// A 40-pixel strip along the bottom of the 1920 by 1080 screen that GetSystemMetric reports.
Rect Host::GetTaskbarRect() { return {0, 1040, 1920, 1080}; }

int Host::GetSystemMetric(int index) {
  switch (index) {
    case SM_CXSCREEN: return 1920;
    case SM_CYSCREEN: return 1080;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case kMetricTabItemHeight: return 20;
    case kMetricAverageCharWidth: return kDesignCharWidth;
    default: return 0;
  }
}

Host& CurrentHost() {
  CurrentHostState& state = HostState();
  // A set host is returned without touching the once_flag.
  if (Host* h = state.current.load()) return *h;
  // The fallback is never deleted, so references handed out stay valid; it is also what
  // CurrentHost returns again after SetCurrentHost(nullptr).
  std::call_once(state.once, [&state] { state.fallback = new ConsoleHost; });  // lives until the process ends
  return *state.fallback;
}

namespace {

int ShowThroughCurrentHost(const std::string& text, const std::string& caption, UINT flags) {
  // The host is looked up on every box, so after SetCurrentHost the boxes go to the new host
  // without registering again.
  return CurrentHost().MessageBox(text, caption, flags);
}

// From the start of a program with the UI core, not only once a host is made current: the
// lower layers' boxes go to the default host as the UI core's own do.
[[maybe_unused]] const bool kShowerSet = (SetMessageBoxShower(&ShowThroughCurrentHost), true);

}  // namespace

void SetCurrentHost(Host* host) {
  // Registered again on each call, so routing also holds if this runs before the static
  // initializer above, as static initialization order across files is not fixed.
  SetMessageBoxShower(&ShowThroughCurrentHost);
  HostState().current.store(host);
}

ConsoleHost::ConsoleHost() : ConsoleHost(stdin, stderr, ::isatty(STDIN_FILENO) != 0) {}

ConsoleHost::ConsoleHost(std::FILE* in, std::FILE* out, bool interactive)
    : in_(in), out_(out), interactive_(interactive) {}

int ConsoleHost::MessageBox(const std::string& text, const std::string& caption, UINT flags) {
  // One box at a time, whichever thread asks.
  static std::mutex mutex;
  // Function-local static, so it is shared by every ConsoleHost, not held per instance.
  std::lock_guard<std::mutex> lock(mutex);
  const std::vector<int> buttons = MessageBoxButtons(flags);
  const int byDefault = DefaultButton(flags);
  const char* icon = IconWord(flags);
  // For caption "Copy" with MB_ICONQUESTION this prints "--- Copy (Question) ---" and then the
  // text.
  std::fprintf(out_, "\n--- %s%s%s%s ---\n%s\n", caption.c_str(), icon ? " (" : "", icon ? icon : "", icon ? ")" : "",
               text.c_str());
  std::string choices;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // For Yes/No this builds "1) Yes  2) No".
    choices += (i ? "  " : "") + std::to_string(i + 1) + ") " + ButtonLabel(buttons[i]);
  }
  if (!interactive_ || in_ == nullptr) {
    std::fprintf(out_, "[%s] -> %s (no terminal: default button)\n", choices.c_str(), ButtonLabel(byDefault));
    std::fflush(out_);
    return byDefault;
  }
  for (;;) {
    std::fprintf(out_, "%s  [Enter: %s] > ", choices.c_str(), ButtonLabel(byDefault));
    std::fflush(out_);
    char line[256];
    // End of input or a read error takes the default; a reply longer than 255 characters is read
    // in pieces on later passes of the loop.
    if (std::fgets(line, sizeof line, in_) == nullptr) {
      std::fprintf(out_, "\n");
      return byDefault;  // input closed
    }
    // Trimming lets "  try\n" match Try Again; the newline fgets keeps would otherwise stop every
    // prefix match.
    std::string reply = platform::Trim(line);
    if (reply.empty()) return byDefault;
    // A reply naming no single button (0) falls through to the hint and asks again.
    if (int id = ParseChoice(reply, buttons)) return id;
    std::fprintf(out_, "Please answer with a number or a button name.\n");
  }
}

void ConsoleHost::Declined(const std::string& what) {
  std::fprintf(out_, "[%s cannot be shown here: Cancel]\n", what.c_str());
  std::fflush(out_);
}

int ConsoleHost::RunModal(UiWindow& window) {
  const std::string& caption = window.GetWindowText();
  // An untitled window is named by its template id.
  Declined("The window \"" + (caption.empty() ? std::to_string(window.GetTemplateId()) : caption) + "\"");
  return Host::RunModal(window);
}

UINT ConsoleHost::TrackPopupMenu(const Menu&, int, int, HWND) {
  Declined("A menu");
  return 0;
}

std::optional<std::string> ConsoleHost::AskPath(const std::string& what, const std::string& title) {
  // A separate static mutex from MessageBox's, so a path prompt and a message box are not
  // serialized against each other.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (!interactive_ || in_ == nullptr) {
    Declined(what + (title.empty() ? "" : " \"" + title + "\""));
    return std::nullopt;
  }
  std::fprintf(out_, "\n--- %s ---\n%s (empty: Cancel) > ", title.empty() ? what.c_str() : title.c_str(), what.c_str());
  std::fflush(out_);
  char line[4096];
  if (std::fgets(line, sizeof line, in_) == nullptr) return std::nullopt;
  std::string reply = platform::Trim(line);
  if (reply.empty()) return std::nullopt;
  return reply;
}

std::optional<std::string> ConsoleHost::ShowFolderPicker(const FolderPickerRequest& request) {
  return AskPath("Folder", request.title);
}

std::optional<std::string> ConsoleHost::ShowFilePicker(const FilePickerRequest& request) {
  return AskPath(request.save ? "Save as" : "File", request.title);
}

std::optional<COLORREF> ConsoleHost::ShowColourPicker(ColourPickerRequest&) {
  Declined("A colour picker");
  return std::nullopt;
}

bool HasDisplay() {
  // A variable that is set but empty counts as no display.
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wl != nullptr && *wl != '\0');
}

std::unique_ptr<Host> MakeConsoleHost() {
  struct Console : ConsoleHost {
    std::vector<UiWindow*> open;
    void WindowOpened(UiWindow& w) override { open.push_back(&w); }
    void WindowClosed(UiWindow& w) override { std::erase(open, &w); }
    ~Console() override {
      // Unsets the current host only if it is still this one, so a host made current later stays;
      // each window still open is then told to forget this host.
      if (&CurrentHost() == this) SetCurrentHost(nullptr);
      for (UiWindow* w : open) w->ForgetHost(this);
    }
  };
  auto console = std::make_unique<Console>();
  // Made current before the caller gets it; the caller owns it from here.
  SetCurrentHost(console.get());
  return console;
}

}  // namespace platform
