/*
 * Each player's ids are stored as one binary settings value of little-endian u32 words and read
 * back cut to the reader's limit. LastTransferWriter keeps at most one waiting record under its
 * mutex. Post replaces that record and counts it in posted_. The thread takes the newest record,
 * writes it without holding the lock, then sets written_ to the posted_ count it saw. Flush waits
 * on that count.
 */
#include "common/last_transfer.h"

#include "common/identity.h"
#include "common/settings.h"
#include "platform/settings/settings.h"

namespace {

std::mutex g_writeHookMutex;
std::function<void()> g_writeHook;

// The hook is copied under the lock and run after it is released, so a slow hook never blocks
// SetLastTransferWriteHookForTesting.
void RunWriteHook() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(g_writeHookMutex);
    hook = g_writeHook;
  }
  if (hook) hook();
}

}  // namespace

void SetLastTransferWriteHookForTesting(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(g_writeHookMutex);
  g_writeHook = std::move(hook);
}

std::string LastTransferValueName(std::string_view deviceUniqueId) {
  return setting::Kor_Tx_LastTransfer.With(GetShortSha1Hex(deviceUniqueId));
}

void WriteLastTransfer(std::string_view deviceUniqueId, const std::vector<std::uint32_t>& ids) {
  RunWriteHook();
  std::string bytes;
  bytes.reserve(ids.size() * 4);
  for (std::uint32_t id : ids) {
    // Lowest byte first: 0x01020304 becomes 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((id >> shift) & 0xFF);
  }
  WriteSettingBinary(LastTransferValueName(deviceUniqueId), bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

std::vector<std::uint32_t> ReadLastTransfer(std::string_view deviceUniqueId, std::size_t maxIds) {
  std::vector<std::uint32_t> ids;
  // The value may be longer than the reader wants: it is read whole and cut, never
  // refused for its length.
  const auto key = platform::SettingsKey::Open(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey);
  if (!key) return ids;
  const auto value = key->Get(LastTransferValueName(deviceUniqueId));
  if (!value || value->type != platform::ValueType::Binary) return ids;
  const std::string& data = value->data;
  // A trailing partial word is dropped: a 6-byte value gives one id.
  for (std::size_t at = 0; at + 4 <= data.size() && ids.size() < maxIds; at += 4) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i])); };
    ids.push_back(byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24));
  }
  return ids;
}

LastTransferWriter::~LastTransferWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  // Loop's wait ends on stop_, but it still writes a waiting record before it returns.
  if (thread_.joinable()) thread_.join();  // the thread writes what waits before it ends
}

void LastTransferWriter::Post(std::string deviceUniqueId, std::vector<std::uint32_t> ids) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = Record{std::move(deviceUniqueId), std::move(ids)};
    ++posted_;
    // The thread is started under the lock, so two Posts cannot both start it.
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
  }
  wake_.notify_one();
}

void LastTransferWriter::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Only records posted before this call are waited for; later Posts do not lengthen the wait.
  const std::uint64_t target = posted_;
  done_.wait(lock, [&] { return written_ >= target; });
}

void LastTransferWriter::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || waiting_.has_value(); });
    if (!waiting_) return;  // stopping, nothing left
    Record record = std::move(*waiting_);
    waiting_.reset();
    // If posts 2 and 3 arrive during write 1, record 3 is taken with posted_ at 3, so written_
    // becomes 3 and also covers post 2.
    const std::uint64_t covers = posted_;  // this record replaced every one before it
    lock.unlock();
    WriteLastTransfer(record.deviceUniqueId, record.ids);
    lock.lock();
    written_ = covers;
    done_.notify_all();
  }
}
