#include "device/track_cache.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <stdexcept>

#include "device/track_batch.h"

namespace device {

namespace {

// A text as a request's text result carries it.
std::string AsTextResult(std::string_view text) {
  FixedString256 field;
  field.Set(text);
  return field.Str();
}

}  // namespace

void TrackCacheDevice::Revalidate(std::optional<std::uint64_t> version) {
  if (!version || version != version_) Drop();
  version_ = version;
}

void TrackCacheDevice::Drop() {
  kept_.Clear();
  last_.reset();
  walk_.reset();
  cursor_ = 0;
  version_.reset();
  for (auto& byKey : orders_) {
    for (auto& order : byKey) order.reset();
  }
  InvalidateTrackIndex();  // the catalogue built over the kept tracks
}

TrackCacheDevice::Row TrackCacheDevice::Record(const KernelId& track) {
  // A page asks several fields of one track in a row; a table reads the tracks in the
  // walk's order, which is the order they were kept in.
  if (last_ && last_->first == track) return last_->second;
  std::optional<Row> row;
  if (last_ && kept_.Holds(last_->second + 1, track)) row = last_->second + 1;
  if (!row) row = kept_.Find(track);
  if (!row) {
    TrackRecord record;
    ++fetches_;
    inner().GetTrackInfo(track, record);
    row = kept_.Put(track, record);
  }
  last_.emplace(track, *row);
  return *row;
}

const std::vector<TrackCacheDevice::Row>& TrackCacheDevice::Walk() {
  if (walk_) return *walk_;
  std::vector<Row> walk;
  walkCount_ = WalkAudioTracks(
      inner(),
      [&](const KernelId& track, const TrackRecord& record) {
        walk.push_back(kept_.Put(track, record));
        return true;
      },
      &fetches_);
  walk_ = std::move(walk);
  return *walk_;
}

// ---- Walks ----

int TrackCacheDevice::GetFirstAudioTrack(KernelId& track) {
  const std::vector<Row>& walk = Walk();
  cursor_ = 0;
  if (walk.empty()) return 0;
  track = kept_.Id(walk[cursor_++]);
  return walkCount_;  // what the device answered (a count, or 1 without summary counts)
}

int TrackCacheDevice::GetNextAudioTrack(KernelId& track) {
  const std::vector<Row>& walk = Walk();
  if (cursor_ >= walk.size()) return 0;
  track = kept_.Id(walk[cursor_++]);
  return 1;
}

// ---- A track's fields ----

int TrackCacheDevice::GetTrackInfo(const KernelId& track, TrackRecord& record) {
  kept_.CopyTo(Record(track), record);
  return 0;
}

std::string TrackCacheDevice::GetTrackFileName(const KernelId& track) { return AsTextResult(kept_.Path(Record(track))); }
int TrackCacheDevice::GetTrackSize(const KernelId& track) { return kept_.FileSize(Record(track)); }
std::string TrackCacheDevice::GetTrackArtist(const KernelId& track) { return std::string(kept_.Artist(Record(track))); }
std::string TrackCacheDevice::GetTrackAlbum(const KernelId& track) { return std::string(kept_.Album(Record(track))); }
int TrackCacheDevice::GetTrackNumber(const KernelId& track) { return kept_.TrackNumber(Record(track)); }
std::string TrackCacheDevice::GetTrackTitle(const KernelId& track) { return std::string(kept_.Title(Record(track))); }
int TrackCacheDevice::GetTrackCodec(const KernelId& track) { return kept_.Codec(Record(track)); }
int TrackCacheDevice::GetTrackLength(const KernelId& track) { return kept_.Length(Record(track)); }
int TrackCacheDevice::GetTrackBitrate(const KernelId& track) { return kept_.Bitrate(Record(track)); }
int TrackCacheDevice::GetTrackYear(const KernelId& track) { return kept_.Year(Record(track)); }
std::string TrackCacheDevice::GetTrackGenre(const KernelId& track) { return std::string(kept_.Genre(Record(track))); }
std::string TrackCacheDevice::GetTrackComment(const KernelId& track) { return std::string(kept_.Comment(Record(track))); }
int TrackCacheDevice::IsTrackLocked(const KernelId& track) { return kept_.PlayOnly(Record(track)); }

// ---- The track table ----

const std::vector<TrackCacheDevice::Row>& TrackCacheDevice::UnlockedTrackOrder(int key, bool descending) {
  if (key >= kTrackSortKeys) throw std::invalid_argument("no such track sort key");
  if (key < 0) descending = false;  // the order without a key has no reverse
  std::optional<std::vector<Row>>& kept = orders_[static_cast<std::size_t>(key + 1)][descending ? 1 : 0];
  if (kept) return *kept;
  const std::vector<Row>& walk = Walk();
  std::vector<Row> rows;
  rows.reserve(walk.size());
  for (const Row row : walk) {
    if (kept_.PlayOnly(row) == 0) rows.push_back(row);
  }
  const int keys[1] = {key};
  const std::span<const int> order = key >= 0 ? std::span<const int>(keys) : std::span<const int>();
  // The sort the whole table made once per page, now once per key: the same comparison of
  // the same sequence, so the same order (also where the order without a key is not a
  // strict weak one: two tracks of one album go by number before any other key).
  std::stable_sort(rows.begin(), rows.end(), [&](Row a, Row b) {
    const int c = kept_.CompareRows(a, b, order);
    return descending ? c > 0 : c < 0;
  });
  kept = std::move(rows);
  return *kept;
}

void TrackCacheDevice::SortByTrackInfo(std::vector<KernelId>& tracks, int firstKey) {
  std::vector<std::optional<Row>> rows(tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    try {
      rows[i] = Record(tracks[i]);
    } catch (const std::exception&) {
      // Left unread: it goes after the readable ones, as SortByTrackInfo puts it.
    }
  }
  const int keyList[1] = {firstKey};
  const std::span<const int> keys = firstKey >= 0 ? std::span<const int>(keyList) : std::span<const int>();
  std::vector<std::size_t> order(tracks.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), ReadFirst(rows, [&](std::size_t x, std::size_t y) {
                     return kept_.CompareRows(*rows[x], *rows[y], keys) < 0;
                   }));
  std::vector<KernelId> sorted;
  sorted.reserve(tracks.size());
  for (const std::size_t i : order) sorted.push_back(tracks[i]);
  tracks.swap(sorted);
}

