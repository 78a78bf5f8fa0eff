/*
 * Shows the flash-fill dialog for the given player modally under `owner`, its transfer routes
 * handed a LibraryTransferShell that is local to this call.
 */
#include "shellext/commands/fill_command.h"

#include "shellext/commands/transfer_entry.h"
#include "shellext/folder/icons.h"
#include "tools/ferrowin_routes.h"

using namespace device;

namespace shellext {

void OpenFillDialog(KernelDevice& device, platform::HWND owner) {
  LibraryTransferShell shell;
  tools::FerrowinDialog dialog(device, &SharedImageList(true), tools::TransferRoutes(device, &shell), owner);
  dialog.DoModal();
}

}  // namespace shellext
