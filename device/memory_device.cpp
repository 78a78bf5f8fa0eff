/*
 * Keeps a whole device in memory so the base class's operations can run without hardware. Tracks
 * live in a map, with a pointer index and a list of ids in the order they were added; playlists,
 * radio presets and storage media sit beside them, and data files, notes and contacts each live in
 * a folder tree built from the shared Tree helper. The Add… builders fill this state, and the
 * device operations read and change it, invalidating the base class's track index and playlist
 * cache after each change so the next catalogue read rebuilds them. Each First call resets a
 * cursor that the matching Next calls advance: one for tracks, storages, playlists and presets,
 * one per folder, one per playlist's items. MemoryDevice wraps every operation so that a failure
 * planted by FailWithError or FailWithStatus is reported before the real operation runs.
 */
#include "device/memory_device.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <type_traits>

#include "device/device_status.h"
#include "device/sortable.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

namespace device {

namespace {

// Attribute words that Add gives new folders and new files; GetDataItemAttributes answers them.
constexpr std::uint32_t kAttributeDirectory = 0x10;
constexpr std::uint32_t kAttributeArchive = 0x20;

// For example NoSuch("track") gives "No such track on the device." with E_FAIL as the code.
DeviceError NoSuch(std::string_view what) {
  return DeviceError(platform::E_FAIL, "Memory Device", "No such " + std::string(what) + " on the device.");
}

// Keeps what follows the last backslash or slash: "C:\\x\\a.mp3" gives "a.mp3". A path with
// neither separator is kept whole.
std::string FileNamePart(std::string_view path) {
  const std::size_t sep = path.find_last_of("\\/");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

// Converts the Windows-style path with ToPosixPath and reads it in binary mode. Answers false when
// the file cannot be opened or the stream reports a hard error.
bool ReadWholeFile(std::string_view windowsPath, std::string& out) {
  std::ifstream in(platform::ToPosixPath(windowsPath), std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return !in.bad();
}

bool WriteWholeFile(std::string_view windowsPath, const std::string& content) {
  // Truncates any existing file. The result is the stream's state after the write, so a short
  // write answers false.
  std::ofstream outFile(platform::ToPosixPath(windowsPath), std::ios::binary | std::ios::trunc);
  if (!outFile) return false;
  outFile.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(outFile);
}

// Rounds up to whole kilobytes: 0 bytes gives 0, 1 to 1024 give 1, and 1025 gives 2.
int KiloBytes(long long bytes) { return static_cast<int>((bytes + 1023) / 1024); }

}  // namespace

// ---- Folder trees (data files, notes, contacts) ----

struct MemoryDeviceBase::Node {
  // The key under which the node is stored in Tree::nodes; it becomes word 0 of the item's
  // KernelId.
  std::uint32_t id = 0;
  std::uint32_t parent = 0;  // 0 for the root
  bool folder = false;
  std::string name;
  std::string content;  // a data file's bytes, a note's text
  // Ids of the direct children in the order they were added, which is the order First and Next
  // walk them.
  std::vector<std::uint32_t> children;
  // Seconds from std::time, set once by Add; renaming or moving does not change it.
  std::uint32_t modified = 0;
  std::uint32_t attributes = 0;
  // Set only on contact items, by AddContact, CreateContact or SetContactRecord.
  std::unique_ptr<ContactRecord> contact;
};

// One folder tree: nodes keyed by id, the id of its root, and one walk cursor per folder. Data
// files, notes and contacts each get their own instance, differing only in the word used in errors
// and in whether ids carry the folder flag.
struct MemoryDeviceBase::Tree {
  Tree(std::string itemWord, bool folderFlagInId) : what(std::move(itemWord)), flagInId(folderFlagInId) {}

  std::string what;  // "data item", "note", "contact"
  bool flagInId;     // data items carry word 1 = 1 for a folder
  std::uint32_t root = 0;
  std::map<std::uint32_t, Node> nodes;
  // The key is a folder's id and the value the index in its children list of the next child Next
  // returns. Deleting the folder removes its entry.
  std::map<std::uint32_t, std::size_t> cursors;  // per folder: the next child

  // Throws NoSuch with the tree's word, e.g. "No such note on the device.", for an unknown id.
  Node& Get(const KernelId& id) {
    auto it = nodes.find(id.word[0]);
    if (it == nodes.end()) throw NoSuch(what);
    return it->second;
  }
  // Unlike Get, answers null for an unknown id instead of throwing.
  Node* Find(const KernelId& id) {
    auto it = nodes.find(id.word[0]);
    return it == nodes.end() ? nullptr : &it->second;
  }
  // Also throws when the id names an item rather than a folder, with " folder" appended to the
  // word.
  Node& Folder(const KernelId& id) {
    Node& node = Get(id);
    if (!node.folder) throw NoSuch(what + " folder");
    return node;
  }
  // Word 0 is the node's id and the name is copied in. Word 1 is written only in the data tree: 1
  // for a folder, 0 for a file.
  KernelId IdOf(const Node& node) const {
    KernelId id(node.id);
    if (flagInId) id.word[1] = node.folder ? 1 : 0;
    id.SetName(node.name);
    return id;
  }
  // A linear search of the direct children that compares names without regard to case, so "Song"
  // and "song" clash.
  Node* FindChild(const Node& folder, std::string_view name) {
    for (std::uint32_t child : folder.children) {
      Node& node = nodes.at(child);
      if (platform::EqualsNoCase(node.name, name)) return &node;
    }
    return nullptr;
  }
  // `nodes[id]` creates the node, or overwrites one with the same id. The parent must already
  // exist, since `at` throws otherwise; a parent of 0 makes a root that is listed nowhere.
  Node& Add(std::uint32_t id, std::uint32_t parent, std::string_view name, bool folder) {
    Node& node = nodes[id];
    node.id = id;
    node.parent = parent;
    node.folder = folder;
    node.name = std::string(name);
    node.attributes = folder ? kAttributeDirectory : kAttributeArchive;
    node.modified = static_cast<std::uint32_t>(std::time(nullptr));
    if (parent != 0) nodes.at(parent).children.push_back(id);
    return node;
  }
  // Only takes the id out of the parent's children; the node's own parent field is left as it was.
  void Detach(Node& node) {
    if (node.parent == 0) return;
    auto& siblings = nodes.at(node.parent).children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), node.id), siblings.end());
  }
  void Remove(std::uint32_t id) {
    Node& node = nodes.at(id);
    // The children list is copied because each recursive Remove detaches its child from the list
    // being looped over.
    const std::vector<std::uint32_t> children = node.children;
    for (std::uint32_t child : children) Remove(child);
    // Looked up again by id rather than through `node`, after the children are gone; then the node
    // and its cursor are erased.
    Detach(nodes.at(id));
    nodes.erase(id);
    cursors.erase(id);
  }

