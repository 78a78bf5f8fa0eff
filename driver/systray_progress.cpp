/*
 * Builds the connect pop-up from a template made once, places it in the corner of the taskbar
 * rectangle the host reports, and drives its text and bar, while SystrayProgressScope wraps those
 * calls around one operation. The window is created hidden. ShowAtTray resets the bar and shows
 * the window, StepIt advances the bar, and Hide or the destructor take the window off the screen.
 * Every bar access goes through Bar, and a null result from it reads as position 0 or skips the
 * change.
 */
#include "driver/systray_progress.h"

#include <cstdint>

#include "common/settings.h"
#include "platform/window/wait.h"
#include "platform/window/window.h"
#include "ui/host.h"

namespace driver {

namespace {

const platform::DialogTemplate& SystrayProgressTemplate() {
  using namespace platform::layout;
  // The lambda builds the template on the first call only, and every pop-up shares it.
  static const platform::DialogTemplate t = [] {
    platform::DialogTemplate made = platform::MakeTemplate(
        DlgSystrayProgress::kTemplateId, "",
        Row({Picture(platform::IDC_STATIC, "multimedia-player"),
             Column({Text("Connecting...", DlgSystrayProgress::kTextId).Width(30),
                     Progress(DlgSystrayProgress::kProgressId)})
                 .Expand()}),
        platform::kFrameThick);
    // The fixed size overrides the layout's, so placing the pop-up before a host lays it out uses
    // 240 by 64.
    made.width = DlgSystrayProgress::kWidth;
    made.height = DlgSystrayProgress::kHeight;
    return made;
  }();
  return t;
}

}  // namespace

DlgSystrayProgress::DlgSystrayProgress() : Dialog(SystrayProgressTemplate()) { Create(0); }

DlgSystrayProgress::~DlgSystrayProgress() {
  Hide();
  DestroyWindow();
}

platform::ProgressControl* DlgSystrayProgress::Bar() const {
  return dynamic_cast<platform::ProgressControl*>(GetDlgItem(kProgressId));
}

int DlgSystrayProgress::GetPos() const {
  platform::ProgressControl* bar = Bar();
  return bar != nullptr ? bar->GetPos() : 0;
}

int DlgSystrayProgress::GetRangeMax() const {
  platform::ProgressControl* bar = Bar();
  return bar != nullptr ? bar->GetRangeMax() : 0;
}

// The edge comes from the rectangle's shape. For example, a bottom bar {0,1040,1920,1080} with a
// 240 by 64 pop-up gives x 1678 and y 976. When t equals l and b equals r, the right-edge formula
// applies.
void DlgSystrayProgress::PlaceAtTray(const platform::Rect& bar, int width, int height, int* x, int* y) {
  const int l = bar.left, t = bar.top, r = bar.right, b = bar.bottom;
  if (t > l) {  // along the bottom
    *x = r - 2 - width;
    *y = t - height;
  } else if (t < l) {  // along the right
    *x = l - width;
    *y = b - 2 - height;
  } else if (b > r) {  // along the left
    *x = r;
    *y = b - 2 - height;
  } else if (b < r) {  // along the top
    *x = r - 2 - width;
    *y = b;
  } else {
    *x = l - width;
    *y = b - 2 - height;
  }
}

void DlgSystrayProgress::ShowAtTray(std::string_view text, int steps) {
  SetDlgItemText(kTextId, std::string(text));
  const platform::Rect here = GetWindowRect();
  int x = 0, y = 0;
  PlaceAtTray(platform::CurrentHost().GetTaskbarRect(), here.Width(), here.Height(), &x, &y);
  SetWindowPos(platform::HWND_TOPMOST, x, y, 0, 0, platform::SWP_NOSIZE);
  if (platform::ProgressControl* bar = Bar()) {
    // The bar is reset on every showing, so a bar stepped in an earlier operation starts empty.
    bar->SetRange32(0, steps);
    bar->SetStep(1);
    bar->SetPos(0);
  }
  ShowWindow(platform::SW_SHOW);
  ++shows_;
}

void DlgSystrayProgress::StepIt() {
  if (platform::ProgressControl* bar = Bar()) bar->StepIt();
}

void DlgSystrayProgress::Hide() { ShowWindow(platform::SW_HIDE); }

SystrayProgressScope::SystrayProgressScope(DlgSystrayProgress* popup, std::string_view text, int steps) {
  // The setting is read only here, so its value at construction holds for the whole scope. A null
  // popup_ makes Step and the destructor return at once.
  const std::uint32_t disabled = ReadSetting(setting::Gen_DisableSystrayProgress);
  if (disabled != 0 || popup == nullptr) return;
  popup_ = popup;
  platform::PumpMessages();
  popup_->ShowAtTray(text, steps);
  platform::PumpMessages();
}

SystrayProgressScope::~SystrayProgressScope() {
  if (popup_ == nullptr) return;
  platform::PumpMessages();
  popup_->Hide();
  platform::PumpMessages();
}

void SystrayProgressScope::Step() {
  if (popup_ == nullptr) return;
  platform::PumpMessages();
  popup_->StepIt();
  platform::PumpMessages();
}

}  // namespace driver
