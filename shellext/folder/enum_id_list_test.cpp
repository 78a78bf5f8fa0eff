// Walking an enumerator: Next, Skip, Reset, Clone.
#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "device/track_batch.h"
#include "platform/com/allocator.h"
#include "testing/shellext.h"

using namespace device;

namespace shellexttest {
namespace {

using namespace shellext;

class EnumIDListTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    device_.AddPlaylist("One");
    device_.AddPlaylist("Two");
    device_.SetLast8();
    Use(device_);
    // "Playlists" of a device of index 8: exactly the two playlists.
    e_ = new CEnumIDList(nullptr, Folder(NT_LISTS, kListPlaylists), 0x60);
  }
  void TearDown() override {
    e_->Release();
    LibraryTest::TearDown();
  }
  static std::string Name(platform::LPITEMIDLIST list) {
    std::string name = list ? std::string(CPidlLast(list).GetDisplayName()) : "(null)";
    platform::FreeItemIdList(list);
    return name;
  }

  class Index8 : public MemoryDeviceBase {
   public:
    void SetLast8() { deviceIndex_ = 8; }
  } device_;
  CEnumIDList* e_ = nullptr;
};

TEST_F(EnumIDListTest, NextHandsOutCopiesAndSaysWhenTheListEnded) {
  platform::LPITEMIDLIST out[3] = {};
  platform::ULONG fetched = 99;
  EXPECT_EQ(e_->Next(0, out, &fetched), platform::S_OK);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e_->Next(2, out, nullptr), platform::E_INVALIDARG);
  EXPECT_EQ(e_->Next(3, out, &fetched), platform::S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(Name(out[0]), "One");
  EXPECT_EQ(Name(out[1]), "Two");
  EXPECT_EQ(e_->Next(1, out, &fetched), platform::S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e_->Reset(), platform::S_OK);
  EXPECT_EQ(e_->Next(1, out, nullptr), platform::S_OK);  // one entry needs no count
  EXPECT_EQ(Name(out[0]), "One");
}

TEST_F(EnumIDListTest, SkipReachesTheEndExactly) {
  EXPECT_EQ(e_->Skip(2), platform::S_OK);
  EXPECT_EQ(e_->Skip(1), platform::S_FALSE);
  e_->Reset();
  EXPECT_EQ(e_->Skip(3), platform::S_FALSE);
}

