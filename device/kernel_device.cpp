// KernelDevice: construction, the dispatcher, replies, the fixed default answers, the
// pending ids, storage sums, track records, the play queue and the notices.
#include "device/kernel_device.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "common/version.h"
#include "device/catalogue.h"
#include "device/codec.h"
#include "device/device_error.h"
#include "device/messages.h"
#include "device/operations.h"
#include "device/sortable.h"
#include "device/track_batch.h"

namespace device {

KernelDevice::KernelDevice() : catalogue_(std::make_unique<Catalogue>(this)) {}

KernelDevice::KernelDevice(DeviceOwner* owner, const KernelId& device, const KernelId& segment)
    : owner_(owner),
      deviceId_(device),
      segmentId_(segment),
      catalogue_(std::make_unique<Catalogue>(this)) {}

KernelDevice::~KernelDevice() = default;

// ---- Dispatcher ----

void KernelDevice::WriteFailure(DeviceRequestBlock& block, std::int32_t code,
                                std::string_view title, std::string_view detail) {
  block.errorCode = code != 0 ? code : platform::E_FAIL;
  block.errorTitle.Set(title.empty() ? std::string_view("Device Error") : title);
  block.errorDetail.Set(detail);
}

void KernelDevice::Dispatch(DeviceRequestBlock* block) {
  if (block == nullptr) return;
  currentBlock_ = block;
  block->messageFlag = 0;
  block->errorCode = 0;
  // A reply describes this request's failure only, never an earlier one's (the block is
  // shared by every caller).
  block->replyCode = 0;
  block->replyText.Clear();
  // The caller's walks are its own (GetRequestCaller); its thread id is never the
  // catalogue's key.
  const std::uint32_t caller = block->callerThreadId == kCatalogueCaller ? kOwnCaller : block->callerThreadId;
  struct CallerScope {
    std::uint32_t& slot;
    std::uint32_t saved;
    ~CallerScope() { slot = saved; }
  } callerScope{requestCaller_, requestCaller_};
  requestCaller_ = caller;
  device::devop::Reply reply;
  try {
    switch (block->opcode) {
#define DEVOP_DISPATCH_ROW(code, Name, R, Flow, ...)                                      \
  case code:                                                                              \
    DEVOP_ROW(code, R, Flow, __VA_ARGS__)::Invoke(*this, &KernelDevice::Name, *block, reply); \
    break;
      KERNEL_DEVICE_OPERATIONS(DEVOP_DISPATCH_ROW)
#undef DEVOP_DISPATCH_ROW
      default:
        break;  // unknown code: nothing is called
    }
  } catch (const DeviceError& e) {
    reply = device::devop::Reply();
    WriteFailure(*block, e.code(), e.source(), e.detail());
  } catch (const std::bad_alloc&) {
    reply = device::devop::Reply();
    WriteFailure(*block, platform::E_OUTOFMEMORY, "Out of Memory",
                 "There was not enough memory to complete the device operation.");
  } catch (const std::exception& e) {
    reply = device::devop::Reply();
    WriteFailure(*block, platform::E_FAIL, "Device Error", e.what());
  } catch (...) {
    reply = device::devop::Reply();
    WriteFailure(*block, platform::E_FAIL, "Device Error",
                 "The device operation failed with an unknown error.");
  }
  block->flags = 0;
  block->textResult.Set(reply.textResult);
  block->intResult = reply.intResult;
}

const char* DeviceOpName(int opcode) {
  switch (opcode) {
#define DEVOP_NAME_ROW(code, Name, ...) \
  case code:                            \
    return #Name;
    KERNEL_DEVICE_OPERATIONS(DEVOP_NAME_ROW)
#undef DEVOP_NAME_ROW
    default:
      return nullptr;
  }
}

void KernelDevice::SetReplyMessage(std::string_view text) {
  currentBlock_->messageFlag = static_cast<std::uint32_t>(-1);
  currentBlock_->messageText.Set(text);
}

void KernelDevice::SetReplyError(int code, std::string_view text) {
  currentBlock_->replyCode = code;
  currentBlock_->replyText.Set(text);
}

// ---- Device ----

int KernelDevice::CheckDriverDevice() { return owner_ ? owner_->CheckDevice(deviceId_) : 0; }

int KernelDevice::IsConnectedModel(std::string_view) { return IsConnected(); }

std::string KernelDevice::GetHostVersion() {
  std::string version;
  GetModuleVersion(version);
  return version;
}

int KernelDevice::VerifyDeviceModel(const KernelId&, FixedString256&, FixedString256&) {
  return 1;
}

int KernelDevice::TryLockDevice(int) {
  if (busy_) return 0;
  busy_ = 1;
  return 1;
}

int KernelDevice::UnlockDevice() {
  busy_ = 0;
  return 0;
}

int KernelDevice::ClearPendingIds() {
  pendingIds_.clear();
  return 0;
}

int KernelDevice::AddPendingId(const KernelId& id) {
  pendingIds_.push_back(id);
  return static_cast<int>(pendingIds_.size());
}

int KernelDevice::CommitChanges() { return 0; }
int KernelDevice::IsAutoConnect() { return 0; }
int KernelDevice::SupportsEject() { return 0; }
int KernelDevice::Op2330() { return 0; }
int KernelDevice::UsesTrackDatabase() { return 0; }
int KernelDevice::RunSetupWizard(int) { return 0; }

// ---- Storage ----

int KernelDevice::GetStorageTotalKB(const KernelId& storage) {
  SelectStorage(storage);
  return GetTotalSpaceKB();
}

int KernelDevice::GetStorageFreeKB(const KernelId& storage) {
  SelectStorage(storage);
  return GetFreeSpaceKB();
}

int KernelDevice::GetStorageUsedKB(const KernelId& storage) {
  SelectStorage(storage);
  return GetDataFilesSize() + GetAudioFilesSize();
}

int KernelDevice::StorageHasItems(const KernelId& storage) {
  SelectStorage(storage);
  KernelId root;
  GetDataRootFolder(root);
  KernelId item;
  const int data = GetFirstDataItem(root, item);
  return data + GetFirstAudioTrack(item);
}

// ---- Track records ----

int KernelDevice::SupportsTagIndex() { return 1; }
int KernelDevice::SupportsSearch() { return 1; }

int KernelDevice::GetTrackInfo(const KernelId& track, TrackRecord& record) {
  record.path.Set(GetTrackFileName(track));
  record.fileSize = GetTrackSize(track);
  record.artist.Set(GetTrackArtist(track));
  record.album.Set(GetTrackAlbum(track));
  record.trackNumber = GetTrackNumber(track);
  record.title.Set(GetTrackTitle(track));
  record.codec = static_cast<std::uint8_t>(GetTrackCodec(track));
  record.length = GetTrackLength(track);
  record.bitrate = GetTrackBitrate(track);
  record.year = GetTrackYear(track);
  record.genre.Set(GetTrackGenre(track));
  record.comment.Set(GetTrackComment(track));
  record.playOnly = static_cast<std::uint8_t>(IsTrackLocked(track));
  return 0;
}

int KernelDevice::GetFileTrackInfo(std::string_view, TrackRecord&) { return 0; }

std::string KernelDevice::GetDefaultFileName(const KernelId& track) {
  const int codec = GetTrackCodec(track);
  const std::string title = GetTrackTitle(track);
  const std::string album = GetTrackAlbum(track);
  const std::string artist = GetTrackArtist(track);
  const int number = GetTrackNumber(track);
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%02d", number);
  return artist + " - " + album + " - " + digits + " - " + title + "." + GetCodecExtension(codec);
}

// A device that answers "no track" must not be asked for a record of a stale id.
int KernelDevice::GetFirstAudioTrackInfo(KernelId& track, TrackRecord& record) {
  const int r = GetFirstAudioTrack(track);
  if (r > 0) GetTrackInfo(track, record);
  return r;
}

int KernelDevice::GetNextAudioTrackInfo(KernelId& track, TrackRecord& record) {
  const int r = GetNextAudioTrack(track);
  if (r > 0) GetTrackInfo(track, record);
  return r;
}

int KernelDevice::GetAudioTrackBatch(int first, std::span<char> batch) {
  TrackBatchWriter writer(batch);
  KernelId track;
  TrackRecord record;
  // Each step fills a fresh record, as a caller's own would be; a record that does not
  // read ends the batch with its answer, and the walk goes on in the next.
  for (bool firstStep = first != 0; writer.HasRoom(); firstStep = false) {
    if (!firstStep) record.Clear();
    const int answer = firstStep ? GetFirstAudioTrack(track) : GetNextAudioTrack(track);
    if (firstStep) writer.SetWalkAnswer(answer);
    if (answer <= 0) {
      writer.SetWalkOver();
      break;
    }
    const int read = GetTrackInfo(track, record);
    writer.Add(track, record);
    if (read != 0) {
      writer.SetLastUnread(read);
      break;
    }
  }
  return writer.count();
}

// ---- Transfers and notices ----

void KernelDevice::SetProgressWindow(platform::HWND window) {
  if (!platform::IsWindow(window)) return;
  // Windows of callers gone make room: each caller names one at a time.
  for (auto it = namedProgress_.begin(); it != namedProgress_.end();) {
    it = platform::IsWindow(it->second.window) ? std::next(it) : namedProgress_.erase(it);
  }
  namedProgress_[requestCaller_] = ProgressTarget{window, requestCaller_, ++namings_, false};
}

platform::HWND KernelDevice::GetProgressWindow() const {
  const auto named = namedProgress_.find(requestCaller_);
  return named == namedProgress_.end() ? 0 : named->second.window;
}

void KernelDevice::BindProgressWindow(TransferLane lane) {
  const auto named = namedProgress_.find(requestCaller_);
  // A transfer without a window still takes its place: the notices of those after it
  // must not be taken for its own.
  lanes_[static_cast<int>(lane)].push_back(named != namedProgress_.end() ? named->second
                                                                         : ProgressTarget{0, requestCaller_, 0, false});
}

void KernelDevice::AddNotifyWindow(platform::HWND window) {
  if (platform::IsWindow(window)) notifyWindows_.push_back(window);
}

// Every copy of one naming: a window gone is forgotten, a silent one is not waited for again.
void KernelDevice::MarkNaming(std::uint64_t naming, bool gone) {
  for (std::deque<ProgressTarget>& lane : lanes_) {
    for (ProgressTarget& t : lane) {
      if (t.naming != naming) continue;
      if (gone) t.window = 0;
      t.silent = true;
    }
  }
  for (auto it = namedProgress_.begin(); it != namedProgress_.end(); ++it) {
    if (it->second.naming != naming) continue;
    if (gone) {
      namedProgress_.erase(it);
    } else {
      it->second.silent = true;
    }
    break;
  }
}

// The answer of the transfer's progress window, or 0 when it has none, or it is gone or
// silent. The send finds out itself whether the window is gone, so it is not looked up
// first. A window that let the limit pass is not waited for again: each notice would hold
// every request that long. The target is copied before the send: requests served meanwhile
// may start and end transfers.
int KernelDevice::SendProgressNotice(TransferLane lane, bool done, platform::UINT message, platform::WPARAM wParam,
                                     platform::LPARAM lParam) {
  std::deque<ProgressTarget>& bound = lanes_[static_cast<int>(lane)];
  ProgressTarget target;
  if (!bound.empty()) {
    target = bound.front();
    if (done) bound.pop_front();
  } else {
    const auto named = namedProgress_.find(requestCaller_);
    if (named == namedProgress_.end()) return 0;
    target = named->second;
  }
  if (done && target.naming != 0) {
    // The caller names its window again for its next transfer.
    const auto named = namedProgress_.find(target.caller);
    if (named != namedProgress_.end() && named->second.naming == target.naming) namedProgress_.erase(named);
  }
  if (target.window == 0) return 0;
  platform::LRESULT answer = 0;
  const platform::DWORD limit = target.silent ? 0 : kNoticeAnswerLimitMs;
  if (!platform::SendMessageTimeout(target.window, message, wParam, lParam, limit, &answer)) {
    const bool gone = !platform::IsWindow(target.window);
    if (!gone && !target.silent) {
      std::fprintf(stderr, "tovarin: the progress window did not answer a transfer notice within %u ms\n",
                   static_cast<unsigned>(limit));
    }
    MarkNaming(target.naming, gone);
    return 0;
  }
  return static_cast<int>(answer);
}

int KernelDevice::NotifyUploadProgress(int value) {
  return SendProgressNotice(TransferLane::kUpload, false, WM_UPLOADPROGRESS, static_cast<platform::WPARAM>(value), 0);
}

int KernelDevice::NotifyDownloadProgress(int value) {
  return SendProgressNotice(TransferLane::kDownload, false, WM_DOWNLOADPROGRESS, static_cast<platform::WPARAM>(value),
                            0);
}

int KernelDevice::NotifyUploadDone(const KernelId& item, int value) {
  return SendProgressNotice(TransferLane::kUpload, true, WM_UPLOADDONE, item.word[0], value);
}

int KernelDevice::NotifyDownloadDone(const KernelId& item, int value) {
  return SendProgressNotice(TransferLane::kDownload, true, WM_DOWNLOADDONE, item.word[0], value);
}

namespace {

// Posts to every live window, newest first; dead windows are dropped from the list.
void PostToNotifyWindows(std::vector<platform::HWND>& windows, platform::UINT message,
                         platform::WPARAM wParam, platform::LPARAM lParam) {
  for (std::size_t i = windows.size(); i-- > 0;) {
    if (platform::IsWindow(windows[i])) {
      platform::PostMessage(windows[i], message, wParam, lParam);
    } else {
      windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

}  // namespace

int KernelDevice::NotifyNowPlaying(int value) {
  PostToNotifyWindows(notifyWindows_, WM_NOWPLAYING, nowPlaying_.word[0], value);
  return 0;
}

int KernelDevice::NotifyStopped(int flag) {
  PostToNotifyWindows(notifyWindows_, WM_PLAYBACKSTOPPED, 0, 0);
  SetPlaybackStopped(1);  // until the next entry plays, if one does
  if ((flag & 0xFF) != 0) return PlayNextInQueue();
  ++queuePosition_;
  if (queuePosition_ >= 0 && static_cast<std::size_t>(queuePosition_) < queue_.size()) {
    nowPlaying_ = queue_[static_cast<std::size_t>(queuePosition_)];
  }
  return 0;
}

// ---- Play queue ----

// Each caller walks the queue at its own place: another process's listing, or a count,
// between two steps of a listing never moves it.
int KernelDevice::GetFirstQueueEntry(KernelId& track) {
  const std::uint32_t caller = GetRequestCaller();
  if (queue_.empty()) {
    queueWalks_.End(caller);
    return 0;
  }
  queueWalks_.Start(caller) = 1;
  track.word[0] = queue_.front().word[0];
  return static_cast<int>(queue_.size());
}

int KernelDevice::GetNextQueueEntry(KernelId& track) {
  const std::uint32_t caller = GetRequestCaller();
  std::size_t* next = queueWalks_.Step(caller);
  if (next == nullptr) return 0;
  if (*next >= queue_.size()) {
    queueWalks_.End(caller);
    return 0;
  }
  track.word[0] = queue_[(*next)++].word[0];
  return 1;
}

int KernelDevice::EnqueueTrack(const KernelId& track) {
  queue_.push_back(track);
  return 0;
}

int KernelDevice::RemoveFromQueue(const KernelId& track) {
  StopPlayback();
  for (std::size_t i = queue_.size(); i-- > 0;) {
    if (queue_[i].word[0] == track.word[0]) {
      queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return 0;
}

int KernelDevice::ClearQueue() {
  StopPlayback();
  SetQueuePosition(0);
  queue_.clear();
  return 0;
}

int KernelDevice::ShuffleQueue() {
  StopPlayback();
  SetQueuePosition(0);
  const std::size_t n = queue_.size();
  for (std::size_t round = 0; round < n; ++round) {
    const std::size_t i = RandomIndex(n);
    const std::size_t j = RandomIndex(n);
    std::swap(queue_[i], queue_[j]);
  }
  return 0;
}

int KernelDevice::MoveQueueEntry(int from, int to) {
  StopPlayback();
  SetQueuePosition(0);
  const int n = static_cast<int>(queue_.size());
  // `to` may name the place after the last entry; anything further would pad the queue
  // with empty entries.
  if (from < 0 || from >= n || to < 0 || to > n) {
    throw InvalidArgumentError("The queue entry to move is outside the queue.");
  }
  if (from < to) {
    queue_.insert(queue_.begin() + to, queue_[static_cast<std::size_t>(from)]);
    queue_.erase(queue_.begin() + from);
  } else {
    KernelId entry = queue_[static_cast<std::size_t>(from)];
    queue_.erase(queue_.begin() + from);
    queue_.insert(queue_.begin() + to, entry);
  }
  return 0;
}

int KernelDevice::GetQueuePosition() { return queuePosition_; }

int KernelDevice::SetQueuePosition(int index) {
  if (!queue_.empty() && index >= 0) {
    queuePosition_ = std::min(index, static_cast<int>(queue_.size()) - 1);
  } else {
    queuePosition_ = 0;
  }
  return 0;
}

int KernelDevice::SetQueuePositionToTrack(const KernelId& track) {
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    if (queue_[i].word[0] == track.word[0]) {
      queuePosition_ = static_cast<int>(i);
      break;
    }
  }
  return 0;
}

int KernelDevice::PlayQueueCurrent() {
  if (queuePosition_ < 0 || static_cast<std::size_t>(queuePosition_) >= queue_.size()) return 0;
  const KernelId entry = queue_[static_cast<std::size_t>(queuePosition_)];
  return PlayTrack(entry);
}

int KernelDevice::PlayNextInQueue() {
  ++queuePosition_;
  // Below the start (moved back past it more than once) there is nothing to play either.
  if (queuePosition_ < 0 || static_cast<std::size_t>(queuePosition_) >= queue_.size()) return 0;
  const KernelId entry = queue_[static_cast<std::size_t>(queuePosition_)];
  return PlayTrack(entry);
}

int KernelDevice::PlayPreviousInQueue() {
  --queuePosition_;
  if (queuePosition_ < 0) return 0;
  if (static_cast<std::size_t>(queuePosition_) >= queue_.size()) {
    throw InvalidArgumentError("The queue position is outside the queue.");
  }
  const KernelId entry = queue_[static_cast<std::size_t>(queuePosition_)];
  return PlayTrack(entry);
}

// ---- Notes and contacts: nothing unless a device has them ----

int KernelDevice::GetNotesRootFolder(KernelId&) { return 0; }
int KernelDevice::GetFirstNote(const KernelId&, KernelId&) { return 0; }
int KernelDevice::GetNextNote(const KernelId&, KernelId&) { return 0; }
std::string KernelDevice::GetNoteName(const KernelId&) { return std::string(); }
int KernelDevice::Op11140(const KernelId&) { return 0; }
int KernelDevice::CreateNote(std::string_view, const KernelId&, KernelId&) { return 0; }
int KernelDevice::DeleteNote(const KernelId&) { return 0; }
int KernelDevice::Op11170(const KernelId&, std::string_view) { return 0; }
int KernelDevice::IsNoteFolder(const KernelId&) { return 0; }
int KernelDevice::CreateNoteFolder(std::string_view, const KernelId&, KernelId&) { return 0; }
int KernelDevice::DeleteNoteFolder(const KernelId&) { return 0; }
std::string KernelDevice::GetNoteText(const KernelId&) { return std::string(); }
int KernelDevice::SetNoteText(const KernelId&, std::string_view) { return 0; }

int KernelDevice::GetContactsRootFolder(KernelId&) { return 0; }
int KernelDevice::GetFirstContact(const KernelId&, KernelId&) { return 0; }
int KernelDevice::GetNextContact(const KernelId&, KernelId&) { return 0; }
std::string KernelDevice::GetContactName(const KernelId&) { return std::string(); }
int KernelDevice::Op12140(const KernelId&) { return 0; }
int KernelDevice::CreateContact(std::string_view, const ContactRecord&, const KernelId&,
                                KernelId&) {
  return 0;
}
int KernelDevice::DeleteContact(const KernelId&) { return 0; }
int KernelDevice::Op12170(const KernelId&, std::string_view) { return 0; }
int KernelDevice::IsContactFolder(const KernelId&) { return 0; }
int KernelDevice::CreateContactFolder(std::string_view, const KernelId&, KernelId&) {
  return 0;
}
int KernelDevice::DeleteContactFolder(const KernelId&) { return 0; }
int KernelDevice::GetContactRecord(const KernelId&, ContactRecord&) { return 0; }
int KernelDevice::SetContactRecord(const KernelId&, const ContactRecord&) { return 0; }

std::string KernelDevice::GetRulePlaylistFolder() { return std::string(); }

}  // namespace device
