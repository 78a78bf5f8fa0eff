// The driver's device against the simulated player: listing, tags, transfers both ways,
// data folders, the injected failures of the player and the waits that end.
#include "driver/device_clsdk3.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <set>

#include "common/settings.h"
#include "device/codec.h"
#include "device/device_error.h"
#include "testing/driver.h"
#include "platform/text/text.h"

namespace driver {

using namespace device;

namespace {

using namespace drivertest;

const bool kIsolated = platform::testing::IsolateNamespace();

// A real WAV file: 8-bit mono PCM of `samples` bytes.
std::string Wav(std::size_t samples, unsigned seed) {
  // Packs a value as four bytes, lowest byte first, as WAV headers store their numbers; for
  // example 22050 (0x5622) becomes the bytes 0x22, 0x56, 0x00, 0x00.
  auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  // The RIFF size counts everything after its own field: "WAVE" (4), the fmt chunk's header and
  // body (8 + 16) and the data chunk's header (8) make the 36, plus the samples.
  std::string s = "RIFF" + u32(std::uint32_t(36 + samples)) + "WAVEfmt " + u32(16);
  // The 16-byte fmt body holds the format tag and channel count, the sample rate, the byte rate
  // (equal to the rate for one channel of one byte), then the block alignment and bits per sample.
  s += std::string("\x01\x00\x01\x00", 4) + u32(22050) + u32(22050) + std::string("\x01\x00\x08\x00", 4);
  // The whole file is 44 header bytes plus `samples` bytes of seeded random payload, so the same
  // seed gives the same file every run.
  return s + "data" + u32(std::uint32_t(samples)) + RandomBytes(samples, seed);
}

// Runs the fixture's tests against the prepopulated demo player instead of an empty one, so the
// listing test has tracks, playlists and data items to read.
class DemoDriverTest : public DriverTest {
 protected:
  void MakePlayer() override {
    std::string error;
    // An ASSERT in a void helper only returns from MakePlayer; the streamed error text tells why
    // the demo player could not be made.
    ASSERT_TRUE(platform::CreateDemoPlayer(folder_, &error)) << error;
  }
};

TEST_F(DemoDriverTest, ListingGivesEveryTrackWithItsTagsPlaylistsAndDataItems) {
  // The snapshot is taken before any device read and serves as the expected values; its items are
  // keyed by the first word of each KernelId.
  const auto snapshot = player_->TakeSnapshot();
  const std::vector<KernelId> tracks = AudioTracks();
  ASSERT_EQ(tracks.size(), 12u);
  std::int64_t kb = 0;
  for (const KernelId& t : tracks) {
    // at() throws if the device lists an id the snapshot lacks, which fails the test instead of
    // comparing against an empty item.
    const platform::SimItem& item = snapshot.items.at(t.word[0]);
    TrackRecord r;
    device_->GetTrackInfo(t, r);
    EXPECT_EQ(r.title.Str(), item.name);
    EXPECT_EQ(r.artist.Str(), item.artist);
    EXPECT_EQ(r.album.Str(), item.album);
    EXPECT_EQ(r.genre.Str(), item.genre);
    EXPECT_EQ(r.trackNumber, int(item.trackNumber));
    EXPECT_EQ(r.year, int(item.year));
    EXPECT_EQ(r.length, int(item.length));
    EXPECT_EQ(r.fileSize, int(item.size));
    EXPECT_EQ(r.codec, GetCodecFromExtension(item.codec));
    // The demo tracks give no read bitrate, so the device falls back to size over length in
    // kbit/s: bits divided by seconds times 1000, truncated.
    EXPECT_EQ(r.bitrate, int(item.size * 8 / (item.length * 1000)));
    // Neither path nor comment is kept for a track, so both read back empty.
    EXPECT_EQ(r.path.Str(), "");
    EXPECT_EQ(r.comment.Str(), "");
    // Each track is rounded down to whole KB before summing, so the device total matches only if
    // it also rounds track by track.
    kb += item.size / 1024;
  }
  EXPECT_EQ(device_->GetAudioFilesSize(), kb);

  // The catalogue built on the device's own operations.
  FixedString256 name;
  std::vector<std::string> artists;
  // A return of zero ends the walk; the expected names are in sorted order, so the device must
  // list artists in that order.
  for (int n = device_->GetFirstArtist(name); n != 0; n = device_->GetNextArtist(name)) artists.push_back(name.Str());
  EXPECT_EQ(artists, (std::vector<std::string>{"Harbor Lights", "Mira Solenne", "Northwind Brass", "The Glass Ferns"}));
  KernelId list;
  std::vector<std::string> lists;
  std::vector<int> sizes;
  for (int n = device_->GetFirstPlaylist(list); n != 0; n = device_->GetNextPlaylist(list)) {
    lists.push_back(device_->GetPlaylistName(list));
    KernelId entry;
    // The return value of GetFirstPlaylistItem is taken as the playlist's entry count; the entry
    // itself is not checked.
    sizes.push_back(device_->GetFirstPlaylistItem(list, entry));
  }
  EXPECT_EQ(lists, (std::vector<std::string>{"Evening Mix", "Road Trip"}));
  EXPECT_EQ(sizes, (std::vector<int>{5, 6}));
  // The first track is expected in exactly one of the two playlists.
  EXPECT_EQ(device_->GetTrackPlaylistCount(tracks[0]), 1);

  const std::vector<KernelId> top = DataItems(DataRoot());
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(device_->IsDataFolder(top[0]), 1);
  // The count is asked after only the root was listed, and the root holds nothing but the one
  // folder.
  EXPECT_EQ(device_->GetDataFileCount(), 0);  // folders are not files
  const std::vector<KernelId> inside = DataItems(top[0]);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(device_->IsDataFolder(inside[0]), 0);
  // The inner item is checked by name and size against the snapshot, which reads the same first
  // word of its id.
  EXPECT_EQ(device_->GetDataItemName(inside[0]), snapshot.items.at(inside[0].word[0]).name);
  EXPECT_EQ(device_->GetDataFileSize(inside[0]), int(snapshot.items.at(inside[0].word[0]).size));

  EXPECT_EQ(device_->GetOwnerName(), "Demo User");
  EXPECT_EQ(device_->GetModelName(), "Dozi Jukebox");
  // A default KernelId asks for the connected player's own model code.
  EXPECT_EQ(device_->GetModelCode(KernelId()), "j1");
  EXPECT_EQ(device_->GetFirmwareVersion(), "1.20.5.0");
  EXPECT_EQ(device_->GetHardwareVersion(), "2.1.0.0");
  // Only the length of the unique id is fixed: 32 characters.
  EXPECT_EQ(device_->GetDeviceUniqueId().size(), 32u);
  // Total and free space are reported in KB, truncated by integer division of the byte counts.
  EXPECT_EQ(device_->GetTotalSpaceKB(), int(snapshot.properties.capacityBytes / 1024));
  EXPECT_EQ(device_->GetFreeSpaceKB(), int(player_->FreeBytes() / 1024));
  device_->ShowSdkVersion();
  // The version is not returned but written into the current block's message text for the caller
  // to show.
  EXPECT_EQ(Block().messageText.Str(), "Version 3.1.0.12");
}

TEST_F(DriverTest, UploadOfARealFileThenDownloadComparedByteForByte) {
  // 3,000,000 samples plus the 44-byte header make a 3,000,044-byte file, large enough to post
  // progress notices on the way.
  const std::string wav = Wav(3'000'000, 7);
  const std::string path = MakeFile("song.wav", wav);
  const TrackRecord record = Record("Ada Lind", "North Light", "Harbour", 4, 136, kCodecWav);
  // The tests in this file set the progress window before each transfer whose notices they wait
  // for.
  device_->SetProgressWindow(window_);
  KernelId unused;
  // A status of 0 means the upload was started; the work continues after the call returns, so it
  // is still running right after.
  ASSERT_EQ(device_->UploadTrack(path, record, unused), 0);
  EXPECT_EQ(device_->IsUploadRunning(), 1);
  // WM_UPLOADDONE carries the result in lParam (0 for success) and the new track's first id word
  // in wParam.
  const auto done = Take(WM_UPLOADDONE);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->lParam, 0);
  EXPECT_EQ(device_->IsUploadRunning(), 0);
  EXPECT_GE(Count(WM_UPLOADPROGRESS), 1u);
  // The track id is rebuilt from the 32-bit value the notice carried.
  const KernelId track(static_cast<std::uint32_t>(done->wParam));
  ASSERT_NE(track.word[0], 0u);

