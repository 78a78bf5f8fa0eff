// How soon the library's options sheet is on the screen once a person asks for it: from
// shellhost's view on a virtual display with a window manager (Xvfb and openbox, started
// for the run through tests/gui/headless --wm), the time from the person's command (the
// view's options command, given through shellhost's script mode as its toolbar button
// gives it) until the sheet's window is mapped and its first page painted:
//
//   painted  the X server has taken drawing over the whole of the sheet's window since it
//            was mapped (the Damage extension reports every rectangle drawn into it), and
//            the window's pixels then show more than a flat background (at least 2 % of
//            them differ from its commonest colour, in 16 colours or more).
//
// Each first open is in a fresh shellhost; the later opens are in one shellhost whose
// sheet was opened before. Between opens the person presses Escape with the display's own
// keyboard once the window manager shows the sheet as the active window, which closes it
// as Cancel does; a sheet that stays open is reported and closed from its close box.
//
//   bench_sheet [--build-tree] [--runs N] [--later N] [--pictures DIR] [--keep]
//
//   --build-tree  the programs of this build tree (default: the installed copy that
//                 scripts/install lays out from this build in a temporary folder)
//   --runs N      first opens, each in a fresh shellhost (default 7)
//   --later N     later opens in one shellhost (default 7)
//   --pictures DIR  the window as it was when counted painted, first and later, as PNG
//   --keep        keeps the run's home (printed)
//
// Runs in a namespace, home, desktop folders, port and display of its own; nothing of a
// running system is touched. The figures come with the load average.
#include <benchmark/benchmark.h>
#include <png.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/identity.h"
#include "common/settings.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "shellext/view/shell_view.h"
#include "testing/bench_support.h"
#include "testing/ports.h"

// Last: the X headers define names (None, Status) that the headers above use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include "testing/person.h"

namespace {

namespace bench = platform::bench;
using Clock = std::chrono::steady_clock;

constexpr const char* kEnvOnDisplay = "TOVARIN_BENCH_SHEET_DISPLAY";
constexpr double kGoalMs = 300;

// The options sheet's caption, as the library names it.
std::string SheetCaption() { return g_ProductIdentity.productName + " Options"; }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---- the display as the person and the window manager see it ----

class SheetWatch {
 public:
  SheetWatch() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    // Windows come and go while they are looked at, and some take no drawing (input-only
    // ones): a request about such a window fails, which says nothing about the sheet.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int error = 0;
    if (!XDamageQueryExtension(display_, &damageEvent_, &error)) {
      XCloseDisplay(display_);
      display_ = nullptr;
      return;
    }
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~SheetWatch() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  SheetWatch(const SheetWatch&) = delete;
  SheetWatch& operator=(const SheetWatch&) = delete;
  bool ok() const { return display_ != nullptr; }

  // A window's pixels (0xRRGGBB), row by row.
  struct Picture {
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
  };

  // One opening of the sheet as the display saw it.
  struct Open {
    std::optional<Clock::time_point> mapped, painted, closed;
    Window window = None;
  };

  // Forgets the last sheet: the next one mapped is watched.
  void Expect(Open* open) {
    open_ = open;
    covered_.clear();
  }