// ---- Changes ----

template <typename Call>
auto TrackCacheDevice::Changing(Call call) {
  // Drops what it keeps once the call is over, also when it throws.
  struct DropAfter {
    TrackCacheDevice& cache;
    ~DropAfter() { cache.Drop(); }
  } drop{*this};
  return call();
}

void TrackCacheDevice::Connect() {
  Changing([&] { inner().Connect(); });
}
void TrackCacheDevice::Disconnect() {
  Changing([&] {
    KernelDevice::Disconnect();
    inner().Disconnect();
  });
}
int TrackCacheDevice::SelectStorage(const KernelId& s) { return Changing([&] { return inner().SelectStorage(s); }); }
int TrackCacheDevice::RefreshStorage() { return Changing([&] { return inner().RefreshStorage(); }); }
int TrackCacheDevice::RecoverMissingTracks() { return Changing([&] { return inner().RecoverMissingTracks(); }); }
int TrackCacheDevice::SetTrackInfo(const KernelId& t, const TrackRecord& r) {
  return Changing([&] { return inner().SetTrackInfo(t, r); });
}
int TrackCacheDevice::SetTrackArtist(const KernelId& t, std::string_view v) {
  return Changing([&] { return inner().SetTrackArtist(t, v); });
}
int TrackCacheDevice::SetTrackAlbum(const KernelId& t, std::string_view v) {
  return Changing([&] { return inner().SetTrackAlbum(t, v); });
}
int TrackCacheDevice::SetTrackNumber(const KernelId& t, int v) { return Changing([&] { return inner().SetTrackNumber(t, v); }); }
int TrackCacheDevice::SetTrackTitle(const KernelId& t, std::string_view v) {
  return Changing([&] { return inner().SetTrackTitle(t, v); });
}
int TrackCacheDevice::SetTrackYear(const KernelId& t, int v) { return Changing([&] { return inner().SetTrackYear(t, v); }); }
int TrackCacheDevice::SetTrackGenre(const KernelId& t, std::string_view v) {
  return Changing([&] { return inner().SetTrackGenre(t, v); });
}
int TrackCacheDevice::SetTrackComment(const KernelId& t, std::string_view v) {
  return Changing([&] { return inner().SetTrackComment(t, v); });
}
int TrackCacheDevice::UploadTrack(std::string_view path, const TrackRecord& r, KernelId& made) {
  return Changing([&] { return inner().UploadTrack(path, r, made); });
}
int TrackCacheDevice::DeleteAudioTrack(const KernelId& t) { return Changing([&] { return inner().DeleteAudioTrack(t); }); }

}  // namespace device
