#include "shellext/commands/tag_commands.h"

#include <optional>
#include <vector>

#include "common/identity.h"
#include "common/shell_utilities.h"
#include "device/device_client_error.h"
#include "ui/desktop.h"
#include "ui/host.h"
#include "platform/window/wait.h"
#include "shellext/folder/icons.h"
#include "shellext/entry/library.h"
#include "tag_tools/name_dlg.h"
#include "shellext/commands/refusals.h"
#include "shellext/commands/search_commands.h"
#include "tag_tools/artist_info_dlg.h"
#include "tag_tools/auto_fill_track_num_dialog.h"
#include "tag_tools/tag_edit_dlg.h"
#include "transfer/log_file.h"

using namespace device;

namespace shellext {

using tools::TagEditDlg;

namespace {

// A player tells whether it keeps comments only by taking one: the track's own comment is
// given back to it unchanged, and a player without them refuses.
bool PlayerKeepsComments(KernelDevice& device, const KernelId& track, const TrackRecord& record) {
  return device.SetTrackComment(track, record.comment.GetText()) == 0;
}

}  // namespace

int TagEditLayout(KernelDevice& device) {
  const int variant = g_ProductIdentity.variantCode;
  if (variant == 4) return TagEditDlg::kFullTemplateId;
  if (variant == 7 || variant == 8) return TagEditDlg::kExtendedTemplateId;
  if (device.GetModelCode(KernelId()) == "m2") return TagEditDlg::kExtendedTemplateId;
  return TagEditDlg::kBasicTemplateId;
}

void EditTrackTags(const CPidlList& selection) {
  if (selection.empty()) return;
  KernelDevice& device = Device();
  std::vector<TrackRecord> records(selection.size());
  // The records the player answered. A track it could not read (gone, busy) holds only
  // defaults: it neither presets the editor nor decides which fields agree, and it is
  // left out of the edit (told with the refusals at the end), since the fields shown as
  // agreed need not be its own.
  std::vector<const TrackRecord*> read;
  std::vector<bool> unreadable(selection.size(), false);
  std::size_t firstRead = 0;
  Refusals refusals;
  int layout = TagEditDlg::kBasicTemplateId;
  bool keepsComments = true;
  try {
    // Asked for their side effect on the device's catalogue; the answers are not used.
    FixedString256 name;
    device.GetFirstArtist(name);
    device.GetFirstAlbum(name, "");
    device.GetFirstGenre(name);
    for (std::size_t i = 0; i < selection.size(); ++i) {
      const int status = device.GetTrackInfo(selection[i].GetId(), records[i]);
      if (status != 0) {
        refusals.Count(device, status);
        unreadable[i] = true;
        continue;
      }
      if (read.empty()) firstRead = i;
      read.push_back(&records[i]);
    }
    if (read.empty()) {
      refusals.Report("Could not read tag", "Could not read the tags of ", "track");
      return;
    }
    layout = TagEditLayout(device);
    keepsComments = PlayerKeepsComments(device, selection[firstRead].GetId(), records[firstRead]);
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not read tag.", e);
    return;
  }
  const auto flags = TagEditDlg::AgreementOf(read);
  TagEditDlg dlg(layout, flags.data(), GetOwnerWindow());
  dlg.offerComment = keepsComments;  // a comment typed for a player without them would be lost
  dlg.PresetFrom(*read.front());
  if (dlg.DoModal() != platform::IDOK) return;

  // Every track keeps its own play count, read afresh below (it may have been played
  // while the editor was open), unless "Reset Count" was pressed.
  const bool setCount = dlg.playCountReset;
  std::optional<std::exception_ptr> failure;
  {
    platform::WaitCursor wait;
    CDeleteDialog progress;
    progress.Start("Updating tag information", static_cast<int>(selection.size()));
    try {
      for (std::size_t i = 0; i < selection.size(); ++i) {
        const CPidlLast& item = selection[i];
        if (unreadable[i]) {
          progress.Step();
          continue;
        }
        TrackRecord r;
        if (const int status = device.GetTrackInfo(item.GetId(), r); status != 0) {
          // Written from defaults, the track would lose every field not checked.
          refusals.Count(device, status);
          progress.Step();
          continue;
        }
        progress.SetItemText(r.title.Str());
        dlg.ApplyTo(r, true);
        if (setCount) r.playCount = dlg.playCount;
        if (r.playOnly == 0) refusals.Count(device, device.SetTrackInfo(item.GetId(), r));
        progress.Step();
        platform::PumpMessages(0);
      }
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
    progress.Close();
  }
  if (failure) {
    // What was written before the failure stays written.
    KernelDeviceClient::ReportError("Could not write tag.", *failure);
    return;
  }
  refusals.Report("Could not write the tags", "Could not write the tags of ", "track");  // what was taken stays
  RefreshFolderViewsAfterEdit();
  RefreshFolderViews();
}

void EditItem(const CPidlList& selection) {
  if (selection.empty()) return;
  const std::uint32_t type = selection.front()->nodeType;
  const bool track = type == NT_TRACK || type == NT_PLITEM || type == NT_INDEXTRACK;
  if (!track && type != NT_NOTE && type != NT_CONTACT) {
    ShowInformation("This item cannot be edited.");
    return;
  }
  if (!track && selection.size() > 1) {
    ShowInformation("Please edit one item at a time.");
    return;
  }
  try {
    if (track) {
      EditTrackTags(selection);
    } else if (type == NT_NOTE) {
      EditNote(selection);
    } else {
      EditContact(selection);
    }
    Device().CommitChanges();
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not edit item.", e);
  }
}

void RenumberTracks(const CPidlList& selection) {
  tools::CAutoFillTrackNumDialog dlg(GetOwnerWindow(), selection.size());
  if (dlg.DoModal() != platform::IDOK) return;
  bool failed = false;
  Refusals refusals;
  {
    platform::WaitCursor wait;
    // A long selection takes a while: the pop-up shows how far it is, as the tag edit's does.
    CDeleteDialog progress;
    progress.Start("Updating track numbers", static_cast<int>(selection.size()));
    try {
      KernelDevice& device = Device();
      for (std::size_t i = 0; i < selection.size(); ++i) {
        const int number = static_cast<int>(dlg.NumberFor(i));
        progress.SetItemText(std::to_string(number));
        refusals.Count(device, device.SetTrackNumber(selection[i].GetId(), number));
        progress.Step();
        platform::PumpMessages(0);
      }
      device.CommitChanges();
    } catch (const std::exception&) {
      failed = true;  // the numbers already set stay
    }
    progress.Close();
    if (!failed) RefreshFolderViews();
  }
  if (failed) {
    ShowInformation("Could not change track numbers.");
  } else {
    refusals.Report("Could not change the track number", "Could not change the track numbers of ", "track");
  }
}

void ShowArtistAlbums(const CPidlList& selection) {
  if (selection.empty()) return;
  std::string artist;
  try {
    TrackRecord r;
    Device().GetTrackInfo(selection.front().GetId(), r);
    artist = r.artist.Str();
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not read tag.", e);
    return;
  }
  tools::CArtistInfoDlg dlg(artist, Device(), &SharedImageList(true));
  dlg.DoModal();
}

void ViewSyncLog() { transfer::OpenLogFile("_outlsynclog.txt"); }

}  // namespace shellext
