/*
 * Runs the two Active Queue commands through one wrapper that shows the wait cursor, calls the
 * device, refreshes the folder views and reports any exception instead. It also sends shell change
 * notices, flushed so they are delivered before the call returns. A data, notes or contacts folder
 * is deleted by one recursive routine that is driven by a table of KernelDevice member pointers.
 * Each public delete function builds its table once.
 */
#include "shellext/commands/queue_commands.h"

#include <vector>

#include "common/shell_utilities.h"
#include "platform/shell/change_notify.h"
#include "shellext/entry/library.h"
#include "shellext/folder/enum_id_list.h"
#include "ui/desktop.h"

using namespace device;

namespace shellext {

namespace {

template <class Operation>
void RunOnQueue(Operation operation, const char* failure) {
  // Refreshing only after the operation has returned means a throwing operation skips the refresh.
  // An exception thrown by RefreshFolderViews is also caught here.
  try {
    {
      // The wait cursor is a scope guard. The inner braces end it before the views refresh.
      platform::WaitCursor wait;
      operation(Device());
    }
    RefreshFolderViews();
  } catch (const std::exception& e) {
    // Only exceptions derived from std::exception are caught. Anything else passes to the caller.
    KernelDeviceClient::ReportError(failure, e);
  }
}

// A removal notice followed by a creation notice for the same list makes a host drop that branch
// of its tree and rebuild it.
void RemoveAndMake(LPCITEMIDLIST list) {
  const platform::UINT flags = platform::SHCNF_IDLIST | platform::SHCNF_FLUSH;
  platform::SHChangeNotify(platform::SHCNE_RMDIR, flags, list, nullptr);
  platform::SHChangeNotify(platform::SHCNE_MKDIR, flags, list, nullptr);
}

// The operations of one kind of folder tree.
struct TreeOperations {
  // `first` and `next` each fill the out id with a child of the folder. They return nonzero while
  // an item was found and 0 when there are no more.
  int (KernelDevice::*first)(const KernelId&, KernelId&);
  int (KernelDevice::*next)(const KernelId&, KernelId&);
  int (KernelDevice::*isFolder)(const KernelId&);
  std::string (KernelDevice::*name)(const KernelId&);
  int (KernelDevice::*deleteItem)(const KernelId&);
  int (KernelDevice::*deleteFolder)(const KernelId&);
};

// The first refusal of the player (0: everything went); the other children are still
// tried, and a folder that kept a child is refused in turn.
int DeleteTree(KernelDevice& device, const TreeOperations& op, const KernelId& folder, CDeleteDialog& progress) {
  // The whole enumeration of this folder finishes before any of its children is deleted.
  std::vector<KernelId> children;
  KernelId child;
  for (int n = (device.*op.first)(folder, child); n != 0; n = (device.*op.next)(folder, child)) {
    children.push_back(child);
  }
  int refused = 0;
  for (const KernelId& c : children) {
    // The dialog steps once for every child, folders included, before any recursion. For Top
    // holding Sub, which holds two files, the count is 1 for Sub plus 2 for the files, giving 3.
    progress.Step();
    int status = 0;
    if ((device.*op.isFolder)(c) != 0) {
      status = DeleteTree(device, op, c, progress);
    } else {
      // Only files put their name in the dialog. A sub-folder shows the last file named inside it.
      progress.SetItemText((device.*op.name)(c));
      status = (device.*op.deleteItem)(c);
    }
    // Keeps the first nonzero status. For children answering 0, 5 and 7, `refused` becomes 5.
    if (refused == 0) refused = status;
  }
  // The folder is always attempted, even after a refusal. Its own status is answered only when no
  // child refused.
  const int status = (device.*op.deleteFolder)(folder);
  return refused != 0 ? refused : status;
}

}  // namespace

void ClearActiveQueue() {
  RunOnQueue([](KernelDevice& d) { d.ClearQueue(); }, "Could not clear the active queue.");
}

void ShuffleActiveQueue() {
  RunOnQueue([](KernelDevice& d) { d.ShuffleQueue(); }, "Could not shuffle the active queue.");
}

void NotifyFixedFoldersUpdated() {
  for (FixedFolder which : {FixedFolder::kPlaylists, FixedFolder::kDataFiles, FixedFolder::kAlbums,
                            FixedFolder::kArtists, FixedFolder::kGenres}) {
    // A null list means the folder was never listed, so no notice is sent for it.
    if (LPCITEMIDLIST list = GetFixedFolderList(which)) RemoveAndMake(list);
  }
}

void NotifyFolderUpdated(LPCITEMIDLIST folder) {
  platform::SHChangeNotify(platform::SHCNE_UPDATEDIR, platform::SHCNF_IDLIST | platform::SHCNF_FLUSH, folder, nullptr);
}

void NotifyItemRemoved(LPCITEMIDLIST parent, LPCITEMIDLIST child) {
  PidlManager pidls;
  LPITEMIDLIST joined = pidls.Concatenate(parent, child);
  // If concatenation fails, nothing is sent and there is nothing to free.
  if (joined == nullptr) return;
  platform::SHChangeNotify(platform::SHCNE_RMDIR, platform::SHCNF_IDLIST | platform::SHCNF_FLUSH, joined, nullptr);
  pidls.Free(joined);
}

int DeleteDataFolderTree(const KernelId& folder, CDeleteDialog& progress) {
  // The table is built on the first call. Calls through pointers to virtual members dispatch on
  // the object's real type, so a derived device's overrides run.
  static const TreeOperations op = {&KernelDevice::GetFirstDataItem, &KernelDevice::GetNextDataItem,
                                    &KernelDevice::IsDataFolder,     &KernelDevice::GetDataItemName,
                                    &KernelDevice::DeleteDataFile,   &KernelDevice::DeleteDataFolder};
  return DeleteTree(Device(), op, folder, progress);
}

int DeleteNoteFolderTree(const KernelId& folder, CDeleteDialog& progress) {
  static const TreeOperations op = {&KernelDevice::GetFirstNote, &KernelDevice::GetNextNote,
                                    &KernelDevice::IsNoteFolder, &KernelDevice::GetNoteName,
                                    &KernelDevice::DeleteNote,   &KernelDevice::DeleteNoteFolder};
  return DeleteTree(Device(), op, folder, progress);
}

int DeleteContactFolderTree(const KernelId& folder, CDeleteDialog& progress) {
  static const TreeOperations op = {&KernelDevice::GetFirstContact, &KernelDevice::GetNextContact,
                                    &KernelDevice::IsContactFolder, &KernelDevice::GetContactName,
                                    &KernelDevice::DeleteContact,   &KernelDevice::DeleteContactFolder};
  return DeleteTree(Device(), op, folder, progress);
}

}  // namespace shellext