  // The operations the three trees share, written once.
  // A seeded folder or item (tests, the demo): in the root when `parentId` is empty.
  template <typename NewId>
  Node& Seed(const KernelId& parentId, std::string_view name, bool folder, NewId newId) {
    // An empty parent id means the root; any other id must name a folder, or Folder throws.
    Node& parent = parentId.IsEmpty() ? nodes.at(root) : Folder(parentId);
    return Add(newId(), parent.id, name, folder);
  }
  int IsFolder(const KernelId& id) {
    const Node* node = Find(id);
    return node != nullptr && node->folder ? 1 : 0;
  }
  // A new folder or item in the folder `parentId`, its id from `newId` (asked only when it
  // is made). One of that name there already: its id, and "folder exists" or "file exists".
  template <typename NewId>
  int Create(const KernelId& parentId, std::string_view name, bool folder, NewId newId, KernelId& made,
             Node** node = nullptr) {
    // The parent must be a folder. A same-named child, compared without regard to case, gives its
    // id and a status instead of a new node, and `newId` is not called.
    Node& parent = Folder(parentId);
    if (Node* existing = FindChild(parent, name)) {
      made = IdOf(*existing);
      return folder ? kStatusFolderExists : kStatusFileExists;
    }
    Node& added = Add(newId(), parent.id, name, folder);
    // `node` is written only when something new was made, so CreateContact attaches a record only
    // to a new contact.
    if (node != nullptr) *node = &added;
    made = IdOf(added);
    return 0;
  }
  // Deletes an item (not a folder: "No such <itemWord>").
  void DeleteItem(const KernelId& id, std::string_view itemWord) {
    // A folder id is refused with NoSuch so that folders are only deleted through DeleteFolder.
    Node& node = Get(id);
    if (node.folder) throw NoSuch(itemWord);
    Remove(node.id);
  }
  // Deletes a folder with what it holds; never the root.
  void DeleteFolder(const KernelId& id) {
    // Everything below the folder is removed with it, depth first, by Remove.
    Node& node = Folder(id);
    if (node.id == root) {
      throw DeviceError(platform::E_FAIL, "Memory Device", "The root folder cannot be deleted.");
    }
    Remove(node.id);
  }

  int First(const KernelId& folderId, KernelId& out) {
    // Resets the folder's cursor before checking for children, so a later Next on an empty folder
    // answers 0. Answers the number of children.
    Node& folder = Folder(folderId);
    cursors[folder.id] = 0;
    if (folder.children.empty()) return 0;
    out = IdOf(nodes.at(folder.children.front()));
    cursors[folder.id] = 1;
    return static_cast<int>(folder.children.size());
  }
  int Next(const KernelId& folderId, KernelId& out) {
    Node& folder = Folder(folderId);
    // `cursors[...]` creates a 0 cursor when First was never called for this folder, so Next then
    // starts at the first child.
    std::size_t& cursor = cursors[folder.id];
    if (cursor >= folder.children.size()) return 0;
    out = IdOf(nodes.at(folder.children[cursor++]));
    return 1;
  }
};

// Each tree gets its root from NewId before anything else is added to it.
MemoryDeviceBase::MemoryDeviceBase()
    : KernelDevice(nullptr, KernelId(5), KernelId(1)),
      data_(std::make_unique<Tree>("data item", true)),
      notes_(std::make_unique<Tree>("note", false)),
      contacts_(std::make_unique<Tree>("contact", false)) {
  data_->root = NewId();
  data_->Add(data_->root, 0, "DATA", true);
  notes_->root = NewId();
  notes_->Add(notes_->root, 0, "Notes", true);
  contacts_->root = NewId();
  contacts_->Add(contacts_->root, 0, "Contacts", true);
  // Like the jukebox: one store, no memory segments, none of the unnamed feature flags.
  for (DeviceOp op : {DeviceOp::SupportsStorageList, DeviceOp::SupportsStorageFlag2,
                      DeviceOp::SupportsTransferFlag2, DeviceOp::SupportsDataFlag2,
                      DeviceOp::SupportsGroup13000}) {
    // Capability answers 1 for every operation not set here, so only these five are switched off.
    SetCapability(op, 0);
  }
}

MemoryDeviceBase::~MemoryDeviceBase() = default;

// ---- Building ----

KernelId MemoryDeviceBase::AddTrack(const TrackSpec& desc) {
  // Copies the spec into a record. A negative fileSize in the spec means the length of the content
  // is used, as the test's "xyz" giving 3 shows.
  TrackRecord record;
  record.artist.Set(desc.artist);
  record.album.Set(desc.album);
  record.title.Set(desc.title);
  record.genre.Set(desc.genre);
  record.comment.Set(desc.comment);
  record.composer.Set(desc.composer);
  record.trackNumber = desc.number;
  record.year = desc.year;
  record.length = desc.length;
  record.bitrate = desc.bitrate;
  record.codec = static_cast<std::uint8_t>(desc.codec);
  record.playOnly = desc.locked ? 1 : 0;
  record.fileSize = desc.fileSize >= 0 ? desc.fileSize : static_cast<int>(desc.content.size());
  if (desc.path.empty()) {
    char number[16];
    // "%02d" pads to two digits: 7 gives "07", while 123 stays "123".
    std::snprintf(number, sizeof(number), "%02d", desc.number);
    record.path.Set(desc.artist + " - " + desc.album + " - " + number + " - " + desc.title + "." +
                    GetCodecExtension(desc.codec));
  } else {
    record.path.Set(desc.path);
  }
  return AddTrack(record, desc.content);
}

KernelId MemoryDeviceBase::AddTrack(const TrackRecord& record, std::string content) {
  // The index holds a pointer into tracks_, which stays valid because a std::map never moves its
  // elements. The lower_bound and upper_bound searches on trackOrder_ elsewhere rely on ids being
  // appended in ascending order.
  const std::uint32_t id = NewId();
  Track& track = tracks_[id];
  trackIndex_[id] = &track;
  trackOrder_.push_back(id);
  TrackRecord::Copy(track.record, record);
  track.content = std::move(content);
  // Marks the base class's catalogue dirty so the next artist, album or tag read rebuilds it.
  InvalidateTrackIndex();
  return KernelId(id);
}

KernelId MemoryDeviceBase::AddPlaylist(std::string_view name, const std::vector<KernelId>& tracks) {
  const std::uint32_t id = NewId();
  Playlist& playlist = playlists_[id];
  playlist.name = std::string(name);
  // Keeps only word 0 of each track, so names or other words in the given ids are not stored.
  for (const KernelId& t : tracks) playlist.items.push_back(KernelId(t.word[0]));
  InvalidatePlaylistCache();
  return PlaylistId(id);
}

KernelId MemoryDeviceBase::AddDataFolder(const KernelId& parent, std::string_view name) {
  // NewIds() supplies the callable that Seed asks for the new node's id.
  return data_->IdOf(data_->Seed(parent, name, true, NewIds()));
}

KernelId MemoryDeviceBase::AddDataFile(const KernelId& folderId, std::string_view name,
                                       std::string content) {
  Node& node = data_->Seed(folderId, name, false, NewIds());
  node.content = std::move(content);
  return data_->IdOf(node);
}

KernelId MemoryDeviceBase::AddNoteFolder(const KernelId& parent, std::string_view name) {
  return notes_->IdOf(notes_->Seed(parent, name, true, NewIds()));
}

KernelId MemoryDeviceBase::AddNote(const KernelId& folderId, std::string_view name,
                                   std::string text) {
  Node& node = notes_->Seed(folderId, name, false, NewIds());
  node.content = std::move(text);
  return notes_->IdOf(node);
}

