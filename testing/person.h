// The display's own pointer and keyboard, through the X test extension, as a person uses
// them, and the screen's pixels as the display shows them: for tests of real windows under
// a window manager, also while the program under test runs a loop of its own (a drag).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace platform::testing {

// A window's UTF-8 name (_NET_WM_NAME); empty when it has none.
inline std::string WindowName(Display* display, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(display, w, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 8) {
    name.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return name;
}

// The window a window-valued property of `w` names (None: not set).
inline Window WindowProperty(Display* display, Window w, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window found = None;
  if (XGetWindowProperty(display, w, XInternAtom(display, name, False), 0, 1, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 1) {
    found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return found;
}

// A press and release of `key` on the display's own keyboard.
inline void PressKey(Display* display, KeySym key) {
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XFlush(display);
}

class Person {
 public:
  // The display named (empty: $DISPLAY's).
  explicit Person(const std::string& display = {})
      : display_(XOpenDisplay(display.empty() ? nullptr : display.c_str())) {}
  ~Person() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Person(const Person&) = delete;
  Person& operator=(const Person&) = delete;

  bool ok() const {
    int event = 0, error = 0, major = 0, minor = 0;
    return display_ != nullptr && XTestQueryExtension(display_, &event, &error, &major, &minor);
  }
  void ClickAt(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
  }
  // A click of the right button.
  void RightClickAt(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 3, True, CurrentTime);
    XTestFakeButtonEvent(display_, 3, False, CurrentTime);
    XFlush(display_);
  }
  // Two clicks as close together as a person's double click; back once the display has
  // taken both.
  void DoubleClickAt(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    for (int i = 0; i < 2; ++i) {
      XTestFakeButtonEvent(display_, 1, True, CurrentTime);
      XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    }
    XSync(display_, False);
  }
  void Key(KeySym key) { PressKey(display_, key); }
  // The key with Ctrl held.
  void Ctrl(KeySym key) {
    const KeyCode ctrl = XKeysymToKeycode(display_, XK_Control_L);
    XTestFakeKeyEvent(display_, ctrl, True, CurrentTime);
    Key(key);
    XTestFakeKeyEvent(display_, ctrl, False, CurrentTime);
    XFlush(display_);
  }
  // The pointer moved there (and resting).
  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
    x_ = x;
    y_ = y;
    Pause(30);
  }
  // In small steps, as a hand moves: toolkits start a drag only after the pointer has
  // moved a few pixels with the button held, and follow it from window to window.
  void Glide(int x, int y) {
    const int steps = 30;
    const int fromX = x_;
    const int fromY = y_;
    for (int i = 1; i <= steps; ++i) MoveTo(fromX + (x - fromX) * i / steps, fromY + (y - fromY) * i / steps);
  }
  void Press() {
    XTestFakeButtonEvent(display_, 1, 1, CurrentTime);
    XFlush(display_);
    Pause(100);
  }
  void Release() {
    XTestFakeButtonEvent(display_, 1, 0, CurrentTime);
    XFlush(display_);
    Pause(100);
  }
  // A drag from one place to another with the left button.
  void Drag(int fromX, int fromY, int toX, int toY) {
    MoveTo(fromX, fromY);
    Press();
    Glide(fromX + 12, fromY + 12);
    Glide(toX, toY);
    Pause(300);  // the target answers the last position
    MoveTo(toX + 1, toY + 1);
    Pause(300);
    Release();
  }
  // A hand's pace between two of its moves.
  static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // The screen's pixels of an area (right and bottom excluded), row by row, as 0xRRGGBB;
  // empty when the area is off the screen.
  std::vector<std::uint32_t> Pixels(int left, int top, int right, int bottom) {
    std::vector<std::uint32_t> out;
    if (right <= left || bottom <= top) return out;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    for (int y = 0; y < image->height; ++y) {
      for (int x = 0; x < image->width; ++x) out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
    }
    XDestroyImage(image);
    return out;
  }
  // The colour most pixels of the area show (its background, past what is drawn on it).
  std::uint32_t Colour(int left, int top, int right, int bottom) {
    std::map<std::uint32_t, int> counts;
    for (std::uint32_t p : Pixels(left, top, right, bottom)) ++counts[p];
    if (counts.empty()) return 0;
    return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
  }

  // The window the window manager shows as active (None: none).
  Window ActiveWindow() { return WindowProperty(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW"); }
  // The caption of the window the window manager shows as active (empty: none). Keys go
  // to a window once it is active, which comes a little after it is drawn.
  std::string ActiveCaption() {
    const Window active = ActiveWindow();
    return active == None ? std::string() : WindowName(display_, active);
  }

  // The window manager's windows from the bottom of the stack to its top.
  std::vector<Window> Stacking() {
    std::vector<Window> out;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XSync(display_, False);
    if (XGetWindowProperty(display_, DefaultRootWindow(display_),
                           XInternAtom(display_, "_NET_CLIENT_LIST_STACKING", False), 0, 4096, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
      const auto* windows = reinterpret_cast<const unsigned long*>(data);
      out.assign(windows, windows + count);
    }
    if (data != nullptr) XFree(data);
    return out;
  }
  // The top-level window of this caption, the topmost when several have it (None: none).
  Window WindowNamed(const std::string& caption) {
    Window found = None;
    for (Window w : Stacking()) {
      if (WindowName(display_, w) == caption) found = w;
    }
    return found;
  }
  // The window manager's frame around `w`: left, right, top and bottom in pixels
  // (_NET_FRAME_EXTENTS; empty before it has framed it).
  std::vector<long> FrameExtents(Window w) {
    std::vector<long> out;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32 && count == 4) {
      const auto* v = reinterpret_cast<const long*>(data);
      out.assign(v, v + 4);
    }
    if (data != nullptr) XFree(data);
    return out;
  }
  // The window `w` is transient for (WM_TRANSIENT_FOR; None: none).
  Window TransientFor(Window w) { return WindowProperty(display_, w, "WM_TRANSIENT_FOR"); }
  // Whether `upper` lies above `lower` in the window manager's stack.
  bool IsAbove(Window upper, Window lower) {
    const std::vector<Window> stack = Stacking();
    int u = -1, l = -1;
    for (int i = 0; i < static_cast<int>(stack.size()); ++i) {
      if (stack[static_cast<std::size_t>(i)] == upper) u = i;
      if (stack[static_cast<std::size_t>(i)] == lower) l = i;
    }
    return u >= 0 && l >= 0 && u > l;
  }

 private:
  Display* display_;
  int x_ = 0;
  int y_ = 0;
};

}  // namespace platform::testing
