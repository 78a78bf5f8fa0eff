/*
 * Connects the fill dialog to the transfer subsystem. ExpandFillNames turns the names the person
 * gave into a flat file list by running the transfer expansion with its log and list files open.
 * SendFillPlan pairs each file with the segment its plan names, takes the lock shared with other
 * transfers, and hands the pairs to a transfer dialog. TransferRoutes packages both as the routes
 * a FerrowinDialog calls, binding the device and shell into the send route.
 */
#include "tools/ferrowin_routes.h"

#include "device/device_client_error.h"
#include "device/kernel_device_client.h"
#include "platform/kernel/kernel.h"
#include "transfer/expansion.h"
#include "transfer/log_file.h"
#include "transfer/send_to.h"
#include "ui/host.h"

using namespace device;

namespace tools {

std::vector<std::string> ExpandFillNames(const std::vector<std::string>& names, bool sorted, bool audioOnly) {
  transfer::ExpansionLogFile log;
  transfer::ExpansionListFile list;
  // Both files are opened before the expansion and closed after it, so ExpandTransferList can
  // write into them during the walk.
  log.Open();
  list.Open();
  std::vector<std::string> files;
  transfer::SourceGroups roots;
  // Only the file list is returned; the source groups the expansion fills in `roots` are dropped
  // when the function ends.
  transfer::ExpandTransferList(&log, &list, names, files, roots, 0, sorted ? 1 : 0, audioOnly ? 1 : 0);
  log.Close();
  list.Close();
  return files;
}

void SendFillPlan(KernelDevice& device, transfer::TransferShell* shell, platform::HWND owner,
                  const std::vector<std::string>& files, const std::vector<int>& fileSegment,
                  const std::vector<KernelId>& segments) {
  std::vector<std::string> sent;
  std::vector<KernelId> targets;
  // The loop stops at the shorter of the two lists, so a file with no entry in fileSegment is
  // never sent.
  for (std::size_t i = 0; i < files.size() && i < fileSegment.size(); ++i) {
    const int segment = fileSegment[i];
    // A segment of -1, or 2 when there are only two segments, drops that file and keeps the order
    // of the rest.
    if (segment < 0 || static_cast<std::size_t>(segment) >= segments.size()) continue;
    sent.push_back(files[i]);
    targets.push_back(segments[static_cast<std::size_t>(segment)]);
  }
  // The launcher's transfers and this one share the player: one at a time.
  platform::NamedLock single(transfer::TransferLockName());
  // The plan is filtered before the lock is tried, so a refused transfer just discards the
  // filtered lists.
  if (!single.Lock(5)) {
    ShowMessageBox("Another transfer is already in progress.", platform::MB_ICONINFORMATION);
    return;
  }
  platform::Host& host = platform::CurrentHost();
  // The host's owner window is switched to the transfer dialog while it runs and restored at the
  // end, including after an exception.
  const platform::HWND previousOwner = host.GetOwnerWindow();
  transfer::CTransferDialog dialog(device, shell, owner);
  try {
    // If Create fails, the transfer still runs with no visible dialog and the owner window is left
    // unchanged.
    if (dialog.Create(owner)) {
      dialog.CenterWindow();
      dialog.ShowWindow(platform::SW_SHOW);
      dialog.SetForegroundWindow();
      host.SetOwnerWindow(dialog.GetSafeHwnd());
    }
    transfer::TransferLogFile log;
    log.Open();
    dialog.TransferToSegments(&log, sent, targets, 0);
    log.Close();
  } catch (const std::exception& e) {
    // Errors are reported here and not thrown, so the owner window is still restored and the
    // dialog still destroyed below.
    KernelDeviceClient::ReportError("Problem encountered during transfer to your device.", e);
  }
  host.SetOwnerWindow(previousOwner);
  if (dialog.IsOpen()) dialog.DestroyWindow();
}

FerrowinRoutes TransferRoutes(KernelDevice& device, transfer::TransferShell* shell) {
  return {&ExpandFillNames,
          [&device, shell](platform::HWND owner, const std::vector<std::string>& files,
                           const std::vector<int>& fileSegment, const std::vector<KernelId>& segments) {
            SendFillPlan(device, shell, owner, files, fileSegment, segments);
          }};
}

}  // namespace tools