KernelId MemoryDeviceBase::AddContactFolder(const KernelId& parent, std::string_view name) {
  return contacts_->IdOf(contacts_->Seed(parent, name, true, NewIds()));
}

KernelId MemoryDeviceBase::AddContact(const KernelId& folderId, std::string_view name,
                                      const ContactRecord& record) {
  Node& node = contacts_->Seed(folderId, name, false, NewIds());
  // A seeded contact always gets a record, so GetContactRecord works on it.
  node.contact = std::make_unique<ContactRecord>(record);
  return contacts_->IdOf(node);
}

KernelId MemoryDeviceBase::AddFMPreset(std::string_view name, int frequency) {
  const std::uint32_t id = NewId();
  // Adding a preset with an id already used would replace it, since the map is assigned by key.
  presets_[id] = Preset{std::string(name), frequency};
  KernelId preset(id);
  preset.SetName(name);
  return preset;
}

KernelId MemoryDeviceBase::AddStorage(std::string_view name, int totalKB, int freeKB) {
  const std::uint32_t id = NewId();
  // Media are kept in the order they were added, which is the order of the storage walk and what
  // SelectStorage stores as an index.
  storages_.push_back(Storage{id, std::string(name), totalKB, freeKB});
  KernelId storage(id);
  storage.SetName(name);
  return storage;
}

KernelId MemoryDeviceBase::DataRoot() const { return data_->IdOf(data_->nodes.at(data_->root)); }
KernelId MemoryDeviceBase::NotesRoot() const {
  return notes_->IdOf(notes_->nodes.at(notes_->root));
}
KernelId MemoryDeviceBase::ContactsRoot() const {
  return contacts_->IdOf(contacts_->nodes.at(contacts_->root));
}

// ---- Looking inside ----

MemoryDeviceBase::Track& MemoryDeviceBase::TrackOf(const KernelId& track) {
  // A catalogue walk reads the track it just reached: answer that without a search.
  auto it = trackIndex_.find(track.word[0]);
  // An unknown id throws NoSuch("track") rather than answering a blank track.
  if (it == trackIndex_.end()) throw NoSuch("track");
  return *it->second;
}

const MemoryDeviceBase::Track& MemoryDeviceBase::TrackOf(const KernelId& track) const {
  auto it = trackIndex_.find(track.word[0]);
  if (it == trackIndex_.end()) throw NoSuch("track");
  return *it->second;
}

TrackRecord& MemoryDeviceBase::RecordOf(const KernelId& track) { return TrackOf(track).record; }

// Looks up tracks first, then data files. Folders, notes and unknown ids all throw NoSuch("file").
const std::string& MemoryDeviceBase::ContentOf(const KernelId& item) const {
  auto it = tracks_.find(item.word[0]);
  if (it != tracks_.end()) return it->second.content;
  auto node = data_->nodes.find(item.word[0]);
  if (node == data_->nodes.end() || node->second.folder) throw NoSuch("file");
  return node->second.content;
}

MemoryDeviceBase::Playlist& MemoryDeviceBase::PlaylistOf(const KernelId& playlist) {
  auto it = playlists_.find(playlist.word[0]);
  if (it == playlists_.end()) throw NoSuch("playlist");
  return it->second;
}

KernelId MemoryDeviceBase::PlaylistId(std::uint32_t id) const {
  KernelId playlist(id);
  // `at` throws std::out_of_range, not a DeviceError, for an id that names no playlist.
  playlist.SetName(playlists_.at(id).name);
  return playlist;
}

std::vector<KernelId> MemoryDeviceBase::PlaylistItems(const KernelId& playlist) const {
  auto it = playlists_.find(playlist.word[0]);
  if (it == playlists_.end()) throw NoSuch("playlist");
  return it->second.items;
}

int MemoryDeviceBase::Capability(DeviceOp op) const {
  auto it = capabilities_.find(OpCode(op));
  // Operations never passed to SetCapability answer 1.
  return it == capabilities_.end() ? 1 : it->second;
}

int MemoryDeviceBase::UsedKB() const {
  long long bytes = 0;
  // Negative file sizes count as 0. The sum is rounded up once, so 2048 track bytes plus 1024 data
  // bytes give 3 KB.
  for (const auto& entry : tracks_) bytes += std::max(0, entry.second.record.fileSize);
  for (const auto& entry : data_->nodes) bytes += static_cast<long long>(entry.second.content.size());
  return KiloBytes(bytes);
}

// ---- Failures ----

void MemoryDeviceBase::FailWithError(DeviceOp op, std::int32_t code, std::string source,
                                     std::string detail, int times) {
  // Replaces any failure planted earlier for the same operation. `times` is how many calls fail; 0
  // or less never runs out.
  failures_[OpCode(op)] = Failure{false, code, std::move(source), std::move(detail), times};
}

void MemoryDeviceBase::FailWithStatus(DeviceOp op, int status, std::string replyText, int times) {
  // The status kind returns `status` from the operation with `replyText` as the reply error,
  // instead of throwing.
  failures_[OpCode(op)] = Failure{true, status, std::string(), std::move(replyText), times};
}

bool MemoryDeviceBase::TakeFailure(int opcode, int& status) {
  auto it = failures_.find(opcode);
  if (it == failures_.end()) return false;
  // Copied before the count-down because erasing the entry destroys the stored Failure.
  Failure failure = it->second;
  // Counts down only a positive remainder and erases the entry at 0. For example times 1 fails the
  // next call only, while 0 fails every call.
  if (it->second.remaining > 0 && --it->second.remaining == 0) failures_.erase(it);
  if (!failure.isStatus) throw DeviceError(failure.code, failure.source, failure.text);
  SetReplyError(failure.code, failure.text);
  // TakeFailure answers true and passes the injected status back to the caller.
  status = failure.code;
  return true;
}

// ---- Device ----

void MemoryDeviceBase::ShowSdkVersion() {
  // Puts the driver version from info_ in the reply message, e.g. "Memory device driver 1.0." for
  // a version of "1.0".
  SetReplyMessage("Memory device driver " + info_.driverVersion + ".");
}

void MemoryDeviceBase::Connect() {
  // Invalidating both caches makes the first reads after a connect rebuild them from the stored
  // tracks and playlists.
  connected_ = 1;
  InvalidateTrackIndex();
  InvalidatePlaylistCache();
}

void MemoryDeviceBase::Disconnect() {
  // The flag is cleared first; the base class then drops its cached track index, as the tests
  // show.
  connected_ = 0;
  KernelDevice::Disconnect();
}

int MemoryDeviceBase::IsConnected() { return connected_; }
void MemoryDeviceBase::Op2040() {}
std::string MemoryDeviceBase::GetModelName() { return info_.modelName; }
std::string MemoryDeviceBase::GetHardwareVersion() { return info_.hardwareVersion; }
std::string MemoryDeviceBase::GetFirmwareVersion() { return info_.firmwareVersion; }
std::string MemoryDeviceBase::GetDriverVersion() { return info_.driverVersion; }
std::string MemoryDeviceBase::GetDeviceUniqueId() { return info_.uniqueId; }
std::string MemoryDeviceBase::GetOwnerName() { return info_.ownerName; }

