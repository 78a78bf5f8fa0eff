// Devices that stand in front of another device.
//
// ForwardingDevice passes every operation of the table on to another device.
//
// TrackCacheDevice keeps what the tracks' reads answered, so that a caller which reads
// the same tracks again and again (the web pages of the manager, whose device is the
// manager's own proxy: every read is a request to the manager's thread) asks the device
// once. The first walk over all tracks fetches each track with its record in one request
// (GetFirstAudioTrackInfo / GetNextAudioTrackInfo); a single track is fetched with
// GetTrackInfo. Every read of a track's fields is then answered from the record, exactly
// as the device's own text results would read (cut like a request's text result). The
// catalogue built from the tracks (artists, albums, genres, tag search) runs here, with
// the base class's rules, over the kept tracks. Everything else is passed on.
//
// What it keeps stays good while the version handed to Revalidate stays the same: the
// owner passes the CatalogueVersion of the device that holds the tracks, or nothing,
// and then every Revalidate starts afresh. Operations that change tracks, passed through
// this object, drop what it keeps as well.
//
// For the track table of the web pages it also keeps the tracks' orders by each sort key
// (UnlockedTrackOrder), worked out once while what it keeps stays good.
//
// A TrackCacheView answers from what a TrackCacheDevice keeps and nothing else, so that
// several readers may read it side by side: it never fills it, never asks the device
// behind, and throws NeedsExclusive for everything else (see below).
//
// Like every device, an object is used by one thread at a time. Views are the exception
// that the owner arranges: the cache changes what it keeps only while no view of it is
// in use (the web pages: views are used under the page lock held shared, the cache under
// it held alone), so views read it without a lock of their own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "device/kept_tracks.h"
#include "device/kernel_device.h"
#include "device/operations.h"
#include "device/sortable.h"

namespace device {

class ForwardingDevice : public KernelDevice {
 public:
  explicit ForwardingDevice(KernelDevice& inner) : inner_(inner) {}

#define FORWARDING_DEVICE_ROW(code, Name, R, Flow, ...) \
  ::device::devop::R::Type Name(DEVOP_PARAMS(__VA_ARGS__)) override { return inner_.Name(DEVOP_ARGS(__VA_ARGS__)); }
  KERNEL_DEVICE_OPERATIONS(FORWARDING_DEVICE_ROW)
#undef FORWARDING_DEVICE_ROW

  int EnumFirstPlaylist(KernelId& playlist) override { return inner_.EnumFirstPlaylist(playlist); }
  int EnumNextPlaylist(KernelId& playlist) override { return inner_.EnumNextPlaylist(playlist); }
  int EnumFirstPlaylistItem(const KernelId& playlist, KernelId& track) override {
    return inner_.EnumFirstPlaylistItem(playlist, track);
  }
  int EnumNextPlaylistItem(const KernelId& playlist, KernelId& track) override {
    return inner_.EnumNextPlaylistItem(playlist, track);
  }

  std::optional<std::uint64_t> CatalogueVersion() const override { return inner_.CatalogueVersion(); }
  std::optional<bool> PlaybackStoppedNow() const override { return inner_.PlaybackStoppedNow(); }
  bool AwaitsPlayer() const override { return inner_.AwaitsPlayer(); }

  KernelDevice& inner() const { return inner_; }

 private:
  KernelDevice& inner_;
};

// What a TrackCacheView cannot answer from what is kept: the caller is to do it over
// the cache itself (under its one-thread rule). Not a std::exception, so that callers
// that read around a track that fails to read do not take it for one.
class NeedsExclusive {
 public:
  explicit NeedsExclusive(const char* operation) : operation_(operation) {}
  const char* what() const noexcept { return operation_; }

