/*
 * Keeps track records keyed by a KernelId (four words and a name) in a hash table with open
 * addressing and linear probing. Every text is interned once into a single byte buffer, so rows
 * hold small text ids and equal ids mean equal texts. Put interns a record's texts and then
 * replaces the row with the same id or appends a new one. Find, Id and CopyTo read rows back, and
 * Forget only marks a row. For sorting, CompareRows builds rank tables on first use so that text
 * keys compare as integers; Intern drops those ranks whenever a new text appears, forcing a
 * rebuild.
 */
#include "device/kept_tracks.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "device/codec.h"
#include "device/sortable.h"
#include "platform/text/text.h"

namespace device {

namespace {

// Slots hold an index plus one, so 0 can mark an empty slot. That is why every read of a slot
// subtracts 1.
constexpr std::uint32_t kEmptySlot = 0;

// Widens both sides to long long before comparing, so signed and unsigned fields give a plain
// three-way result.
int Order(long long a, long long b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

// Keeps the table at most half full. It returns while count * 2 < size; otherwise it doubles (to
// at least 64) and reinserts every entry by linear probing. Starting from an empty table, the size
// stays a power of two, which the "& mask" needs. For example, 32 entries in 64 slots fail the
// test and move to 128 slots, and an empty table grows to 64 at once.
template <typename Hash>
void KeptTracks::Grow(std::vector<std::uint32_t>& slots, std::size_t count, Hash hash) {
  if (count * 2 < slots.size()) return;
  std::vector<std::uint32_t> grown(std::max<std::size_t>(64, slots.size() * 2), kEmptySlot);
  const std::size_t mask = grown.size() - 1;
  for (const std::uint32_t entry : slots) {
    if (entry == kEmptySlot) continue;
    std::size_t at = hash(entry - 1) & mask;
    while (grown[at] != kEmptySlot) at = (at + 1) & mask;
    grown[at] = entry;
  }
  slots.swap(grown);
}

// The empty text is always id 0, which Clear reserves as an empty span and which gets no slot. Any
// other text is probed by its hash. A text already present returns its old id, so interning "Pop"
// twice gives one id. Offsets are 32-bit, hence the size limit. A new text clears the ranks, since
// they must cover every text.
KeptTracks::TextId KeptTracks::Intern(std::string_view text) {
  if (text.empty()) return 0;
  const auto hashOf = [this](TextId id) { return std::hash<std::string_view>()(Text(id)); };
  Grow(textSlots_, texts_.size(), hashOf);
  const std::size_t mask = textSlots_.size() - 1;
  std::size_t at = std::hash<std::string_view>()(text) & mask;
  for (; textSlots_[at] != kEmptySlot; at = (at + 1) & mask) {
    if (Text(textSlots_[at] - 1) == text) return textSlots_[at] - 1;
  }
  if (bytes_.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("too many track texts");
  }
  const auto id = static_cast<TextId>(texts_.size());
  texts_.push_back({static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(text.size())});
  bytes_.append(text);
  textSlots_[at] = id + 1;
  textRanks_.clear();
  return id;
}

// Find and Put must hash an id the same way. Find therefore builds a probe Track just to reuse
// this.
std::size_t KeptTracks::IdHash(const Track& track, std::string_view name) const {
  // KernelIdHash's mix, so ids spread as they do in the device's own maps.
  std::size_t h = std::hash<std::string_view>()(name);
  for (const std::uint32_t w : track.word) h = h * 1000003u ^ w;
  return h;
}

// A forgotten row never matches. Its id is then not found, and putting it again appends a new row
// instead of reviving the old one.
bool KeptTracks::SameId(const Track& track, const std::uint32_t (&word)[4], std::string_view name) const {
  return !track.forgotten && std::equal(std::begin(word), std::end(word), std::begin(track.word)) && Text(track.name) == name;
}

// No slots means nothing was ever put. Probing stops at the first empty slot, which is sound only
// because slots are never emptied except by Clear.
std::optional<KeptTracks::Row> KeptTracks::Find(const KernelId& id) const {
  if (idSlots_.empty()) return std::nullopt;
  Track probe{};
  std::copy(std::begin(id.word), std::end(id.word), std::begin(probe.word));
  const std::string_view name = id.GetName();
  const std::size_t mask = idSlots_.size() - 1;
  for (std::size_t at = IdHash(probe, name) & mask; idSlots_[at] != kEmptySlot; at = (at + 1) & mask) {
    const Row row = idSlots_[at] - 1;
    if (SameId(rows_[row], id.word, name)) return row;
  }
  return std::nullopt;
}

void KeptTracks::Forget(const KernelId& id) {
  // The row keeps its slot, so the probes of other ids that pass it still go on.
  if (const std::optional<Row> row = Find(id)) rows_[*row].forgotten = true;
}

// The texts are interned before the lookup; interning may clear the ranks. A row with the same id
// is overwritten in place, keeping its row number and its slot, since the hash depends only on the
// id. The row limit keeps row + 1, the slot value, representable and distinct from kEmptySlot.
KeptTracks::Row KeptTracks::Put(const KernelId& id, const TrackRecord& record) {
  Track track{};
  std::copy(std::begin(id.word), std::end(id.word), std::begin(track.word));
  track.name = Intern(id.GetName());
  track.path = Intern(record.path.GetText());
  track.artist = Intern(record.artist.GetText());
  track.album = Intern(record.album.GetText());
  track.title = Intern(record.title.GetText());
  track.genre = Intern(record.genre.GetText());
  track.comment = Intern(record.comment.GetText());
  track.fileSize = record.fileSize;
  track.trackNumber = record.trackNumber;
  track.length = record.length;
  track.bitrate = record.bitrate;
  track.year = record.year;
  track.codec = record.codec;
  track.playOnly = record.playOnly;
  if (const std::optional<Row> kept = Find(id)) {
    rows_[*kept] = track;
    return *kept;
  }
  if (rows_.size() >= std::numeric_limits<Row>::max() - 1) throw std::length_error("too many tracks");
  const auto row = static_cast<Row>(rows_.size());
  rows_.push_back(track);
  // Grows using the new row count before the slot is taken, so the probe below always finds an
  // empty slot.
  Grow(idSlots_, rows_.size(), [this](Row r) { return IdHash(rows_[r], Text(rows_[r].name)); });
  const std::size_t mask = idSlots_.size() - 1;
  std::size_t at = IdHash(track, Text(track.name)) & mask;
  while (idSlots_[at] != kEmptySlot) at = (at + 1) & mask;
  idSlots_[at] = row + 1;
  return row;
}

// Releases all memory rather than just emptying, and restores the empty span as text id 0 so that
// Intern's id 0 stays valid.
void KeptTracks::Clear() {
  rows_.clear();
  rows_.shrink_to_fit();
  idSlots_.clear();
  idSlots_.shrink_to_fit();
  bytes_.clear();
  bytes_.shrink_to_fit();
  texts_.assign(1, TextSpan{0, 0});
  texts_.shrink_to_fit();
  textSlots_.clear();
  textSlots_.shrink_to_fit();
  textRanks_.clear();
  textRanks_.shrink_to_fit();
}

KernelId KeptTracks::Id(Row row) const {
  KernelId id;
  std::copy(std::begin(rows_[row].word), std::end(rows_[row].word), std::begin(id.word));
  id.SetName(Text(rows_[row].name));
  return id;
}

// Copies only the kept fields, so any other fields of the record keep the caller's values.
void KeptTracks::CopyTo(Row row, TrackRecord& record) const {
  const Track& t = rows_[row];
  record.path.Set(Text(t.path));
  record.fileSize = t.fileSize;
  record.artist.Set(Text(t.artist));
  record.album.Set(Text(t.album));
  record.trackNumber = t.trackNumber;
  record.title.Set(Text(t.title));
  record.codec = t.codec;
  record.length = t.length;
  record.bitrate = t.bitrate;
  record.year = t.year;
  record.genre.Set(Text(t.genre));
  record.comment.Set(Text(t.comment));
  record.playOnly = t.playOnly;
}

// An empty rank table means the ranks are stale. Text ranks cover id 0 and the texts of the five
// text keys. They are sorted by folded bytes, and two texts with equal folded forms share a rank.
// Codec ranks order all 256 codec values by comparing their extensions.
void KeptTracks::EnsureRanks() {
  if (!textRanks_.empty()) return;
  // Each distinct text of a sort key once (not the paths, nor the ids' names): equal ranks
  // for texts the comparison calls equal.
  std::vector<bool> keyText(texts_.size(), false);
  keyText[0] = true;
  for (const Track& t : rows_) {
    for (const TextId id : {t.artist, t.album, t.title, t.genre, t.comment}) keyText[id] = true;
  }
  // Each folded once (CompareTrackTexts is the byte order of the folded forms), into one
  // buffer for all of them.
  std::vector<TextId> order;
  std::vector<TextSpan> folded(texts_.size(), TextSpan{0, 0});
  std::string foldedBytes;
  std::string fold;
  for (TextId id = 0; id < keyText.size(); ++id) {
    if (!keyText[id]) continue;
    order.push_back(id);
    platform::FoldCaseInto(Text(id), fold);
    folded[id] = {static_cast<std::uint32_t>(foldedBytes.size()), static_cast<std::uint32_t>(fold.size())};
    foldedBytes += fold;
  }
  const auto foldedText = [&](TextId id) { return std::string_view(foldedBytes).substr(folded[id].offset, folded[id].size); };
  std::sort(order.begin(), order.end(), [&](TextId a, TextId b) { return foldedText(a) < foldedText(b); });
  textRanks_.assign(texts_.size(), 0);
  std::uint32_t rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && foldedText(order[i - 1]) != foldedText(order[i])) ++rank;
    textRanks_[order[i]] = rank;
  }
  std::vector<int> codecs(256);
  std::iota(codecs.begin(), codecs.end(), 0);
  std::sort(codecs.begin(), codecs.end(),
            [](int a, int b) { return CompareTrackTexts(GetCodecExtension(a), GetCodecExtension(b)) < 0; });
  rank = 0;
  for (std::size_t i = 0; i < codecs.size(); ++i) {
    if (i > 0 && CompareTrackTexts(GetCodecExtension(codecs[i - 1]), GetCodecExtension(codecs[i])) != 0) ++rank;
    codecRanks_[codecs[i]] = rank;
  }
}

// The same text id is equal without a lookup; otherwise the precomputed ranks decide. A key not
// listed compares equal.
int KeptTracks::CompareKey(const Track& a, const Track& b, int key) const {
  const auto text = [this](TextId x, TextId y) { return x == y ? 0 : Order(textRanks_[x], textRanks_[y]); };
  switch (key) {
    case kSortArtist: return text(a.artist, b.artist);
    case kSortAlbum: return text(a.album, b.album);
    case kSortTrackNumber: return Order(a.trackNumber, b.trackNumber);
    case kSortTitle: return text(a.title, b.title);
    case kSortCodec: return Order(codecRanks_[a.codec], codecRanks_[b.codec]);
    case kSortBitrate: return Order(a.bitrate, b.bitrate);
    case kSortLength: return Order(a.length, b.length);
    case kSortYear: return Order(a.year, b.year);
    case kSortGenre: return text(a.genre, b.genre);
    case kSortComment: return text(a.comment, b.comment);
    case kSortFileSize: return Order(a.fileSize, b.fileSize);
    case kSortPlayOnly: return Order(a.playOnly, b.playOnly);
    default: return 0;
  }
}

// Not const, because it may rebuild the ranks first. CompareTrackKeys gets one comparison per key,
// plus an album test that compares interned ids.
int KeptTracks::CompareRows(Row a, Row b, std::span<const int> keys) {
  EnsureRanks();
  const Track& x = rows_[a];
  const Track& y = rows_[b];
  // Texts are kept once each, so the same bytes are the same text.
  return CompareTrackKeys(
      keys, [&](int key) { return CompareKey(x, y, key); }, [&] { return x.album == y.album; });
}

}  // namespace device
