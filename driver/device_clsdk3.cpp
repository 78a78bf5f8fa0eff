// KernelDeviceCLSDK3: the SDK object and the receiver window, the SDK check, connecting,
// the notices, the result map, and the device, track, transfer and data-item operations.
#include "driver/device_clsdk3.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/identity.h"
#include "common/settings.h"
#include "device/codec.h"
#include "device/device_error.h"
#include "device/device_client_error.h"
#include "driver/kernel_driver.h"
#include "driver/sdk_support.h"
#include "platform/kernel/kept_threads.h"
#include "platform/paths/paths.h"
#include "platform/text/little_endian.h"
#include "platform/text/text.h"
#include "platform/window/wait.h"
#include "platform/window/window.h"
#include "standins/vendorsdk/attribute_block.h"
#include "ui/host.h"

namespace driver {

using namespace device;

using platform::SdkItem;
using platform::SdkResult;

namespace {

// The device most recently constructed. Current() hands it out, and the destructor clears it only
// while it still points at the device being destroyed, so a newer device stays current.
KernelDeviceCLSDK3* g_currentDevice = nullptr;

// Limits of PumpUntil's waits: a folder creation waits 10 s for its done notice, and a transfer
// counts as lost after 60 s without any notice. SetWaitLimitsForTesting replaces both.
constexpr unsigned kDefaultFolderWaitMs = 10000;
constexpr unsigned kDefaultTransferIdleMs = 60000;
unsigned g_folderWaitMs = kDefaultFolderWaitMs;
unsigned g_transferIdleMs = kDefaultTransferIdleMs;
// When set, CheckSdkPresent measures its 5-second window by this test clock instead of
// GetTickCount.
std::uint32_t (*g_checkClock)() = nullptr;

std::uint32_t CheckClock() { return g_checkClock != nullptr ? g_checkClock() : platform::GetTickCount(); }

// Starting size of attributeBuffer_; ReadAttributeBlock grows it to the size the SDK asks for, up
// to kMaxAttributeBlock.
constexpr std::size_t kAttributeBufferSize = 4096;
// A block larger than this is not an attribute block of any item.
constexpr std::uint32_t kMaxAttributeBlock = 1u << 20;

constexpr const char* kSupportAddress = "support@quorvane.example";

// Model words of device kinds 1, 4 and 5.
constexpr const char* kModelWordKind1 = "Jukebox";
constexpr const char* kModelWordKind4 = "Z";
constexpr const char* kModelWordKind5 = "DJ";

// The pointer is into the optional's own string, so it is good only while that optional lives.
// Each caller keeps the converted text in a local for the length of the SDK call; a conversion
// that gave nothing passes null.
const char16_t* OrNull(const std::optional<platform::SdkString>& s) {
  return s ? s->c_str() : nullptr;
}

// The SDK while there is no SDK object: the player is never there.
class AbsentSdk final : public platform::VendorSdk {
 public:
  // Initialize fails as a driver that did not load, and the player calls answer not-connected.
  // Shutdown succeeds, so the teardown paths of Connect and Disconnect meet no error.
  SdkResult Initialize() override { return platform::kSdkErrDriverLoad; }
  SdkResult Shutdown() override { return platform::kSdkOk; }
  SdkResult SetNotifyWindow(int, platform::HWND) override { return No(); }
  // The count is zeroed as well as refused, so a caller that reads it anyway sees no players.
  SdkResult GetDeviceCount(int* count) override {
    if (count != nullptr) *count = 0;
    return No();
  }
  SdkResult GetSdkVersion(std::uint16_t version[4]) override {
    if (version != nullptr) std::fill(version, version + 4, std::uint16_t(0));
    return No();
  }
  SdkResult FindFirstRootItem(int, SdkItem*) override { return No(); }
  SdkResult FindNextRootItem(int, SdkItem*) override { return No(); }
  SdkResult FindFirstPlaylist(int, const SdkItem&, SdkItem*) override { return No(); }
  SdkResult FindNextPlaylist(int, const SdkItem&, SdkItem*) override { return No(); }
  SdkResult CreatePlaylist(int, const SdkItem&, SdkItem*) override { return No(); }
  SdkResult DeletePlaylist(int, const SdkItem&) override { return No(); }
  SdkResult RenamePlaylist(int, const SdkItem&, const char16_t*) override { return No(); }
  SdkResult AddTracksToPlaylist(int, const SdkItem&, std::uint32_t, const SdkItem*) override { return No(); }
  SdkResult FindFirstChild(int, const SdkItem&, SdkItem*) override { return No(); }
  SdkResult FindNextChild(int, const SdkItem&, SdkItem*) override { return No(); }
  SdkResult GetItemAttributes(int, const SdkItem&, std::uint32_t, std::uint32_t*, void*) override { return No(); }
  SdkResult SetItemAttribute(int, const SdkItem&, const char16_t*, std::uint16_t, std::uint32_t,
                             const void*) override {
    return No();
  }
  SdkResult AddItem(int, std::uint32_t, const char16_t*, std::uint32_t, const void*) override { return No(); }
  SdkResult DeleteItem(int, const SdkItem&) override { return No(); }
  SdkResult GetItemToFile(int, const char16_t*, const SdkItem&) override { return No(); }
  SdkResult GetDeviceProperty(int, std::uint32_t, void*, std::uint32_t) override { return No(); }
  SdkResult SetDeviceProperty(int, std::uint32_t, const void*, std::uint32_t) override { return No(); }
  SdkResult PlaybackControl(int, std::uint32_t, void*) override { return No(); }