 private:
  const char* operation_;
};

// A device that answers no operation: each one throws NeedsExclusive, and refused()
// tells that one did (also when a caller swallowed the exception).
class RefusingDevice : public KernelDevice {
 public:
#define REFUSING_DEVICE_ROW(code, Name, R, Flow, ...) \
  ::device::devop::R::Type Name(DEVOP_PARAMS(__VA_ARGS__)) override { Refuse(#Name DEVOP_COMMA_ARGS(__VA_ARGS__)); }
  KERNEL_DEVICE_OPERATIONS(REFUSING_DEVICE_ROW)
#undef REFUSING_DEVICE_ROW

  int EnumFirstPlaylist(KernelId& playlist) override { Refuse("EnumFirstPlaylist", playlist); }
  int EnumNextPlaylist(KernelId& playlist) override { Refuse("EnumNextPlaylist", playlist); }
  int EnumFirstPlaylistItem(const KernelId& playlist, KernelId& track) override {
    Refuse("EnumFirstPlaylistItem", playlist, track);
  }
  int EnumNextPlaylistItem(const KernelId& playlist, KernelId& track) override {
    Refuse("EnumNextPlaylistItem", playlist, track);
  }

  bool refused() const { return refused_; }

 protected:
  template <typename... Args>
  [[noreturn]] void Refuse(const char* operation, const Args&...) {
    refused_ = true;
    throw NeedsExclusive(operation);
  }

 private:
  bool refused_ = false;
};

// What a TrackCacheDevice keeps, read by its views.
struct KeptTrackState {
  using Row = KeptTracks::Row;
  std::optional<std::uint64_t> version;
  KeptTracks tracks;
  std::optional<std::vector<Row>> walk;
  int walkCount = 0;  // the device's answer to the first step of the walk
  // By key + 1 (0: no key), ascending and descending.
  std::array<std::array<std::optional<std::vector<Row>>, 2>, kTrackSortKeys + 1> orders;
  std::optional<int> tagIndex;  // the device's SupportsTagIndex

  const std::optional<std::vector<Row>>& Order(int key, bool descending) const {
    return orders[static_cast<std::size_t>(key + 1)][descending ? 1 : 0];
  }
};

// The track table of the web pages, over what a TrackCacheDevice keeps.
class KeptTrackTable {
 public:
  using Row = KeptTracks::Row;
  // The tracks of the walk that are not locked, in the order a stable sort of them in the
  // walk's order by CompareTrackRecords gives, with `key` (kSortArtist ...) as the first
  // key, or none when key < 0; `descending` (with a key) sorts the other way, tracks equal
  // on every key keeping the walk's order. A track the device lists twice comes twice.
  virtual const std::vector<Row>& UnlockedTrackOrder(int key, bool descending) = 0;
  // The id of a track of that order.
  virtual KernelId TrackOf(Row row) const = 0;

 protected:
  ~KeptTrackTable() = default;
};

// The reads both the cache and its views answer from the kept tracks, over a device class
// that answers the rest (Base).
template <typename Base>
class KeptTrackReads : public Base, public KeptTrackTable {
 public:
  using Base::Base;

  DEVOP_OVERRIDE(GetFirstAudioTrack)
  DEVOP_OVERRIDE(GetNextAudioTrack)
  int GetFirstAudioTrackInfo(KernelId& track, TrackRecord& record) override {
    return KernelDevice::GetFirstAudioTrackInfo(track, record);
  }
  int GetNextAudioTrackInfo(KernelId& track, TrackRecord& record) override {
    return KernelDevice::GetNextAudioTrackInfo(track, record);
  }
  // No batches: the kept tracks are read in place a step at a time, cheaper than a batch
  // made and read again; forwarded, a batch would walk the inner device past them.
  int GetAudioTrackBatch(int, std::span<char>) override { return 0; }
  DEVOP_OVERRIDE(GetTrackInfo)
  DEVOP_OVERRIDE(GetTrackFileName)
  DEVOP_OVERRIDE(GetTrackSize)
  DEVOP_OVERRIDE(GetTrackArtist)
  DEVOP_OVERRIDE(GetTrackAlbum)
  DEVOP_OVERRIDE(GetTrackNumber)
  DEVOP_OVERRIDE(GetTrackTitle)
  DEVOP_OVERRIDE(GetTrackCodec)
  DEVOP_OVERRIDE(GetTrackLength)
  DEVOP_OVERRIDE(GetTrackBitrate)
  DEVOP_OVERRIDE(GetTrackYear)
  DEVOP_OVERRIDE(GetTrackGenre)
  DEVOP_OVERRIDE(GetTrackComment)
  DEVOP_OVERRIDE(IsTrackLocked)

  KernelId TrackOf(Row row) const override { return Kept().tracks.Id(row); }

 protected:
  virtual const KeptTrackState& Kept() const = 0;
  // The row of a track: a kept one, else what Missing answers.
  KeptTracks::Row Record(const KernelId& track);
  virtual Row Missing(const KernelId& track) = 0;
  // Every track in the device's order.
  virtual const std::vector<Row>& Walk() = 0;
  void ForgetPlace() {
    last_.reset();
    cursor_ = 0;
  }

 private:
  std::optional<std::pair<KernelId, Row>> last_;  // the track Record found last
  std::size_t cursor_ = 0;
};

class TrackCacheView;

class TrackCacheDevice : public KeptTrackReads<ForwardingDevice> {
 public:
  explicit TrackCacheDevice(KernelDevice& inner) : KeptTrackReads(inner) {}

  // Keeps what it holds when `version` is the one it was filled at; else drops it all.
  void Revalidate(std::optional<std::uint64_t> version);
  // Drops what it holds.
  void Drop();
  // The version what it answers was kept at: a reader may keep what it read as long as
  // this stays, even when the device behind tells none (the manager's own proxy).
  std::optional<std::uint64_t> CatalogueVersion() const override { return state_.version; }

  // A reader of what this object keeps now (see TrackCacheView); it must not be used
  // once this object is used again or is gone.
  std::unique_ptr<TrackCacheView> ReaderView() const;

  // Kept once asked, as long as what is kept stays.
  DEVOP_OVERRIDE(SupportsTagIndex)

  // ---- The catalogue of the base class, over the kept tracks ----
  int GetFirstArtist(FixedString256& name) override { return KernelDevice::GetFirstArtist(name); }
  int GetNextArtist(FixedString256& name) override { return KernelDevice::GetNextArtist(name); }
  int GetFirstAlbum(FixedString256& name, std::string_view artist) override {
    return KernelDevice::GetFirstAlbum(name, artist);
  }
  int GetNextAlbum(FixedString256& name) override { return KernelDevice::GetNextAlbum(name); }
  int GetFirstGenre(FixedString256& name) override { return KernelDevice::GetFirstGenre(name); }
  int GetNextGenre(FixedString256& name) override { return KernelDevice::GetNextGenre(name); }
  int GetFirstTrackByTags(KernelId& track, std::string_view artist, std::string_view album,
                          std::string_view genre) override {
    return KernelDevice::GetFirstTrackByTags(track, artist, album, genre);
  }
  int GetNextTrackByTags(KernelId& track) override { return KernelDevice::GetNextTrackByTags(track); }

  // ---- Passed on, then what is kept is dropped ----
  DEVOP_OVERRIDE(Connect)
  DEVOP_OVERRIDE(Disconnect)
  DEVOP_OVERRIDE(SelectStorage)
  DEVOP_OVERRIDE(RefreshStorage)
  DEVOP_OVERRIDE(RecoverMissingTracks)
  DEVOP_OVERRIDE(SetTrackInfo)
  DEVOP_OVERRIDE(SetTrackArtist)
  DEVOP_OVERRIDE(SetTrackAlbum)
  DEVOP_OVERRIDE(SetTrackNumber)
  DEVOP_OVERRIDE(SetTrackTitle)
  DEVOP_OVERRIDE(SetTrackYear)
  DEVOP_OVERRIDE(SetTrackGenre)
  DEVOP_OVERRIDE(SetTrackComment)
  DEVOP_OVERRIDE(UploadTrack)
  DEVOP_OVERRIDE(DeleteAudioTrack)

  // ---- The track table ----
  const std::vector<Row>& UnlockedTrackOrder(int key, bool descending) override;
  // What SortableKernelIdArray::SortByTrackInfo does to `tracks` (their records read through
  // this object), compared from what is kept.
  void SortByTrackInfo(std::vector<KernelId>& tracks, int firstKey);

  // How many requests for tracks this object has passed on since it was made (for tests
  // and measurements).
  std::uint64_t fetches() const { return fetches_; }

 protected:
  const KeptTrackState& Kept() const override { return state_; }
  Row Missing(const KernelId& track) override;
  const std::vector<Row>& Walk() override;

 private:
  // Runs a call that passes a change on, and drops what is kept after it.
  template <typename Call>
  auto Changing(Call call);

  KeptTrackState state_;
  std::uint64_t fetches_ = 0;
};

// A reader of what a TrackCacheDevice keeps, with cursors of its own. It answers the
// reads of kept tracks, the walk and the track table's orders once the cache made them,
// SupportsTagIndex once the cache asked it, and CatalogueVersion (the version kept at);
// a track not kept, a walk or an order not made, and every other operation throw
// NeedsExclusive. It changes nothing of what the cache keeps.
class TrackCacheView final : public KeptTrackReads<RefusingDevice> {
 public:
  explicit TrackCacheView(const KeptTrackState& kept) : kept_(kept) {}

  std::optional<std::uint64_t> CatalogueVersion() const override { return kept_.version; }
  DEVOP_OVERRIDE(SupportsTagIndex)
  const std::vector<Row>& UnlockedTrackOrder(int key, bool descending) override;

 protected:
  const KeptTrackState& Kept() const override { return kept_; }
  Row Missing(const KernelId& track) override;
  const std::vector<Row>& Walk() override;

 private:
  const KeptTrackState& kept_;
};

}  // namespace device
