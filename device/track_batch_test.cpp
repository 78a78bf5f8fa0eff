#include "device/track_batch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/memory_device.h"
#include "device/track_cache.h"

namespace device {

namespace {

struct Step {
  KernelId id;
  TrackRecord record;
};

// The walk one track per step, as GetFirstAudioTrackInfo and GetNextAudioTrackInfo give it.
std::vector<Step> StepByStep(KernelDevice& device) {
  std::vector<Step> steps;
  Step s;
  for (int r = device.GetFirstAudioTrackInfo(s.id, s.record); r > 0; r = device.GetNextAudioTrackInfo(s.id, s.record)) {
    steps.push_back(s);
    s.record = TrackRecord();
  }
  return steps;
}

// A device that counts the batches it is asked for, or answers none (a manager older than
// the batches leaves the block as the request put it).
class BatchCounting : public ForwardingDevice {
 public:
  explicit BatchCounting(KernelDevice& player) : ForwardingDevice(player) {}
  int batches = 0;
  bool knowsBatches = true;
  int GetAudioTrackBatch(int first, std::span<char> batch) override {
    ++batches;
    if (!knowsBatches) return 0;
    return ForwardingDevice::GetAudioTrackBatch(first, batch);
  }
};

// Every track comes with its id and the fields GetTrackInfo fills, exactly as step by
// step, in as few batches as the texts allow: full-length texts, cut multi-byte texts,
// control characters, ids with names; and one track at a time from a manager that
// answers no batches.
TEST(TrackBatchTest, AWalkInBatchesGivesWhatTheStepsGive) {
  MemoryDevice player;
  BatchCounting device(player);
  const std::string full(256, 'f');
  const std::string cut = std::string(255, 'a') + "\xE6\x9D\xB1";
  for (int i = 0; i < 300; ++i) {
    const bool big = i % 50 == 0;
    player.AddTrack({.artist = big ? full : "Artist " + std::to_string(i % 7), .album = big ? cut : "Album",
                     .title = "T\r\n" + std::to_string(i), .genre = big ? full : "", .comment = big ? full : "c",
                     .path = big ? std::string(300, 'p') : "", .number = i, .year = 1990 + i, .length = -i,
                     .bitrate = 320, .fileSize = i * 1000, .codec = i % 2 == 0 ? kCodecMp3 : kCodecWav,
                     .locked = i % 3 == 0});
  }
  // Fields beyond those GetTrackInfo fills travel too (the in-memory device fills them).
  TrackRecord rich;
  rich.title.Set("Rich");
  rich.composer.Set("Composer");
  rich.grouping.Set("Grouping");
  rich.extraText.Set("Extra");
  rich.sampleRate = 44100;
  rich.rating = 80;
  rich.tempo = -120;
  rich.playCount = 7;
  rich.extraWord2 = 0xFFFFFFFFu;
  rich.compilation = 1;
  player.AddTrack(rich);
  const std::vector<Step> want = StepByStep(device);
  ASSERT_EQ(want.size(), 301u);
  ASSERT_EQ(want.back().record.sampleRate, 44100);

  for (const bool knows : {true, false}) {
    device.knowsBatches = knows;
    device.batches = 0;
    std::vector<Step> got;
    std::uint64_t requests = 0;
    const int answer = WalkAudioTracks(
        device,
        [&](const KernelId& id, const TrackRecord& record) {
          got.push_back({id, record});
          return true;
        },
        &requests);
    EXPECT_EQ(answer, 301);
    ASSERT_EQ(got.size(), want.size()) << knows;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].id, want[i].id) << i;
      // Every byte of the record, whatever fields the device fills.
      EXPECT_EQ(std::memcmp(&got[i].record, &want[i].record, sizeof(TrackRecord)), 0) << i;
    }
    if (knows) {
      EXPECT_GE(device.batches, 3);  // 300 tracks of ~150 bytes, a few of ~1,700
      EXPECT_LE(device.batches, 8);
      EXPECT_EQ(requests, static_cast<std::uint64_t>(device.batches));
    } else {
      EXPECT_EQ(device.batches, 1);  // then step by step
      EXPECT_EQ(requests, 303u);  // the batch, the first step, 300 more and the end
    }
  }

  // A walk stopped early, and a player without tracks.
  int seen = 0;
  WalkAudioTracks(device, [&](const KernelId&, const TrackRecord&) { return ++seen < 5; });
  EXPECT_EQ(seen, 5);
  MemoryDevice empty;
  EXPECT_EQ(WalkAudioTracks(empty, [](const KernelId&, const TrackRecord&) { return true; }), 0);
}