int MemoryDeviceBase::SetOwnerName(std::string_view name) {
  info_.ownerName = std::string(name);
  return 0;
}

int MemoryDeviceBase::Op2120() { return 0; }

int MemoryDeviceBase::GetDeviceTime() {
  // A stored time of 0 means no time was set, so the current clock is answered.
  return info_.deviceTime != 0 ? info_.deviceTime : static_cast<int>(std::time(nullptr));
}

int MemoryDeviceBase::SetDeviceTime(int time) {
  info_.deviceTime = time;
  return 0;
}

int MemoryDeviceBase::HasClock() { return info_.hasClock; }

// ---- Storage ----

int MemoryDeviceBase::SupportsStorageList() { return Capability(DeviceOp::SupportsStorageList); }

int MemoryDeviceBase::GetFirstStorage(KernelId& storage) {
  // The cursor is an index into storages_; it is reset even when there are no media, so Next
  // answers 0.
  storageCursor_ = 0;
  if (storages_.empty()) return 0;
  storage = KernelId(storages_.front().id);
  storage.SetName(storages_.front().name);
  storageCursor_ = 1;
  return static_cast<int>(storages_.size());
}

int MemoryDeviceBase::GetNextStorage(KernelId& storage) {
  if (storageCursor_ >= storages_.size()) return 0;
  const Storage& s = storages_[storageCursor_++];
  storage = KernelId(s.id);
  storage.SetName(s.name);
  return 1;
}

std::string MemoryDeviceBase::GetStorageName(const KernelId& storage) {
  for (const Storage& s : storages_) {
    // A linear search by word 0; an unknown id throws.
    if (s.id == storage.word[0]) return s.name;
  }
  throw NoSuch("storage medium");
}

int MemoryDeviceBase::SelectStorage(const KernelId& storage) {
  for (std::size_t i = 0; i < storages_.size(); ++i) {
    if (storages_[i].id == storage.word[0]) {
      // The index is remembered; the total and free space below then answer that medium's fixed
      // figures.
      selectedStorage_ = static_cast<int>(i);
      return 0;
    }
  }
  throw NoSuch("storage medium");
}

int MemoryDeviceBase::SupportsStorageFlag2() { return Capability(DeviceOp::SupportsStorageFlag2); }
int MemoryDeviceBase::RefreshStorage() { return 0; }
int MemoryDeviceBase::RecoverMissingTracks() { return 0; }

int MemoryDeviceBase::GetTotalSpaceKB() {
  // The selected medium's total; without a selection, the device total from info_.
  if (selectedStorage_ >= 0) return storages_[static_cast<std::size_t>(selectedStorage_)].totalKB;
  return info_.totalKB;
}

int MemoryDeviceBase::GetFreeSpaceKB() {
  // A selected medium answers its fixed free figure, which uploads do not lower. Otherwise the
  // free space is the device total less UsedKB, never below 0.
  if (selectedStorage_ >= 0) return storages_[static_cast<std::size_t>(selectedStorage_)].freeKB;
  return std::max(0, info_.totalKB - UsedKB());
}

int MemoryDeviceBase::SupportsTrackReorder() { return Capability(DeviceOp::SupportsTrackReorder); }
int MemoryDeviceBase::Op3120(int, int) { return 0; }
int MemoryDeviceBase::Op3170() { return 0; }

// ---- Track tags ----

int MemoryDeviceBase::SupportsTagIndex() { return Capability(DeviceOp::SupportsTagIndex); }
int MemoryDeviceBase::SupportsSearch() { return Capability(DeviceOp::SupportsSearch); }

int MemoryDeviceBase::SetTrackInfo(const KernelId& track, const TrackRecord& record) {
  // Throws for an unknown track before anything is changed.
  Track& t = TrackOf(track);
  // The tags change; the device's own file name and size stay.
  TrackRecord updated;
  // Copies into a fresh record so that the stored path and size can be put back before the stored
  // record is overwritten.
  TrackRecord::Copy(updated, record);
  updated.path = t.record.path;
  updated.fileSize = t.record.fileSize;
  TrackRecord::Copy(t.record, updated);
  InvalidateTrackIndex();
  return 0;
}

int MemoryDeviceBase::GetTrackSize(const KernelId& track) { return TrackOf(track).record.fileSize; }
// One copy of the stored record, as a real device answers it in one request; the
// reserved extra fields keep what the caller passed, as with the base operation.
int MemoryDeviceBase::GetTrackInfo(const KernelId& track, TrackRecord& record) {
  // The caller's record is copied before the assignment, so its extra fields survive the copy of
  // the stored record.
  const TrackRecord& stored = TrackOf(track).record;
  const TrackRecord keep = record;
  record = stored;
  record.extraText = keep.extraText;
  record.extraNumber1 = keep.extraNumber1;
  record.extraNumber2 = keep.extraNumber2;
  record.extraNumber3 = keep.extraNumber3;
  record.extraFlag = keep.extraFlag;
  record.extraWord1 = keep.extraWord1;
  record.extraWord2 = keep.extraWord2;
  return 0;
}
std::string MemoryDeviceBase::GetTrackArtist(const KernelId& track) {
  return TrackOf(track).record.artist.Str();
}
std::string MemoryDeviceBase::GetTrackAlbum(const KernelId& track) {
  return TrackOf(track).record.album.Str();
}
int MemoryDeviceBase::GetTrackNumber(const KernelId& track) {
  return TrackOf(track).record.trackNumber;
}
std::string MemoryDeviceBase::GetTrackTitle(const KernelId& track) {
  return TrackOf(track).record.title.Str();
}
int MemoryDeviceBase::GetTrackCodec(const KernelId& track) { return TrackOf(track).record.codec; }
int MemoryDeviceBase::GetTrackLength(const KernelId& track) { return TrackOf(track).record.length; }
int MemoryDeviceBase::GetTrackBitrate(const KernelId& track) {
  return TrackOf(track).record.bitrate;
}
int MemoryDeviceBase::GetTrackYear(const KernelId& track) { return TrackOf(track).record.year; }
std::string MemoryDeviceBase::GetTrackGenre(const KernelId& track) {
  return TrackOf(track).record.genre.Str();
}
std::string MemoryDeviceBase::GetTrackComment(const KernelId& track) {
  return TrackOf(track).record.comment.Str();
}
int MemoryDeviceBase::IsTrackLocked(const KernelId& track) {
  return TrackOf(track).record.playOnly != 0 ? 1 : 0;
}

int MemoryDeviceBase::SetTrackArtist(const KernelId& track, std::string_view text) {
  // Each tag setter invalidates the track index, so a catalogue read right after the change
  // already sees it.
  TrackOf(track).record.artist.Set(text);
  InvalidateTrackIndex();
  return 0;
}
int MemoryDeviceBase::SetTrackAlbum(const KernelId& track, std::string_view text) {
  TrackOf(track).record.album.Set(text);
  InvalidateTrackIndex();
  return 0;
}
int MemoryDeviceBase::SetTrackNumber(const KernelId& track, int number) {
  TrackOf(track).record.trackNumber = number;
  InvalidateTrackIndex();
  return 0;
}
int MemoryDeviceBase::SetTrackTitle(const KernelId& track, std::string_view text) {
  TrackOf(track).record.title.Set(text);
  InvalidateTrackIndex();
  return 0;
}
int MemoryDeviceBase::SetTrackYear(const KernelId& track, int year) {
  TrackOf(track).record.year = year;
  InvalidateTrackIndex();
  return 0;
}
int MemoryDeviceBase::SetTrackGenre(const KernelId& track, std::string_view text) {
  TrackOf(track).record.genre.Set(text);
  InvalidateTrackIndex();
  return 0;
}
int MemoryDeviceBase::SetTrackComment(const KernelId& track, std::string_view text) {
  TrackOf(track).record.comment.Set(text);
  InvalidateTrackIndex();
  return 0;
}