  const std::vector<KernelId> tracks = AudioTracks();
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0], track);
  TrackRecord got;
  device_->GetTrackInfo(track, got);
  EXPECT_EQ(got.title.Str(), "Harbour");
  EXPECT_EQ(got.artist.Str(), "Ada Lind");
  EXPECT_EQ(got.trackNumber, 4);
  EXPECT_EQ(got.length, 136);
  EXPECT_EQ(got.codec, kCodecWav);
  EXPECT_EQ(got.fileSize, int(wav.size()));
  // Worked through: 3,000,044 bytes times 8 is 24,000,352 bits; over 136 s times 1000 that is 176
  // kbit/s.
  EXPECT_EQ(got.bitrate, int(wav.size() * 8 / (136 * 1000)));
  EXPECT_EQ(device_->TrackExists(track), 1);
  // An id the player never issued is reported as absent, not as an error status.
  EXPECT_EQ(device_->TrackExists(KernelId(99999)), 0);

  // Doubled backslashes between the folders reach the SDK as single ones.
  std::string target = platform::FromPosixPath(dir_ + "/out");
  std::filesystem::create_directories(dir_ + "/out");
  // Every backslash of the folder is doubled and the file name is joined by a doubled pair; the
  // device must fold each pair back into one before the path reaches the SDK.
  target = platform::ReplaceAll(target, "\\", "\\\\") + "\\\\copy.wav";
  device_->SetProgressWindow(window_);
  ASSERT_EQ(device_->DownloadTrack(track, target, 0), 0);
  // lastDestination records the exact path the SDK was given, so the folding is checked on what
  // was sent, not on where the file landed.
  EXPECT_EQ(sdk_->lastDestination, platform::FromPosixPath(dir_ + "/out/copy.wav"));
  EXPECT_EQ(device_->IsDownloadRunning(), 1);
  const auto downloaded = Take(WM_DOWNLOADDONE);
  ASSERT_TRUE(downloaded.has_value());
  EXPECT_EQ(downloaded->lParam, 0);
  EXPECT_EQ(device_->IsDownloadRunning(), 0);
  // The downloaded copy must match the uploaded WAV byte for byte, header included.
  EXPECT_EQ(ReadPosixFile(dir_ + "/out/copy.wav"), wav);

  EXPECT_EQ(device_->DeleteAudioTrack(track), 0);
  EXPECT_TRUE(AudioTracks().empty());
  // After the delete, the id is neither listed nor reported as existing.
  EXPECT_EQ(device_->TrackExists(track), 0);
}

