/*
 * Packs audio tracks into a batch area and unpacks them again, and walks a device's tracks through
 * such batches. TrackBatchWriter appends tracks and rewrites the header's count and size after
 * each Add, so the header only ever describes complete tracks. TrackBatchReader checks the header
 * once, clips the area to the stated size and hands each track to ReadBatchTrack, which parses
 * into locals and changes nothing for a track that does not read whole. WalkAudioTrackBatches
 * marks the area unanswered, requests a batch and reads it, repeating until the walk ends.
 * WalkAudioTracks falls back to WalkAudioTrackSteps when the first batch comes back unanswered.
 */
#include "device/track_batch.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "device/kernel_device.h"

namespace device {

namespace {

// The count a request writes before it goes; a reader that still finds it treats the batch as
// written by no device.
constexpr std::uint32_t kUnanswered = 0xFFFFFFFFu;
// Bit 1 of the flags word; bit 0 (the walk is over) is written and tested as the literal 1.
constexpr std::uint32_t kLastUnread = 2;  // of the flags

void PutLe(char* to, std::uint32_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) to[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Each char goes through unsigned char first, so a byte such as 0xFF is not sign-extended into the
// higher bits.
std::uint32_t GetLe(const char* from, std::size_t bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(from[i])) << (8 * i);
  return v;
}

// The bytes PutVarint writes for v, so Add can size a track before writing it: 127 takes 1, 300
// takes 2, 0xFFFFFFFF takes 5.
std::size_t VarintBytes(std::uint32_t v) {
  std::size_t n = 1;
  for (; v >= 0x80; v >>= 7) ++n;
  return n;
}

// Seven bits a byte, low group first, top bit set on all but the last, so 300 becomes AC 02. The
// caller must have room for VarintBytes(v).
char* PutVarint(char* to, std::uint32_t v) {
  for (; v >= 0x80; v >>= 7) *to++ = static_cast<char>((v & 0x7F) | 0x80);
  *to++ = static_cast<char>(v);
  return to;
}

// The record's fields in their order in a batch: 32-bit numbers, bytes, texts.
constexpr std::size_t kNumbers = 18;
// These counts size the reader's local arrays and must match the fields the three visitors below
// pass.
constexpr std::size_t kBytes = 5;
constexpr std::size_t kTexts = 9;

// The writer and the reader both take the field order from these visitors, so reordering a line
// changes the layout on both sides at once.
template <typename Record, typename Use>
void ForEachNumber(Record& r, Use use) {
  use(r.modifiedTime), use(r.fileSize), use(r.length), use(r.trackNumber), use(r.trackCount), use(r.year);
  use(r.bitrate), use(r.sampleRate), use(r.extraNumber1), use(r.extraNumber2), use(r.extraNumber3);
  use(r.playCount), use(r.lastPlayed), use(r.discNumber), use(r.discCount), use(r.addedTime);
  use(r.extraWord1), use(r.extraWord2);
}

template <typename Record, typename Use>
void ForEachByte(Record& r, Use use) {
  use(r.playOnly), use(r.codec), use(r.compilation), use(r.rating), use(r.extraFlag);
}

template <typename Record, typename Use>
void ForEachText(Record& r, Use use) {
  use(r.path), use(r.artist), use(r.album), use(r.title), use(r.genre), use(r.comment), use(r.composer);
  use(r.grouping), use(r.extraText);
}

}  // namespace

std::span<char> TrackBatchArea(DeviceRequestBlock& block) {
  return {reinterpret_cast<char*>(&block) + offsetof(DeviceRequestBlock, noteText), kTrackBatchBytes};
}

std::span<const char> TrackBatchArea(const DeviceRequestBlock& block) {
  return {reinterpret_cast<const char*>(&block) + offsetof(DeviceRequestBlock, noteText), kTrackBatchBytes};
}

// The count becomes kUnanswered, so a reader sees Answered() false unless a device overwrote it;
// an area shorter than a header is left untouched.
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
  // The size starts at the header's 16 bytes, so a writer with no Add already leaves a valid empty
  // batch.
  PutLe(area_.data() + 12, static_cast<std::uint32_t>(used_), 4);
}

void TrackBatchWriter::SetWalkAnswer(int answer) { PutLe(area_.data(), static_cast<std::uint32_t>(answer), 4); }
// Writes the whole flags word as 1, so it must come before SetLastUnread, whose bit it would
// otherwise clear.
void TrackBatchWriter::SetWalkOver() { PutLe(area_.data() + 8, 1, 4); }