// ---- Transfers ----

int MemoryDeviceBase::SupportsTransfers() { return Capability(DeviceOp::SupportsTransfers); }

int MemoryDeviceBase::UploadTrack(std::string_view sourcePath, const TrackRecord& record,
                                  KernelId& newTrack) {
  std::string content;
  // The file is read before anything else, so an unreadable source answers kStatusFailed with a
  // reply error even when it would be a duplicate.
  if (!ReadWholeFile(sourcePath, content)) {
    SetReplyError(kStatusFailed, "Could not read " + std::string(sourcePath) + ".");
    return kStatusFailed;
  }
  // As the player: the same song file sent again (its artist, album, title, track number
  // and year, and its bytes) is held already; files of equal tags and other bytes are
  // other tracks.
  for (const auto& entry : tracks_) {
    // A track counts as the same only when artist, album, title, track number, year and bytes all
    // match; then its id is answered with kStatusFileExists.
    const TrackRecord& r = entry.second.record;
    if (r.artist.GetText() == record.artist.GetText() && r.album.GetText() == record.album.GetText() &&
        r.title.GetText() == record.title.GetText() && r.trackNumber == record.trackNumber &&
        r.year == record.year && entry.second.content == content) {
      newTrack = KernelId(entry.first);
      return kStatusFileExists;
    }
  }
  // The size is rounded up to whole kilobytes before the comparison: a 1025-byte file needs 2 KB
  // free.
  if (KiloBytes(static_cast<long long>(content.size())) > GetFreeSpaceKB()) {
    SetReplyError(kStatusStorageFull, "The device's storage is full.");
    return kStatusStorageFull;
  }
  TrackRecord stored;
  TrackRecord::Copy(stored, record);
  // The stored path is the source's file name, without its folders, and the size is the number of
  // bytes read.
  stored.path.Set(FileNamePart(sourcePath));
  stored.fileSize = static_cast<int>(content.size());
  newTrack = AddTrack(stored, std::move(content));
  return kStatusFinished;
}

int MemoryDeviceBase::UploadDataFile(std::string_view sourcePath, const KernelId& folderId,
                                     KernelId& newItem, std::string_view fileName) {
  // The target must be a folder, or Folder throws before anything is read.
  Node& folder = data_->Folder(folderId);
  const std::string name = fileName.empty() ? FileNamePart(sourcePath) : std::string(fileName);
  // The clash check (names compared without regard to case) comes before the file is read, so an
  // existing name answers kStatusFileExists even for an unreadable source.
  if (Node* existing = data_->FindChild(folder, name)) {
    newItem = data_->IdOf(*existing);
    return kStatusFileExists;
  }
  std::string content;
  if (!ReadWholeFile(sourcePath, content)) {
    SetReplyError(kStatusFailed, "Could not read " + std::string(sourcePath) + ".");
    return kStatusFailed;
  }
  if (KiloBytes(static_cast<long long>(content.size())) > GetFreeSpaceKB()) {
    SetReplyError(kStatusStorageFull, "The device's storage is full.");
    return kStatusStorageFull;
  }
  Node& node = data_->Add(NewId(), folder.id, name, false);
  node.content = std::move(content);
  newItem = data_->IdOf(node);
  return kStatusFinished;
}

int MemoryDeviceBase::DownloadTrack(const KernelId& track, std::string_view targetPath, int) {
  const Track& t = TrackOf(track);
  // A play-only track answers kStatusRefused and writes no file.
  if (t.record.playOnly != 0) {
    SetReplyError(kStatusRefused, "This track may be played but not copied off the device.");
    return kStatusRefused;
  }
  if (!WriteWholeFile(targetPath, t.content)) {
    SetReplyError(kStatusFailed, "Could not write " + std::string(targetPath) + ".");
    return kStatusFailed;
  }
  return 0;
}

int MemoryDeviceBase::DownloadDataFile(const KernelId& item, std::string_view targetPath) {
  // The item must exist and must not be a folder.
  Node& node = data_->Get(item);
  if (node.folder) throw NoSuch("data file");
  if (!WriteWholeFile(targetPath, node.content)) {
    SetReplyError(kStatusFailed, "Could not write " + std::string(targetPath) + ".");
    return kStatusFailed;
  }
  return 0;
}

// Transfers finish inside the upload and download calls, so none is ever running and
// CancelTransfer has nothing to stop.
int MemoryDeviceBase::IsDownloadRunning() { return 0; }
int MemoryDeviceBase::IsUploadRunning() { return 0; }
void MemoryDeviceBase::CancelTransfer() {}
std::string MemoryDeviceBase::GetModelCode(const KernelId&) { return info_.modelCode; }
int MemoryDeviceBase::SupportsTransferFlag2() {
  return Capability(DeviceOp::SupportsTransferFlag2);
}
int MemoryDeviceBase::SupportsCopyToComputer() {
  return Capability(DeviceOp::SupportsCopyToComputer);
}

// ---- Audio tracks ----

int MemoryDeviceBase::SupportsAudio() { return Capability(DeviceOp::SupportsAudio); }

int MemoryDeviceBase::GetFirstAudioTrack(KernelId& track) {
  // trackCursor_ holds the id last walked, with 0 meaning no walk; trackAt_ is that id's place in
  // trackOrder_ while trackAtValid_ is set. Answers the number of tracks.
  trackCursor_ = 0;
  trackAtValid_ = false;
  if (tracks_.empty()) return 0;
  trackAt_ = 0;
  trackAtValid_ = true;
  trackCursor_ = trackOrder_[0];
  track = KernelId(trackCursor_);
  return static_cast<int>(tracks_.size());
}

int MemoryDeviceBase::GetNextAudioTrack(KernelId& track) {
  // An ended or never-started walk keeps answering 0.
  if (trackCursor_ == 0) return 0;
  // Deleting a track forgets the place; the walk then goes on after the last id walked.
  const std::size_t next =
      trackAtValid_ ? trackAt_ + 1
                    : static_cast<std::size_t>(std::upper_bound(trackOrder_.begin(), trackOrder_.end(), trackCursor_) -
                                               trackOrder_.begin());
  // For example, with trackOrder_ 3, 5, 8 and the walk at 5, deleting 5 leaves 3, 8. upper_bound
  // of 5 then gives index 1, so the walk goes on with 8.
  if (next >= trackOrder_.size()) {
    // Clearing the cursor ends the walk for good until the next First call.
    trackCursor_ = 0;
    trackAtValid_ = false;
    return 0;
  }
  trackAt_ = next;
  trackAtValid_ = true;
  trackCursor_ = trackOrder_[next];
  track = KernelId(trackCursor_);
  return 1;
}

