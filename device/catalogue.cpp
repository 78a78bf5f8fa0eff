// KernelDevice's catalogue: the artist/album/genre index and tag search, the sorted
// playlist list, the track-to-playlists map, query results and content ids.
#include "device/catalogue.h"

#include <nettle/base16.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "platform/text/text.h"

namespace device {

namespace {

// The catalogue's own walks over the tracks run as the catalogue's caller, so that they
// leave the walk of the caller whose request built the catalogue where it was.
class WalkAsCatalogue {
 public:
  // Keeps the caller's value and switches the referenced field to the catalogue's caller for this
  // object's lifetime; the destructor writes the kept value back, so the swap is undone on every
  // exit from the scope, an exception included.
  explicit WalkAsCatalogue(std::uint32_t& caller) : caller_(caller), saved_(caller) {
    caller_ = KernelDevice::kCatalogueCaller;
  }
  ~WalkAsCatalogue() { caller_ = saved_; }
  // Not copyable: a copy's destructor would write the kept caller back a second time.
  WalkAsCatalogue(const WalkAsCatalogue&) = delete;
  WalkAsCatalogue& operator=(const WalkAsCatalogue&) = delete;

 private:
  // The field being swapped; it must outlive this object, as the requestCaller_ member it is bound
  // to below does.
  std::uint32_t& caller_;
  std::uint32_t saved_;
};

// Sets hash by word 0 into this many buckets; a tag search visits the buckets in
// ascending order and, within one, the most recently added track first.
constexpr std::uint32_t kTrackSetBuckets = 17;

// The lists of names are in platform::NameLess order: case aside, names apart only by case
// in byte order, so they come out the same whatever order the device walked its tracks in.
template <class Map>
void CollectNames(const Map& map, std::vector<std::string>& out) {
  // Only the keys are listed, and the empty name (tracks with no artist, album or genre) stays
  // indexed in the map but is left out of the list.
  out.clear();
  for (const auto& entry : map) {
    if (!entry.first.empty()) out.push_back(entry.first);
  }
  platform::SortNames(out);
}

// A function-local static is built on first use, and C++11 makes that thread-safe, so the mutex
// exists before the first SetQueryEngine or QueryFirst.
std::mutex& QueryEngineMutex() {
  static std::mutex m;
  return m;
}

// One engine for every KernelDevice in the process; it is read and written only under
// QueryEngineMutex.
KernelDevice::QueryEngine& QueryEngineSlot() {
  static KernelDevice::QueryEngine engine;
  return engine;
}

// _atoi64 rules: leading white space, an optional sign, digits up to the first other
// character; no digits give 0.
// An item id as the query engine writes it (decimal, 64 bits); a negative number stands
// for its two's complement.
std::uint64_t ParseItemId(std::string_view text) {
  const platform::ScannedNumber n = platform::ScanNumber(text);
  // Unsigned subtraction wraps: a magnitude of 1 with the minus sign gives 2^64 - 1, the 64-bit
  // two's complement of -1.
  return n.negative ? 0 - n.magnitude : n.magnitude;
}

}  // namespace

// ---- Invalidation and disconnect ----

void KernelDevice::InvalidateTrackIndex() {
  // The version goes up and what each reader kept is dropped; the index itself is only marked, to
  // be rebuilt by the next EnsureTrackIndex. The content-id map is emptied, so
  // FindTrackByContentId walks the tracks again.
  catalogueVersion_.fetch_add(1);
  for (auto& kept : keptByReader_) kept.reset();
  catalogue_->trackIndexDirty = 1;
  catalogue_->contentIds.clear();
}

// Only marks the two playlist caches for a rebuild on their next use; nothing is freed here, and
// the answer is always 1.
int KernelDevice::InvalidatePlaylistCache() {
  catalogue_->playlistCacheDirty = 1;
  catalogue_->trackPlaylistMapDirty = 1;
  return 1;
}

// Unlike InvalidateTrackIndex, this empties the track index at once, together with the tag
// results, the per-artist album list, the playlist list and the query results.
void KernelDevice::Disconnect() {
  catalogueVersion_.fetch_add(1);
  for (auto& kept : keptByReader_) kept.reset();
  ClearTrackIndex();
  Catalogue& c = *catalogue_;
  c.tagResults.clear();
  c.artistAlbums.clear();
  c.playlistIds.clear();
  c.queryResults.clear();
}

// ---- Track index ----

void KernelDevice::ClearTrackIndex() {
  // Of the vectors, tracks alone is also shrunk, so its storage is given back and not just
  // emptied.
  Catalogue& c = *catalogue_;
  c.artists.clear();
  c.albums.clear();
  c.genres.clear();
  c.artistEntries.clear();
  c.albumTracks.clear();
  c.genreTracks.clear();
  c.tracks.clear();
  c.tracks.shrink_to_fit();
  c.trackNames.clear();
}

// Rebuilds a full id from a kept one: the four words are copied, and the name is set only when
// name is not 0 (a name of 3 reads trackNames[2]). slot is not checked, so it must be below
// tracks.size().
KernelId KernelDevice::Catalogue::TrackAt(std::uint32_t slot) const {
  const KeptId& kept = tracks[slot];
  KernelId id;
  std::copy(std::begin(kept.word), std::end(kept.word), std::begin(id.word));
  if (kept.name != 0) id.SetName(trackNames[kept.name - 1]);
  return id;
}

void KernelDevice::RebuildTrackIndex() {
  ClearTrackIndex();
  // The whole walk below runs as kCatalogueCaller; the caller is restored when the function
  // returns.
  const WalkAsCatalogue walking(requestCaller_);
  Catalogue& c = *catalogue_;
  // A track the device lists twice is indexed once. The set holds positions in
  // c.tracks; the hash and the equality are KernelId's.
  auto nameOf = [&c](std::uint32_t slot) {
    const std::uint32_t name = c.tracks[slot].name;
    return name == 0 ? std::string_view() : std::string_view(c.trackNames[name - 1]);
  };
  // Mixes the name's hash with the four words, multiplying by 1000003 before each xor, so the
  // order of the words changes the result.
  auto hash = [&](std::uint32_t slot) {
    std::size_t h = std::hash<std::string_view>()(nameOf(slot));
    for (std::uint32_t w : c.tracks[slot].word) h = h * 1000003u ^ w;
    return h;
  };
  auto equal = [&](std::uint32_t a, std::uint32_t b) {
    return std::equal(std::begin(c.tracks[a].word), std::end(c.tracks[a].word), std::begin(c.tracks[b].word)) &&
           nameOf(a) == nameOf(b);
  };
  // The set stores slots only, and its hash and equality read the track through the slot, so a
  // track must be pushed into c.tracks before its slot is inserted.
  std::unordered_set<std::uint32_t, decltype(hash), decltype(equal)> seen(0, hash, equal);
  KernelId track;
  // A positive first answer is taken as the track count and used only to reserve; an answer of 0
  // or below means the loop never runs.
  const int count = GetFirstAudioTrack(track);
  if (count > 0) {
    c.tracks.reserve(static_cast<std::size_t>(count));
    seen.reserve(static_cast<std::size_t>(count));
  }
  for (int r = count; r > 0; r = GetNextAudioTrack(track)) {
    const auto slot = static_cast<std::uint32_t>(c.tracks.size());
    // The name is kept only when it is not empty, and kept.name is its 1-based place, so the first
    // name stored gives 1.
    Catalogue::KeptId kept{{track.word[0], track.word[1], track.word[2], track.word[3]}, 0};
    if (const std::string_view name = track.GetName(); !name.empty()) {
      c.trackNames.emplace_back(name);
      kept.name = static_cast<std::uint32_t>(c.trackNames.size());
    }
    c.tracks.push_back(kept);
    // A duplicate is taken back out. Its entry and name were the last pushed, so popping them
    // leaves both vectors as they were, and the next track reuses the slot number.
    if (!seen.insert(slot).second) {
      if (kept.name != 0) c.trackNames.pop_back();
      c.tracks.pop_back();
      continue;
    }
    std::string artist = GetTrackArtist(track);
    std::string album = GetTrackAlbum(track);
    std::string genre = GetTrackGenre(track);
    Catalogue::ArtistEntry& entry = c.artistEntries[std::move(artist)];
    entry.tracks.push_back(slot);
    // lastAlbum holds the album last inserted for this artist, so a run of tracks from one album
    // skips the set insert. The pointer stays valid because rehashing an unordered_set does not
    // move its elements.
    if (entry.lastAlbum == nullptr || *entry.lastAlbum != album) {
      entry.lastAlbum = &*entry.albums.insert(album).first;
    }
    // album is moved only here, after the comparison above has used it.
    c.albumTracks[std::move(album)].push_back(slot);
    c.genreTracks[std::move(genre)].push_back(slot);
  }
  // The lists are built from the map keys once the walk is done, so each name appears once.
  CollectNames(c.artistEntries, c.artists);
  CollectNames(c.albumTracks, c.albums);
  CollectNames(c.genreTracks, c.genres);
}

void KernelDevice::EnsureTrackIndex() {
  if (catalogue_->trackIndexDirty) {
    RebuildTrackIndex();
    catalogue_->trackIndexDirty = 0;
  }
}

int KernelDevice::GetFirstTrackByTags(KernelId& out, std::string_view artist,
                                      std::string_view album, std::string_view genre) {
  // With all three tags empty nothing is searched. Otherwise the smallest set among the given tags
  // is walked, and each candidate must then match every given tag, so a tag that no track has ends
  // with 0 through that filter.
  EnsureTrackIndex();
  if (artist.empty() && album.empty() && genre.empty()) return 0;
  Catalogue& c = *catalogue_;
  const std::vector<std::uint32_t>* chosen = nullptr;
  // A set replaces the one chosen so far only when it is strictly smaller, so on a tie the order
  // artist, then album, then genre decides. For example, an artist set of 40, an album set of 12
  // and a genre set of 300 means the album set is walked.
  std::size_t limit = 1000000;
  auto consider = [&](const std::vector<std::uint32_t>* set) {
    if (set != nullptr && set->size() < limit) {
      chosen = set;
      limit = set->size();
    }
  };
  if (!artist.empty()) {
    auto it = c.artistEntries.find(std::string(artist));
    consider(it == c.artistEntries.end() ? nullptr : &it->second.tracks);
  }
  if (!album.empty()) {
    auto it = c.albumTracks.find(std::string(album));
    consider(it == c.albumTracks.end() ? nullptr : &it->second);
  }
  if (!genre.empty()) {
    auto it = c.genreTracks.find(std::string(genre));
    consider(it == c.genreTracks.end() ? nullptr : &it->second);
  }
  if (chosen == nullptr) return 0;

  // The slots are copied: the walk below asks the device, which must not be able to
  // pull the set from under it.
  const std::vector<std::uint32_t> candidates = *chosen;
  c.tagResults.clear();
  c.tagCursor = 0;
  // Results come ordered by word 0 mod 17, and within a bucket the last added comes first. With
  // words 5, 22 and 18 added in that order (buckets 5, 5 and 1), the order is 18, then 22, then 5.
  // Each bucket is one more pass over all the candidates.
  for (std::uint32_t bucket = 0; bucket < kTrackSetBuckets; ++bucket) {
    for (std::size_t i = candidates.size(); i-- > 0;) {
      // A slot past the end of tracks is passed over, not read.
      if (candidates[i] >= c.tracks.size()) continue;
      if (c.tracks[candidates[i]].word[0] % kTrackSetBuckets != bucket) continue;
      const KernelId t = c.TrackAt(candidates[i]);
      // Each tag is asked of the device again rather than taken from the index.
      if (!artist.empty() && GetTrackArtist(t) != artist) continue;
      if (!album.empty() && GetTrackAlbum(t) != album) continue;
      if (!genre.empty() && GetTrackGenre(t) != genre) continue;
      c.tagResults.push_back(t);
    }
  }
  if (c.tagResults.empty()) return 0;
  out = c.tagResults.front();
  // A cursor of 1 means the first result has been given already; GetNextTrackByTags goes on from
  // the second.
  c.tagCursor = 1;
  return static_cast<int>(c.tagResults.size());
}

// Answers 1 for each result left and then 0. It does not check the index, so it steps through
// whatever the last GetFirstTrackByTags (or a Disconnect) left.
int KernelDevice::GetNextTrackByTags(KernelId& out) {
  Catalogue& c = *catalogue_;
  if (c.tagCursor >= c.tagResults.size()) return 0;
  out = c.tagResults[c.tagCursor++];
  return 1;
}

namespace {

// The cursor is reset even for an empty list, so a following NextName answers 0; otherwise this
// gives the first name and answers the count.
int FirstName(const std::vector<std::string>& list, std::size_t& cursor, FixedString256& out) {
  cursor = 0;
  if (list.empty()) return 0;
  out.Set(list.front());
  cursor = 1;
  return static_cast<int>(list.size());
}

// A null list, as currentAlbums is before the first GetFirstAlbum that finds albums, answers 0.
int NextName(const std::vector<std::string>* list, std::size_t& cursor, FixedString256& out) {
  if (list == nullptr || cursor >= list->size()) return 0;
  out.Set((*list)[cursor++]);
  return 1;
}

}  // namespace

// Each GetFirst rebuilds a dirty index; its GetNext does not, and reads the list as it stands.
int KernelDevice::GetFirstArtist(FixedString256& out) {
  EnsureTrackIndex();
  return FirstName(catalogue_->artists, catalogue_->artistCursor, out);
}

int KernelDevice::GetNextArtist(FixedString256& out) {
  return NextName(&catalogue_->artists, catalogue_->artistCursor, out);
}

int KernelDevice::GetFirstGenre(FixedString256& out) {
  EnsureTrackIndex();
  return FirstName(catalogue_->genres, catalogue_->genreCursor, out);
}

int KernelDevice::GetNextGenre(FixedString256& out) {
  return NextName(&catalogue_->genres, catalogue_->genreCursor, out);
}

// With an artist, that artist's album set is copied and sorted into artistAlbums, and the empty
// album is kept there. Without one, the whole album list is used. currentAlbums tells GetNextAlbum
// which list to step. An unknown artist, or no albums at all, answers 0 and leaves currentAlbums
// as it was, with albumCursor at 0.
int KernelDevice::GetFirstAlbum(FixedString256& out, std::string_view artist) {
  EnsureTrackIndex();
  Catalogue& c = *catalogue_;
  c.albumCursor = 0;
  if (!artist.empty()) {
    auto it = c.artistEntries.find(std::string(artist));
    if (it == c.artistEntries.end()) return 0;
    c.artistAlbums.assign(it->second.albums.begin(), it->second.albums.end());
    platform::SortNames(c.artistAlbums);
    c.currentAlbums = &c.artistAlbums;
  } else {
    if (c.albums.empty()) return 0;
    c.currentAlbums = &c.albums;
  }
  return FirstName(*c.currentAlbums, c.albumCursor, out);
}

int KernelDevice::GetNextAlbum(FixedString256& out) {
  return NextName(catalogue_->currentAlbums, catalogue_->albumCursor, out);
}

// ---- Playlists ----

void KernelDevice::RebuildPlaylistCache() {
  Catalogue& c = *catalogue_;
  c.playlistIds.clear();
  KernelId playlist;
  for (int r = EnumFirstPlaylist(playlist); r > 0; r = EnumNextPlaylist(playlist)) {
    c.playlistIds.push_back(playlist);
  }
  // The playlists are walked in full first and only then sorted by name.
  c.playlistIds.SortByName();
}

void KernelDevice::EnsurePlaylistCache() {
  if (catalogue_->playlistCacheDirty) {
    RebuildPlaylistCache();
    catalogue_->playlistCacheDirty = 0;
  }
}

int KernelDevice::GetFirstPlaylist(KernelId& out) {
  EnsurePlaylistCache();
  Catalogue& c = *catalogue_;
  c.playlistCursor = 0;
  if (c.playlistIds.empty()) return 0;
  out = c.playlistIds.front();
  c.playlistCursor = 1;
  return static_cast<int>(c.playlistIds.size());
}

// Unlike the other GetNext steps, this one checks the cache, so after InvalidatePlaylistCache the
// next step rebuilds the list and goes on at the kept cursor in the new list.
int KernelDevice::GetNextPlaylist(KernelId& out) {
  EnsurePlaylistCache();
  Catalogue& c = *catalogue_;
  if (c.playlistCursor >= c.playlistIds.size()) return 0;
  out = c.playlistIds[c.playlistCursor++];
  return 1;
}

// Passed straight to the device, with no cache.
int KernelDevice::GetFirstPlaylistItem(const KernelId& playlist, KernelId& track) {
  return EnumFirstPlaylistItem(playlist, track);
}

int KernelDevice::GetNextPlaylistItem(const KernelId& playlist, KernelId& track) {
  return EnumNextPlaylistItem(playlist, track);
}

// Maps each track to every playlist that holds it, in walk order; a track that a playlist lists
// twice gets that playlist twice.
void KernelDevice::RebuildTrackPlaylistMap() {
  Catalogue& c = *catalogue_;
  c.trackPlaylists.clear();
  // Playlists first, then their items: a device need not support nested walks.
  std::vector<KernelId> playlists;
  KernelId playlist;
  for (int r = EnumFirstPlaylist(playlist); r > 0; r = EnumNextPlaylist(playlist)) {
    playlists.push_back(playlist);
  }
  for (const KernelId& p : playlists) {
    KernelId track;
    for (int r = EnumFirstPlaylistItem(p, track); r > 0; r = EnumNextPlaylistItem(p, track)) {
      c.trackPlaylists[track].push_back(p);
    }
  }
}

void KernelDevice::EnsureTrackPlaylistMap() {
  if (catalogue_->trackPlaylistMapDirty) {
    RebuildTrackPlaylistMap();
    catalogue_->trackPlaylistMapDirty = 0;
  }
}

int KernelDevice::GetTrackPlaylistCount(const KernelId& track) {
  EnsureTrackPlaylistMap();
  auto it = catalogue_->trackPlaylists.find(track);
  return it == catalogue_->trackPlaylists.end() ? 0 : static_cast<int>(it->second.size());
}

std::string KernelDevice::GetTrackPlaylistNames(const KernelId& track) {
  EnsureTrackPlaylistMap();
  auto it = catalogue_->trackPlaylists.find(track);
  if (it == catalogue_->trackPlaylists.end()) return std::string();
  // Copied before the device is asked for names, so the loop below does not depend on the map
  // staying as it is.
  const std::vector<KernelId> playlists = it->second;
  std::string names;
  for (std::size_t i = 0; i < playlists.size(); ++i) {
    // Names are joined with ", ": playlists A and B give "A, B".
    if (i > 0) names += ", ";
    names += GetPlaylistName(playlists[i]);
  }
  return names;
}

// ---- Queries ----

void KernelDevice::SetQueryEngine(QueryEngine engine) {
  std::lock_guard<std::mutex> guard(QueryEngineMutex());
  // Replaces the engine for every device in the process.
  QueryEngineSlot() = std::move(engine);
}

int KernelDevice::QueryFirst(std::string_view sql, KernelId& first) {
  // The engine is copied under the lock and called outside it, so a long query does not hold up
  // SetQueryEngine, and a replacement made during the call does not affect this call.
  QueryEngine engine;
  {
    std::lock_guard<std::mutex> guard(QueryEngineMutex());
    engine = QueryEngineSlot();
  }
  if (!engine) return 0;
  std::optional<std::vector<std::string>> ids;
  try {
    ids = engine(*this, sql);
  } catch (const std::exception&) {
    return 0;  // the engine's errors are not reported here
  }
  // No list answers 0 and leaves the previous results to step through; an empty list clears them
  // and answers 0.
  if (!ids) return 0;
  Catalogue& c = *catalogue_;
  c.queryResults.clear();
  if (ids->empty()) return 0;
  // Each id's text goes through ParseItemId, so text with no leading digits becomes item id 0.
  for (const std::string& text : *ids) c.queryResults.push_back(KernelId::FromItemId(ParseItemId(text)));
  c.queryCursor = 0;
  first = c.queryResults.front();
  c.queryCursor = 1;
  return static_cast<int>(c.queryResults.size());
}

int KernelDevice::QueryNext(KernelId& next) {
  Catalogue& c = *catalogue_;
  if (c.queryCursor >= c.queryResults.size()) return 0;
  next = c.queryResults[c.queryCursor++];
  return 1;
}

// ---- Content ids ----

void KernelDevice::MakeContentId(std::string& out, std::string_view artist,
                                 std::string_view album, std::string_view title) {
  // Each part is trimmed and lower-cased, and the parts are joined with no separator, so ("AB",
  // "C", "D") and ("A", "BC", "D") give the same id.
  std::string joined;
  for (std::string_view part : {artist, album, title}) {
    joined += platform::ToLowerAscii(platform::TrimView(part));
  }
  // SHA-1 over the joined bytes gives a 20-byte digest, written out as 40 hex digits.
  sha1_ctx sha;
  sha1_init(&sha);
  sha1_update(&sha, joined.size(), reinterpret_cast<const std::uint8_t*>(joined.data()));
  std::uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&sha, sizeof digest, digest);
  // Base16 writes lower-case digits; content ids are upper case.
  out.resize(BASE16_ENCODE_LENGTH(sizeof digest));
  base16_encode_update(out.data(), sizeof digest, digest);
  for (char& c : out) c = platform::ToUpperAscii(c);
}

// The same id, returned by value.
std::string KernelDevice::MakeContentId(std::string_view artist, std::string_view album,
                                        std::string_view title) {
  std::string out;
  MakeContentId(out, artist, album, title);
  return out;
}

int KernelDevice::FindTrackByContentId(std::string_view contentId, KernelId& track) {
  Catalogue& c = *catalogue_;
  // The map is filled on first use by a walk of every track under the catalogue's caller. Where
  // two tracks share an id, the one walked later wins. A device with no tracks leaves the map
  // empty, so every lookup walks again.
  if (c.contentIds.empty()) {
    const WalkAsCatalogue walking(requestCaller_);
    KernelId t;
    for (int r = GetFirstAudioTrack(t); r > 0; r = GetNextAudioTrack(t)) {
      c.contentIds[MakeContentId(GetTrackArtist(t), GetTrackAlbum(t), GetTrackTitle(t))] = t;
    }
  }
  auto it = c.contentIds.find(std::string(contentId));
  if (it == c.contentIds.end()) {
    // An unknown id clears track before answering 0.
    track = KernelId();
    return 0;
  }
  track = it->second;
  return 1;
}

}  // namespace device