 private:
  static SdkResult No() { return platform::kSdkErrNotConnected; }
};

// Runs of backslashes become one.
std::string CollapseBackslashes(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    // A run of backslashes leaves one; single backslashes and forward slashes stay as they are.
    if (c == '\\' && !out.empty() && out.back() == '\\') continue;
    out += c;
  }
  return out;
}

// The text after the last "/" or "\": "dir\song.mp3" gives "song.mp3". A path with neither comes
// back whole, and one ending in a separator gives the empty text.
std::string LastComponent(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Saturates at the int limits, so a 64-bit sum of kilobytes or a derived bitrate never wraps into
// a negative int.
int ClampToInt(std::int64_t v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// The file's own kbit/s as the sender read it (a CBR file its frames' rate, a VBR file its
// mean); for a track the player got without it, from the size and the length (a length of
// 0 or less counts as 1 s), which counts the tags and a cut second as audio. The size is
// the player's unsigned byte count; 64 bits hold size x 8 of any file.
int BitrateOf(const TrackRecord& r) {
  if (r.bitrate > 0) return r.bitrate;
  // Example: 4,000,000 bytes over 200 s gives 32,000,000 / 200,000 = 160 kbit/s; the same file
  // with length 0 counts as 1 s and gives 32,000.
  const std::int64_t bytes = static_cast<std::uint32_t>(r.fileSize);
  const std::int64_t seconds = r.length > 0 ? r.length : 1;
  return ClampToInt(bytes * 8 / (seconds * 1000));
}

// The text CheckSdkPresent shows when the SDK object is missing twice within 5 seconds.
std::string DriversMissingText() {
  return "The Dozi device drivers are not properly installed.\n\n" + g_ProductIdentity.suiteName +
         " needs at least these drivers to be installed in order to run.\nPlease install the latest "
         "drivers.\n\nIf you are sure the drivers are installed, then see section 2.1.1\nof the "
         "Fennwick on our website, or send us an e-mail at\n" +
         std::string(kSupportAddress) + ".";
}

}  // namespace

// ---- Life cycle ----

KernelDeviceCLSDK3::KernelDeviceCLSDK3(KernelDriver* driver, SdkMaker makeSdk, const KernelId& device,
                                       const KernelId& segment)
    : KernelDevice(driver, device, segment),
      driver_(driver),
      makeSdk_(std::move(makeSdk)),
      allTracks_(Item(platform::kSdkAllTracksId, platform::kSdkTrack)),
      attributeBuffer_(kAttributeBufferSize, 0) {
  // The one-track cache starts with a cleared record.
  trackCache_.Clear();
  g_currentDevice = this;
}

KernelDeviceCLSDK3::~KernelDeviceCLSDK3() {
  sdk_.reset();  // releasing the SDK object shuts it down
  // The receiver window is destroyed only when CreateSdkObject made one and it still exists.
  if (receiver_ != 0 && platform::IsWindow(receiver_)) platform::DestroyWindow(receiver_);
  if (g_currentDevice == this) g_currentDevice = nullptr;
  // The driver is told before the device is gone, so it can drop its pointer.
  if (driver_ != nullptr) driver_->ForgetDevice(this);
}

KernelDeviceCLSDK3* KernelDeviceCLSDK3::Current() { return g_currentDevice; }

void KernelDeviceCLSDK3::SetWaitLimitsForTesting(unsigned folderMs, unsigned transferIdleMs) {
  // A 0 restores the default instead of making every wait end at once.
  g_folderWaitMs = folderMs != 0 ? folderMs : kDefaultFolderWaitMs;
  g_transferIdleMs = transferIdleMs != 0 ? transferIdleMs : kDefaultTransferIdleMs;
}

void KernelDeviceCLSDK3::SetCheckClockForTesting(std::uint32_t (*tickCount)()) { g_checkClock = tickCount; }

platform::VendorSdk& KernelDeviceCLSDK3::Sdk() {
  // One shared AbsentSdk answers while sdk_ is null, so every caller can use Sdk() without
  // checking for an SDK object. Its not-connected answers go through MapSdkResult like any other
  // failure.
  static AbsentSdk absent;
  return sdk_ ? *sdk_ : absent;
}

int KernelDeviceCLSDK3::CreateSdkObject() {
  // Kind 5 devices register their receiver window under a different class name than the other
  // kinds.
  const bool kind5 = GetDeviceId().word[0] == 5;
  const char* className = kind5 ? "QV_CDMessageReceiver" : "QV_CCMessageReceiver";
  platform::RegisterClass(className);  // fails harmlessly when this process has it already
  // Only the SDK's notices, kSdkUploadProgress through kSdkDeviceRemoved, go to OnSdkNotice and
  // are answered 0; any other message gets the default handling. Connect later hands receiver_ to
  // SetNotifyWindow.
  receiver_ = platform::CreateWindow(
      className, 0, [this](platform::HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
        // Each receiver window serves the device that made it (it dies with the device).
        if (m >= platform::kSdkUploadProgress && m <= platform::kSdkDeviceRemoved) {
          OnSdkNotice(m, w, l);
          return 0;
        }
        return platform::DefWindowProc(h, m, w, l);
      });
  DisableVendorMp3Library();
  // An empty maker leaves sdk_ null, so the device runs on the AbsentSdk and this returns 0.
  sdk_ = makeSdk_ ? makeSdk_() : nullptr;
  // A fresh SDK object starts the failed-check window over.
  lastFailedCheck_ = 0;
  return sdk_ ? 1 : 0;
}

// Returns 1 at once when the SDK object exists; otherwise it records the failed check and returns
// 0.
int KernelDeviceCLSDK3::CheckSdkPresent() {
  if (sdk_) return 1;
  // Example: a failed check at tick 1000 shows nothing; another at 3000 falls before 1000 + 5000
  // and shows the box; one at 7000 after the check at 1000 would not.
  std::uint32_t now = CheckClock();
  // Only a second failure within 5 s of the previous one is reported.
  if (hadFailedCheck_ && lastFailedCheck_ + 5000 > now) {
    ShowMessageBox(DriversMissingText(), platform::MB_ICONINFORMATION);
    // The clock is read again after the box closes, so the time the user spent on it does not
    // count toward the next window.
    now = CheckClock();
  }
  hadFailedCheck_ = true;
  lastFailedCheck_ = now;
  return 0;
}

// Completion notices pass the SDK's code on as they got it.
static_assert(kNoticeStorageFull == static_cast<int>(platform::kSdkErrStorageFull));

// The six listed SDK codes map to their own statuses. Every other code, including the AbsentSdk's
// not-connected answers, is kept as the reply error with its text and gives kStatusFailed. So a
// caller that drops the status still leaves the error behind.
int KernelDeviceCLSDK3::MapSdkResult(SdkResult result) {
  switch (result) {
    case platform::kSdkOk:
      return kStatusOk;
    case platform::kSdkErrCopyProtected:
      return kStatusRefused;
    case platform::kSdkErrStorageFull:
      return kStatusStorageFull;
    case platform::kSdkErrFileExists:
      return kStatusFileExists;
    case platform::kSdkErrBusy:
      return kStatusBusy;
    case platform::kSdkErrFolderExists:
      return kStatusFolderExists;
    default:
      SetReplyError(static_cast<int>(result), SdkErrorText(result));
      return kStatusFailed;
  }
}

// ---- Notices and waits ----

void KernelDeviceCLSDK3::OnSdkNotice(platform::UINT message, platform::WPARAM wParam,
                                     platform::LPARAM lParam) {
  // Runs from the receiver window's message handler; any exception is caught below so the message
  // loop keeps running.
  try {
    switch (message) {
      case platform::kSdkUploadProgress:
        // Every transfer notice stamps lastTransferNotice_. PumpUntil's idle limit counts from
        // this stamp, so a slow transfer that keeps reporting is not taken as lost.
        lastTransferNotice_ = platform::GetTickCount();
        // After CancelTransfer the progress is no longer passed on, though the notice still counts
        // as activity.
        if (!cancel_) NotifyUploadProgress(static_cast<int>(wParam));
        break;
      case platform::kSdkUploadDone:
        lastTransferNotice_ = platform::GetTickCount();
        // The state is set before NotifyUploadDone, so its handlers already see the upload ended,
        // with the new id and the result. CreateDataFolder waits on uploadDoneSeen_ and then reads
        // newItemId_.
        uploadRunning_ = 0;
        newItemId_ = static_cast<std::uint32_t>(lParam);
        uploadDoneSeen_ = 1;
        lastUploadResult_ = static_cast<SdkResult>(wParam);
        // The track index may have been rebuilt while the file was on its way.
        if (newItemId_ != 0) InvalidateTrackIndex();
        NotifyUploadDone(KernelId(newItemId_), static_cast<int>(wParam));
        break;
      case platform::kSdkDownloadProgress:
        lastTransferNotice_ = platform::GetTickCount();
        if (!cancel_) NotifyDownloadProgress(static_cast<int>(wParam));
        break;
      case platform::kSdkDownloadDone:
        lastTransferNotice_ = platform::GetTickCount();
        downloadRunning_ = 0;
        // A finished download reports no item id.
        NotifyDownloadDone(KernelId(0), static_cast<int>(wParam));
        break;
      case platform::kSdkPlaybackStopped:
        paused_ = 0;  // a player that stopped is paused no more
        // NotifyStopped is sent only when playback was not already taken as stopped.
        if (!IsPlaybackStopped()) NotifyStopped(1);
        break;
      case platform::kSdkTrackStarted:
        // The notice's value is the SDK's (the track's id), never a time: a track that
        // starts has played 0 seconds.
        NotifyNowPlaying(0);
        break;
      case platform::kSdkDeviceRemoved:
        // Disconnect sets awaitsPlayer_ to false, so it is set back to true only after that call.
        Disconnect();
        awaitsPlayer_ = true;  // it may come back
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    // A notice has nobody to report to; the message loop must go on.
    std::fprintf(stderr, "trayhub: the player's notice %u failed: %s\n", message, e.what());
  }
}

unsigned KernelDeviceCLSDK3::TransferIdleLimitMs() { return g_transferIdleMs; }

// Pumps window messages until done() holds, so the SDK's notices reach OnSdkNotice meanwhile.
// Returns false when the device disconnects or the limit passes first.
bool KernelDeviceCLSDK3::PumpUntil(const std::function<bool()>& done, unsigned limitMs, bool idle) {
  const std::uint32_t start = platform::GetTickCount();
  while (!done()) {
    if (!connected_) return false;
    std::uint32_t from = start;
    // In idle mode the limit counts from the latest transfer notice when that came after the wait
    // began; the signed difference keeps the comparison right across a wrap of the tick count.
    // Example: start 1000, limit 60000 and a notice at 50000 move the end to 110000.
    if (idle && static_cast<std::int32_t>(lastTransferNotice_ - start) > 0) from = lastTransferNotice_;
    // Unsigned subtraction gives the elapsed ticks even when GetTickCount wraps.
    if (platform::GetTickCount() - from >= limitMs) return false;
    platform::PumpMessages();
  }
  return true;
}

// Each transfer still flagged running is ended with a not-connected result. The flag is cleared
// before the notice, so a handler sees the transfer stopped.
void KernelDeviceCLSDK3::EndRunningTransfers() {
  if (uploadRunning_) {
    uploadRunning_ = 0;
    NotifyUploadDone(KernelId(0), static_cast<int>(platform::kSdkErrNotConnected));
  }
  if (downloadRunning_) {
    downloadRunning_ = 0;
    NotifyDownloadDone(KernelId(0), static_cast<int>(platform::kSdkErrNotConnected));
  }
}

// ---- Connection ----

void KernelDeviceCLSDK3::Connect() {
  // Cleared on every attempt; only the no-player case below sets it again.
  awaitsPlayer_ = false;
  if (!CheckSdkPresent()) {
    connected_ = 0;
    return;
  }
  // An existing connection keeps its caches: the clearing below runs only for a new connection.
  if (connected_) return;
  DisableVendorMp3Library();
  SystrayProgressScope scope(driver_ != nullptr ? driver_->GetSystrayProgress() : nullptr,
                             "Connecting...", 5);
  scope.Step();
  // Every cache of tracks, playlists and data items is dropped before the SDK starts, so a
  // reconnect reads the player anew.
  InvalidateTrackIndex();
  InvalidatePlaylistCache();
  trackCacheKey_ = KernelId();
  keptTracks_.Clear();
  dataCacheKey_ = KernelId();
  // Not connected until a player is counted; an Initialize failure below leaves it so.
  connected_ = 0;
  const int dev = SdkDeviceNumber();
  if (Sdk().Initialize() != platform::kSdkOk) {
    ShowMessageBox("The device driver could not be initialized.", platform::MB_ICONINFORMATION);
    return;
  }
  scope.Step();
  int count = 0;
  // No player, or a count that could not be read: the SDK is shut down again without a message.
  if (Sdk().GetDeviceCount(&count) != platform::kSdkOk || count == 0) {
    Sdk().Shutdown();
    awaitsPlayer_ = true;  // none plugged in: nothing to report
    return;
  }
  // Only a positive count connects.
  connected_ = count > 0 ? 1 : 0;
  scope.Step();
  // From here the SDK's notices reach the receiver window and OnSdkNotice.
  Sdk().SetNotifyWindow(dev, receiver_);
  scope.Step();
  SdkItem root;
  // Root items are matched by name without regard to case: "PLAY LISTS" becomes the playlist root
  // and "DATA" the data root. Other roots are skipped, and a root not found keeps its earlier
  // value.
  for (SdkResult r = Sdk().FindFirstRootItem(dev, &root); r == platform::kSdkOk;
       r = Sdk().FindNextRootItem(dev, &root)) {
    scope.Step();
    std::string name;
    BstrToAnsi(root.name, name);
    if (platform::EqualsNoCase(name, "PLAY LISTS")) playlistRoot_ = root;
    if (platform::EqualsNoCase(name, "DATA")) dataRoot_ = root;
  }
  // Runs only once the roots are scanned and the device counts as connected.
  FinishPlaylistRewrites();
  scope.Step();
}

void KernelDeviceCLSDK3::Disconnect() {
  DisableVendorMp3Library();
  SystrayProgressScope scope(driver_ != nullptr ? driver_->GetSystrayProgress() : nullptr,
                             "Disconnecting...", 3);
  scope.Step();
  KernelDevice::Disconnect();
  awaitsPlayer_ = false;
  InvalidateTrackIndex();
  trackWalks_.Clear();
  scope.Step();
  // The SDK is shut down only while a player is connected, so a second Disconnect does not call
  // Shutdown again.
  if (connected_) {
    connected_ = 0;
    Sdk().Shutdown();
  }
  // The SDK drops the transfers it was running without a word: they end here.
  EndRunningTransfers();
  trackCacheKey_ = KernelId();
  keptTracks_.Clear();
  dataCacheKey_ = KernelId();
  scope.Step();
}

int KernelDeviceCLSDK3::IsConnected() { return connected_; }

// Matches by substring: a model given as "DJ" matches any model name holding "DJ".
int KernelDeviceCLSDK3::IsConnectedModel(std::string_view model) {
  if (!connected_) return 0;
  return GetModelName().find(model) != std::string::npos ? 1 : 0;
}

void KernelDeviceCLSDK3::InvalidateTrackIndex() {
  KernelDevice::InvalidateTrackIndex();
  // -1 marks each count as unknown. GetFirstAudioTrack and GetFirstDataItem count again on their
  // next call, and the next WalkAllTracks asks the SDK for the ids.
  audioCount_ = audioKB_ = dataKB_ = dataCount_ = dataChildren_ = playlistCount_ = -1;
  allTrackIds_.reset();
}

int KernelDeviceCLSDK3::InvalidatePlaylistCache() {
  playlistCount_ = -1;
  return KernelDevice::InvalidatePlaylistCache();
}

// ---- Device ----

void KernelDeviceCLSDK3::ShowSdkVersion() {
  // Without an owner there is nobody to show the version to.
  if (GetOwner() == nullptr) return;
  std::uint16_t v[4] = {0, 0, 0, 0};
  Sdk().GetSdkVersion(v);
  char text[64];
  std::snprintf(text, sizeof text, "Version %u.%u.%u.%u", unsigned(v[0]), unsigned(v[1]),
                unsigned(v[2]), unsigned(v[3]));
  SetReplyMessage(text);
}

// Returns 1 when the model name holds the kind's word, when the kind has no word, or when no
// player connects. On a mismatch it returns 0 with both texts filled. Example: kind 1 against a
// model without "Jukebox" gives expected "Jukebox 1"; kind 2 against one without "2" gives
// "Jukebox 2".
int KernelDeviceCLSDK3::VerifyDeviceModel(const KernelId& expectedKind, FixedString256& expected,
                                          FixedString256& actual) {
  const std::uint32_t kind = expectedKind.word[0];
  std::string designation;
  switch (kind) {
    case 1: designation = kModelWordKind1; break;
    case 2: designation = "2"; break;
    case 3: designation = "3"; break;
    case 4: designation = kModelWordKind4; break;
    case 5: designation = kModelWordKind5; break;
    default: break;
  }
  // The model is read through the connected player, so it connects first.
  Connect();
  if (!connected_) return 1;
  const std::string model = GetModelName();
  if (!designation.empty() && model.find(designation) == std::string::npos) {
    if (kind == 1) designation = "1";
    expected.Set("Jukebox " + designation);
    actual.Set(model);
    return 0;
  }
  return 1;
}

void KernelDeviceCLSDK3::Op2040() {}

bool KernelDeviceCLSDK3::GetProperty(std::uint32_t id, void* buffer, std::uint32_t size,
                                     SdkResult* result) {
  // The buffer is zeroed first, so a failed or short read leaves zeros behind and not old bytes.
  std::memset(buffer, 0, size);
  *result = Sdk().GetDeviceProperty(SdkDeviceNumber(), id, buffer, size);
  return *result == platform::kSdkOk;
}

int KernelDeviceCLSDK3::GetIntProperty(std::uint32_t id) {
  std::int32_t v = 0;
  SdkResult r;
  // On failure the mapped status is returned in place of a value.
  if (!GetProperty(id, &v, sizeof v, &r)) return MapSdkResult(r);
  return v;
}

int KernelDeviceCLSDK3::SetIntProperty(std::uint32_t id, int value) {
  const std::int32_t v = value;
  return MapSdkResult(Sdk().SetDeviceProperty(SdkDeviceNumber(), id, &v, sizeof v));
}

std::string KernelDeviceCLSDK3::GetStringProperty(std::uint32_t id) {
  // Room for the longest name the SDK keeps and its terminator.
  char16_t buffer[platform::kSdkMaxNameLength + 1];
  SdkResult r;
  if (!GetProperty(id, buffer, sizeof buffer, &r)) return std::string();
  // The text ends at the first NUL; with none, it fills the whole buffer.
  std::u16string_view text(buffer, platform::kSdkMaxNameLength + 1);
  text = text.substr(0, text.find(u'\0'));
  return platform::SdkStringToUtf8(text);
}

std::string KernelDeviceCLSDK3::GetVersionProperty(std::uint32_t id) {
  std::uint16_t v[4];
  SdkResult r;
  if (!GetProperty(id, v, sizeof v, &r)) return std::string();
  char text[64];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(v[0]), unsigned(v[1]), unsigned(v[2]),
                unsigned(v[3]));
  return text;
}

std::string KernelDeviceCLSDK3::GetModelName() { return GetStringProperty(platform::kSdkPropModelName); }
std::string KernelDeviceCLSDK3::GetHardwareVersion() { return GetVersionProperty(platform::kSdkPropHardwareVersion); }
std::string KernelDeviceCLSDK3::GetFirmwareVersion() { return GetVersionProperty(platform::kSdkPropFirmwareVersion); }
std::string KernelDeviceCLSDK3::GetOwnerName() { return GetStringProperty(platform::kSdkPropOwnerName); }

std::string KernelDeviceCLSDK3::GetDriverVersion() {
  // An answer of "1.0.0" counts as not found: the first other answer wins, and "1.0.0" comes back
  // when every id gives it.
  auto firstFound = [](std::initializer_list<const char*> ids) {
    for (const char* id : ids) {
      std::string v = GetClassDriverVersion(id);
      if (v != "1.0.0") return v;
    }
    return std::string("1.0.0");
  };
  // The driver is chosen by the device kind, word[0] of the device id; kinds above 5 report
  // "1.0.0".
  switch (GetDeviceId().word[0]) {
    case 0: return GetServiceDriverVersion("NMUSB");
    case 1: return GetServiceDriverVersion("Oasis");
    case 2: return GetClassDriverVersion("usb\\vid_041e&pid_4100");
    case 3: return firstFound({"usb\\vid_041e&pid_4101", "usb\\vid_041e&pid_4130"});
    case 4:
      return firstFound({"usb\\vid_041e&pid_4110", "usb\\vid_041e&pid_4109", "usb\\vid_041e&pid_410b",
                         "usb\\vid_041e&pid_4108", "usb\\vid_041e&pid_4131"});
    case 5: return GetClassDriverVersion("usb\\vid_041e&pid_4111");
    default: return "1.0.0";
  }
}

std::string KernelDeviceCLSDK3::GetDeviceUniqueId() {
  std::uint8_t id[20];
  SdkResult r;
  if (!GetProperty(platform::kSdkPropUniqueId, id, sizeof id, &r)) return std::string();
  std::string text;
  char hex[3];
  // The first 16 bytes, as two upper-case hex digits each, give 32 characters.
  for (int i = 0; i < 16; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", unsigned(id[i]));
    text += hex;
  }
  return text;
}

int KernelDeviceCLSDK3::SetOwnerName(std::string_view name) {
  const std::optional<platform::SdkString> text = AnsiToBstr(name);
  // The size counts the terminator in bytes: "Bob" is 4 UTF-16 units, 8 bytes. A failed conversion
  // sends null with size 0.
  const SdkResult r = Sdk().SetDeviceProperty(
      SdkDeviceNumber(), platform::kSdkPropOwnerName, OrNull(text),
      text ? std::uint32_t((text->size() + 1) * sizeof(char16_t)) : 0);
  return MapSdkResult(r);
}

int KernelDeviceCLSDK3::Op2120() { return GetIntProperty(platform::kSdkPropProperty4); }

int KernelDeviceCLSDK3::GetDeviceTime() {
  std::int16_t c[8];
  SdkResult r;
  // A clock that could not be read is no time at all.
  if (!GetProperty(platform::kSdkPropClock, c, sizeof c, &r)) return 0;
  // The clock fields become a local-time tm, which mktime turns into seconds.
  std::tm tm = platform::TmFromClockFields(c);
  return static_cast<int>(std::mktime(&tm));
}

int KernelDeviceCLSDK3::SetDeviceTime(int time) {
  // These preset fields are sent unchanged when localtime_r fails.
  std::int16_t c[8] = {0, 0, 0, 0, -1, -1, -1, 0};
  const std::time_t t = time;
  std::tm tm{};
  if (localtime_r(&t, &tm) != nullptr) platform::ClockFieldsFromTm(tm, c);
  return MapSdkResult(Sdk().SetDeviceProperty(SdkDeviceNumber(), platform::kSdkPropClock, c, sizeof c));
}

int KernelDeviceCLSDK3::HasClock() { return 1; }

// ---- Storage ----

int KernelDeviceCLSDK3::SupportsStorageList() { return 0; }
int KernelDeviceCLSDK3::GetFirstStorage(KernelId&) { return 0; }
int KernelDeviceCLSDK3::GetNextStorage(KernelId&) { return 0; }
std::string KernelDeviceCLSDK3::GetStorageName(const KernelId&) { return std::string(); }

int KernelDeviceCLSDK3::SelectStorage(const KernelId&) {
  // Only device kind 0 drops its track index here; the call answers 0 either way.
  if (GetDeviceId().word[0] == 0) InvalidateTrackIndex();
  return 0;
}

int KernelDeviceCLSDK3::SupportsStorageFlag2() { return 0; }

int KernelDeviceCLSDK3::RefreshStorage() {
  InvalidateTrackIndex();
  trackCacheKey_ = KernelId();
  keptTracks_.Clear();  // a refresh reads the player anew
  return 0;
}

int KernelDeviceCLSDK3::RecoverMissingTracks() {
  InvalidateTrackIndex();
  trackCacheKey_ = KernelId();
  keptTracks_.Clear();
  // The caches are dropped, then the caller is told the operation is not supported; the answer is
  // still 0.
  SetReplyMessage(
      "This operation is not supported by the driver you are using.\n\nIf your file listing is "
      "incomplete, please see the Troubleshooter webpage\nfor information on the Jukebox "
      "maintenance boot mode.");
  return 0;
}

int KernelDeviceCLSDK3::GetSpaceKB(int half) {
  std::uint32_t v[4];
  SdkResult r;
  if (!GetProperty(platform::kSdkPropSpace, v, sizeof v, &r)) return MapSdkResult(r);
  // The property holds four 32-bit words, low word first: words 0 and 1 give the total, words 2
  // and 3 the free space. Example: low 0 and high 1 are 4 GiB, 4,194,304 KB.
  const std::int64_t bytes = static_cast<std::int64_t>((std::uint64_t(v[2 * half + 1]) << 32) | v[2 * half]);
  return ClampToInt(bytes / 1024);
}

int KernelDeviceCLSDK3::GetTotalSpaceKB() { return GetSpaceKB(0); }
int KernelDeviceCLSDK3::GetFreeSpaceKB() { return GetSpaceKB(1); }

int KernelDeviceCLSDK3::SupportsTrackReorder() { return 0; }
int KernelDeviceCLSDK3::Op3120(int, int) { return 0; }
int KernelDeviceCLSDK3::Op3170() { return 0; }

// ---- Track attributes ----

SdkResult KernelDeviceCLSDK3::ReadAttributeBlock(const SdkItem& item, std::size_t* length) {
  const int dev = SdkDeviceNumber();
  // The buffer first: a block that fits (every track's does) is read in one call; the SDK
  // refuses a buffer too small and says the size the block needs.
  std::uint32_t size = 0;
  // The first call offers the whole current buffer and learns the block's size.
  SdkResult r = Sdk().GetItemAttributes(dev, item, static_cast<std::uint32_t>(attributeBuffer_.size()), &size,
                                        attributeBuffer_.data());
  // Only an invalid-argument answer that names a larger size is retried. A size over 1 MiB is
  // refused as a failure without touching the buffer.
  if (r == platform::kSdkErrInvalidArg && size > attributeBuffer_.size()) {
    // The buffer follows the size the SDK reports, so a large block never overruns it.
    if (size > kMaxAttributeBlock) return platform::kSdkErrFail;
    attributeBuffer_.resize(size, 0);
    r = Sdk().GetItemAttributes(dev, item, size, &size, attributeBuffer_.data());
  }
  // A failed read returns before the length is set. On success the length is clipped to the
  // buffer, so the parser reads only bytes the buffer holds.
  if (r != platform::kSdkOk) return r;
  *length = std::min<std::size_t>(size, attributeBuffer_.size());
  return platform::kSdkOk;
}

int KernelDeviceCLSDK3::LoadTrackAttributes(const KernelId& track) {
  // The one-track cache hits on word[0] alone; 0 never hits, since 0 marks the empty cache.
  if (track.word[0] == trackCacheKey_.word[0] && trackCacheKey_.word[0] != 0) return kStatusOk;
  // The key is set before the reads and cleared again if the SDK read fails.
  trackCacheKey_ = KernelId(track.word[0]);
  // The tracks kept from earlier reads come next; only a miss there asks the SDK.
  if (const std::optional<KeptTracks::Row> kept = keptTracks_.Find(trackCacheKey_)) {
    keptTracks_.CopyTo(*kept, trackCache_);  // every field the getters read
    return kStatusOk;
  }
  trackCache_.Clear();
  trackCache_.codec = 0;
  std::size_t length = 0;
  if (SdkResult r = ReadAttributeBlock(Item(track.word[0], platform::kSdkTrack), &length)) {
    // A failed read is not remembered: the next question asks the SDK again. The read
    // answers the defaults; why it failed ("Invalid track, file, or playlist ID." for a
    // track the player does not hold) goes to the caller.
    trackCacheKey_ = KernelId();
    return MapSdkResult(r);
  }
  // Parsed into trackCache_ and then kept, so later loads of this track need no SDK call until
  // ForgetTrack or a Clear of keptTracks_.
  ParseTrackAttributes(attributeBuffer_.data(), length, trackCache_);
  keptTracks_.Put(trackCacheKey_, trackCache_);
  return kStatusOk;
}

void KernelDeviceCLSDK3::ForgetTrack(const KernelId& track) {
  // Drops the track from the kept tracks and, when it is the cached one, from the one-track cache.
  keptTracks_.Forget(KernelId(track.word[0]));
  if (track.word[0] == trackCacheKey_.word[0]) trackCacheKey_ = KernelId();
}

const TrackRecord& KernelDeviceCLSDK3::CachedTrack(const KernelId& track) {
  // The status is dropped: after a failed read the getters answer the cleared record's values.
  LoadTrackAttributes(track);
  return trackCache_;
}

int KernelDeviceCLSDK3::GetTrackInfo(const KernelId& track, TrackRecord& record) {
  // The fields the getters give, from one read; its status is the answer.
  const int status = LoadTrackAttributes(track);
  const TrackRecord& r = trackCache_;
  // Copied field by field. The bitrate is BitrateOf's, so a record read without a rate still gets
  // one.
  record.path.Set(r.path.GetText());
  record.fileSize = r.fileSize;
  record.artist.Set(r.artist.GetText());
  record.album.Set(r.album.GetText());
  record.trackNumber = r.trackNumber;
  record.title.Set(r.title.GetText());
  record.codec = r.codec;
  record.length = r.length;
  record.bitrate = BitrateOf(r);
  record.year = r.year;
  record.genre.Set(r.genre.GetText());
  record.comment.Set(r.comment.GetText());
  record.playOnly = r.playOnly;
  return status;
}

int KernelDeviceCLSDK3::SetTrackInfo(const KernelId& track, const TrackRecord& r) {
  // The first refusal is the answer (a busy or write-protected player, a track that went):
  // a record the player did not take is never reported as written.
  int status = SetTrackArtist(track, r.artist.GetText());
  if (status == kStatusOk) status = SetTrackAlbum(track, r.album.GetText());
  if (status == kStatusOk) status = SetTrackNumber(track, r.trackNumber);
  if (status == kStatusOk) status = SetTrackTitle(track, r.title.GetText());
  if (status == kStatusOk) status = SetTrackGenre(track, r.genre.GetText());
  if (status == kStatusOk) status = SetTrackYear(track, r.year);
  // The comment is not written: SetTrackComment refuses every call.
  return status;
}

int KernelDeviceCLSDK3::GetTrackSize(const KernelId& track) { return CachedTrack(track).fileSize; }

std::string KernelDeviceCLSDK3::GetTrackArtist(const KernelId& track) { return CachedTrack(track).artist.Str(); }

std::string KernelDeviceCLSDK3::GetTrackAlbum(const KernelId& track) { return CachedTrack(track).album.Str(); }

int KernelDeviceCLSDK3::GetTrackNumber(const KernelId& track) { return CachedTrack(track).trackNumber; }

std::string KernelDeviceCLSDK3::GetTrackTitle(const KernelId& track) { return CachedTrack(track).title.Str(); }

int KernelDeviceCLSDK3::GetTrackCodec(const KernelId& track) { return CachedTrack(track).codec; }

int KernelDeviceCLSDK3::GetTrackLength(const KernelId& track) { return CachedTrack(track).length; }

int KernelDeviceCLSDK3::GetTrackBitrate(const KernelId& track) { return BitrateOf(CachedTrack(track)); }

int KernelDeviceCLSDK3::GetTrackYear(const KernelId& track) { return CachedTrack(track).year; }

std::string KernelDeviceCLSDK3::GetTrackGenre(const KernelId& track) { return CachedTrack(track).genre.Str(); }

std::string KernelDeviceCLSDK3::GetTrackComment(const KernelId& track) { return CachedTrack(track).comment.Str(); }

int KernelDeviceCLSDK3::IsTrackLocked(const KernelId& track) { return CachedTrack(track).playOnly; }

int KernelDeviceCLSDK3::SetTrackText(const KernelId& track, const char16_t* name, std::string_view text) {
  // The index and this track's cached attributes are dropped before the write, so even a failed
  // write leaves no stale copy.
  InvalidateTrackIndex();
  // What is read next must be what was written.
  ForgetTrack(track);
  // The text goes as its bytes with no terminator, and its size is the byte count.
  return MapSdkResult(Sdk().SetItemAttribute(SdkDeviceNumber(), Item(track.word[0], platform::kSdkTrack), name,
                                             platform::kSdkAttrText, std::uint32_t(text.size()), text.data()));
}

int KernelDeviceCLSDK3::SetTrackNumberAttribute(const KernelId& track, const char16_t* name, int value) {
  InvalidateTrackIndex();
  ForgetTrack(track);
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  std::string bytes;
  // The number goes as 4 little-endian bytes; -1 is sent as FF FF FF FF.
  platform::AppendLe32(bytes, v);
  return MapSdkResult(Sdk().SetItemAttribute(SdkDeviceNumber(), Item(track.word[0], platform::kSdkTrack), name,
                                             platform::kSdkAttrNumber, 4, bytes.data()));
}

int KernelDeviceCLSDK3::SetTrackArtist(const KernelId& t, std::string_view s) { return SetTrackText(t, platform::kAttrArtistSdk, s); }
int KernelDeviceCLSDK3::SetTrackAlbum(const KernelId& t, std::string_view s) { return SetTrackText(t, platform::kAttrAlbumSdk, s); }
int KernelDeviceCLSDK3::SetTrackTitle(const KernelId& t, std::string_view s) { return SetTrackText(t, platform::kAttrTitleSdk, s); }
int KernelDeviceCLSDK3::SetTrackGenre(const KernelId& t, std::string_view s) { return SetTrackText(t, platform::kAttrGenreSdk, s); }
int KernelDeviceCLSDK3::SetTrackNumber(const KernelId& t, int n) { return SetTrackNumberAttribute(t, platform::kAttrTrackNumberSdk, n); }
int KernelDeviceCLSDK3::SetTrackYear(const KernelId& t, int y) { return SetTrackNumberAttribute(t, platform::kAttrYearSdk, y); }
int KernelDeviceCLSDK3::SetTrackComment(const KernelId&, std::string_view) {
  // No attribute of the player holds a comment: refused, never taken and lost.
  SetReplyError(kStatusFailed, "This player does not keep comments.");
  return kStatusFailed;
}

// ---- Transfers ----

int KernelDeviceCLSDK3::SupportsTransfers() { return 1; }

int KernelDeviceCLSDK3::RefuseUnopenable(std::string_view sourcePath, struct stat* st) {
  // A FIFO would block the manager's one thread in open(), a device never end: only a
  // plain file is taken, and its refusal ends no transfer. A file system that does not
  // answer (a dead share; a file whose read hangs holds later opens of it) must not hold
  // that thread either: the open is waited for a few seconds.
  platform::OpenFileError error = platform::OpenFileError::kNone;
  const int fd = platform::OpenRegularFileWithin(platform::ToPosixPath(sourcePath), error, platform::kNamedFileOpenLimitMs);
  if (fd >= 0) {
    // fstat runs only when asked; a failing fstat counts the file as unreadable.
    const bool ok = st == nullptr || ::fstat(fd, st) == 0;
    ::close(fd);
    if (ok) return kStatusOk;
    error = platform::OpenFileError::kUnreadable;
  }
  // The refusal is recorded with the SDK's bad-path code, and the open's error text ends the
  // message.
  SetReplyError(static_cast<int>(platform::kSdkErrBadPath),
                "The file \"" + std::string(sourcePath) + "\" could not be opened for reading: " +
                    platform::OpenFileErrorText(error) + ".");
  return kStatusFailed;
}

int KernelDeviceCLSDK3::UploadTrack(std::string_view sourcePath, const TrackRecord& r, KernelId&) {
  InvalidateTrackIndex();
  if (const int refused = RefuseUnopenable(sourcePath, nullptr); refused != kStatusOk) return refused;
  // The SDK's codec attribute is the upper-case extension: "mp3" goes as "MP3".
  const std::string codec = platform::ToUpperAscii(GetCodecExtension(r.codec));
  SdkAttributeBlock block;
  block.Text(platform::kAttrTitle, r.title.GetText())
      .Text(platform::kAttrAlbum, r.album.GetText())
      .Text(platform::kAttrArtist, r.artist.GetText())
      .Text(platform::kAttrGenre, r.genre.GetText())
      .Text(platform::kAttrCodec, codec)
      .Number(platform::kAttrFileSize, static_cast<std::uint32_t>(r.fileSize))
      .Number(platform::kAttrLength, static_cast<std::uint32_t>(r.length))
      .Number(platform::kAttrTrackNumber, static_cast<std::uint32_t>(r.trackNumber))
      .Number(platform::kAttrYear, static_cast<std::uint32_t>(r.year));
  // The file's own rate, which its size and its length in whole seconds only come near.
  if (r.bitrate > 0) block.Number(platform::kAttrBitrate, static_cast<std::uint32_t>(r.bitrate));
  const std::vector<std::uint8_t> bytes = block.Bytes();
  const std::optional<platform::SdkString> path = AnsiToBstr(sourcePath);
  const SdkResult result = Sdk().AddItem(SdkDeviceNumber(), platform::kSdkTrack, OrNull(path),
                                         std::uint32_t(bytes.size()), bytes.data());
  // The cancel flag of an earlier transfer is cleared for this one.
  cancel_ = 0;
  const int status = MapSdkResult(result);
  // Set only when the SDK took the upload; the upload-done notice or EndRunningTransfers clears
  // it.
  if (status == kStatusOk) uploadRunning_ = 1;
  return status;
}

int KernelDeviceCLSDK3::UploadDataFile(std::string_view sourcePath, const KernelId& folder, KernelId&,
                                       std::string_view fileName) {
  InvalidateTrackIndex();
  struct stat st {};
  if (const int refused = RefuseUnopenable(sourcePath, &st); refused != kStatusOk) return refused;
  // Without a given name, the source's last path component names the item.
  const std::string name = fileName.empty() ? LastComponent(sourcePath) : std::string(fileName);
  // Sizes past 4 GB do not fit the attribute: the player reads them as the largest size.
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // Example: a 5 GiB file is sent as 0xFFFFFFFF.
  const std::uint32_t size32 = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
  const std::uint32_t attributes = (st.st_mode & S_IWUSR) != 0 ? 0x20u : 0x21u;  // archive, read-only
  const std::vector<std::uint8_t> block = SdkAttributeBlock()
                                              .Text(platform::kAttrTitle, name)
                                              .Number(platform::kAttrFileSize, size32)
                                              .Text(platform::kAttrFileName, name)
                                              .Number(platform::kAttrModifiedTime, static_cast<std::uint32_t>(st.st_mtime))
                                              .Number(platform::kAttrFileAttributes, attributes)
                                              .Number(platform::kAttrTrackId, 0)
                                              .Number(platform::kAttrParentFolder, folder.word[0])
                                              .Bytes();
  const std::optional<platform::SdkString> path = AnsiToBstr(sourcePath);
  const SdkResult result = Sdk().AddItem(SdkDeviceNumber(), platform::kSdkDataFile, OrNull(path),
                                         std::uint32_t(block.size()), block.data());
  cancel_ = 0;
  const int status = MapSdkResult(result);
  if (status == kStatusOk) uploadRunning_ = 1;
  return status;
}

int KernelDeviceCLSDK3::StartDownload(const KernelId& item, std::uint32_t type, std::string_view targetPath,
                                      bool checkLock) {
  // One download at a time; one that went silent counts as lost.
  if (downloadRunning_ && !PumpUntil([this] { return downloadRunning_ == 0; }, g_transferIdleMs, true)) {
    // If the wait ends without the done notice, the old download is dropped and this one starts
    // anyway.
    downloadRunning_ = 0;
  }
  cancel_ = 0;
  // Set before the lock check, and cleared again on each way out that starts nothing.
  downloadRunning_ = 1;
  const std::string path = CollapseBackslashes(targetPath);
  // Only track downloads check the lock; IsTrackLocked reads the play-only attribute through the
  // track cache.
  if (checkLock && IsTrackLocked(item)) {
    downloadRunning_ = 0;
    return kStatusRefused;
  }
  const std::optional<platform::SdkString> destination = AnsiToBstr(path);
  const int status =
      MapSdkResult(Sdk().GetItemToFile(SdkDeviceNumber(), OrNull(destination), Item(item.word[0], type)));
  if (status != kStatusOk) downloadRunning_ = 0;
  return status;
}

int KernelDeviceCLSDK3::DownloadTrack(const KernelId& track, std::string_view targetPath, int) {
  return StartDownload(track, platform::kSdkTrack, targetPath, true);
}

int KernelDeviceCLSDK3::DownloadDataFile(const KernelId& item, std::string_view targetPath) {
  return StartDownload(item, platform::kSdkDataFile, targetPath, false);
}

int KernelDeviceCLSDK3::IsDownloadRunning() { return downloadRunning_; }
int KernelDeviceCLSDK3::IsUploadRunning() { return uploadRunning_; }
void KernelDeviceCLSDK3::CancelTransfer() { cancel_ = 1; }

std::string KernelDeviceCLSDK3::GetModelCode(const KernelId&) {
  const std::string model = GetModelName();
  // The first match wins, in this order: a name holding both "2" and "3" gives "j2", and a name
  // matching none gives "j1".
  if (model.find('2') != std::string::npos) return "j2";
  if (model.find('3') != std::string::npos) return "j3";
  if (model.find('Z') != std::string::npos) return "jz";
  if (model.find(kModelWordKind5) != std::string::npos) return "dj";
  return "j1";
}

int KernelDeviceCLSDK3::SupportsTransferFlag2() { return 0; }
int KernelDeviceCLSDK3::SupportsCopyToComputer() { return 1; }

// ---- Audio tracks ----

int KernelDeviceCLSDK3::SupportsAudio() { return 1; }

int KernelDeviceCLSDK3::GetFirstAudioTrack(KernelId& track) {
  // Walks are kept per caller, so two callers can walk the tracks at once; a new first call ends
  // the caller's earlier walk.
  const std::uint32_t caller = GetRequestCaller();
  trackWalks_.End(caller);
  std::vector<std::uint32_t> ids;
  // A walk the SDK cut short is no list of the tracks.
  if (!WalkAllTracks(&ids)) return 0;
  // The count and size are computed once per index, until InvalidateTrackIndex sets them back to
  // -1.
  if (audioCount_ == -1) {
    audioCount_ = 0;
    audioKB_ = 0;
    const std::uint32_t disabled = ReadSetting(setting::JB_DisableSummaryCounts);
    // With summary counts disabled, the count is given as 1 and the size as 0, and no track is
    // read.
    if (disabled != 0) {
      audioCount_ = 1;
    } else {
      std::int64_t kb = 0;
      for (std::uint32_t id : ids) {
        // Tracks whose artist is kContactsArtist are left out of the count, the size and the walk.
        if (CachedTrack(KernelId(id)).artist.GetText() == kContactsArtist) continue;
        ++audioCount_;
        // Each size is read as unsigned, divided to KB and summed in 64 bits before ClampToInt.
        kb += static_cast<std::uint32_t>(GetTrackSize(KernelId(id))) / 1024;
      }
      audioKB_ = ClampToInt(kb);
    }
  }
  TrackWalk& walk = trackWalks_.Start(caller);
  walk.ids = std::move(ids);
  walk.next = 0;
  // The first track comes from GetNextAudioTrack; the count is answered only when there is one,
  // and 0 otherwise.
  return GetNextAudioTrack(track) != 0 ? audioCount_ : 0;
}

int KernelDeviceCLSDK3::GetNextAudioTrack(KernelId& track) {
  const std::uint32_t caller = GetRequestCaller();
  // A caller without a started walk gets 0.
  TrackWalk* walk = trackWalks_.Step(caller);
  if (walk == nullptr) return 0;
  while (walk->next < walk->ids.size()) {
    const KernelId id(walk->ids[walk->next++]);
    // Read here, the track's attributes serve the caller's reads that follow.
    if (CachedTrack(id).artist.GetText() == kContactsArtist) continue;
    track = id;
    return 1;
  }
  // An exhausted walk is ended, so later calls give 0 until a new first call.
  trackWalks_.End(caller);
  return 0;
}

int KernelDeviceCLSDK3::GetAudioFilesSize() {
  // Once GetFirstAudioTrack has counted, its size answers. Otherwise every track is summed now,
  // contacts included, and the sum is not kept.
  if (audioCount_ != -1) return audioKB_;
  std::vector<std::uint32_t> ids;
  WalkAllTracks(&ids);
  std::int64_t kb = 0;
  for (std::uint32_t id : ids) kb += static_cast<std::uint32_t>(GetTrackSize(KernelId(id))) / 1024;
  return ClampToInt(kb);
}

bool KernelDeviceCLSDK3::WalkAllTracks(std::vector<std::uint32_t>* ids) {
  // The list stays good until the tracks change (InvalidateTrackIndex): every walk and
  // count of the tracks asked the SDK for each child again.
  if (allTrackIds_) {
    *ids = *allTrackIds_;
    return true;
  }
  const int dev = SdkDeviceNumber();
  SdkItem child;
  SdkResult r = Sdk().FindFirstChild(dev, allTracks_, &child);
  // The ids are appended, so callers pass an empty vector.
  for (; r == platform::kSdkOk; r = Sdk().FindNextChild(dev, allTracks_, &child)) ids->push_back(child.id);
  // Only kSdkErrNoMoreItems marks a finished walk. Any other error returns false without keeping
  // the list, though ids may already hold part of it.
  if (r != platform::kSdkErrNoMoreItems) return false;
  allTrackIds_ = *ids;
  return true;
}

int KernelDeviceCLSDK3::DeleteAudioTrack(const KernelId& track) {
  InvalidateTrackIndex();
  InvalidatePlaylistCache();  // the player drops the track from its playlists too
  ForgetTrack(track);
  return MapSdkResult(Sdk().DeleteItem(SdkDeviceNumber(), Item(track.word[0], platform::kSdkTrack)));
}

std::string KernelDeviceCLSDK3::GetTrackFileName(const KernelId& track) { return CachedTrack(track).path.Str(); }

int KernelDeviceCLSDK3::TrackExists(const KernelId& track) {
  std::fill(attributeBuffer_.begin(), attributeBuffer_.end(), std::uint8_t(0));
  std::uint32_t size = 0;
  return Sdk().GetItemAttributes(SdkDeviceNumber(), Item(track.word[0], platform::kSdkTrack), 0, &size,
                                 attributeBuffer_.data()) == platform::kSdkOk
             ? 1
             : 0;
}

// ---- Data files and folders ----

int KernelDeviceCLSDK3::SupportsDataFiles() { return 1; }
int KernelDeviceCLSDK3::SupportsDataFlag2() { return 1; }

int KernelDeviceCLSDK3::GetDataRootFolder(KernelId& folder) {
  // word[1] = 1 marks a folder, as FillDataItemId does for folder children.
  folder.word[0] = dataRoot_.id;
  folder.word[1] = 1;
  return 0;
}

SdkItem KernelDeviceCLSDK3::DataParentOf(const KernelId& folder) const {
  // The data root is addressed as a data-file item, every other folder as a folder item.
  return Item(folder.word[0], IsDataRoot(folder) ? platform::kSdkDataFile : platform::kSdkDataFolder);
}

void KernelDeviceCLSDK3::FillDataItemId(const SdkItem& child, KernelId& out) const {
  out = KernelId(child.id);
  // word[1] holds 1 for a folder and 0 for a file, which IsDataFolder reads. The name rides in the
  // id, so GetDataItemName needs no SDK call.
  out.word[1] = child.type == platform::kSdkDataFolder ? 1 : 0;
  out.SetName(platform::SdkStringToUtf8(child.name));
}

void KernelDeviceCLSDK3::LoadDataItemAttributes(const KernelId& item) {
  if (IsDataRoot(item)) {
    // The root has no attributes; what the cache held is not the root's.
    dataCache_.Clear();
    dataCacheKey_ = KernelId();
    return;
  }
  // A hit on word[0] alone; 0 never hits.
  if (item.word[0] == dataCacheKey_.word[0] && dataCacheKey_.word[0] != 0) return;
  dataCacheKey_ = item;
  dataCache_.Clear();
  std::size_t length = 0;
  // The item's type for the SDK follows word[1].
  const std::uint32_t type = item.word[1] == 1 ? platform::kSdkDataFolder : platform::kSdkDataFile;
  if (SdkResult r = ReadAttributeBlock(Item(item.word[0], type), &length)) {
    dataCacheKey_ = KernelId();
    // The error is kept as the reply error. The cache stays cleared and its key empty, so the next
    // load asks again.
    MapSdkResult(r);
    return;
  }
  ParseDataItemAttributes(attributeBuffer_.data(), length, dataCache_);
}

int KernelDeviceCLSDK3::GetFirstDataItem(const KernelId& folder, KernelId& item) {
  const int dev = SdkDeviceNumber();
  const SdkItem parent = DataParentOf(folder);
  SdkItem child;
  int count = 0;
  // For any folder but the root, the count comes from a full walk of its children on every call.
  if (!IsDataRoot(folder)) {
    for (SdkResult r = Sdk().FindFirstChild(dev, parent, &child); r == platform::kSdkOk;
         r = Sdk().FindNextChild(dev, parent, &child)) {
      ++count;
    }
  } else {
    if (dataCount_ == -1) {
      dataCount_ = 0;
      dataKB_ = 0;
      dataChildren_ = 0;
      const std::uint32_t disabled = ReadSetting(setting::JB_DisableSummaryCounts);
      if (disabled != 0) {
        // With summary counts disabled, one item and one child are given and the size is 0.
        dataCount_ = dataChildren_ = 1;
      } else {
        std::int64_t kb = 0;
        SdkResult r = Sdk().FindFirstChild(dev, parent, &child);
        for (; r == platform::kSdkOk; r = Sdk().FindNextChild(dev, parent, &child)) {
          ++dataChildren_;
          if (child.type == platform::kSdkDataFolder) continue;
          ++dataCount_;
          // The sizes of the first 50 files; beyond them the space figures estimate the rest.
          if (dataCount_ <= 50) kb += static_cast<std::uint32_t>(GetDataFileSize(KernelId(child.id))) / 1024;
        }
        // A walk the SDK cut short leaves every count unknown and answers 0.
        if (r != platform::kSdkErrNoMoreItems) {
          dataCount_ = dataKB_ = dataChildren_ = -1;
          return 0;
        }
        // Example: a total of 1,000,000 KB, audio of 600,000 KB and 300,000 KB free leave 100,000
        // KB for the data; a negative estimate becomes 0.
        if (dataCount_ > 50) {
          const std::int64_t audio = audioKB_ != -1 ? audioKB_ : GetAudioFilesSize();
          kb = std::int64_t(GetTotalSpaceKB()) - audio - std::int64_t(GetFreeSpaceKB());
          if (kb < 0) kb = 0;
        }
        dataKB_ = ClampToInt(kb);
      }
    }
    // The walk's answer counts every child: a root holding only folders is not empty.
    count = dataChildren_;
  }
  // The walk starts over to give the first item, and GetNextDataItem continues from it. The count
  // is answered only when there is a first child.
  if (Sdk().FindFirstChild(dev, parent, &child) != platform::kSdkOk) return 0;
  FillDataItemId(child, item);
  return count;
}

int KernelDeviceCLSDK3::GetNextDataItem(const KernelId& folder, KernelId& item) {
  SdkItem child;
  if (Sdk().FindNextChild(SdkDeviceNumber(), DataParentOf(folder), &child) != platform::kSdkOk) return 0;
  FillDataItemId(child, item);
  return 1;
}

// Both stay -1 until GetFirstDataItem on the root has counted.
int KernelDeviceCLSDK3::GetDataFilesSize() { return dataKB_; }
int KernelDeviceCLSDK3::GetDataFileCount() { return dataCount_; }

int KernelDeviceCLSDK3::DeleteDataFile(const KernelId& item) {
  InvalidateTrackIndex();
  // Folders are deleted through this too (DeleteDataFolder), addressed as data files.
  if (item.word[0] == dataCacheKey_.word[0]) dataCacheKey_ = KernelId();
  return MapSdkResult(Sdk().DeleteItem(SdkDeviceNumber(), Item(item.word[0], platform::kSdkDataFile)));
}

std::string KernelDeviceCLSDK3::GetDataItemName(const KernelId& item) { return std::string(item.GetName()); }

int KernelDeviceCLSDK3::GetDataFileSize(const KernelId& item) {
  // The record's defaults answer when the read fails. A successful read is parsed with the track
  // parser, which fills fileSize.
  TrackRecord record;
  std::size_t length = 0;
  if (SdkResult r = ReadAttributeBlock(Item(item.word[0], platform::kSdkDataFile), &length)) {
    MapSdkResult(r);
  } else {
    ParseTrackAttributes(attributeBuffer_.data(), length, record);
  }
  return record.fileSize;
}

int KernelDeviceCLSDK3::IsDataFolder(const KernelId& item) { return item.word[1] == 1 ? 1 : 0; }

// The id of the first folder child whose name matches exactly, or 0 when none does.
std::uint32_t KernelDeviceCLSDK3::FindDataFolder(const SdkItem& parent, std::string_view name) {
  const int dev = SdkDeviceNumber();
  SdkItem child;
  for (SdkResult r = Sdk().FindFirstChild(dev, parent, &child); r == platform::kSdkOk;
       r = Sdk().FindNextChild(dev, parent, &child)) {
    if (child.type == platform::kSdkDataFolder && platform::SdkStringToUtf8(child.name) == name) return child.id;
  }
  return 0;
}

int KernelDeviceCLSDK3::CreateDataFolder(std::string_view name, const KernelId& parent, KernelId& newFolder) {
  const std::vector<std::uint8_t> block =
      SdkAttributeBlock()
          .Text(platform::kAttrFolderName, name)
          .Number(platform::kAttrModifiedTime, static_cast<std::uint32_t>(std::time(nullptr)))
          .Number(platform::kAttrFileAttributes, 0)
          .Number(platform::kAttrTrackId, 0)
          .Number(platform::kAttrParentFolder, parent.word[0])
          .Bytes();
  // Both are cleared before AddItem, so an earlier done notice can neither end the wait nor lend
  // its id.
  newItemId_ = 0;
  uploadDoneSeen_ = 0;
  const std::optional<platform::SdkString> wide = AnsiToBstr(name);
  const SdkResult r = Sdk().AddItem(SdkDeviceNumber(), platform::kSdkDataFolder, OrNull(wide),
                                    std::uint32_t(block.size()), block.data());
  if (r != platform::kSdkOk) return MapSdkResult(r);
  // The wait's answer is not used: the id checks below decide.
  PumpUntil([this] { return uploadDoneSeen_ != 0; }, g_folderWaitMs, false);
  // The notice that ended the wait may be another transfer's, or none came at all: the
  // id counts only when it names this folder; otherwise the folder is looked up by name.
  std::uint32_t id = newItemId_;
  if (id != 0) {
    DataItemRecord record;
    std::size_t length = 0;
    if (ReadAttributeBlock(Item(id, platform::kSdkDataFolder), &length) != platform::kSdkOk) {
      id = 0;
    } else {
      ParseDataItemAttributes(attributeBuffer_.data(), length, record);
      if (record.folderName.GetText() != name || record.parent.word[0] != parent.word[0]) id = 0;
    }
  }
  // Without a verified id from the notice, the parent's children are searched by name; finding
  // none is a failure.
  if (id == 0) id = FindDataFolder(DataParentOf(parent), name);
  if (id == 0) return MapSdkResult(platform::kSdkErrFail);
  InvalidateTrackIndex();
  // The new id carries the folder mark and the given name, as FillDataItemId would set them.
  newFolder = KernelId(id);
  newFolder.word[1] = 1;
  newFolder.SetName(name);
  return 0;
}

int KernelDeviceCLSDK3::GetDataItemModifiedTime(const KernelId& item) {
  LoadDataItemAttributes(item);
  return static_cast<int>(dataCache_.modifiedTime);
}

int KernelDeviceCLSDK3::GetDataItemAttributes(const KernelId& item) {
  LoadDataItemAttributes(item);
  return static_cast<int>(dataCache_.fileAttributes);
}

int KernelDeviceCLSDK3::DeleteDataFolder(const KernelId& item) { return DeleteDataFile(item); }

int KernelDeviceCLSDK3::RenameDataFile(const KernelId& item, std::string_view name) {
  // The cached attributes are dropped so the next read shows the new name.
  if (item.word[0] == dataCacheKey_.word[0]) dataCacheKey_ = KernelId();
  return MapSdkResult(Sdk().SetItemAttribute(SdkDeviceNumber(), Item(item.word[0], platform::kSdkDataFile),
                                             platform::kAttrFileNameSdk, platform::kSdkAttrText, std::uint32_t(name.size()),
                                             name.data()));
}

int KernelDeviceCLSDK3::RenameDataFolder(const KernelId& item, std::string_view name) {
  if (item.word[0] == dataCacheKey_.word[0]) dataCacheKey_ = KernelId();
  const SdkItem folder = Item(item.word[0], platform::kSdkDataFolder);
  // The file-name attribute is written first; the answer is the folder-name write's.
  Sdk().SetItemAttribute(SdkDeviceNumber(), folder, platform::kAttrFileNameSdk, platform::kSdkAttrText,
                         std::uint32_t(name.size()), name.data());
  return MapSdkResult(Sdk().SetItemAttribute(SdkDeviceNumber(), folder, platform::kAttrFolderNameSdk, platform::kSdkAttrText,
                                             std::uint32_t(name.size()), name.data()));
}

int KernelDeviceCLSDK3::MoveDataItem(const KernelId& item, const KernelId& targetFolder) {
  if (item.word[0] == dataCacheKey_.word[0]) dataCacheKey_ = KernelId();
  const std::uint32_t parent = targetFolder.word[0];
  std::string bytes;
  // The new parent goes as 4 little-endian bytes, and a nonzero word[1] picks the folder type.
  platform::AppendLe32(bytes, parent);
  const std::uint32_t type = item.word[1] != 0 ? platform::kSdkDataFolder : platform::kSdkDataFile;
  return MapSdkResult(Sdk().SetItemAttribute(SdkDeviceNumber(), Item(item.word[0], type), platform::kAttrParentFolderSdk,
                                             platform::kSdkAttrNumber, 4, bytes.data()));
}

int KernelDeviceCLSDK3::GetDataItemParent(const KernelId& item, KernelId& parent) {
  LoadDataItemAttributes(item);
  // The parent id comes from the item's cached attributes and is marked as a folder; the call
  // answers 0 even when the read failed.
  parent = KernelId(dataCache_.parent.word[0]);
  parent.word[1] = 1;
  parent.SetName(dataCache_.folderName.GetText());
  return 0;
}

int KernelDeviceCLSDK3::HasDataFilesStatus() { return 0; }
std::string KernelDeviceCLSDK3::GetDataFilesStatus() { return std::string(); }

// ---- Capabilities without operations ----

int KernelDeviceCLSDK3::SupportsFMPresets() { return 0; }
// Like the Supports calls, each FM-preset operation here answers 0 without calling the SDK.
int KernelDeviceCLSDK3::Op10020(const KernelId&) { return 0; }
int KernelDeviceCLSDK3::Op10030(int) { return 0; }
int KernelDeviceCLSDK3::Op10040(const KernelId&) { return 0; }
int KernelDeviceCLSDK3::GetFirstFMPreset(KernelId&) { return 0; }
int KernelDeviceCLSDK3::GetNextFMPreset(KernelId&) { return 0; }
int KernelDeviceCLSDK3::GetFMPresetFrequency(const KernelId&) { return 0; }
int KernelDeviceCLSDK3::Op10080(const KernelId&, int) { return 0; }
int KernelDeviceCLSDK3::SupportsNotes() { return 0; }
int KernelDeviceCLSDK3::SupportsGroup13000() { return 0; }

}  // namespace driver