int MemoryDeviceBase::GetAudioFilesSize() {
  long long bytes = 0;
  // Counts only tracks, negative sizes as 0, rounded up to whole kilobytes.
  for (const auto& entry : tracks_) bytes += std::max(0, entry.second.record.fileSize);
  return KiloBytes(bytes);
}

int MemoryDeviceBase::DeleteAudioTrack(const KernelId& track) {
  // Called for its check alone: an unknown track throws before anything is erased.
  TrackOf(track);
  tracks_.erase(track.word[0]);
  trackIndex_.erase(track.word[0]);
  // lower_bound finds the id in the ascending trackOrder_.
  trackOrder_.erase(std::lower_bound(trackOrder_.begin(), trackOrder_.end(), track.word[0]));
  // The walk's place is forgotten, so GetNextAudioTrack searches by id.
  trackAtValid_ = false;
  for (auto& entry : playlists_) {
    auto& items = entry.second.items;
    // Every entry of the track is taken out of every playlist, repeats included.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const KernelId& t) { return t.word[0] == track.word[0]; }),
                items.end());
  }
  InvalidateTrackIndex();
  InvalidatePlaylistCache();
  return 0;
}

std::string MemoryDeviceBase::GetTrackFileName(const KernelId& track) {
  return TrackOf(track).record.path.Str();
}

int MemoryDeviceBase::TrackExists(const KernelId& track) {
  // Unlike TrackOf, answers 0 instead of throwing for an unknown track.
  return tracks_.count(track.word[0]) != 0 ? 1 : 0;
}

// ---- Data files ----

int MemoryDeviceBase::SupportsDataFiles() { return Capability(DeviceOp::SupportsDataFiles); }
int MemoryDeviceBase::SupportsDataFlag2() { return Capability(DeviceOp::SupportsDataFlag2); }

int MemoryDeviceBase::GetDataRootFolder(KernelId& folder) {
  folder = DataRoot();
  return 1;
}

int MemoryDeviceBase::GetFirstDataItem(const KernelId& folder, KernelId& item) {
  return data_->First(folder, item);
}

int MemoryDeviceBase::GetNextDataItem(const KernelId& folder, KernelId& item) {
  return data_->Next(folder, item);
}

int MemoryDeviceBase::GetDataFilesSize() {
  long long bytes = 0;
  // Folder nodes have empty content and add nothing.
  for (const auto& entry : data_->nodes) bytes += static_cast<long long>(entry.second.content.size());
  return KiloBytes(bytes);
}

int MemoryDeviceBase::DeleteDataFile(const KernelId& item) {
  data_->DeleteItem(item, "data file");
  return 0;
}

int MemoryDeviceBase::GetDataFileCount() {
  int count = 0;
  // Counts every file in the tree, at any depth; folders, the root among them, are not counted.
  for (const auto& entry : data_->nodes) count += entry.second.folder ? 0 : 1;
  return count;
}

std::string MemoryDeviceBase::GetDataItemName(const KernelId& item) { return data_->Get(item).name; }

int MemoryDeviceBase::GetDataFileSize(const KernelId& item) {
  return static_cast<int>(data_->Get(item).content.size());
}

int MemoryDeviceBase::IsDataFolder(const KernelId& item) { return data_->IsFolder(item); }

int MemoryDeviceBase::CreateDataFolder(std::string_view name, const KernelId& parent,
                                       KernelId& newFolder) {
  return data_->Create(parent, name, true, NewIds(), newFolder);
}

int MemoryDeviceBase::GetDataItemModifiedTime(const KernelId& item) {
  return static_cast<int>(data_->Get(item).modified);
}

int MemoryDeviceBase::GetDataItemAttributes(const KernelId& item) {
  return static_cast<int>(data_->Get(item).attributes);
}

int MemoryDeviceBase::DeleteDataFolder(const KernelId& item) {
  data_->DeleteFolder(item);
  return 0;
}

int MemoryDeviceBase::RenameDataFile(const KernelId& item, std::string_view name) {
  Node& node = data_->Get(item);
  // The clash is looked for among the siblings, without regard to case. Finding the item itself is
  // no clash, so the case of its own name can be changed.
  if (Node* other = data_->FindChild(data_->nodes.at(node.parent), name); other && other != &node) {
    return kStatusFileExists;
  }
  node.name = std::string(name);
  return 0;
}

int MemoryDeviceBase::RenameDataFolder(const KernelId& item, std::string_view name) {
  Node& node = data_->Folder(item);
  // The root is the only node with parent 0; it is refused before the sibling lookup.
  if (node.parent == 0) {
    throw DeviceError(platform::E_FAIL, "Memory Device", "The root folder cannot be renamed.");
  }
  if (Node* other = data_->FindChild(data_->nodes.at(node.parent), name); other && other != &node) {
    return kStatusFolderExists;
  }
  node.name = std::string(name);
  return 0;
}

int MemoryDeviceBase::MoveDataItem(const KernelId& item, const KernelId& targetFolder) {
  Node& node = data_->Get(item);
  Node& target = data_->Folder(targetFolder);
  // Walks up from the target to the root. Meeting the moved item means the target is that item or
  // lies inside it. For example, moving folder 7 into its child 9 meets 7 on the way up and
  // throws.
  for (std::uint32_t up = target.id; up != 0; up = data_->nodes.at(up).parent) {
    if (up == node.id) {
      throw InvalidArgumentError("A folder cannot be moved into itself.");
    }
  }
  // Moving into the current parent changes nothing, and is not a name clash with the item itself.
  if (node.parent == target.id) return 0;
  if (data_->FindChild(target, node.name) != nullptr) {
    return node.folder ? kStatusFolderExists : kStatusFileExists;
  }
  data_->Detach(node);
  node.parent = target.id;
  // The moved item goes to the end of the target's children and so is walked last.
  target.children.push_back(node.id);
  return 0;
}

int MemoryDeviceBase::GetDataItemParent(const KernelId& item, KernelId& parent) {
  Node& node = data_->Get(item);
  // The root has no parent, so 0 is answered and `parent` is not written.
  if (node.parent == 0) return 0;
  parent = data_->IdOf(data_->nodes.at(node.parent));
  return 1;
}

// Answers 1 whenever a status text is set in info_.
int MemoryDeviceBase::HasDataFilesStatus() { return info_.dataFilesStatus.empty() ? 0 : 1; }
std::string MemoryDeviceBase::GetDataFilesStatus() { return info_.dataFilesStatus; }

// ---- Playlists ----

int MemoryDeviceBase::SupportsPlaylists() { return Capability(DeviceOp::SupportsPlaylists); }

int MemoryDeviceBase::EnumFirstPlaylist(KernelId& playlist) {
  // Playlists are walked in id order. The cursor holds the id last walked and 0 when none.
  playlistCursor_ = 0;
  if (playlists_.empty()) return 0;
  playlistCursor_ = playlists_.begin()->first;
  playlist = PlaylistId(playlistCursor_);
  return static_cast<int>(playlists_.size());
}

