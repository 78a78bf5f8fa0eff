#include "device/track_batch.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "device/kernel_device.h"

namespace device {

namespace {

constexpr std::uint32_t kUnanswered = 0xFFFFFFFFu;

void PutLe(char* to, std::uint32_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) to[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t GetLe(const char* from, std::size_t bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(from[i])) << (8 * i);
  return v;
}

}  // namespace

std::span<char> TrackBatchArea(DeviceRequestBlock& block) {
  return {reinterpret_cast<char*>(&block) + offsetof(DeviceRequestBlock, noteText), kTrackBatchBytes};
}

std::span<const char> TrackBatchArea(const DeviceRequestBlock& block) {
  return {reinterpret_cast<const char*>(&block) + offsetof(DeviceRequestBlock, noteText), kTrackBatchBytes};
}

void MarkTrackBatchUnanswered(std::span<char> area) {
  if (area.size() < kTrackBatchHeaderBytes) return;
  PutLe(area.data(), 0, 4);
  PutLe(area.data() + 4, kUnanswered, 4);
  PutLe(area.data() + 8, 0, 4);
  PutLe(area.data() + 12, 0, 4);
}

// ---- Writing ----

TrackBatchWriter::TrackBatchWriter(std::span<char> area) : area_(area) {
  if (area_.size() < kTrackBatchHeaderBytes) throw std::invalid_argument("a track batch needs its header at least");
  PutLe(area_.data(), 0, 4);
  PutLe(area_.data() + 4, 0, 4);
  PutLe(area_.data() + 8, 0, 4);
  PutLe(area_.data() + 12, static_cast<std::uint32_t>(used_), 4);
}

void TrackBatchWriter::SetWalkAnswer(int answer) { PutLe(area_.data(), static_cast<std::uint32_t>(answer), 4); }
void TrackBatchWriter::SetWalkOver() { PutLe(area_.data() + 8, 1, 4); }

bool TrackBatchWriter::Add(const KernelId& track, const TrackRecord& record) {
  const std::string_view texts[] = {record.path.GetText(),  record.artist.GetText(), record.album.GetText(),
                                    record.title.GetText(), record.genre.GetText(),  record.comment.GetText()};
  const std::string_view name = track.GetName();
  std::size_t need = 16 + 2 + name.size() + 5 * 4 + 2;
  for (const std::string_view text : texts) need += 2 + text.size();
  if (area_.size() - used_ < need) return false;
  char* p = area_.data() + used_;
  for (const std::uint32_t w : track.word) {
    PutLe(p, w, 4);
    p += 4;
  }
  auto text = [&p](std::string_view t) {
    PutLe(p, static_cast<std::uint32_t>(t.size()), 2);
    if (!t.empty()) std::memcpy(p + 2, t.data(), t.size());
    p += 2 + t.size();
  };
  text(name);
  for (const std::int32_t v : {record.fileSize, record.trackNumber, record.length, record.bitrate, record.year}) {
    PutLe(p, static_cast<std::uint32_t>(v), 4);
    p += 4;
  }
  *p++ = static_cast<char>(record.codec);
  *p++ = static_cast<char>(record.playOnly);
  for (const std::string_view t : texts) text(t);
  used_ += need;
  PutLe(area_.data() + 4, ++count_, 4);
  PutLe(area_.data() + 12, static_cast<std::uint32_t>(used_), 4);
  return true;
}

// ---- Reading ----

TrackBatchReader::TrackBatchReader(std::span<const char> area) : area_(area) {
  if (area_.size() < kTrackBatchHeaderBytes) return;
  walkAnswer_ = static_cast<int>(GetLe(area_.data(), 4));
  const std::uint32_t count = GetLe(area_.data() + 4, 4);
  answered_ = count != kUnanswered;
  count_ = answered_ ? count : 0;
  walkOver_ = (GetLe(area_.data() + 8, 4) & 1) != 0;
  // Nothing past the batch's own end is read, whatever lies there.
  area_ = area_.first(std::min<std::size_t>(area_.size(), GetLe(area_.data() + 12, 4)));
}

bool TrackBatchReader::Next(KernelId& track, TrackRecord& record) {
  if (read_ >= count_) return false;
  std::size_t at = at_;
  auto take = [&](std::size_t n) -> const char* {
    if (area_.size() - at < n) return nullptr;
    const char* p = area_.data() + at;
    at += n;
    return p;
  };
  auto text = [&](std::size_t capacity, std::string_view& out) {
    const char* size = take(2);
    if (size == nullptr) return false;
    const std::size_t n = GetLe(size, 2);
    const char* bytes = n <= capacity ? take(n) : nullptr;
    if (bytes == nullptr) return false;
    out = std::string_view(bytes, n);
    return true;
  };
  std::uint32_t word[4];
  for (std::uint32_t& w : word) {
    const char* p = take(4);
    if (p == nullptr) return false;
    w = GetLe(p, 4);
  }
  std::string_view name;
  if (!text(KernelId::kNameSize - 1, name)) return false;
  std::int32_t numbers[5];
  for (std::int32_t& n : numbers) {
    const char* p = take(4);
    if (p == nullptr) return false;
    n = static_cast<std::int32_t>(GetLe(p, 4));
  }
  const char* flags = take(2);
  if (flags == nullptr) return false;
  std::string_view texts[6];
  for (std::size_t i = 0; i < 6; ++i) {
    if (!text(i == 0 ? sizeof(record.path.text) : sizeof(record.artist.text), texts[i])) return false;
  }
  track = KernelId();
  std::copy(std::begin(word), std::end(word), std::begin(track.word));
  track.SetName(name);
  record.fileSize = numbers[0];
  record.trackNumber = numbers[1];
  record.length = numbers[2];
  record.bitrate = numbers[3];
  record.year = numbers[4];
  record.codec = static_cast<std::uint8_t>(flags[0]);
  record.playOnly = static_cast<std::uint8_t>(flags[1]);
  record.path.Set(texts[0]);
  record.artist.Set(texts[1]);
  record.album.Set(texts[2]);
  record.title.Set(texts[3]);
  record.genre.Set(texts[4]);
  record.comment.Set(texts[5]);
  at_ = at;
  ++read_;
  return true;
}

// ---- Walking ----

int WalkAudioTracks(KernelDevice& device, const std::function<bool(const KernelId&, const TrackRecord&)>& use,
                    std::uint64_t* requests) {
  std::uint64_t none = 0;
  std::uint64_t& asked = requests != nullptr ? *requests : none;
  std::vector<char> area(kTrackBatchBytes);
  KernelId track;
  TrackRecord record;
  int answer = 0;
  for (bool first = true;; first = false) {
    MarkTrackBatchUnanswered(area);
    ++asked;
    const int count = device.GetAudioTrackBatch(first ? 1 : 0, area);
    TrackBatchReader batch(area);
    if (!batch.Answered()) {
      if (!first) throw std::runtime_error("A batch of tracks from the player could not be read.");
      break;  // a manager without batches: a track per request below
    }
    if (first) answer = batch.WalkAnswer();
    if (count <= 0 || batch.Count() == 0) return answer;
    while (batch.Next(track, record)) {
      if (!use(track, record)) return answer;
      record = TrackRecord();
    }
    if (!batch.Whole()) throw std::runtime_error("A batch of tracks from the player could not be read.");
    if (batch.WalkOver()) return answer;
  }
  ++asked;
  answer = device.GetFirstAudioTrackInfo(track, record);
  for (int r = answer; r > 0; r = device.GetNextAudioTrackInfo(track, record)) {
    if (!use(track, record)) break;
    record = TrackRecord();
    ++asked;
  }
  return answer;
}

}  // namespace device