  // Handles the display's events until `done` holds or `limitMs` passed; false on the limit.
  bool Until(const std::function<bool()>& done, int limitMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
      while (XPending(display_) > 0) Handle();
      if (done()) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 20)));
    }
  }

  // The window the window manager shows as active.
  Window Active() { return platform::testing::WindowProperty(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW"); }

  void Key(KeySym key) { platform::testing::PressKey(display_, key); }

  // The close box: the window manager asks the window to close.
  void AskToClose(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
  }

  // The sheet as it was when it was counted painted.
  const Picture& PaintedPicture() const { return painted_; }

  // The window's pixels (0xRRGGBB), row by row; empty when it cannot be read.
  std::vector<std::uint32_t> Pixels(Window w, int& width, int& height) {
    std::vector<std::uint32_t> out;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a) || a.map_state != IsViewable) return out;
    XImage* image = XGetImage(display_, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    width = a.width;
    height = a.height;
    out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    }
    XDestroyImage(image);
    return out;
  }

 private:
  // Whether a picture shows more than a flat background.
  static bool ShowsSomething(const std::vector<std::uint32_t>& pixels) {
    if (pixels.empty()) return false;
    std::map<std::uint32_t, std::size_t> count;
    for (std::uint32_t p : pixels) ++count[p];
    std::size_t commonest = 0;
    for (const auto& [colour, n] : count) commonest = std::max(commonest, n);
    return count.size() >= 16 && (pixels.size() - commonest) * 50 >= pixels.size();
  }

  void Handle() {
    XEvent e;
    XNextEvent(display_, &e);
    const auto now = Clock::now();
    if (e.type == CreateNotify && e.xcreatewindow.parent == DefaultRootWindow(display_)) {
      // Drawing is watched from the window's start, before the program can draw into it.
      const Window w = e.xcreatewindow.window;
      XSelectInput(display_, w, StructureNotifyMask);
      damages_[w] = XDamageCreate(display_, w, XDamageReportRawRectangles);
      return;
    }
    if (e.type == DestroyNotify) {
      if (auto it = damages_.find(e.xdestroywindow.window); it != damages_.end()) damages_.erase(it);
      if (open_ != nullptr && e.xdestroywindow.window == open_->window && !open_->closed) open_->closed = now;
      return;
    }
    if (e.type == MapNotify && open_ != nullptr && !open_->mapped && damages_.count(e.xmap.window) != 0 &&
        Name(e.xmap.window) == SheetCaption()) {
      open_->window = e.xmap.window;
      open_->mapped = now;
      covered_.clear();
      return;
    }
    if (e.type == UnmapNotify && open_ != nullptr && e.xunmap.window == open_->window && !open_->closed) {
      open_->closed = now;
      return;
    }
    if (e.type == damageEvent_ + XDamageNotify) {
      const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
      if (open_ == nullptr || d.drawable != open_->window || !open_->mapped || open_->painted) return;
      Cover(d.area, d.geometry);
      if (!Covered(d.geometry)) return;
      int width = 0, height = 0;
      const std::vector<std::uint32_t> pixels = Pixels(open_->window, width, height);
      if (ShowsSomething(pixels)) {
        open_->painted = now;
        painted_ = {pixels, width, height};
      }
    }
  }

  // Drawing is counted in cells of 8 x 8 pixels, each covered once a drawn rectangle holds
  // the whole of it (as far as it lies in the window).
  static constexpr int kCell = 8;
  static int CellsAcross(const XRectangle& g) { return (g.width + kCell - 1) / kCell; }
  void Cover(const XRectangle& r, const XRectangle& g) {
    const int across = CellsAcross(g);
    const int down = (g.height + kCell - 1) / kCell;
    covered_.resize(static_cast<std::size_t>(across * down), false);
    for (int cy = r.y / kCell; cy < down && cy * kCell < r.y + r.height; ++cy) {
      for (int cx = r.x / kCell; cx < across && cx * kCell < r.x + r.width; ++cx) {
        const int x0 = cx * kCell, y0 = cy * kCell;
        const int x1 = std::min(x0 + kCell, static_cast<int>(g.width)), y1 = std::min(y0 + kCell, static_cast<int>(g.height));
        if (x0 >= r.x && y0 >= r.y && x1 <= r.x + r.width && y1 <= r.y + r.height) {
          covered_[static_cast<std::size_t>(cy * across + cx)] = true;
        }
      }
    }
  }
  bool Covered(const XRectangle& g) const {
    const std::size_t cells = static_cast<std::size_t>(CellsAcross(g) * ((g.height + kCell - 1) / kCell));
    return covered_.size() == cells && std::all_of(covered_.begin(), covered_.end(), [](bool c) { return c; });
  }

  std::string Name(Window w) { return platform::testing::WindowName(display_, w); }

  Display* display_;
  int damageEvent_ = 0;
  std::map<Window, Damage> damages_;
  Open* open_ = nullptr;
  std::vector<bool> covered_;
  Picture painted_;
};

