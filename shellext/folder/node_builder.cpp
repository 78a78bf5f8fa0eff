// The node builder: one ShellItemData from a node type, an id, a position, a name and the
// numbers its type asks the device for.
#include <cstring>
#include <memory>
#include <span>

#include "common/settings.h"
#include "device/codec.h"
#include "device/track_names.h"
#include "shellext/folder/enum_id_list.h"

using namespace device;

namespace shellext {

namespace {

// The fields of a track item on a player with a tag index that follow from its record.
void FillTaggedTrackFields(ShellItemData& item, const std::string& format) {
  // The name is built from the record already copied into item.track, in raw field mode; an empty
  // setting gives the preset form, as in the tests' "Cyra - Glass Rooms - 07 - Mirror".
  SetItemText(item.displayName, FormatTrackPattern(format, item.track, TrackFieldMode::kRaw));
  // Both track paths put the file size in value2, so a size column reads one field whatever the
  // device supports.
  item.value2 = item.track.fileSize;
}

// Each chunk holds a few thousand tracks: a listing takes a few large blocks.
constexpr std::size_t kKeptChunkBytes = std::size_t{1} << 20;

}  // namespace

// The device's tag index decides the path: with it, the whole record is taken and the name
// formatted; without it, only file name, length, bitrate and size are asked for one by one, and
// every other record field stays zero from AddItem's memset.
void CEnumIDList::FillTrackFields(ShellItemData& item, const TrackRecord* record) {
  if (device_.SupportsTagIndex() != 0) {
    if (record != nullptr) {
      // A record handed in by the caller saves one device call per track during a listing.
      TrackRecord::Copy(item.track, *record);
    } else {
      device_.GetTrackInfo(item.id, item.track);
    }
    // Read for every listing: a change of the setting shows at the next one.
    FillTaggedTrackFields(item, listingFormat_ ? *listingFormat_
                                               : ReadSetting(setting::JB_TrackDisplayFormat, EmptyText::kPreset));
  } else {
    SetItemText(item.displayName, device_.GetTrackFileName(item.id));
    item.track.length = device_.GetTrackLength(item.id);
    item.track.bitrate = device_.GetTrackBitrate(item.id);
    item.value2 = device_.GetTrackSize(item.id);
  }
}

ShellItemData* CEnumIDList::AddItem(std::uint32_t nodeType, const KernelId& id, int position, std::string_view name,
                                    int value, std::string_view second, const TrackRecord* record) {
  // The item and the zero-length id that ends the list share one block of kOneItemListSize bytes;
  // with no allocator or a failed allocation nothing is added and the caller gets null.
  void* block = pidls_.Allocator() != nullptr ? pidls_.Allocator()->Alloc(kOneItemListSize) : nullptr;
  if (block == nullptr) return nullptr;
  // Zeroing gives every field the type does not set the value zero (itemClass zero is kClassRow)
  // and writes the list's terminator after the item.
  std::memset(block, 0, kOneItemListSize);
  auto* list = static_cast<LPITEMIDLIST>(block);
  auto& item = *static_cast<ShellItemData*>(block);
  // Owned by the enumerator from here, so a device error below frees it with the rest.
  struct Guard {
    PidlManager& pidls;
    LPITEMIDLIST list;
    ~Guard() { pidls.Free(list); }
  } guard{pidls_, list};

  item.cb = kShellItemSize;
  std::memcpy(item.signature, kShellItemSignature, sizeof item.signature);
  item.nodeType = nodeType;
  item.id.Assign(id);
  item.position = position;
  SetItemText(item.displayName, name);

  // The GetFirst calls below write a child id into scratch; only their return value is kept, in
  // value3, and the id is dropped.
  KernelId scratch;
  switch (nodeType) {
    case NT_MEMSEG:
      item.itemClass = kClassFolder;
      item.value2 = device_.GetStorageTotalKB(id);
      item.value1 = device_.GetStorageFreeKB(id);
      item.value0 = device_.GetStorageUsedKB(id);
      item.value3 = device_.StorageHasItems(id);
      break;
    case NT_FMTUNER:
      item.itemClass = kClassFolder;
      item.value3 = device_.GetFirstFMPreset(scratch);
      break;
    case NT_CONTAINER:
      item.itemClass = kClassFolder;
      switch (id.word[0]) {
        case kKindAudioTracks:
          item.value3 = device_.GetFirstAudioTrack(scratch);
          item.value2 = device_.GetTotalSpaceKB();
          item.value1 = device_.GetFreeSpaceKB();
          item.value0 = device_.GetAudioFilesSize();
          break;
        case kKindSearch: {
          // g_SearchResults is shared state; its size is read under the same lock its writers
          // take.
          std::lock_guard<std::mutex> lock(g_SearchResultsLock);
          item.value3 = static_cast<std::int32_t>(g_SearchResults.size());
          break;
        }
        case kKindActiveQueue:
          item.value3 = device_.GetFirstQueueEntry(scratch);
          break;
        // These containers take their number and second text from the caller instead of asking the
        // device.
        case kKindArtistTracks:
        case kKindAlbumTracks:
        case kKindGenreTracks:
          item.value3 = value;
          SetItemText(item.secondText, second);
          break;
        case kKindLastTransfer:
          item.value3 = value;
          break;
        case kKindPlaylistIndex:
          item.value3 = device_.GetFirstAudioTrack(scratch);
          break;
        default:
          break;
      }
      break;
    case NT_LISTS:
      item.itemClass = kClassFolder;
      item.value3 = value;
      SetItemText(item.secondText, second);
      break;
    case NT_PLAYLIST:
      item.itemClass = kClassFolder;
      item.value3 = device_.GetFirstPlaylistItem(id, scratch);
      break;
    case NT_INFO:
    case NT_NOTEFOLDER:
    case NT_CONTACTFOLDER:
      item.value3 = value;
      break;
    // Data folders set no class and stay at kClassRow; their size and modified time come from the
    // device.
    case NT_DATAFOLDER:
      item.value3 = value;
      item.value0 = device_.GetDataFilesSize();
      item.value1 = device_.GetDataItemModifiedTime(id);
      break;
    case NT_FREQ:
      item.itemClass = kClassFolder;
      break;
    case NT_TRACK:
    case NT_PLITEM:
      item.itemClass = kClassTrack;
      FillTrackFields(item, record);
      break;
    // Queue entries keep the caller's value in value3; FillTrackFields leaves value3 alone.
    case NT_QITEM:
      item.itemClass = kClassTrack;
      item.value3 = value;
      FillTrackFields(item, record);
      break;
    // A tag index track also carries how many playlists hold it and their names.
    case NT_INDEXTRACK:
      item.itemClass = kClassTrack;
      item.value3 = device_.GetTrackPlaylistCount(id);
      SetItemText(item.secondText, device_.GetTrackPlaylistNames(id));
      FillTrackFields(item, record);
      break;
    case NT_DATA:
      item.itemClass = kClassDataFile;
      item.value2 = device_.GetDataFileSize(id);
      item.value1 = device_.GetDataItemAttributes(id);
      item.value3 = device_.GetDataItemModifiedTime(id);
      break;
    case NT_INFOROW:
    case NT_LINK:
    case NT_HELPLINK:
    case NT_ACTION:
    case NT_NOTICE:
      SetItemText(item.secondText, second);
      break;
    case NT_NOTE:
    case NT_CONTACT:
      item.itemClass = kClassNote;
      break;
    default:
      break;  // NT_MESSAGE, NT_ERROR and unknown types: the common fields only
  }

  // An entry with a list and zero chunk and offset is a built item, unlike KeepTrack's entries
  // with a null list.
  entries_.push_back({list, 0, 0});
  // Disarms the guard now that entries_ holds the block; without this the destructor would free
  // the item just returned.
  guard.list = nullptr;
  return &item;
}

// Stores a track compactly instead of building a block: its id and record go through a
// TrackBatchWriter into 1 MiB chunks, and the entry keeps the chunk index and byte offset that
// BuildKeptTrack reads back later.
void CEnumIDList::KeepTrack(const KernelId& track, const TrackRecord& record) {
  if (keptChunks_.empty()) {
    // The format is read once, when the first chunk starts, so every kept track of one listing is
    // named with the same pattern even if the setting changes midway.
    keptFormat_ = listingFormat_ ? *listingFormat_ : ReadSetting(setting::JB_TrackDisplayFormat, EmptyText::kPreset);
  }
  if (keptChunks_.empty() || !keptChunks_.back().writer.HasRoom()) {
    // Not zeroed: only what the writer wrote is ever read.
    std::unique_ptr<char[]> bytes(new char[kKeptChunkBytes]);
    const std::span<char> area(bytes.get(), kKeptChunkBytes);
    keptChunks_.push_back({std::move(bytes), TrackBatchWriter(area)});
  }
  KeptChunk& chunk = keptChunks_.back();
  // The offset is taken before Add, so it points at the start of this track's bytes.
  const std::size_t at = chunk.writer.size();
  chunk.writer.Add(track, record);  // any track fits where HasRoom says so
  // The chunk index is size - 1 because the track was just written into the last chunk.
  entries_.push_back({nullptr, static_cast<std::uint32_t>(keptChunks_.size() - 1), static_cast<std::uint32_t>(at)});
}

// Builds a full track item into the caller's block from a kept entry; it returns false, before any
// header field is set, when the bytes at the offset cannot be read.
bool CEnumIDList::BuildKeptTrack(const Entry& entry, void* block) const {
  std::memset(block, 0, kOneItemListSize);
  auto& item = *static_cast<ShellItemData*>(block);
  const KeptChunk& chunk = keptChunks_[entry.chunk];
  std::size_t at = entry.at;
  // Only the writer's size is passed, so the unwritten tail of the chunk is never read; at is a
  // copy because ReadBatchTrack takes it by reference.
  if (!ReadBatchTrack({chunk.bytes.get(), chunk.writer.size()}, at, item.id, item.track)) return false;
  item.cb = kShellItemSize;
  std::memcpy(item.signature, kShellItemSignature, sizeof item.signature);
  item.nodeType = NT_TRACK;
  // The place is the id's first word, so kept tracks compared by place fall in id order.
  item.position = static_cast<int>(item.id.word[0]);
  item.itemClass = kClassTrack;
  // keptFormat_ rather than the current setting, for the reason given where it is read.
  FillTaggedTrackFields(item, keptFormat_);
  return true;
}

}  // namespace shellext