bool TrackBatchWriter::Add(const KernelId& track, const TrackRecord& record) {
  const std::string_view name = track.GetName();
  // need counts exactly what the writes below produce, so a track that does not fit is refused
  // before any byte is written.
  std::size_t need = VarintBytes(static_cast<std::uint32_t>(name.size())) + name.size() + kBytes +
                     VarintBytes(static_cast<std::uint16_t>(record.tempo));
  for (const std::uint32_t w : track.word) need += VarintBytes(w);
  ForEachNumber(record, [&](auto v) { need += VarintBytes(static_cast<std::uint32_t>(v)); });
  // Each text's end is looked for once.
  std::string_view texts[kTexts];
  std::size_t i = 0;
  ForEachText(record, [&](const auto& text) {
    texts[i] = text.GetText();
    need += VarintBytes(static_cast<std::uint32_t>(texts[i].size())) + texts[i].size();
    ++i;
  });
  // Compared as a remainder, so the subtraction never wraps while used_ stays within the area.
  if (area_.size() - used_ < need) return false;
  char* p = area_.data() + used_;
  auto text = [&](std::string_view t) {
    p = PutVarint(p, static_cast<std::uint32_t>(t.size()));
    if (!t.empty()) std::memcpy(p, t.data(), t.size());
    p += t.size();
  };
  // The write order must match ReadBatchTrack's: words, name, numbers, raw bytes, tempo, texts.
  for (const std::uint32_t w : track.word) p = PutVarint(p, w);
  text(name);
  ForEachNumber(record, [&](auto v) { p = PutVarint(p, static_cast<std::uint32_t>(v)); });
  ForEachByte(record, [&](std::uint8_t v) { *p++ = static_cast<char>(v); });
  // The tempo goes as its 16 bits: -120 becomes 65416 (3 varint bytes), and the reader casts it
  // back to -120.
  p = PutVarint(p, static_cast<std::uint16_t>(record.tempo));
  for (const std::string_view t : texts) text(t);
  used_ += need;
  // Count and size are rewritten after every track, so a batch that ends here already has a header
  // that matches its bytes.
  PutLe(area_.data() + 4, ++count_, 4);
  PutLe(area_.data() + 12, static_cast<std::uint32_t>(used_), 4);
  return true;
}

void TrackBatchWriter::SetLastUnread(int answer) {
  if (count_ == 0 || area_.size() - used_ < 4) return;
  // The answer sits after the last track and inside the size, where the reader takes the size's
  // last 4 bytes for it.
  PutLe(area_.data() + used_, static_cast<std::uint32_t>(answer), 4);
  used_ += 4;
  PutLe(area_.data() + 8, GetLe(area_.data() + 8, 4) | kLastUnread, 4);
  PutLe(area_.data() + 12, static_cast<std::uint32_t>(used_), 4);
}

// ---- Reading ----

TrackBatchReader::TrackBatchReader(std::span<const char> area) : area_(area) {
  // A short area leaves every member at its default: not answered, count 0, so Whole() is true
  // with nothing to read.
  if (area_.size() < kTrackBatchHeaderBytes) return;
  walkAnswer_ = static_cast<int>(GetLe(area_.data(), 4));
  const std::uint32_t count = GetLe(area_.data() + 4, 4);
  answered_ = count != kUnanswered;
  count_ = answered_ ? count : 0;
  walkOver_ = (GetLe(area_.data() + 8, 4) & 1) != 0;
  // Nothing past the batch's own end is read, whatever lies there.
  area_ = area_.first(std::min<std::size_t>(area_.size(), GetLe(area_.data() + 12, 4)));
  // With this bit set the answer's 4 bytes are cut off, so ReadBatchTrack never parses them as
  // track data.
  if ((GetLe(area_.data() + 8, 4) & kLastUnread) != 0) {
    // A batch too short for the answer holds no whole track either.
    if (area_.size() < kTrackBatchHeaderBytes + 4) {
      area_ = area_.first(kTrackBatchHeaderBytes);
      return;
    }
    lastAnswer_ = static_cast<int>(GetLe(area_.data() + area_.size() - 4, 4));
    area_ = area_.first(area_.size() - 4);
  }
}

bool TrackBatchReader::Next(KernelId& track, TrackRecord& record) {
  // at_ and read_ advance only past a whole track, so after a failure Next keeps returning false
  // and Whole() stays false.
  if (read_ >= count_ || !ReadBatchTrack(area_, at_, track, record)) return false;
  ++read_;
  return true;
}