TEST_F(EnumIDListTest, CloneIsNotOfferedAndQueriesAnswerForTheEnumeratorOnly) {
  platform::IEnumIDList* clone = nullptr;
  EXPECT_EQ(e_->Clone(&clone), platform::E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);
  void* p = nullptr;
  EXPECT_EQ(e_->QueryInterface(platform::IID_IEnumIDList, &p), platform::S_OK);
  e_->Release();
  EXPECT_EQ(e_->QueryInterface(platform::IID_IShellFolder, &p), platform::E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
}

TEST_F(EnumIDListTest, ANotConnectedDeviceListedForFoldersOnlyIsEmpty) {
  device_.SetConnected(false);
  class Refusing : public MemoryDeviceBase {
    void Connect() override {}
  } refusing;
  refusing.SetConnected(false);
  Use(refusing);
  auto* empty = new CEnumIDList(nullptr, nullptr, platform::SHCONTF_FOLDERS);
  platform::LPITEMIDLIST out = nullptr;
  platform::ULONG fetched = 7;
  EXPECT_EQ(empty->Next(1, &out, &fetched), platform::S_FALSE);
  EXPECT_EQ(fetched, 0u);
  empty->Release();
}

// A player whose track ids carry names and more words, as a driver's may, whose record of
// one track does not read, and that counts what it is asked.
class OddPlayer : public MemoryDeviceBase {
 public:
  std::map<std::uint32_t, std::string> names;  // by word 0
  std::uint32_t unread = 0;
  int asked = 0;

  int GetFirstAudioTrack(KernelId& track) override { return Named(MemoryDeviceBase::GetFirstAudioTrack(track), track); }
  int GetNextAudioTrack(KernelId& track) override { return Named(MemoryDeviceBase::GetNextAudioTrack(track), track); }
  int GetTrackInfo(const KernelId& track, TrackRecord& record) override {
    ++asked;
    return track.word[0] == unread ? 7 : MemoryDeviceBase::GetTrackInfo(track, record);
  }
  int SupportsTagIndex() override {
    ++asked;
    return MemoryDeviceBase::SupportsTagIndex();
  }

 private:
  int Named(int answer, KernelId& track) {
    ++asked;
    if (answer <= 0) return answer;
    track.word[1] = track.word[0] % 3 == 0 ? 0xFFFFFFFFu : 0;
    track.word[3] = track.word[0] << 20;
    if (const auto it = names.find(track.word[0]); it != names.end()) track.SetName(it->second);
    return answer;
  }
};

class KeptTracksTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    const std::string full(255, 'x');
    const std::string cut = std::string(255, 'a') + "\xC3\xA9";  // the last character does not fit
    TrackRecord empty;
    empty.codec = 0;
    Add(empty, "");
    TrackRecord odd;
    odd.title.Set("Line\nbreak\r\n");
    odd.artist.Set("Tab\there %T");
    odd.album.Set("\xE6\x9D\xB1\xE4\xBA\xAC \xE2\x99\xAB");
    odd.fileSize = INT_MAX;
    odd.length = -1;
    odd.tempo = -32768;
    odd.extraWord2 = 0xFFFFFFFFu;
    odd.rating = 100;
    odd.codec = 99;
    odd.year = 9999;
    Add(odd, "id\nname");
    player_.unread = Add(odd, "").word[0];
    // Long texts in every field, enough for the kept form to take more than one block.
    for (int i = 0; i < 450; ++i) {
      TrackRecord big;
      for (FixedString256* t : {&big.artist, &big.album, &big.title, &big.genre, &big.comment, &big.composer,
                                &big.grouping, &big.extraText}) {
        t->Set((i % 2 == 0 ? full : cut) + std::to_string(i));
      }
      big.path.Set(std::string(260, 'p'));
      big.trackNumber = i;
      big.fileSize = i * 1000;
      Add(big, i % 7 == 0 ? std::string(256, 'n') : i % 5 == 0 ? cut : "");
    }
    Use(player_);
    Settings().SetString("JB_TrackDisplayFormat", "%A|%L|%N|%T|%G|%C|%Y");
  }

  KernelId Add(const TrackRecord& record, const std::string& name) {
    const KernelId id = player_.AddTrack(record);
    if (!name.empty()) player_.names[id.word[0]] = name;
    return id;
  }

  // The items as the node builder makes them from the walk's records.
  CEnumIDList* BuiltAtOnce() {
    auto* e = new CEnumIDList(nullptr, Folder(0x7777, 0), 0x60);  // a type without a listing
    WalkAudioTracks(player_, [&](const KernelId& t, const TrackRecord& r) {
      EXPECT_NE(e->AddItem(NT_TRACK, t, static_cast<int>(t.word[0]), "", 0, {}, &r), nullptr);
      return true;
    });
    return e;
  }

  static bool SameBytes(const void* a, const void* b) { return std::memcmp(a, b, kOneItemListSize) == 0; }

  OddPlayer player_;
};