int MemoryDeviceBase::EnumNextPlaylist(KernelId& playlist) {
  if (playlistCursor_ == 0) return 0;
  // upper_bound finds the next id even if the current playlist was deleted during the walk.
  auto it = playlists_.upper_bound(playlistCursor_);
  if (it == playlists_.end()) {
    playlistCursor_ = 0;
    return 0;
  }
  playlistCursor_ = it->first;
  playlist = PlaylistId(playlistCursor_);
  return 1;
}

int MemoryDeviceBase::EnumFirstPlaylistItem(const KernelId& playlist, KernelId& track) {
  auto it = playlists_.find(playlist.word[0]);
  if (it == playlists_.end()) return 0;
  // Each playlist has its own cursor, so walks of two playlists do not disturb each other. An
  // unknown playlist answers 0 without making one.
  std::size_t& cursor = playlistItemCursors_[playlist.word[0]];
  cursor = 0;
  if (it->second.items.empty()) return 0;
  track = it->second.items.front();
  cursor = 1;
  return static_cast<int>(it->second.items.size());
}

int MemoryDeviceBase::EnumNextPlaylistItem(const KernelId& playlist, KernelId& track) {
  auto it = playlists_.find(playlist.word[0]);
  if (it == playlists_.end()) return 0;
  std::size_t& cursor = playlistItemCursors_[playlist.word[0]];
  if (cursor >= it->second.items.size()) return 0;
  track = it->second.items[cursor++];
  return 1;
}

int MemoryDeviceBase::CreatePlaylist(std::string_view name, KernelId& playlist) {
  InvalidatePlaylistCache();
  // Names are compared after trimming, with exact case, so " rock " clashes with "rock" but "Rock"
  // does not.
  const std::string_view trimmed = platform::TrimView(name);
  for (const auto& entry : playlists_) {
    if (platform::TrimView(entry.second.name) == trimmed) {
      // An existing name answers that playlist's id together with kStatusPlaylistExists.
      playlist = PlaylistId(entry.first);
      return kStatusPlaylistExists;
    }
  }
  // The new playlist stores the trimmed name.
  playlist = AddPlaylist(trimmed);
  return 0;
}

int MemoryDeviceBase::DeletePlaylist(const KernelId& playlist) {
  // Called for its check alone, so an unknown playlist throws before anything is erased.
  PlaylistOf(playlist);
  playlists_.erase(playlist.word[0]);
  playlistItemCursors_.erase(playlist.word[0]);
  InvalidatePlaylistCache();
  return 0;
}

std::string MemoryDeviceBase::GetPlaylistName(const KernelId& playlist) {
  return PlaylistOf(playlist).name;
}

int MemoryDeviceBase::RenamePlaylist(const KernelId& playlist, std::string_view name) {
  Playlist& p = PlaylistOf(playlist);
  const std::string_view trimmed = platform::TrimView(name);
  for (const auto& entry : playlists_) {
    // Other playlists only, so renaming a playlist to its own trimmed name is allowed.
    if (entry.first != playlist.word[0] && platform::TrimView(entry.second.name) == trimmed) return kStatusPlaylistExists;
  }
  p.name = std::string(trimmed);
  InvalidatePlaylistCache();
  return 0;
}

int MemoryDeviceBase::AddPendingToPlaylist(const KernelId& playlist) {
  Playlist& p = PlaylistOf(playlist);
  // Appends word 0 of each pending id, so tracks already in the playlist get another entry.
  for (const KernelId& id : GetPendingIds()) p.items.push_back(KernelId(id.word[0]));
  InvalidatePlaylistCache();
  return 0;
}

int MemoryDeviceBase::RemovePendingFromPlaylist(const KernelId& playlist) {
  Playlist& p = PlaylistOf(playlist);
  const std::vector<KernelId>& pending = GetPendingIds();
  // Drops every entry whose track is pending, repeats included.
  p.items.erase(std::remove_if(p.items.begin(), p.items.end(),
                               [&](const KernelId& item) {
                                 return std::any_of(pending.begin(), pending.end(),
                                                    [&](const KernelId& id) {
                                                      return id.word[0] == item.word[0];
                                                    });
                               }),
                p.items.end());
  InvalidatePlaylistCache();
  return 0;
}

int MemoryDeviceBase::MovePlaylistItem(const KernelId& playlist, int from, int to) {
  Playlist& p = PlaylistOf(playlist);
  const int n = static_cast<int>(p.items.size());
  // `from` must name an entry and `to` may also be the size, which appends. For example, in a b c
  // d, from 0 to 3 takes a out, giving b c d, and puts it at index 2: b c a d.
  if (from < 0 || from >= n || to < 0 || to > n) {
    throw InvalidArgumentError("The playlist entry to move is outside the playlist.");
  }
  const KernelId entry = p.items[static_cast<std::size_t>(from)];
  p.items.erase(p.items.begin() + from);
  p.items.insert(p.items.begin() + (from < to ? to - 1 : to), entry);
  InvalidatePlaylistCache();
  return 0;
}

int MemoryDeviceBase::ShufflePlaylist(const KernelId& playlist) {
  Playlist& p = PlaylistOf(playlist);
  // The sortable array is made with this device, and the playlist takes its order back after the
  // shuffle.
  SortableKernelIdArray items(this);
  items.assign(p.items.begin(), p.items.end());
  items.Shuffle();
  p.items.assign(items.begin(), items.end());
  InvalidatePlaylistCache();
  return 0;
}

int MemoryDeviceBase::SortPlaylist(const KernelId& playlist, int key) {
  Playlist& p = PlaylistOf(playlist);
  SortableKernelIdArray items(this);
  items.assign(p.items.begin(), p.items.end());
  // `key` is passed on to SortByTrackInfo; the sorted order then replaces the playlist's entries.
  items.SortByTrackInfo(key);
  PlaylistOf(playlist).items.assign(items.begin(), items.end());
  InvalidatePlaylistCache();
  return 0;
}

// ---- Playback ----

int MemoryDeviceBase::SupportsPlayback() { return Capability(DeviceOp::SupportsPlayback); }
int MemoryDeviceBase::GetVolume() { return volume_; }

int MemoryDeviceBase::SetVolume(int volume) {
  volume_ = volume;
  return 0;
}

int MemoryDeviceBase::SetMute(int mute) {
  muted_ = mute;
  return 0;
}

int MemoryDeviceBase::IsMuted() { return muted_; }

void MemoryDeviceBase::ShowAdvancedSoundSettings() {
  SetReplyMessage("Advanced Sound Settings for this Jukebox model are not yet available.");
}

int MemoryDeviceBase::PlayTrack(const KernelId& track) {
  // Called for its check alone: an unknown track throws before now playing or the play log change.
  TrackOf(track);
  SetNowPlaying(KernelId(track.word[0]));
  SetPlaybackStopped(0);
  // Every play is recorded, in order, in the log that PlayLog answers.
  playLog_.push_back(KernelId(track.word[0]));
  return 0;
}

int MemoryDeviceBase::StopPlayback() {
  // Only the stopped flag is set; the now playing track stays as it was.
  SetPlaybackStopped(1);
  return 0;
}

int MemoryDeviceBase::IsPaused() { return paused_; }

int MemoryDeviceBase::SetPaused(int paused) {
  paused_ = paused;
  return 0;
}

// ---- Radio presets ----

