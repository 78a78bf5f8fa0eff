/*
 * Connects the transfer code to the library's shell: DoTovarinEntry runs transfer::DoTovarin with
 * the shared device client and a LibraryTransferShell, whose callbacks become folder refreshes and
 * a confirmation of handed files.
 */
#include "shellext/commands/transfer_entry.h"

#include "shellext/commands/queue_commands.h"
#include "shellext/commands/synchro.h"
#include "shellext/entry/library.h"
#include "shellext/folder/enum_id_list.h"
#include "transfer/send_to.h"

using namespace device;

namespace shellext {

void LibraryTransferShell::NotifyFixedFoldersUpdated() { shellext::NotifyFixedFoldersUpdated(); }

void LibraryTransferShell::NotifyRootFolderUpdated() {
  // Without a listed device root, no refresh is sent.
  if (LPCITEMIDLIST root = GetFixedFolderList(FixedFolder::kDeviceRoot)) NotifyFolderUpdated(root);
}

void LibraryTransferShell::SynchronizationEnded() { ConfirmHandedFiles(nullptr); }

void DoTovarinEntry(const std::vector<std::string>& names, std::string_view launcherPath) {
  // Lives on the stack, so it exists only during the DoTovarin call.
  LibraryTransferShell shell;
  transfer::DoTovarin(names, launcherPath, g_DeviceClient, &shell);
}

}  // namespace shellext