// Every track handed out is byte for byte the item the node builder makes from its record,
// named by the format of the listing's time; the listing holds no item until it is handed
// out, and handing out asks the player nothing.
TEST_F(KeptTracksTest, TracksHandedOutAreTheItemsBuiltFromTheirRecords) {
  CEnumIDList* want = BuiltAtOnce();
  ASSERT_EQ(want->ItemCount(), 453u);
  platform::LPCITEMIDLIST tracks = Folder(NT_CONTAINER, kKindAudioTracks);
  const std::size_t live = platform::ShellAllocatorLiveBlocks();
  auto* e = new CEnumIDList(nullptr, tracks, 0x60);
  EXPECT_EQ(platform::ShellAllocatorLiveBlocks(), live);
  Settings().SetString("JB_TrackDisplayFormat", "%T");
  const int asked = player_.asked;

  ASSERT_EQ(e->ItemCount(), want->ItemCount());
  std::vector<std::size_t> differ;  // the items handed out or read in place unlike their own
  for (std::size_t i = 0; i < want->ItemCount(); ++i) {
    platform::LPITEMIDLIST got = nullptr;
    ASSERT_EQ(e->Next(1, &got, nullptr), platform::S_OK) << i;
    ASSERT_NE(got, nullptr) << i;
    if (platform::ItemIdListSize(got) != kOneItemListSize || !SameBytes(got, &want->ItemAt(i)) ||
        !SameBytes(&e->ItemAt(i), &want->ItemAt(i))) {
      differ.push_back(i);
    }
    platform::FreeItemIdList(got);
  }
  EXPECT_EQ(differ, std::vector<std::size_t>{});
  EXPECT_EQ(player_.asked, asked);

  // What the items are, beside being alike.
  const ShellItemData& odd = e->ItemAt(1);
  EXPECT_EQ(odd.id.GetName(), "id\nname");
  EXPECT_EQ(odd.id.word[3], odd.id.word[0] << 20);
  EXPECT_EQ(odd.position, static_cast<int>(odd.id.word[0]));
  EXPECT_EQ(odd.DisplayName(), "Tab\there %T|\xE6\x9D\xB1\xE4\xBA\xAC \xE2\x99\xAB|00|Line\nbreak\r\n|||9999");
  EXPECT_EQ(odd.value2, INT_MAX);
  EXPECT_EQ(e->ItemAt(2).track.title.GetText(), "");  // the record that did not read
  EXPECT_EQ(e->ItemAt(3).id.GetName(), std::string(256, 'n'));
  EXPECT_EQ(e->ItemAt(3).track.title.GetText().size(), 256u);
  EXPECT_EQ(e->ItemAt(4).track.album.GetText(), std::string(255, 'a'));
  EXPECT_EQ(e->ItemAt(8).id.GetName(), std::string(255, 'a'));
  e->Release();
  want->Release();
}

// Skip, Reset and a count of several walk kept tracks as they walk built items; a track the
// allocator cannot supply is handed out as null and counted.
TEST_F(KeptTracksTest, KeptTracksAreWalkedAsBuiltItems) {
  auto* e = new CEnumIDList(nullptr, Folder(NT_CONTAINER, kKindAudioTracks), 0x60);
  auto word0 = [&](std::size_t i) { return e->ItemAt(i).id.word[0]; };
  platform::LPITEMIDLIST out[4] = {};
  platform::ULONG fetched = 0;
  EXPECT_EQ(e->Skip(2), platform::S_OK);
  {
    platform::ShellAllocatorFailures failing(1, 1);
    EXPECT_EQ(e->Next(3, out, &fetched), platform::S_OK);
  }
  EXPECT_EQ(fetched, 3u);
  ASSERT_NE(out[0], nullptr);
  EXPECT_EQ(out[1], nullptr);
  ASSERT_NE(out[2], nullptr);
  EXPECT_EQ(CPidlLast(out[0])->id.word[0], word0(2));
  EXPECT_EQ(CPidlLast(out[2])->id.word[0], word0(4));
  for (platform::LPITEMIDLIST list : out) platform::FreeItemIdList(list);
  EXPECT_EQ(e->Skip(447), platform::S_OK);
  EXPECT_EQ(e->Next(4, out, &fetched), platform::S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(CPidlLast(out[0])->id.word[0], word0(452));
  platform::FreeItemIdList(out[0]);
  e->Reset();
  EXPECT_EQ(e->Next(1, out, nullptr), platform::S_OK);
  EXPECT_EQ(CPidlLast(out[0])->id.word[0], word0(0));
  platform::FreeItemIdList(out[0]);
  e->Release();
}

}  // namespace
}  // namespace shellexttest
