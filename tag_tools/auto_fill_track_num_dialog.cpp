/*
 * Builds the dialog that asks how to number the caller's tracks: one shared template with two
 * numeric edits, and a data exchange that checks each field's range and, on OK, refuses values
 * that would number the caller's last track past kMaxTrackNumber.
 */
#include "tag_tools/auto_fill_track_num_dialog.h"

#include <string>

#include "ui/data_exchange.h"
#include "ui/host.h"

namespace tools {

using namespace platform::layout;

const platform::DialogTemplate& AutoFillTrackNumTemplate() {
  // Built on the first call and shared by every dialog made afterwards.
  static const platform::DialogTemplate t = platform::MakeTemplate(
      CAutoFillTrackNumDialog::kTemplateId, "Auto-Fill Track Numbers",
      Column({Row({Text("Starting Number:"), Edit(CAutoFillTrackNumDialog::kStartingNumberId).Number().Width(6)}),
              Row({Text("Increment:"), Edit(CAutoFillTrackNumDialog::kIncrementId).Number().Width(6)}),
              Buttons({DefaultButton(platform::IDOK, "OK"), Button(platform::IDCANCEL, "Cancel")})}));
  return t;
}

CAutoFillTrackNumDialog::CAutoFillTrackNumDialog(platform::HWND parent, std::size_t trackCount)
    : Dialog(AutoFillTrackNumTemplate(), parent), trackCount_(trackCount) {}

void CAutoFillTrackNumDialog::DoDataExchange(platform::DataExchange& dx) {
  dx.Int(kStartingNumberId, startingNumber, 0, kMaxTrackNumber);
  dx.Int(kIncrementId, increment, 1, kMaxTrackNumber);
  // Loading values into the controls needs no check, and zero tracks must return here because
  // trackCount_ - 1 would wrap.
  if (!dx.IsSaving() || trackCount_ == 0) return;
  // Example: 5 tracks from 1 by 2500 gives NumberFor(4) = 1 + 4 * 2500 = 10001, past 9999, so
  // focus goes to the increment.
  const std::int64_t last = NumberFor(trackCount_ - 1);
  if (last > kMaxTrackNumber) {
    // Where the person most likely mends it: the start when the step cannot be smaller or
    // even the second track is past the end, else the step.
    const int id = increment == 1 || startingNumber + increment > kMaxTrackNumber ? kStartingNumberId : kIncrementId;
    dx.Fail(id, "The last of the " + std::to_string(trackCount_) + " tracks would be numbered " + std::to_string(last) +
                    ", and track numbers go up to " + std::to_string(kMaxTrackNumber) +
                    ".  Please choose a smaller starting number or increment.");
  }
}

}  // namespace tools