// A record that does not read comes with its answer and ends its batch; the walk goes on
// after it, and a walk without the answers lists the track as the steps do.
TEST(TrackBatchTest, ARecordThatDoesNotReadComesWithItsAnswer) {
  class Failing : public MemoryDeviceBase {
   public:
    KernelId failing;
    int GetTrackInfo(const KernelId& track, TrackRecord& record) override {
      if (track == failing) return 7;
      return MemoryDeviceBase::GetTrackInfo(track, record);
    }
  } player;
  BatchCounting device(player);
  std::vector<KernelId> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(player.AddTrack({.title = "T" + std::to_string(i)}));
  player.failing = ids[3];

  std::vector<std::pair<std::string, int>> seen;
  const std::optional<int> answer = WalkAudioTrackBatches(device, [&](const KernelId& id, const TrackRecord& r, int read) {
    seen.emplace_back(read == 0 ? r.title.Str() : std::to_string(id.GetItemId()), read);
    return true;
  });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, 10);
  ASSERT_EQ(seen.size(), 10u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const std::pair<std::string, int> want =
        i == 3 ? std::pair{std::to_string(ids[3].GetItemId()), 7} : std::pair{"T" + std::to_string(i), 0};
    EXPECT_EQ(seen[i], want) << i;
  }
  EXPECT_EQ(device.batches, 2);
  int all = 0;
  WalkAudioTracks(device, [&](const KernelId&, const TrackRecord&) { return ++all > 0; });
  EXPECT_EQ(all, 10);

  device.knowsBatches = false;
  EXPECT_FALSE(WalkAudioTrackBatches(device, [](const KernelId&, const TrackRecord&, int) { return true; }));
}

// A batch is read from a block every process of the namespace may write: nothing past its
// end, no text longer than its field, a count beyond what follows, and a walk that meets
// such a batch fails rather than lists a part of the player.
TEST(TrackBatchTest, ABatchThatDoesNotReadWholeIsRefused) {
  std::vector<char> area(kTrackBatchBytes);
  TrackBatchWriter writer(area);
  KernelId id = KernelId::FromItemId(42);
  id.SetName("named");
  TrackRecord record;
  record.title.Set("Title");
  ASSERT_TRUE(writer.Add(id, record));
  ASSERT_TRUE(writer.Add(id, record));
  // The second track's bytes: four words, the name, 18 numbers, 5 flags and the tempo of
  // one byte each, nine texts (the title's five bytes).
  const std::size_t one = 4 + (1 + 5) + 18 + 5 + 1 + 9 * 1 + 5;

  struct Case {
    const char* what;
    std::size_t at;            // bytes to change (from the area's start)
    std::vector<char> bytes;   // their new values
    std::size_t size;          // the area's size
    std::uint32_t readable;    // tracks read before the reader stops
    bool whole;
  };
  const std::size_t second = kTrackBatchHeaderBytes + one;
  const std::size_t secondTitle = second + 4 + (1 + 5) + 18 + 5 + 1 + 3;  // past the path, artist and album
  const std::size_t cut = second + 10;
  const Case cases[] = {
      {"whole", 0, {}, area.size(), 2, true},
      {"the count past the batch's end", 4, {9}, area.size(), 2, false},
      {"the batch's size inside the second track", 12, {static_cast<char>(cut & 0xFF), static_cast<char>(cut >> 8)},
       area.size(), 1, false},
      {"the area ends inside the second track", 0, {}, second + 10, 1, false},
      {"a name longer than its field (257)", second + 4, {'\x81', '\x02'}, area.size(), 1, false},
      {"a text longer than its field (261)", secondTitle, {'\x85', '\x02'}, area.size(), 1, false},
      {"a length past the area's end", second + 4, {'\xFF', '\x01'}, second + 100, 1, false},
      {"a number of more than 32 bits", second, {'\xFF', '\xFF', '\xFF', '\xFF', '\x7F'}, area.size(), 1, false},
      {"a header alone", 0, {}, kTrackBatchHeaderBytes, 0, false},
      {"an unread mark, the second track's last bytes taken for its answer", 8, {2}, area.size(), 1, false},
      {"an unread mark in a header alone", 8, {2}, kTrackBatchHeaderBytes, 0, false},
      {"less than a header: no batch", 0, {}, 4, 0, true},
  };
  for (const Case& c : cases) {
    std::vector<char> bytes = area;
    for (std::size_t i = 0; i < c.bytes.size(); ++i) bytes[c.at + i] = c.bytes[i];
    TrackBatchReader reader(std::span<const char>(bytes.data(), c.size));
    KernelId got;
    TrackRecord gotRecord;
    std::uint32_t read = 0;
    while (reader.Next(got, gotRecord)) {
      ++read;
      EXPECT_EQ(got, id) << c.what;
      EXPECT_EQ(gotRecord.title.Str(), "Title") << c.what;
    }
    EXPECT_EQ(read, c.readable) << c.what;
    EXPECT_EQ(reader.Whole(), c.whole) << c.what;
  }

  // A device whose batch claims more than it holds.
  MemoryDevice player;
  player.AddTrack({.title = "One"});
  class Broken : public ForwardingDevice {
   public:
    using ForwardingDevice::ForwardingDevice;
    int GetAudioTrackBatch(int first, std::span<char> batch) override {
      const int n = ForwardingDevice::GetAudioTrackBatch(first, batch);
      batch[4] = static_cast<char>(n + 1);
      return n + 1;
    }
  } broken(player);
  EXPECT_THROW(WalkAudioTracks(broken, [](const KernelId&, const TrackRecord&) { return true; }), std::runtime_error);
}

}  // namespace

}  // namespace device
