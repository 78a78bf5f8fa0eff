/*
 * Serves a device's track reads from a kept table of tracks and records, asking the wrapped device
 * only for what is not kept yet. KeptTrackReads implements the read calls over three hooks, Kept,
 * Walk and Missing. TrackCacheDevice fills the table with one batched walk plus a fetch for each
 * unknown track, while TrackCacheView reads the same state and calls Refuse for anything not yet
 * kept. Sorted orders, the walk and the tag-index answer are kept beside the table, and Drop
 * clears them all after every changing call and on any version change.
 */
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
  // The text goes through a FixedString256 and back, so it comes out as that field type's Set and
  // Str leave it.
  FixedString256 field;
  field.Set(text);
  return field.Str();
}

}  // namespace

// ---- Reads of the kept tracks ----

template <typename Base>
KeptTracks::Row KeptTrackReads<Base>::Record(const KernelId& track) {
  // A page asks several fields of one track in a row; a table reads the tracks in the
  // walk's order, which is the order they were kept in.
  if (last_ && last_->first == track) return last_->second;
  const KeptTracks& kept = Kept().tracks;
  std::optional<Row> row;
  // In walk order the next track usually sits in the next row, so reading row 10 and then the
  // following track finds row 11 without a Find.
  if (last_ && kept.Holds(last_->second + 1, track)) row = last_->second + 1;
  if (!row) row = kept.Find(track);
  // Only a track the table lacks gets here; the cache fetches it, and the view refuses it.
  if (!row) row = Missing(track);
  // Remembered even after a fetch, so the next field asked of the same track returns at once.
  last_.emplace(track, *row);
  return *row;
}

template <typename Base>
int KeptTrackReads<Base>::GetFirstAudioTrack(KernelId& track) {
  const std::vector<Row>& walk = Walk();
  // Each GetFirstAudioTrack restarts the cursor, while the walk itself is built once and shared.
  cursor_ = 0;
  if (walk.empty()) return 0;
  track = Kept().tracks.Id(walk[cursor_++]);
  return Kept().walkCount;  // what the device answered (a count, or 1 without summary counts)
}

template <typename Base>
int KeptTrackReads<Base>::GetNextAudioTrack(KernelId& track) {
  const std::vector<Row>& walk = Walk();
  if (cursor_ >= walk.size()) return 0;
  track = Kept().tracks.Id(walk[cursor_++]);
  return 1;
}

template <typename Base>
int KeptTrackReads<Base>::GetTrackInfo(const KernelId& track, TrackRecord& record) {
  const Row row = Record(track);
  Kept().tracks.CopyTo(row, record);
  // Answers 0 for every track that Record returns a row for.
  return 0;
}

// Each generated read goes through Record, so it shares the last-track memo and the fetch on a
// miss.
#define KEPT_TRACK_READ(Type, Name, Expression)                \
  template <typename Base>                                     \
  Type KeptTrackReads<Base>::Name(const KernelId& track) {     \
    const Row row = Record(track);                             \
    const KeptTracks& kept = Kept().tracks;                    \
    return Expression;                                         \
  }
KEPT_TRACK_READ(std::string, GetTrackFileName, AsTextResult(kept.Path(row)))
KEPT_TRACK_READ(int, GetTrackSize, kept.FileSize(row))
KEPT_TRACK_READ(std::string, GetTrackArtist, std::string(kept.Artist(row)))
KEPT_TRACK_READ(std::string, GetTrackAlbum, std::string(kept.Album(row)))
KEPT_TRACK_READ(int, GetTrackNumber, kept.TrackNumber(row))
KEPT_TRACK_READ(std::string, GetTrackTitle, std::string(kept.Title(row)))
KEPT_TRACK_READ(int, GetTrackCodec, kept.Codec(row))
KEPT_TRACK_READ(int, GetTrackLength, kept.Length(row))
KEPT_TRACK_READ(int, GetTrackBitrate, kept.Bitrate(row))
KEPT_TRACK_READ(int, GetTrackYear, kept.Year(row))
KEPT_TRACK_READ(std::string, GetTrackGenre, std::string(kept.Genre(row)))
KEPT_TRACK_READ(std::string, GetTrackComment, std::string(kept.Comment(row)))
KEPT_TRACK_READ(int, IsTrackLocked, kept.PlayOnly(row))
#undef KEPT_TRACK_READ

template class KeptTrackReads<ForwardingDevice>;
template class KeptTrackReads<RefusingDevice>;

// ---- The cache ----

void TrackCacheDevice::Revalidate(std::optional<std::uint64_t> version) {
  // A missing version always drops and an equal one keeps everything; Drop clears the version, so
  // it is stored again just after.
  if (!version || version != state_.version) Drop();
  state_.version = version;
}

