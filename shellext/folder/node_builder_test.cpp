// The node builder: the numbers and texts each item type carries.
#include <gtest/gtest.h>

#include "platform/com/allocator.h"
#include "testing/shellext.h"

using namespace device;

namespace shellexttest {
namespace {

using namespace shellext;

// Each test runs against a seeded memory device and an enumerator whose folder lists nothing, so
// the test's own Add calls are its only entries.
class NodeBuilderTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    c_ = Seed(device_);
    Use(device_);
    enumerator_ = new CEnumIDList(nullptr, Folder(0x7777, 0), 0x60);  // a type without a listing: empty
  }
  void TearDown() override {
    // The enumerator is reference counted, so it is released rather than deleted.
    enumerator_->Release();
    LibraryTest::TearDown();
  }
  const ShellItemData* Add(std::uint32_t type, const KernelId& id, std::string_view name = "name", int value = 0,
                           std::string_view second = {}) {
    // Every item is placed at 5, which the first test checks.
    return enumerator_->AddItem(type, id, 5, name, value, second);
  }
  // Each call adds another item, named with whatever the setting holds at that moment.
  std::string TrackName(const KernelId& track) { return std::string(Add(NT_TRACK, track)->DisplayName()); }

  MemoryDevice device_;
  Catalogue c_;
  CEnumIDList* enumerator_ = nullptr;
};

TEST_F(NodeBuilderTest, AnItemIsOneFixedRecordInAListOfItsOwn) {
  // A message row keeps only the common fields: the value 9 and the second text are dropped.
  const ShellItemData* item = Add(NT_MESSAGE, KernelId(), "Hello", 9, "ignored");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->cb, kShellItemSize);
  EXPECT_EQ(std::string(item->signature, 4), "OBXE");
  EXPECT_EQ(item->position, 5);
  EXPECT_EQ(item->DisplayName(), "Hello");
  EXPECT_EQ(item->SecondText(), "");  // a message row ignores the second text
  EXPECT_EQ(item->value3, 0);
  // The list's size is the item plus its terminator, the one block AddItem allocated.
  EXPECT_EQ(platform::ItemIdListSize(reinterpret_cast<platform::LPCITEMIDLIST>(item)), kOneItemListSize);
  EXPECT_EQ(enumerator_->ItemCount(), 1u);
}

TEST_F(NodeBuilderTest, RowsThatOpenSomethingCarryTheSecondText) {
  for (std::uint32_t type : {NT_INFOROW, NT_LINK, NT_HELPLINK, NT_ACTION, NT_NOTICE}) {
    // Every row type that opens something stores the second text unchanged.
    EXPECT_EQ(Add(type, KernelId(), "row", 0, "https://x.example/")->SecondText(), "https://x.example/") << type;
  }
  // NT_ERROR takes the default branch, so the second text is not stored.
  EXPECT_EQ(Add(NT_ERROR, KernelId(), "row", 0, "https://x.example/")->SecondText(), "");
}

TEST_F(NodeBuilderTest, FoldersAskTheDeviceForTheirNumbers) {
  const ShellItemData* tracks = Add(NT_CONTAINER, KernelId(kKindAudioTracks));
  EXPECT_EQ(tracks->itemClass, kClassFolder);
  // 4 and, below, 2 are what the seeded catalogue's first-child calls return.
  EXPECT_EQ(tracks->value3, 4);
  EXPECT_EQ(tracks->value2, device_.Info().totalKB);
  const ShellItemData* playlist = Add(NT_PLAYLIST, c_.evening);
  EXPECT_EQ(playlist->value3, 2);
  const ShellItemData* data = Add(NT_DATAFOLDER, c_.documents, "Documents", 3);
  // A data folder sets no class, so it keeps the zero class kClassRow.
  EXPECT_EQ(data->itemClass, kClassRow);
  EXPECT_EQ(data->value3, 3);
  const ShellItemData* file = Add(NT_DATA, c_.top);
  EXPECT_EQ(file->itemClass, kClassDataFile);
  EXPECT_EQ(file->value2, 3);  // bytes
  EXPECT_EQ(Add(NT_NOTE, KernelId(1))->itemClass, kClassNote);
  EXPECT_EQ(Add(NT_FREQ, KernelId(1))->itemClass, kClassFolder);
  // 0x2099 matches no case and takes the default branch.
  EXPECT_EQ(Add(0x2099, KernelId(1))->itemClass, kClassRow);  // unknown types: common fields only
}