bool ReadBatchTrack(std::span<const char> area, std::size_t& from, KernelId& track, TrackRecord& record) {
  std::size_t at = from;
  bool whole = true;
  auto take = [&](std::size_t n) -> const char* {
    // The area.size() < at test comes first so that area.size() - at cannot wrap; once whole is
    // false, every later take returns nullptr.
    if (!whole || area.size() < at || area.size() - at < n) {
      whole = false;
      return nullptr;
    }
    const char* p = area.data() + at;
    at += n;
    return p;
  };
  // An unsigned varint of at most 32 bits; a longer one does not read.
  auto number = [&]() -> std::uint32_t {
    std::uint32_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      const char* p = take(1);
      if (p == nullptr) return 0;
      const auto b = static_cast<unsigned char>(*p);
      // The fifth byte holds only bits 28-31 and no continuation bit: FF FF FF FF 0F reads as
      // 0xFFFFFFFF, while FF FF FF FF 7F is refused.
      if (shift == 28 && b > 0x0F) break;
      v |= static_cast<std::uint32_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return v;
    }
    whole = false;
    return 0;
  };
  auto byte = [&]() -> std::uint8_t {
    const char* p = take(1);
    return p != nullptr ? static_cast<std::uint8_t>(*p) : 0;
  };
  auto text = [&](std::size_t capacity) {
    const std::size_t n = number();
    if (n > capacity) whole = false;
    const char* bytes = take(n);
    return bytes != nullptr ? std::string_view(bytes, n) : std::string_view();
  };
  std::uint32_t word[4];
  for (std::uint32_t& w : word) w = number();
  // The name may use one byte less than the id's name field.
  const std::string_view name = text(KernelId::kNameSize - 1);
  std::uint32_t numbers[kNumbers];
  for (std::uint32_t& n : numbers) n = number();
  std::uint8_t bytes[kBytes];
  for (std::uint8_t& b : bytes) b = byte();
  const std::uint32_t tempo = number();
  if (tempo > 0xFFFF) whole = false;
  std::string_view texts[kTexts];
  // The path may be as long as its own field; every other text may be as long as the artist field.
  for (std::size_t i = 0; i < kTexts; ++i) texts[i] = text(i == 0 ? sizeof(record.path.text) : sizeof(record.artist.text));
  // Everything was parsed into locals, so a track that does not read whole leaves track, record
  // and from unchanged.
  if (!whole) return false;

  track = KernelId();
  std::copy(std::begin(word), std::end(word), std::begin(track.word));
  track.SetName(name);
  std::size_t i = 0;
  // Each 32-bit value is cast back to its field's own type, so signed fields get back their sign.
  ForEachNumber(record, [&](auto& v) { v = static_cast<std::remove_reference_t<decltype(v)>>(numbers[i++]); });
  i = 0;
  ForEachByte(record, [&](std::uint8_t& b) { b = bytes[i++]; });
  record.tempo = static_cast<std::int16_t>(tempo);
  i = 0;
  ForEachText(record, [&](auto& t) { t.Set(texts[i++]); });
  from = at;
  return true;
}

// ---- Walking ----

std::optional<int> WalkAudioTrackBatches(KernelDevice& device,
                                         const std::function<bool(const KernelId&, const TrackRecord&, int)>& use,
                                         std::uint64_t* requests) {
  std::uint64_t none = 0;
  // The count goes to a local when no counter is given, so the body never tests for null.
  std::uint64_t& asked = requests != nullptr ? *requests : none;
  std::vector<char> area(kTrackBatchBytes);
  KernelId track;
  TrackRecord record;
  int answer = 0;
  for (bool first = true;; first = false) {
    // The area is marked before each request, so a device that leaves it as it was is seen as not
    // answering.
    MarkTrackBatchUnanswered(area);
    ++asked;
    const int count = device.GetAudioTrackBatch(first ? 1 : 0, area);
    TrackBatchReader batch(area);
    if (!batch.Answered()) {
      // An unanswered first batch means the device answers no batches and nothing has been used
      // yet; an unanswered later batch means the walk broke partway.
      if (!first) throw std::runtime_error("A batch of tracks from the player could not be read.");
      return std::nullopt;
    }
    if (first) answer = batch.WalkAnswer();
    // An empty batch or a non-positive return from the device ends the walk with the first batch's
    // answer.
    if (count <= 0 || batch.Count() == 0) return answer;
    while (batch.Next(track, record)) {
      if (!use(track, record, batch.ReadAnswer())) return answer;
    }
    // Next stopped before the count, so a track did not read whole; the walk throws rather than
    // list only part of the player.
    if (!batch.Whole()) throw std::runtime_error("A batch of tracks from the player could not be read.");
    if (batch.WalkOver()) return answer;
  }
}

int WalkAudioTracks(KernelDevice& device, const std::function<bool(const KernelId&, const TrackRecord&)>& use,
                    std::uint64_t* requests) {
  // This tests has_value, so a batch walk that answers 0 still returns here; only nullopt falls
  // back to steps.
  if (const std::optional<int> answer = WalkAudioTrackBatches(
          device, [&](const KernelId& track, const TrackRecord& record, int) { return use(track, record); }, requests)) {
    return *answer;
  }
  // The steps add their requests to the count after the one unanswered batch request.
  return WalkAudioTrackSteps(device, use, requests);  // a manager without batches
}

int WalkAudioTrackSteps(KernelDevice& device, const std::function<bool(const KernelId&, const TrackRecord&)>& use,
                        std::uint64_t* requests) {
  std::uint64_t none = 0;
  std::uint64_t& asked = requests != nullptr ? *requests : none;
  KernelId track;
  TrackRecord record;
  ++asked;
  const int answer = device.GetFirstAudioTrackInfo(track, record);
  for (int r = answer; r > 0; r = device.GetNextAudioTrackInfo(track, record)) {
    if (!use(track, record)) break;
    // The record is cleared between steps, so fields a device leaves unfilled do not keep the
    // previous track's values.
    record = TrackRecord();
    // Counted only after use returns true, so every device call is counted and a stopped walk
    // counts no call it did not make.
    ++asked;
  }
  return answer;
}

}  // namespace device