bool SavePng(const std::string& path, const SheetWatch::Picture& picture) {
  std::vector<unsigned char> rgb;
  rgb.reserve(picture.pixels.size() * 3);
  for (std::uint32_t p : picture.pixels) {
    rgb.push_back(static_cast<unsigned char>(p >> 16));
    rgb.push_back(static_cast<unsigned char>(p >> 8));
    rgb.push_back(static_cast<unsigned char>(p));
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// ---- the run ----

struct Copy {
  std::string trayhub, shellhost, library;
};

struct Settings {
  Copy copy;
  std::string pictures;
  int runs = 7;
  int later = 7;
};

struct Figures {
  std::vector<double> painted, mapped;
  std::vector<std::string> loads;
  int escapeMissed = 0;
  int failures = 0;
};
std::map<std::string, Figures>& Measured() {
  static std::map<std::string, Figures> measured;
  return measured;
}

// A shellhost in script mode on the display, its view open on "Audio Tracks" and drawn.
class Shellhost {
 public:
  explicit Shellhost(const Copy& copy) : child_({copy.shellhost, "-l", copy.library, "-w", "script"}) {}
  bool Ready() {
    child_.WriteLine("view Audio Tracks");
    child_.WriteLine("pump 300");
    return Echo("ready");
  }
  // Prints `mark` and waits for it: shellhost has done everything before.
  bool Echo(const std::string& mark, int limitMs = 60000) {
    child_.WriteLine("echo " + mark);
    const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < until) {
      const std::string line = child_.ReadLine(limitMs);
      if (line == mark) return true;
      if (line.rfind("error", 0) == 0) std::fprintf(stderr, "bench_sheet: shellhost: %s\n", line.c_str());
      if (line.empty() && Ended()) return false;
    }
    return false;
  }
  void Press() { child_.WriteLine("command " + std::to_string(shellext::kCmdOptions)); }
  void Quit() { child_.WriteLine("quit"); }

 private:
  // Whether it has ended (a process not yet reaped is a zombie).
  bool Ended() {
    std::ifstream in("/proc/" + std::to_string(child_.pid()) + "/stat");
    std::string pid, name, state;
    in >> pid >> name >> state;
    return !in || state == "Z";
  }

  bench::Child child_;
};

// One open: the command, the sheet mapped and painted, then Escape once it is active.
// False (after a message) when the sheet did not come or would not go.
bool OpenOnce(SheetWatch& watch, Shellhost& shellhost, Figures& figures, const std::string& picture) {
  SheetWatch::Open open;
  watch.Expect(&open);
  const auto pressed = Clock::now();
  shellhost.Press();
  if (!watch.Until([&] { return open.painted.has_value(); }, 30000)) {
    std::fprintf(stderr, "bench_sheet: the sheet was %s within 30 s\n", open.mapped ? "not painted" : "not mapped");
    ++figures.failures;
    watch.Expect(nullptr);
    return false;
  }
  figures.mapped.push_back(Ms(*open.mapped - pressed));
  figures.painted.push_back(Ms(*open.painted - pressed));
  figures.loads.push_back(bench::LoadAverage());
  if (!picture.empty() && !SavePng(picture, watch.PaintedPicture())) {
    std::fprintf(stderr, "bench_sheet: cannot write %s\n", picture.c_str());
  }
  // A person presses Escape in the sheet once the window manager shows it active.
  const Window sheet = open.window;
  if (!watch.Until([&] { return watch.Active() == sheet; }, 10000)) {
    std::fprintf(stderr, "bench_sheet: the window manager did not make the sheet active\n");
  }
  watch.Key(XK_Escape);
  if (!watch.Until([&] { return open.closed.has_value(); }, 5000)) {
    ++figures.escapeMissed;
    watch.AskToClose(sheet);
    if (!watch.Until([&] { return open.closed.has_value(); }, 10000)) {
      std::fprintf(stderr, "bench_sheet: the sheet would not close\n");
      ++figures.failures;
      watch.Expect(nullptr);
      return false;
    }
  }
  watch.Expect(nullptr);
  return true;
}

void Report(benchmark::State& state, const Figures& f) {
  if (f.painted.empty()) return;
  std::vector<double> sorted = f.painted;
  std::sort(sorted.begin(), sorted.end());
  state.counters["median_ms"] = sorted[sorted.size() / 2];
  state.counters["slowest_ms"] = sorted.back();
  state.SetIterationTime(sorted[sorted.size() / 2] / 1000);
}

void MeasureFirstOpens(benchmark::State& state, const Settings& settings, SheetWatch& watch) {
  Figures& figures = Measured()["first open (fresh process)"];
  for (auto _ : state) {
    for (int i = 0; i < settings.runs; ++i) {
      Shellhost shellhost(settings.copy);
      if (!shellhost.Ready()) {
        state.SkipWithError("shellhost did not show the view");
        return;
      }
      OpenOnce(watch, shellhost, figures, i == 0 && !settings.pictures.empty() ? settings.pictures + "/first-open.png" : "");
      shellhost.Echo("closed");
      shellhost.Quit();
    }
  }
  Report(state, figures);
}

void MeasureLaterOpens(benchmark::State& state, const Settings& settings, SheetWatch& watch) {
  Figures& figures = Measured()["later opens (same process)"];
  Figures ignored;
  for (auto _ : state) {
    Shellhost shellhost(settings.copy);
    if (!shellhost.Ready()) {
      state.SkipWithError("shellhost did not show the view");
      return;
    }
    OpenOnce(watch, shellhost, ignored, "");  // the first open
    shellhost.Echo("closed");
    for (int i = 0; i < settings.later; ++i) {
      OpenOnce(watch, shellhost, figures, i == 0 && !settings.pictures.empty() ? settings.pictures + "/later-open.png" : "");
      shellhost.Echo("closed");
    }
    figures.escapeMissed += ignored.escapeMissed;
    shellhost.Quit();
  }
  Report(state, figures);
}

void PrintSummary() {
  std::printf("\nfrom the options command until the sheet is mapped and its first page painted (goal: < %.0f ms)\n", kGoalMs);
  for (const auto& [name, f] : Measured()) {
    if (f.painted.empty()) {
      std::printf("%s: no figures\n", name.c_str());
      continue;
    }
    std::vector<double> sorted = f.painted;
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> mapped = f.mapped;
    std::sort(mapped.begin(), mapped.end());
    const double median = sorted[sorted.size() / 2];
    std::printf("%s: median %.0f ms, slowest %.0f ms: %s (mapped: median %.0f ms)\n", name.c_str(), median,
                sorted.back(), median < kGoalMs ? "met" : "NOT met", mapped[mapped.size() / 2]);
    for (std::size_t i = 0; i < f.painted.size(); ++i) {
      std::printf("  run %zu: painted %.0f ms, mapped %.0f ms (load %s)\n", i + 1, f.painted[i], f.mapped[i],
                  f.loads[i].c_str());
    }
    if (f.failures > 0) std::printf("  %d opens failed\n", f.failures);
  }
  int missed = 0;
  for (const auto& [name, f] : Measured()) missed += f.escapeMissed;
  if (missed > 0) {
    std::printf("Escape did NOT close the sheet %d times (closed from its close box instead)\n", missed);
  } else {
    std::printf("Escape closed the sheet every time\n");
  }
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "bench_sheet: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The run's own display, with a window manager: the person's keys go where it says.
  if (std::getenv(kEnvOnDisplay) == nullptr) {
    ::setenv(kEnvOnDisplay, "1", 1);
    std::string self = bench::SelfPath();
    std::vector<char*> args = {const_cast<char*>(TOVARIN_HEADLESS), const_cast<char*>("--wm"), self.data()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(TOVARIN_HEADLESS, args.data());
    return Fail(std::string("cannot start ") + TOVARIN_HEADLESS + ": " + std::strerror(errno));
  }

  Settings settings;
  bool buildTree = false;
  bool keep = false;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--build-tree") {
      buildTree = true;
    } else if (a == "--keep") {
      keep = true;
    } else if ((a == "--runs" || a == "--later" || a == "--pictures") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (a == "--pictures") {
        settings.pictures = std::filesystem::absolute(value).string();
        std::filesystem::create_directories(settings.pictures);
      } else {
        (a == "--runs" ? settings.runs : settings.later) = std::max(1, std::atoi(value.c_str()));
      }
    } else {
      rest.push_back(argv[i]);
    }
  }

  const std::string ns = bench::UseOwnNamespace("benchsheet");
  std::string home = (std::filesystem::temp_directory_path() / (ns + "-XXXXXX")).string();
  if (::mkdtemp(home.data()) == nullptr) return Fail("cannot make a home folder");
  for (const char* sub : {"/tmp", "/appdata", "/config", "/desktop", "/cache"}) std::filesystem::create_directories(home + sub);
  ::setenv("TOVARIN_HOME", home.c_str(), 1);
  ::setenv("TMPDIR", (home + "/tmp").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/desktop").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  ::unsetenv("TOVARIN_DEVICE");  // the player driver over the demo player
  ::unsetenv("TOVARIN_SHELL_LIBRARY");

  const std::string bin = std::filesystem::path(bench::SelfPath()).parent_path().string();
  g_ProductIdentity.InitFromPath("trayhub");
  if (buildTree) {
    // The library under the first family's name, as the install step names it.
    std::filesystem::create_directories(home + "/lib");
    std::filesystem::copy_file(bin + "/../lib/tovarin.so", home + "/lib/ombrixj1.so");
    settings.copy = {bin + "/trayhub", bin + "/shellhost", home + "/lib/ombrixj1.so"};
    auto key = platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey);
    key.SetDword("Kor_InstallResult", kInstallJukeboxDriver | kInstallJukeboxTray);
    key.SetString("Gen_AppDataDir", platform::FromPosixPath(home + "/appdata"));
  } else {
    const std::string prefix = home + "/installed copy";
    const std::string command = "TOVARIN_BUILD_DIR='" + std::filesystem::path(bin).parent_path().string() +
                                "' TOVARIN_PREFIX='" + prefix + "' TOVARIN_APPDATA='" + home + "/appdata" +
                                "' TOVARIN_DESKTOP_DATA='" + home + "/desktop' '" + TOVARIN_SOURCE_DIR +
                                "/scripts/install' >'" + home + "/install.log' 2>&1";
    if (std::system(command.c_str()) != 0) return Fail("scripts/install failed (log: " + home + "/install.log)");
    settings.copy = {prefix + "/trayhub", prefix + "/shellhost", prefix + "/ombrixj1.so"};
  }
  const int port = platform::testing::FreePort();
  platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey)
      .SetDword("VX_PortD", static_cast<std::uint32_t>(port));

  int status = 0;
  {
    // trayhub answers on the console, away from the display.
    const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    ::unsetenv("DISPLAY");
    bench::Child manager({settings.copy.trayhub});
    ::setenv("DISPLAY", display.c_str(), 1);
    bool up = false;
    for (int i = 0; i < 1200 && !up; ++i) {
      up = platform::testing::PortAnswers(port);
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    SheetWatch watch;
    if (!up) {
      status = Fail("trayhub did not start (port " + std::to_string(port) + ")");
    } else if (!watch.ok()) {
      status = Fail("the display or its Damage extension cannot be opened");
    } else {
      std::printf("%s copy; load average at the start %s\n", buildTree ? "build tree's" : "installed", bench::LoadAverage().c_str());
      benchmark::RegisterBenchmark("first open", [&](benchmark::State& s) { MeasureFirstOpens(s, settings, watch); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("later opens", [&](benchmark::State& s) { MeasureLaterOpens(s, settings, watch); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      int count = static_cast<int>(rest.size());
      benchmark::Initialize(&count, rest.data());
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
      PrintSummary();
      std::printf("load average at the end %s\n", bench::LoadAverage().c_str());
    }
  }
  if (keep) {
    std::printf("kept %s\n", home.c_str());
  } else {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  bench::RemoveRuntimeFolder();
  return status;
}