TEST_F(NodeBuilderTest, TrackNamesFollowTheDisplayFormatInOnePass) {
  EXPECT_EQ(TrackName(c_.mirror), "Cyra - Glass Rooms - 07 - Mirror");
  struct Case {
    const char* format;
    std::string expected;
  };
  const Case cases[] = {
      {"", "Cyra - Glass Rooms - 07 - Mirror"},
      {"%T (%Y) [%C] %G", "Mirror (0000) [mp3] Pop"},
      {"no tokens at all", "no tokens at all"},
      {"%A%%T", "Cyra%Mirror"},
  };
  for (const Case& c : cases) {
    // Each Add reads the setting anew, so every case shows in the next name.
    Settings().SetString("JB_TrackDisplayFormat", c.format);
    EXPECT_EQ(TrackName(c_.mirror), c.expected) << c.format;
  }
  // A tag that holds a token is not filled again.
  Settings().SetString("JB_TrackDisplayFormat", "%A / %T");
  device_.RecordOf(c_.mirror).artist.Set("Band %T");
  // An unknown codec gives %C an empty extension, which the last case shows.
  device_.RecordOf(c_.mirror).codec = 99;  // unknown codec: empty extension
  // So that the changed record, not an earlier one, is what the next lookup returns.
  device_.InvalidateTrackIndex();
  EXPECT_EQ(TrackName(c_.mirror), "Band %T / Mirror");
  // Display names take the tags as they are.
  device_.RecordOf(c_.mirror).artist.Set("AC/DC");
  device_.RecordOf(c_.mirror).album.Set("");
  device_.InvalidateTrackIndex();
  Settings().SetString("JB_TrackDisplayFormat", "");
  // An empty album leaves its two separators side by side.
  EXPECT_EQ(TrackName(c_.mirror), "AC/DC -  - 07 - Mirror");
  Settings().SetString("JB_TrackDisplayFormat", "%C.");
  // With the codec's extension empty, only the literal dot is left.
  EXPECT_EQ(TrackName(c_.mirror), ".");
}

TEST_F(NodeBuilderTest, TrackItemsCarryTheRecordOrTheFileFields) {
  const ShellItemData* track = Add(NT_TRACK, c_.opening);
  EXPECT_EQ(track->itemClass, kClassTrack);
  EXPECT_EQ(track->track.length, 210);
  EXPECT_EQ(track->track.codec, kCodecWav);
  // value2 mirrors the record's file size on a player with a tag index.
  EXPECT_EQ(track->value2, track->track.fileSize);

  // Without a tag index: the file name, and of the record only length and bitrate.
  device_.SetCapability(DeviceOp::SupportsTagIndex, 0);
  const ShellItemData* bare = Add(NT_PLITEM, c_.opening);
  EXPECT_EQ(bare->DisplayName(), device_.GetTrackFileName(c_.opening));
  EXPECT_EQ(bare->track.length, 210);
  EXPECT_EQ(bare->track.bitrate, 128);
  EXPECT_EQ(bare->track.artist.GetText(), "");
  // The codec stays zero because without a tag index only four fields are asked for.
  EXPECT_EQ(bare->track.codec, 0);
}

TEST_F(NodeBuilderTest, WithoutMemoryNothingIsListedAndADeviceErrorLeavesNothingBehind) {
  const std::size_t live = platform::ShellAllocatorLiveBlocks();
  {
    // While this object lives the shell allocator fails, so Add returns null before touching the
    // device.
    platform::ShellAllocatorFailures failing(0, -1);
    EXPECT_EQ(Add(NT_MESSAGE, KernelId()), nullptr);
  }
  device_.FailWithError(DeviceOp::GetFirstPlaylistItem);
  // The device error leaves AddItem as an exception; its guard frees the block, so no entry and no
  // block remain.
  EXPECT_THROW(Add(NT_PLAYLIST, c_.evening), DeviceError);
  EXPECT_EQ(enumerator_->ItemCount(), 0u);
  // An unchanged count of live blocks shows that neither failure left memory behind.
  EXPECT_EQ(platform::ShellAllocatorLiveBlocks(), live);
}

}  // namespace
}  // namespace shellexttest