// A track's bitrate is the one its file was read with (a CBR file's frames, a VBR file's
// mean), not its size over its length in whole seconds, which counts the tags and the
// cut second; only a track the player got without one (an older store's) is given that.
TEST_F(DriverTest, ATracksBitrateIsTheOneItsFileWasReadWith) {
  // The payload is random bytes with an mp3 name, so no frames are parsed; only the bitrate given
  // in each record decides the outcome.
  const std::string path = MakeFile("tagged.mp3", RandomBytes(170'000, 4));
  TrackRecord told = Record("Rate", "Album", "Told", 1, 10);
  told.fileSize = 170'000;  // 10.6 s of 128 kbit/s and a tag: 136 by size and length
  told.bitrate = 128;
  TrackRecord untold = Record("Rate", "Album", "Untold", 2, 10);
  untold.fileSize = 170'000;
  // The first record carries a bitrate of 128 and keeps it; the second has none and gets 170,000
  // times 8 bits over 10 s times 1000, which is 136.
  for (const auto& [record, bitrate] : {std::pair{told, 128}, std::pair{untold, 136}}) {
    SCOPED_TRACE(record.title.Str());
    // The fixture's UploadTrack helper waits for the upload to end and returns the new track's id.
    const KernelId track = UploadTrack(path, record);
    ASSERT_NE(track.word[0], 0u);
    // The single-field read and the whole-record read must agree on the bitrate.
    EXPECT_EQ(device_->GetTrackBitrate(track), bitrate);
    TrackRecord got;
    device_->GetTrackInfo(track, got);
    EXPECT_EQ(got.bitrate, bitrate);
  }
}

// The same song file sent again (an album sent twice) is refused as existing and adds
// nothing; a file of other bytes, or other tags, is another track.
TEST_F(DriverTest, ATrackThePlayerHoldsAlreadyIsRefusedAsExisting) {
  const std::string path = MakeFile("a.mp3", RandomBytes(200'000, 2));
  // Same size as the first file but a different seed, so the two files differ only in their bytes.
  const std::string other = MakeFile("b.mp3", RandomBytes(200'000, 3));
  const TrackRecord tags = Record("Artist", "Album", "Title");
  // The track all the cases are compared with; only the first case matches it in both file and
  // tags.
  const KernelId held = UploadTrack(path, tags);
  TrackRecord otherYear = tags;
  // Only the year differs, which is enough for a new track.
  otherYear.year += 1;
  const struct {
    const char* what;
    std::string file;
    TrackRecord record;
    int status;
  } cases[] = {
      {"the same file and tags", path, tags, kStatusFileExists},
      {"the same tags, other bytes", other, tags, kStatusOk},
      {"another title", path, Record("Artist", "Album", "Title 2"), kStatusOk},
      {"another album", path, Record("Artist", "Album 2", "Title"), kStatusOk},
      {"another artist", path, Record("Artist 2", "Album", "Title"), kStatusOk},
      {"other capitals", path, Record("artist", "album", "title"), kStatusOk},
      {"another year", path, otherYear, kStatusOk},
      {"another track number", path, Record("Artist", "Album", "Title", 2), kStatusOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = AudioTracks().size();
    device_->SetProgressWindow(window_);
    KernelId unused;
    // A refused duplicate returns kStatusFileExists at once and posts no done notice; a started
    // upload returns kStatusOk.
    ASSERT_EQ(device_->UploadTrack(c.file, c.record, unused), c.status);
    if (c.status == kStatusOk) {
      // Waiting for the end keeps the next case's count from seeing an upload still under way.
      ASSERT_TRUE(Take(WM_UPLOADDONE).has_value());
    }
    // The refused case adds nothing; each other case adds exactly one track.
    EXPECT_EQ(AudioTracks().size(), before + (c.status == kStatusOk ? 1 : 0));
  }
  // A track retitled or deleted no longer holds its old tags.
  KernelId unused;
  ASSERT_EQ(device_->SetTrackTitle(held, "Retitled"), 0);
  // After the retitle the held track carries the new title, so the same file with those tags is
  // now the duplicate.
  EXPECT_EQ(device_->UploadTrack(path, Record("Artist", "Album", "Retitled"), unused), kStatusFileExists);
  // The old tags are free again, so the same file with them is a new track.
  const KernelId again = UploadTrack(path, tags);
  ASSERT_EQ(device_->DeleteAudioTrack(again), 0);
  UploadTrack(path, tags);
  // Counted: 1 held plus 7 accepted cases make 8, the refused retitled upload adds none, the
  // upload made free by the retitle makes 9, its delete 8, and the last upload 9.
  EXPECT_EQ(AudioTracks().size(), 9u);
}

TEST_F(DriverTest, CancelledTransfersStillEndButTellNoProgress) {
  // 400,000 bytes give the cancel time to land before the copy posts any progress.
  const std::string path = MakeFile("a.mp3", RandomBytes(400'000, 3));
  device_->SetProgressWindow(window_);
  KernelId unused;
  ASSERT_EQ(device_->UploadTrack(path, Record("A", "B", "C"), unused), 0);
  // Cancelled right after the start, before any progress notice is posted.
  device_->CancelTransfer();
  // A cancelled upload still ends with its done notice, so a waiting window is not left hanging.
  ASSERT_TRUE(Take(WM_UPLOADDONE).has_value());
  EXPECT_EQ(Count(WM_UPLOADPROGRESS), 0u);
}

TEST_F(DriverTest, TagsWrittenAreWhatIsReadNext) {
  const KernelId track = UploadTrack(MakeFile("a.mp3", RandomBytes(5000, 1)), Record("Old", "Album", "Title"));
  EXPECT_EQ(device_->GetTrackArtist(track), "Old");
  EXPECT_EQ(device_->SetTrackArtist(track, "New"), 0);
  // A tag write is seen by the next read rather than an earlier cached value.
  EXPECT_EQ(device_->GetTrackArtist(track), "New");
  TrackRecord r = Record("Artist 2", "Album 2", "Title 2", 9);
  r.year = 1977;
  EXPECT_EQ(device_->SetTrackInfo(track, r), 0);
  // The default name joins artist, album, a two-digit track number (9 becomes 09) and title, with
  // the mp3 extension.
  EXPECT_EQ(device_->GetDefaultFileName(track), "Artist 2 - Album 2 - 09 - Title 2.mp3");
  EXPECT_EQ(device_->GetTrackYear(track), 1977);
  // No attribute keeps a comment: refused with a reason, never answered as stored.
  EXPECT_EQ(device_->SetTrackComment(track, "not kept"), 1);
  EXPECT_EQ(device_->GetCurrentBlock()->replyText.Str(), "This player does not keep comments.");
  // An empty comment is refused just the same, so no comment value is ever reported as stored.
  EXPECT_EQ(device_->SetTrackComment(track, ""), 1);
  EXPECT_EQ(device_->GetTrackComment(track), "");
  // The catalogue sees the change.
  FixedString256 name;
  // The catalogue now holds only the new artist, so the walk finds one and returns 1.
  ASSERT_EQ(device_->GetFirstArtist(name), 1);
  EXPECT_EQ(name.Str(), "Artist 2");
}

TEST_F(DriverTest, AttributeReadsFollowTheSizeTheSdkReportsAndAFailedReadIsNotKept) {
  const KernelId track = UploadTrack(MakeFile("a.mp3", RandomBytes(5000, 1)), Record("Artist", "Album", "Title"));
  // A block larger than the 4096-byte buffer: a long entry before the title.
  std::vector<std::uint8_t> big = SdkAttributeBlock()
                                      .Text("PADDING", std::string(6000, 'p'))
                                      .Text("TITLE", "Far Away")
                                      .Number("YEAR", 1999)
                                      .Bytes();
  // The hook plays the SDK's sizing protocol: a zero-size buffer only learns the size, a buffer
  // too small is refused, a large enough one receives the whole block.
  sdk_->attributes = [&](const SdkItem& item, std::uint32_t bufferSize, std::uint32_t* size,
                         void* buffer) -> std::optional<SdkResult> {
    // nullopt passes every other item to the simulator's own answer.
    if (item.id != track.word[0]) return std::nullopt;
    *size = std::uint32_t(big.size());
    // The size is reported on every call, so the device can re-ask with a buffer of the reported
    // size.
    if (bufferSize == 0) return platform::kSdkOk;
    // With the 6000-byte padding the block exceeds the device's 4096-byte buffer, so reading the
    // title here shows the device follows the reported size.
    if (bufferSize < big.size()) return platform::kSdkErrInvalidArg;
    std::memcpy(buffer, big.data(), big.size());
    return platform::kSdkOk;
  };
  EXPECT_EQ(device_->GetTrackTitle(track), "Far Away");
  EXPECT_EQ(device_->GetTrackYear(track), 1999);
  // Removing the hook returns the track to the simulator's stored attributes.
  sdk_->attributes = nullptr;

  device_->SetTrackTitle(track, "Title");  // forgets the cached record
  // Only the next single GetItemAttributes call fails with busy.
  sdk_->Fail("GetItemAttributes", platform::kSdkErrBusy, 1);
  // The failed read answers an empty title.
  EXPECT_EQ(device_->GetTrackTitle(track), "");
  EXPECT_EQ(device_->GetTrackTitle(track), "Title");  // asked again, not the failed read
}

// A track's attributes are read from the player once while it stays connected, also
// across changes of the catalogue (a transfer's new track is the one read); a track this
// device changes or deletes is read anew, and a refresh or a new connection reads all.
// The list of the tracks is asked once until they change.
TEST_F(DriverTest, TrackAttributesAreReadOnceUntilTheTrackChanges) {
  std::vector<KernelId> tracks;
  for (int i = 0; i < 3; ++i) {
    tracks.push_back(UploadTrack(MakeFile("k" + std::to_string(i), RandomBytes(3000, i)),
                                 Record("Artist", "Album", "T" + std::to_string(i), i + 1)));
  }
  // Counts the attribute reads of one full walk; invalidating the index first makes the walk run
  // over every track again.
  auto reads = [&] {
    const int before = sdk_->Calls("GetItemAttributes");
    device_->InvalidateTrackIndex();  // as after a transfer: the walk counts the tracks again
    KernelId t;
    TrackRecord r;
    for (int n = device_->GetFirstAudioTrackInfo(t, r); n > 0; n = device_->GetNextAudioTrackInfo(t, r)) {
    }
    return sdk_->Calls("GetItemAttributes") - before;
  };
  // The first walk fills the cache; its read count is not checked.
  reads();
  EXPECT_EQ(reads(), 0);
  const KernelId fourth = UploadTrack(MakeFile("k3", RandomBytes(3000, 3)), Record("Artist", "Album", "T3", 4));
  // Only the newly uploaded track is read; the three cached ones are not.
  EXPECT_EQ(reads(), 1);  // the new track alone

  ASSERT_EQ(device_->SetTrackTitle(tracks[0], "Renamed"), 0);
  // The retitle drops only that track's cached record.
  EXPECT_EQ(reads(), 1);
  EXPECT_EQ(device_->GetTrackTitle(tracks[0]), "Renamed");
  ASSERT_EQ(device_->DeleteAudioTrack(tracks[1]), 0);
  // The deleted track is not answered from the cache; its read fails and leaves the error in the
  // reply code.
  EXPECT_EQ(device_->GetTrackTitle(tracks[1]), "");  // gone from the player, not kept
  EXPECT_NE(Block().replyCode, 0);
  // The walk now covers three tracks, all cached, so nothing is read.
  EXPECT_EQ(reads(), 0);

  device_->RefreshStorage();
  // A refresh rereads all three remaining tracks.
  EXPECT_EQ(reads(), 3);
  device_->Disconnect();
  device_->Connect();
  // A new connection rereads them as well.
  EXPECT_EQ(reads(), 3);
  EXPECT_EQ(device_->GetTrackTitle(fourth), "T3");

  // The list of the tracks is asked of the player once until they change.
  const std::size_t listed = AudioTracks().size();
  // FindFirstChild marks the start of a walk of the player's tracks.
  const int walks = sdk_->Calls("FindFirstChild");
  EXPECT_EQ(AudioTracks().size(), listed);
  // A second listing with no change between asks the player nothing.
  EXPECT_EQ(sdk_->Calls("FindFirstChild"), walks);
  UploadTrack(MakeFile("k4", RandomBytes(3000, 4)), Record("Artist", "Album", "T4", 5));
  // An upload changes the tracks, so the next listing asks again and sees one more.
  EXPECT_EQ(AudioTracks().size(), listed + 1);
  ASSERT_EQ(device_->DeleteAudioTrack(fourth), 0);
  EXPECT_EQ(AudioTracks().size(), listed);
}

TEST_F(DriverTest, ReadsOfAnItemThePlayerDoesNotHoldReportItsFailure) {
  const KernelId track = UploadTrack(MakeFile("a.mp3", RandomBytes(5000, 1)), Record("Artist", "Album", "Title"));
  // A real folder whose modified time is read at the end, to show a good read leaves the reply
  // code untouched.
  KernelId folder;
  ASSERT_EQ(device_->CreateDataFolder("Docs", DataRoot(), folder), 0);
  // Two ids the player never issued, one read as a track and one as a data file.
  KernelId phantom(987654);
  KernelId phantomFile(987655);
  // Each read answers its default and leaves the player's failure for the caller.
  const std::vector<std::pair<const char*, std::function<bool()>>> reads = {
      {"title", [&] { return device_->GetTrackTitle(phantom).empty(); }},
      {"artist", [&] { return device_->GetTrackArtist(phantom).empty(); }},
      {"number", [&] { return device_->GetTrackNumber(phantom) == 0; }},
      {"size", [&] { return device_->GetTrackSize(phantom) == 0; }},
      {"locked", [&] { return device_->IsTrackLocked(phantom) == 0; }},
      {"data file size", [&] { return device_->GetDataFileSize(phantomFile) == 0; }},
      {"data modified", [&] { return device_->GetDataItemModifiedTime(phantomFile) == 0; }},
      {"data attributes", [&] { return device_->GetDataItemAttributes(phantomFile) == 0; }},
  };
  for (const auto& [what, read] : reads) {
    SCOPED_TRACE(what);
    // The reply is cleared before each read so a code left by an earlier read cannot pass the
    // check.
    Block().replyCode = 0;
    Block().replyText.Set("");
    EXPECT_TRUE(read());
    // The player's invalid-id code is kept in the reply for the caller, with its text.
    EXPECT_EQ(Block().replyCode, static_cast<std::int32_t>(platform::kSdkErrInvalidId));
    EXPECT_EQ(Block().replyText.Str(), "Invalid track, file, or playlist ID.");
    // The failure is recorded without raising a message box.
    EXPECT_EQ(Block().messageFlag, 0u);  // nothing for a message box
  }
  // The whole record's read answers the failure too, so a statement over the tracks can
  // tell a track that is gone from one with empty tags.
  Block().replyCode = 0;
  TrackRecord record;
  // A stale title shows that the failed read clears the record instead of leaving old values.
  record.title.Set("stale");
  // The whole-record read returns 1 on failure.
  EXPECT_EQ(device_->GetTrackInfo(phantom, record), 1);
  EXPECT_EQ(record.title.Str(), "");
  EXPECT_EQ(Block().replyCode, static_cast<std::int32_t>(platform::kSdkErrInvalidId));
  // A read of an item that is there leaves the reply alone.
  Block().replyCode = 0;
  // On success the whole-record read returns 0 and fills the tags.
  ASSERT_EQ(device_->GetTrackInfo(track, record), 0);
  EXPECT_EQ(record.title.Str(), "Title");
  EXPECT_EQ(record.artist.Str(), "Artist");
  // The record's bitrate matches the single-field read of the same track.
  EXPECT_EQ(record.bitrate, device_->GetTrackBitrate(track));
  EXPECT_EQ(device_->GetTrackTitle(track), "Title");
  // A folder also has a nonzero modified time.
  EXPECT_EQ(device_->GetDataItemModifiedTime(folder) != 0, true);
  EXPECT_EQ(Block().replyCode, 0);
}

TEST_F(DriverTest, ContactTracksAreLeftOutOfTheTrackWalkButCountInTheSize) {
  for (int i = 0; i < 3; ++i) UploadTrack(MakeFile("m" + std::to_string(i), RandomBytes(3000, i)), Record("A", "B", "T"));
  for (int i = 0; i < 2; ++i) {
    // Artist, album and title in braces mark these as contact entries; 2048 random bytes each.
    UploadTrack(MakeFile("c" + std::to_string(i), RandomBytes(2048, 9)), Record("{Contacts}", "{Mara}", "{ PH 1 }", i + 1));
  }
  // Invalidating the index makes the next walk count again.
  device_->InvalidateTrackIndex();
  // Before any walk the size covers all five: three of 3000 bytes and two of 2048, each 2 KB when
  // rounded down.
  EXPECT_EQ(device_->GetAudioFilesSize(), 3 * 2 + 2 * 2);  // all five, each rounded down
  KernelId id;
  // The walk returns the count of music tracks, leaving out the two contact entries.
  EXPECT_EQ(device_->GetFirstAudioTrack(id), 3);
  EXPECT_EQ(AudioTracks().size(), 3u);
  // Once walked, the size covers only the three music tracks: 3 times 2 KB.
  EXPECT_EQ(device_->GetAudioFilesSize(), 3 * 2);  // now the counted music only

  // With this setting the walk's first call returns 1 instead of the track count.
  key_->SetDword("JB_DisableSummaryCounts", 1);
  device_->InvalidateTrackIndex();
  EXPECT_EQ(device_->GetFirstAudioTrack(id), 1);
}

TEST_F(DriverTest, DataFoldersAndFiles) {
  const KernelId root = DataRoot();
  // The data root has its own fixed first id word, and 1 as its second word, like every data item
  // here.
  EXPECT_EQ(root.word[0], platform::kSdkDataRootId);
  EXPECT_EQ(root.word[1], 1u);
  KernelId docs, inner;
  ASSERT_EQ(device_->CreateDataFolder("Docs", root, docs), 0);
  EXPECT_NE(docs.word[0], 0u);
  EXPECT_EQ(docs.word[1], 1u);
  EXPECT_EQ(device_->GetDataItemName(docs), "Docs");
  ASSERT_EQ(device_->CreateDataFolder("Inner", docs, inner), 0);
  KernelId again;
  // A second folder of the same name under the same parent is refused with status 11.
  EXPECT_EQ(device_->CreateDataFolder("Docs", root, again), 11);

  const std::string bytes = RandomBytes(70'000, 5);
  const std::string path = MakeFile("notes.txt", bytes);
  ::chmod((dir_ + "/notes.txt").c_str(), 0444);
  struct stat st {};
  ::stat((dir_ + "/notes.txt").c_str(), &st);
  // The fixture's UploadData helper waits for the upload and returns the new data item's id.
  const KernelId file = UploadData(path, docs);
  ASSERT_NE(file.word[0], 0u);

  std::vector<KernelId> items = DataItems(docs);
  ASSERT_EQ(items.size(), 2u);
  std::set<std::string> names;
  // The listing order is not fixed, so the names are compared as a set.
  for (const KernelId& i : items) names.insert(std::string(i.GetName()));
  EXPECT_EQ(names, (std::set<std::string>{"Inner", "notes.txt"}));
  // A source whose name is not the file's (a short link to it) gets the name it is given.
  ASSERT_NE(UploadData(MakeFile("f.txt", "linked"), inner, "the file's own name.txt").word[0], 0u);
  ASSERT_EQ(DataItems(inner).size(), 1u);
  // The item takes the name passed to the upload, not the source file's name.
  EXPECT_EQ(DataItems(inner)[0].GetName(), "the file's own name.txt");
  EXPECT_EQ(device_->DeleteDataFile(DataItems(inner)[0]), 0);
  // The file is picked from the earlier listing by name, since its position is not fixed.
  const KernelId listed = items[0].GetName() == "notes.txt" ? items[0] : items[1];
  EXPECT_EQ(device_->IsDataFolder(listed), 0);
  EXPECT_EQ(device_->GetDataFileSize(listed), int(bytes.size()));
  // The data item keeps the source's modification time in whole seconds.
  EXPECT_EQ(device_->GetDataItemModifiedTime(listed), int(st.st_mtime));
  EXPECT_EQ(device_->GetDataItemAttributes(listed), 0x21);  // archive, read-only
  KernelId parent;
  device_->GetDataItemParent(listed, parent);
  EXPECT_EQ(parent.word[0], docs.word[0]);
  EXPECT_EQ(parent.word[1], 1u);

  // Moving, renaming: what is read next is the new state.
  EXPECT_EQ(device_->MoveDataItem(listed, inner), 0);
  device_->GetDataItemParent(listed, parent);
  EXPECT_EQ(parent.word[0], inner.word[0]);
  EXPECT_EQ(DataItems(inner).size(), 1u);
  // A folder cannot move into its own sub-folder; the call returns 1 with the invalid-arguments
  // reply.
  EXPECT_EQ(device_->MoveDataItem(docs, inner), 1);  // a folder into its own sub-folder
  EXPECT_EQ(Block().replyText.Str(), "Invalid or NULL arguments.");
  EXPECT_EQ(device_->RenameDataFile(listed, "renamed.txt"), 0);
  EXPECT_EQ(DataItems(inner)[0].GetName(), "renamed.txt");
  EXPECT_EQ(device_->RenameDataFolder(inner, "Deeper"), 0);
  // The renamed folder is now the only item in Docs, since the file moved out of it.
  EXPECT_EQ(DataItems(docs)[0].GetName(), "Deeper");

  EXPECT_EQ(Download(listed, dir_ + "/back.txt", false), 0);
  // The downloaded file matches the bytes uploaded before the move and rename.
  EXPECT_EQ(ReadPosixFile(dir_ + "/back.txt"), bytes);

  // A folder that still holds something stays, and says so.
  EXPECT_EQ(device_->DeleteDataFolder(inner), 1);
  EXPECT_EQ(Block().replyText.Str(), "Unspecified failure.");
  EXPECT_EQ(device_->DeleteDataFile(listed), 0);
  EXPECT_EQ(device_->DeleteDataFolder(inner), 0);
  EXPECT_TRUE(DataItems(docs).empty());

  KernelId unused;
  // A missing source is refused at once with kStatusFailed.
  EXPECT_EQ(device_->UploadDataFile(platform::FromPosixPath(dir_ + "/missing.txt"), docs, unused, {}), kStatusFailed);
}

TEST_F(DriverTest, DataRootCountsSumFiftyFilesAndEstimateMore) {
  const KernelId root = DataRoot();
  KernelId folder;
  ASSERT_EQ(device_->CreateDataFolder("F", root, folder), 0);
  // 1500 bytes each: 1 KB when rounded down.
  const std::string path = MakeFile("f.bin", RandomBytes(1500, 2));
  for (int i = 0; i < 50; ++i) {
    // Each upload comes from its own copy, so each lands in the root as a separate file.
    std::filesystem::copy_file(dir_ + "/f.bin", dir_ + "/f" + std::to_string(i) + ".bin");
    UploadData(platform::FromPosixPath(dir_ + "/f" + std::to_string(i) + ".bin"), root);
  }
  // After uploads and before a new listing the count is unknown and answered as -1.
  EXPECT_EQ(device_->GetDataFileCount(), -1);  // not listed since the last change
  EXPECT_EQ(DataItems(root).size(), 51u);
  // Listing the root's 51 items gives the count of its 50 files, the folder left out.
  EXPECT_EQ(device_->GetDataFileCount(), 50);
  // Up to this count the size is the sum of the files: 50 times 1 KB.
  EXPECT_EQ(device_->GetDataFilesSize(), 50);  // 1500 bytes: 1 KB each
  for (int i = 50; i < 60; ++i) {
    std::filesystem::copy_file(dir_ + "/f.bin", dir_ + "/f" + std::to_string(i) + ".bin");
    UploadData(platform::FromPosixPath(dir_ + "/f" + std::to_string(i) + ".bin"), root);
  }
  KernelId first;
  // The first-item call returns the number of items: 60 files plus the folder.
  EXPECT_EQ(device_->GetFirstDataItem(root, first), 61);  // the folder too
  EXPECT_EQ(device_->GetDataFileCount(), 60);
  // With 60 files the size is no longer summed but taken as total space less the audio and the
  // free space.
  EXPECT_EQ(device_->GetDataFilesSize(),
            device_->GetTotalSpaceKB() - device_->GetAudioFilesSize() - device_->GetFreeSpaceKB());
}

// Only plain files are uploaded: a FIFO would block the manager's thread in open() for
// good, a folder or a vanished file has nothing to copy. Each is refused with its reason,
// never thrown (that would end the whole transfer).
TEST_F(DriverTest, UploadsOfFilesThatAreNoPlainFilesAreRefusedAtOnce) {
  const std::string fifo = dir_ + "/pipe.mp3";
  // A FIFO of a music name: opening it for reading would block until a writer came.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(dir_ + "/folder.mp3");
  const KernelId root = DataRoot();
  // A FIFO, a folder and a file that does not exist; each is refused.
  for (const std::string& posix : {fifo, dir_ + "/folder.mp3", dir_ + "/gone.mp3"}) {
    const std::string path = platform::FromPosixPath(posix);
    KernelId unused;
    // The reply text is cleared so the check finds this round's reason.
    Block().replyText.Set("");
    EXPECT_EQ(device_->UploadTrack(path, Record("A", "B", "C"), unused), kStatusFailed) << posix;
    // The reason names the file as not openable for reading.
    EXPECT_NE(Block().replyText.Str().find("could not be opened for reading"), std::string::npos) << posix;
    EXPECT_EQ(device_->UploadDataFile(path, root, unused, {}), kStatusFailed) << posix;
    // A refused upload is not left marked as running.
    EXPECT_EQ(device_->IsUploadRunning(), 0);
  }
  EXPECT_TRUE(AudioTracks().empty());
  EXPECT_TRUE(DataItems(root).empty());
}

TEST_F(DriverTest, InjectedFailuresGiveTheirStatusAndLoseNothing) {
  const std::string path = MakeFile("x.mp3", RandomBytes(10'000, 4));
  // The one track that every case must leave untouched.
  const KernelId kept = UploadTrack(path, Record("Kept", "Kept", "Kept"));
  const KernelId root = DataRoot();
  const struct {
    const char* what;
    platform::SimFault fault;
    std::function<int()> run;
    int status;
  } kCases[] = {
      {"busy upload", platform::SimFault::kBusy, [&] { KernelId u; return device_->UploadTrack(path, Record("A", "B", "C"), u); }, 2},
      {"storage full", platform::SimFault::kStorageFull, [&] { KernelId u; return device_->UploadTrack(path, Record("A", "B", "C"), u); }, 8},
      {"file exists", platform::SimFault::kFileExists, [&] { KernelId u; return device_->UploadDataFile(path, root, u, {}); }, 7},
      {"copy-protected upload", platform::SimFault::kProtected, [&] { KernelId u; return device_->UploadTrack(path, Record("A", "B", "C"), u); }, 6},
      {"folder exists", platform::SimFault::kFolderExists, [&] { KernelId u; return device_->CreateDataFolder("New", root, u); }, 11},
      {"copy-protected download", platform::SimFault::kProtected, [&] { return device_->DownloadTrack(kept, platform::FromPosixPath(dir_ + "/d.mp3"), 0); }, 6},
      {"busy tag write", platform::SimFault::kBusy, [&] { return device_->SetTrackTitle(kept, "Lost?"); }, 2},
      {"busy tag record write", platform::SimFault::kBusy, [&] { return device_->SetTrackInfo(kept, Record("A", "B", "Lost?")); }, 2},
      {"busy volume", platform::SimFault::kBusy, [&] { return device_->SetVolume(10); }, 2},
  };
  for (const auto& c : kCases) {
    Block().replyCode = 0;
    Block().replyText.Set("");
    // Each fault hits one operation only.
    player_->InjectFault(c.fault, 1);
    // Each fault gives its own status: 2 busy, 8 storage full, 7 file exists, 6 copy-protected, 11
    // folder exists.
    EXPECT_EQ(c.run(), c.status) << c.what;
    // These failures report through the status alone; the reply code stays 0.
    EXPECT_EQ(Block().replyCode, 0) << c.what;  // statuses of their own carry no reply error
    EXPECT_EQ(device_->IsUploadRunning(), 0) << c.what;
    EXPECT_EQ(device_->IsDownloadRunning(), 0) << c.what;
    // Clearing after each case keeps an unused fault from reaching the next case.
    player_->ClearFaults();
  }
  // Pumping lets any notice that a failed transfer might post arrive before counting.
  PumpFor(50);
  EXPECT_EQ(Count(WM_UPLOADDONE), 0u);
  const std::vector<KernelId> tracks = AudioTracks();
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(device_->GetTrackTitle(kept), "Kept");
  EXPECT_TRUE(DataItems(root).empty());
  // The refused download left no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/d.mp3"));
}

TEST_F(DriverTest, PlayOnlyTracksAreNotCopiedOut) {
  const KernelId track = UploadTrack(MakeFile("x.mp3", RandomBytes(1000, 4)), Record("A", "B", "C"));
  // The simulator's play-only flag is set directly on the track's first id word.
  ASSERT_EQ(player_->SetPlayOnly(track.word[0], true), platform::kSdkOk);
  EXPECT_EQ(device_->IsTrackLocked(track), 1);
  // A play-only track is refused with status 6 before the SDK is asked for the file.
  EXPECT_EQ(device_->DownloadTrack(track, platform::FromPosixPath(dir_ + "/y.mp3"), 0), 6);
  EXPECT_EQ(device_->IsDownloadRunning(), 0);
  EXPECT_EQ(sdk_->Calls("GetItemToFile"), 0);
}

TEST_F(DriverTest, WaitsForNoticesThatNeverComeEnd) {
  // Shortens the driver's waits so the calls below return within the test's time bounds.
  KernelDeviceCLSDK3::SetWaitLimitsForTesting(300, 400);
  const KernelId track = UploadTrack(MakeFile("x.mp3", RandomBytes(20'000, 4)), Record("A", "B", "C"));
  // From here on the player sends no notices.
  player_->InjectFault(platform::SimFault::kEventsNeverCome);

  // The folder is made; its notice never comes, and the folder is found by its name.
  KernelId folder;
  const auto start = std::chrono::steady_clock::now();
  // With no notice the device looks the new folder up by its name, so the call still succeeds and
  // returns its id.
  ASSERT_EQ(device_->CreateDataFolder("Silent", DataRoot(), folder), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(folder.word[0], 0u);
  EXPECT_EQ(DataItems(DataRoot()).size(), 1u);
  EXPECT_EQ(DataItems(DataRoot())[0].word[0], folder.word[0]);

  // A download whose end is never told does not hold up the next one for ever.
  ASSERT_EQ(device_->DownloadTrack(track, platform::FromPosixPath(dir_ + "/1.mp3"), 0), 0);
  // With no end notice the first download still counts as running.
  EXPECT_EQ(device_->IsDownloadRunning(), 1);
  // The second download is started anyway once the wait gives up, well within the bound.
  ASSERT_EQ(device_->DownloadTrack(track, platform::FromPosixPath(dir_ + "/2.mp3"), 0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  // The second file is awaited by its full size, since no notice tells when it is done.
  Pump([&] { return ReadPosixFile(dir_ + "/2.mp3").size() == 20'000; });
  // Both copies of the same track must hold the same bytes.
  EXPECT_EQ(ReadPosixFile(dir_ + "/1.mp3"), ReadPosixFile(dir_ + "/2.mp3"));
}

TEST_F(DriverTest, TheDisappearingPlayerEndsTheConnectionAndItsTransfers) {
  const std::string bytes = RandomBytes(200'000, 4);
  const KernelId track = UploadTrack(MakeFile("x.mp3", bytes), Record("A", "B", "C"));
  // The copy completes, but the SDK never tells: from the driver's side it still runs.
  player_->InjectFault(platform::SimFault::kEventsNeverCome);
  device_->SetProgressWindow(window_);
  ASSERT_EQ(device_->DownloadTrack(track, platform::FromPosixPath(dir_ + "/d.mp3"), 0), 0);
  // The copy is whole on disk while the driver still sees it running.
  ASSERT_TRUE(Pump([&] { return ReadPosixFile(dir_ + "/d.mp3").size() == bytes.size(); }));
  PumpFor(50);
  // Notices from before the unplug are dropped, so the done notice awaited below is the one the
  // disconnect posts.
  notices_.clear();
  player_->ClearFaults();
  player_->Unplug();
  ASSERT_TRUE(Pump([&] { return device_->IsConnected() == 0; }));
  // Losing the player ends the transfer the driver still held as running.
  EXPECT_EQ(device_->IsDownloadRunning(), 0);
  const auto done = Take(WM_DOWNLOADDONE, 1000);
  ASSERT_TRUE(done.has_value());
  // The download ends with the not-connected code as its result.
  EXPECT_EQ(done->lParam, static_cast<platform::LPARAM>(platform::kSdkErrNotConnected));
  // Without a connection the model reads empty.
  EXPECT_EQ(device_->GetModelName(), "");

  player_->Replug();
  // After replugging, an explicit Connect restores the device and the track is still there.
  device_->Connect();
  EXPECT_EQ(device_->IsConnected(), 1);
  EXPECT_EQ(AudioTracks().size(), 1u);
}

TEST_F(DriverTest, DevicePropertiesClockAndFixedAnswers) {
  const std::string owner(200, 'o');
  // A 200-character owner name is accepted and read back whole.
  EXPECT_EQ(device_->SetOwnerName(owner), 0);
  EXPECT_EQ(device_->GetOwnerName(), owner);
  // 256 characters are refused with the invalid-arguments reply.
  EXPECT_EQ(device_->SetOwnerName(std::string(256, 'o')), 1);  // more than the SDK keeps
  EXPECT_EQ(Block().replyText.Str(), "Invalid or NULL arguments.");

  const int when = 1'300'000'000;
  EXPECT_EQ(device_->SetDeviceTime(when), 0);
  // The clock is checked within 3 of the value set, since time passes between the set and the
  // read.
  EXPECT_NEAR(device_->GetDeviceTime(), when, 3);
  EXPECT_EQ(device_->Op2120(), 0);

  device_->RecoverMissingTracks();
  // The operation is not supported; the call only fills the message text.
  EXPECT_EQ(Block().messageText.Str(),
            "This operation is not supported by the driver you are using.\n\nIf your file listing is incomplete, "
            "please see the Troubleshooter webpage\nfor information on the Jukebox maintenance boot mode.");
  const int ones[] = {device_->HasClock(), device_->SupportsTagIndex(), device_->SupportsSearch(),
                      device_->SupportsTransfers(), device_->SupportsCopyToComputer(), device_->SupportsAudio(),
                      device_->SupportsDataFiles(), device_->SupportsDataFlag2(), device_->SupportsPlaylists(),
                      device_->SupportsPlayback()};
  // Each of these capability checks answers 1.
  for (int v : ones) EXPECT_EQ(v, 1);
  KernelId id;
  const int zeros[] = {device_->CommitChanges(), device_->IsAutoConnect(), device_->SupportsEject(),
                       device_->SupportsStorageList(), device_->GetFirstStorage(id), device_->SupportsTrackReorder(),
                       device_->SupportsTransferFlag2(), device_->HasDataFilesStatus(), device_->SupportsFMPresets(),
                       device_->SupportsNotes(), device_->SupportsContacts(), device_->SupportsGroup13000()};
  // Each of these answers 0; GetFirstStorage leaves the id empty.
  for (int v : zeros) EXPECT_EQ(v, 0);
  // No storage was found, so its name reads empty.
  EXPECT_EQ(device_->GetStorageName(id), "");
}

TEST_F(DriverTest, ModelCodesAndTheModelCheck) {
  // The fixture's device is released before the loop makes devices of its own.
  device_.reset();
  const struct {
    const char* model;
    const char* code;
    std::uint32_t kind;
    int fits;
    const char* expected;
  } kCases[] = {
      {"Dozi Jukebox", "j1", 1, 1, ""},   {"Dozi Jukebox 2", "j2", 2, 1, ""}, {"Dozi Zed 2", "j2", 3, 0, "Jukebox 3"},
      {"Dozi Jukebox Z", "jz", 4, 1, ""}, {"Dozi DJ", "dj", 5, 1, ""},        {"Dozi Zed", "jz", 1, 0, "Jukebox 1"},
      {"Dozi Jukebox", "j1", 5, 0, "Jukebox DJ"},
  };
  int i = 0;
  for (const auto& c : kCases) {
    platform::SimPlayerOptions options;
    options.modelName = c.model;
    // Each case gets its own folder, so no player is reused between cases.
    const std::string folder = platform::FromPosixPath(dir_ + "/m" + std::to_string(i++));
    std::string error;
    ASSERT_TRUE(platform::CreateSimPlayer(folder, options, &error)) << error;
    KernelDriverCLSDK3 driver(folder);
    auto device = driver.CreateDevice(KernelId(5), KernelId(1));
    FixedString256 expected, actual;
    // VerifyDeviceModel returns 1 when the player fits the kind asked and fills the expected and
    // actual names only on a mismatch.
    EXPECT_EQ(device->VerifyDeviceModel(KernelId(c.kind), expected, actual), c.fits) << c.model;
    EXPECT_EQ(device->GetModelCode(KernelId()), c.code) << c.model;
    EXPECT_EQ(expected.Str(), c.expected) << c.model;
    // On a mismatch the actual name is the player's model name, otherwise empty.
    EXPECT_EQ(actual.Str(), c.fits ? "" : c.model);
  }
  // A player that cannot be opened fits every model.
  KernelDriverCLSDK3 none(platform::FromPosixPath(dir_ + "/nothing"));
  auto device = none.CreateDevice(KernelId(5), KernelId(1));
  FixedString256 expected, actual;
  // With no player to open, any kind is answered as fitting and the device stays disconnected.
  EXPECT_EQ(device->VerifyDeviceModel(KernelId(2), expected, actual), 1);
  EXPECT_EQ(device->IsConnected(), 0);
}

}  // namespace

}  // namespace driver