int MemoryDeviceBase::SupportsFMPresets() { return Capability(DeviceOp::SupportsFMPresets); }
int MemoryDeviceBase::Op10020(const KernelId&) { return 0; }
int MemoryDeviceBase::Op10030(int) { return 0; }
int MemoryDeviceBase::Op10040(const KernelId&) { return 0; }

int MemoryDeviceBase::GetFirstFMPreset(KernelId& preset) {
  // Presets are walked in id order; the cursor holds the id last walked and 0 when none.
  presetCursor_ = 0;
  if (presets_.empty()) return 0;
  presetCursor_ = presets_.begin()->first;
  preset = KernelId(presetCursor_);
  preset.SetName(presets_.begin()->second.name);
  return static_cast<int>(presets_.size());
}

int MemoryDeviceBase::GetNextFMPreset(KernelId& preset) {
  if (presetCursor_ == 0) return 0;
  // upper_bound finds the next id even if the current preset no longer exists.
  auto it = presets_.upper_bound(presetCursor_);
  if (it == presets_.end()) {
    presetCursor_ = 0;
    return 0;
  }
  presetCursor_ = it->first;
  preset = KernelId(presetCursor_);
  preset.SetName(it->second.name);
  return 1;
}

int MemoryDeviceBase::GetFMPresetFrequency(const KernelId& preset) {
  auto it = presets_.find(preset.word[0]);
  if (it == presets_.end()) throw NoSuch("radio preset");
  return it->second.frequency;
}

int MemoryDeviceBase::Op10080(const KernelId&, int) { return 0; }

// ---- Notes ----

int MemoryDeviceBase::SupportsNotes() { return Capability(DeviceOp::SupportsNotes); }

int MemoryDeviceBase::GetNotesRootFolder(KernelId& folder) {
  folder = NotesRoot();
  return 1;
}

int MemoryDeviceBase::GetFirstNote(const KernelId& folder, KernelId& item) {
  return notes_->First(folder, item);
}

int MemoryDeviceBase::GetNextNote(const KernelId& folder, KernelId& item) {
  return notes_->Next(folder, item);
}

std::string MemoryDeviceBase::GetNoteName(const KernelId& item) { return notes_->Get(item).name; }

int MemoryDeviceBase::CreateNote(std::string_view name, const KernelId& folderId,
                                 KernelId& newNote) {
  return notes_->Create(folderId, name, false, NewIds(), newNote);
}

int MemoryDeviceBase::DeleteNote(const KernelId& item) {
  notes_->DeleteItem(item, "note");
  return 0;
}

int MemoryDeviceBase::IsNoteFolder(const KernelId& item) { return notes_->IsFolder(item); }

int MemoryDeviceBase::CreateNoteFolder(std::string_view name, const KernelId& parent,
                                       KernelId& newFolder) {
  return notes_->Create(parent, name, true, NewIds(), newFolder);
}

int MemoryDeviceBase::DeleteNoteFolder(const KernelId& item) {
  notes_->DeleteFolder(item);
  return 0;
}

std::string MemoryDeviceBase::GetNoteText(const KernelId& item) {
  Node& node = notes_->Get(item);
  // A folder id answers NoSuch("note") instead of empty text.
  if (node.folder) throw NoSuch("note");
  return node.content;
}

int MemoryDeviceBase::SetNoteText(const KernelId& item, std::string_view text) {
  Node& node = notes_->Get(item);
  if (node.folder) throw NoSuch("note");
  node.content = std::string(text);
  return 0;
}

// ---- Contacts ----

int MemoryDeviceBase::SupportsContacts() { return Capability(DeviceOp::SupportsContacts); }

int MemoryDeviceBase::GetContactsRootFolder(KernelId& folder) {
  folder = ContactsRoot();
  return 1;
}

int MemoryDeviceBase::GetFirstContact(const KernelId& folder, KernelId& item) {
  return contacts_->First(folder, item);
}

int MemoryDeviceBase::GetNextContact(const KernelId& folder, KernelId& item) {
  return contacts_->Next(folder, item);
}

std::string MemoryDeviceBase::GetContactName(const KernelId& item) {
  return contacts_->Get(item).name;
}

int MemoryDeviceBase::CreateContact(std::string_view name, const ContactRecord& record,
                                    const KernelId& folderId, KernelId& newContact) {
  Node* node = nullptr;
  const int status = contacts_->Create(folderId, name, false, NewIds(), newContact, &node);
  // A record is attached only when a new contact was made; a clashing name keeps its old record
  // and passes on the "file exists" status.
  if (node != nullptr) node->contact = std::make_unique<ContactRecord>(record);
  return status;
}

int MemoryDeviceBase::DeleteContact(const KernelId& item) {
  contacts_->DeleteItem(item, "contact");
  return 0;
}

int MemoryDeviceBase::IsContactFolder(const KernelId& item) { return contacts_->IsFolder(item); }

int MemoryDeviceBase::CreateContactFolder(std::string_view name, const KernelId& parent,
                                          KernelId& newFolder) {
  return contacts_->Create(parent, name, true, NewIds(), newFolder);
}

int MemoryDeviceBase::DeleteContactFolder(const KernelId& item) {
  contacts_->DeleteFolder(item);
  return 0;
}

int MemoryDeviceBase::GetContactRecord(const KernelId& item, ContactRecord& record) {
  Node& node = contacts_->Get(item);
  // Folders and any contact without a record throw NoSuch("contact").
  if (node.folder || !node.contact) throw NoSuch("contact");
  record = *node.contact;
  return 0;
}

int MemoryDeviceBase::SetContactRecord(const KernelId& item, const ContactRecord& record) {
  Node& node = contacts_->Get(item);
  if (node.folder) throw NoSuch("contact");
  // Replaces the record, or gives one to a contact that had none.
  node.contact = std::make_unique<ContactRecord>(record);
  return 0;
}

int MemoryDeviceBase::SupportsGroup13000() { return Capability(DeviceOp::SupportsGroup13000); }

// ---- Failure injection on every operation ----

namespace {

// The value an operation returns when a status failure is planted: int operations return the
// status itself, other operations a default-made value, and void operations nothing. Failures of
// the error kind have thrown in TakeFailure before this is reached.
template <class T>
T InjectedResult([[maybe_unused]] int status) {
  if constexpr (std::is_same_v<T, int>) {
    return status;
  } else if constexpr (!std::is_void_v<T>) {
    return T();
  }
}

}  // namespace

// Defines one MemoryDevice override per operation row: a planted failure for the row's opcode is
// taken first, otherwise the call goes on to the MemoryDeviceBase version with the same arguments.
#define MEMORY_DEVICE_DEFINE_ROW(code, Name, R, Flow, ...)                                   \
  ::device::devop::R::Type MemoryDevice::Name(DEVOP_PARAMS(__VA_ARGS__)) {                           \
    int status = 0;                                                                          \
    if (TakeFailure(code, status)) return InjectedResult<::device::devop::R::Type>(status);          \
    return MemoryDeviceBase::Name(DEVOP_ARGS(__VA_ARGS__));                                  \
  }
// Expands the row macro once for every operation in the list, so each operation can have a failure
// planted.
KERNEL_DEVICE_OPERATIONS(MEMORY_DEVICE_DEFINE_ROW)
#undef MEMORY_DEVICE_DEFINE_ROW

}  // namespace device
