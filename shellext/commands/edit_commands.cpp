/*
 * Creates one note or contact, named by the person, inside the single selected notes or contacts
 * folder on the library's player. The selection and folder kind are checked first, each refusal
 * ending with a message; then the name is asked for and trimmed, and the device call runs under a
 * wait cursor. A taken name gets its own message, any other non-zero status goes through Refusals,
 * and only a zero status commits and refreshes the folder views.
 */
#include "shellext/commands/edit_commands.h"

#include "common/shell_utilities.h"
#include "platform/text/text.h"
#include "shellext/commands/folder_commands.h"
#include "shellext/commands/playlist_commands.h"
#include "shellext/commands/refusals.h"
#include "shellext/entry/library.h"
#include "ui/desktop.h"
#include "ui/host.h"

using namespace device;

namespace shellext {

namespace {

}  // namespace

void CreateNoteOrContact(const CPidlList& selection) {
  if (selection.size() != 1) {
    ShowInformation("Please select one item at a time.");
    return;
  }
  const CPidlLast& folder = selection.front();
  const bool notes = folder->nodeType == NT_NOTEFOLDER;
  if (!notes && folder->nodeType != NT_CONTACTFOLDER) {
    ShowInformation("Cannot create new items in this folder.");
    return;
  }
  std::string name;
  if (!AskForName(name, notes ? "Note Name" : "Contact Name")) return;  // asked again while blank; Cancel ends
  name = platform::Trim(name);
  try {
    platform::WaitCursor wait;
    KernelDevice& device = Device();
    KernelId made;
    int status = 0;
    if (notes) {
      status = device.CreateNote(name, folder.GetId(), made);
    } else {
      ContactRecord record;
      record.Clear();
      record.field[0].Set(name);  // cut to the field; the whole name goes to the player
      status = device.CreateContact(name, record, folder.GetId(), made);
    }
    // NameTaken must be tested before the general non-zero check, since a taken name is itself a
    // non-zero status and would otherwise be reported as a plain refusal.
    if (NameTaken(status)) {
      ShowInformation("An item named " + name + " already exists.");
      return;
    }
    if (status != 0) {
      Refusals refusal;
      refusal.Count(device, status);
      refusal.Report("Could not create " + name, "", notes ? "note" : "contact");
      return;
    }
    device.CommitChanges();
    RefreshFolderViews();
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not create new item.", e);
  }
}

}  // namespace shellext
