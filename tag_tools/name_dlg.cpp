/*
 * Builds the layouts of two shared dialogs, a name prompt and a modeless progress pop-up, and the
 * code behind each. Each template is built once, on the first call of its function, and reused
 * after that. CNameDlg's exchange moves text between the edit and `name` in both directions.
 * CDeleteDialog's exchange binds `text` and `progress` to the label and bar of the live window,
 * and OnDestroy nulls them again. Step and SetItemText test those pointers, so they work only
 * between Start and Close, and Close runs again from the destructor.
 */
#include "tag_tools/name_dlg.h"

#include "platform/window/wait.h"
#include "ui/data_exchange.h"
#include "ui/host.h"

namespace shellext {

using namespace platform::layout;

const platform::DialogTemplate& NameDlgTemplate() {
  // Every later call returns this same template.
  static const platform::DialogTemplate t = platform::MakeTemplate(
      CNameDlg::kTemplateId, "Name",
      Column({Edit(CNameDlg::kNameId).Width(40).Label("Name"),
              Buttons({DefaultButton(platform::IDOK, "OK"), Button(platform::IDCANCEL, "Cancel")})}));
  return t;
}

const platform::DialogTemplate& DeleteDialogTemplate() {
  // The frame flags give a captioned tool window, and the layout has no buttons.
  static const platform::DialogTemplate t = platform::MakeTemplate(
      CDeleteDialog::kTemplateId, "Deleting...",
      Column({Text("Preparing to delete...", CDeleteDialog::kTextId).Width(40), Progress(CDeleteDialog::kProgressId)}),
      platform::kFrameCaption | platform::kFrameToolWindow);
  return t;
}

CNameDlg::CNameDlg(platform::HWND parent, const std::string& caption) : Dialog(NameDlgTemplate(), parent) {
  SetWindowText(caption);
}

// The same line fills the edit from `name` when the dialog opens and copies the edit back into
// `name` when it is saved.
void CNameDlg::DoDataExchange(platform::DataExchange& dx) { dx.Text(kNameId, name); }

CDeleteDialog::CDeleteDialog(platform::HWND parent) : Dialog(DeleteDialogTemplate(), parent) {}

// Closing here means a pop-up still open when its owner goes out of scope is hidden and destroyed
// with it.
CDeleteDialog::~CDeleteDialog() { Close(); }

void CDeleteDialog::DoDataExchange(platform::DataExchange& dx) {
  dx.Bind(kTextId, text);
  dx.Bind(kProgressId, progress);
}

void CDeleteDialog::Start(const std::string& title, int steps) {
  if (!IsOpen() && !Create(0)) return;  // no window: the work goes on without a pop-up
  SetWindowText(title);
  ShowWindow(platform::SW_SHOW);
  CenterWindow();
  // The zero position and size are ignored under NOMOVE and NOSIZE, so this only raises the window
  // above the others.
  SetWindowPos(platform::HWND_TOP, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
  // With `steps` of 0 the range is 0..0, and the bar stays empty however often Step runs.
  progress->SetRange32(0, steps);
  progress->SetStep(1);
  progress->SetPos(0);
  platform::PumpMessages(1);
}

void CDeleteDialog::Close() {
  // A second Close, or a Close before any Start, returns here.
  if (!IsOpen()) return;
  ShowWindow(platform::SW_HIDE);
  DestroyWindow();
}

void CDeleteDialog::OnDestroy() {
  // With both pointers null, Step and SetItemText become no-ops until the next Start binds fresh
  // controls.
  text = nullptr;
  progress = nullptr;
}

void CDeleteDialog::Step() {
  if (progress != nullptr) progress->StepIt();
}

void CDeleteDialog::SetItemText(const std::string& itemText) {
  if (text != nullptr) text->SetText(itemText);
}

}  // namespace shellext