void TrackCacheDevice::Drop() {
  state_.tracks.Clear();
  ForgetPlace();
  state_.walk.reset();
  state_.version.reset();
  state_.tagIndex.reset();
  for (auto& byKey : state_.orders) {
    for (auto& order : byKey) order.reset();
  }
  InvalidateTrackIndex();  // the catalogue built over the kept tracks
}

std::unique_ptr<TrackCacheView> TrackCacheDevice::ReaderView() const { return std::make_unique<TrackCacheView>(state_); }

int TrackCacheDevice::SupportsTagIndex() {
  // Asked of the device once, then kept until Drop.
  if (!state_.tagIndex) state_.tagIndex = inner().SupportsTagIndex();
  return *state_.tagIndex;
}

TrackCacheDevice::Row TrackCacheDevice::Missing(const KernelId& track) {
  TrackRecord record;
  // fetches_ counts these single-track fetches and, through Walk, every walk request.
  ++fetches_;
  inner().GetTrackInfo(track, record);
  return state_.tracks.Put(track, record);
}

const std::vector<TrackCacheDevice::Row>& TrackCacheDevice::Walk() {
  // The walk is made once; later calls return the kept rows until Drop resets it.
  if (state_.walk) return *state_.walk;
  std::vector<Row> walk;
  state_.walkCount = WalkAudioTracks(
      inner(),
      [&](const KernelId& track, const TrackRecord& record) {
        // Records come with the walk, so every walked track is in the table before any read asks
        // for it.
        walk.push_back(state_.tracks.Put(track, record));
        return true;
      },
      &fetches_);
  state_.walk = std::move(walk);
  return *state_.walk;
}

// ---- The track table ----

const std::vector<TrackCacheDevice::Row>& TrackCacheDevice::UnlockedTrackOrder(int key, bool descending) {
  if (key >= kTrackSortKeys) throw std::invalid_argument("no such track sort key");
  // A negative key is allowed and means the order without a key.
  if (key < 0) descending = false;  // the order without a key has no reverse
  // Slot key + 1, so key -1 uses slot 0, and index 1 holds the descending order: key 2 descending
  // is orders[3][1].
  std::optional<std::vector<Row>>& kept = state_.orders[static_cast<std::size_t>(key + 1)][descending ? 1 : 0];
  if (kept) return *kept;
  const std::vector<Row>& walk = Walk();
  KeptTracks& tracks = state_.tracks;
  std::vector<Row> rows;
  rows.reserve(walk.size());
  for (const Row row : walk) {
    // Play-only tracks are left out of this table order.
    if (tracks.PlayOnly(row) == 0) rows.push_back(row);
  }
  const int keys[1] = {key};
  const std::span<const int> order = key >= 0 ? std::span<const int>(keys) : std::span<const int>();
  // The sort the whole table made once per page, now once per key: the same comparison of
  // the same sequence, so the same order (also where the order without a key is not a
  // strict weak one: two tracks of one album go by number before any other key).
  std::stable_sort(rows.begin(), rows.end(), [&](Row a, Row b) {
    const int c = tracks.CompareRows(a, b, order);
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
  // Indices are sorted rather than ids, so each id moves once at the end; the sort is stable, so
  // equal tracks keep the caller's order.
  std::stable_sort(order.begin(), order.end(), ReadFirst(rows, [&](std::size_t x, std::size_t y) {
                     return state_.tracks.CompareRows(*rows[x], *rows[y], keys) < 0;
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
    // Runs after call() has produced the return value, so the value is returned and the state is
    // still dropped.
    ~DropAfter() { cache.Drop(); }
  } drop{*this};
  return call();
}

void TrackCacheDevice::Connect() {
  // Each call from here down reaches the inner device through Changing, so the kept state is
  // dropped whatever the device answered.
  Changing([&] { inner().Connect(); });
}
void TrackCacheDevice::Disconnect() {
  Changing([&] {
    // The wrapper's own Disconnect runs before the inner device's.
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

// ---- The view ----

int TrackCacheView::SupportsTagIndex() {
  // The view never asks the device, so an answer not kept yet goes to Refuse.
  if (!kept_.tagIndex) Refuse("SupportsTagIndex");
  return *kept_.tagIndex;
}

// A track missing from the table is refused rather than fetched.
TrackCacheView::Row TrackCacheView::Missing(const KernelId&) { Refuse("GetTrackInfo"); }

const std::vector<TrackCacheView::Row>& TrackCacheView::Walk() {
  if (!kept_.walk) Refuse("GetFirstAudioTrack");
  return *kept_.walk;
}

// The same key check and descending rule as the cache's, but the view only looks up an order the
// cache has already built.
const std::vector<TrackCacheView::Row>& TrackCacheView::UnlockedTrackOrder(int key, bool descending) {
  if (key >= kTrackSortKeys) throw std::invalid_argument("no such track sort key");
  if (key < 0) descending = false;
  const std::optional<std::vector<Row>>& order = kept_.Order(key, descending);
  if (!order) Refuse("UnlockedTrackOrder");
  return *order;
}

}  // namespace device
