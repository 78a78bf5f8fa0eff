/*
 * Tests build records byte by byte with Item and join them into lists that end in the two-byte
 * terminator. Handed copies each list into a shell allocation, since a list's length is only known
 * when the shell allocated it. The tests cover text cutting, which last items count as the
 * library's, the list routines' sizes and failures, and sorting by id in both directions.
 */
#include "shellext/folder/shell_item.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/com/allocator.h"

namespace shellext {
namespace {

// An item of ours with a display name.
std::vector<std::uint8_t> Item(const char* name, std::uint32_t word0 = 0) {
  // A zeroed record of the full size, with the size word and signature set so that IsShellItem
  // accepts it.
  std::vector<std::uint8_t> bytes(kShellItemSize, 0);
  auto* item = reinterpret_cast<ShellItemData*>(bytes.data());
  item->cb = kShellItemSize;
  std::memcpy(item->signature, kShellItemSignature, 4);
  item->nodeType = NT_PLAYLIST;
  item->id.word[0] = word0;
  SetItemText(item->displayName, name);
  return bytes;
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> items) {
  std::vector<std::uint8_t> out;
  for (const auto& i : items) out.insert(out.end(), i.begin(), i.end());
  // The two zero bytes end the list, so Join({}) is just the terminator: an empty list.
  out.push_back(0);
  out.push_back(0);
  return out;
}

struct Handed {
  LPITEMIDLIST list;
  // Copies the bytes into a shell allocation, which GetLastItemId can measure; the destructor
  // frees it.
  explicit Handed(const std::vector<std::uint8_t>& bytes) : list(platform::ItemIdListFromBytes(bytes.data(), bytes.size())) {}
  ~Handed() { platform::FreeItemIdList(list); }
};

TEST(ShellItemTest, TextsAreCutAt256BytesAndLeaveTheFieldWordsZero) {
  std::vector<std::uint8_t> bytes(kShellItemSize, 0);
  auto* item = reinterpret_cast<ShellItemData*>(bytes.data());
  SetItemText(item->displayName, std::string(300, 'x'));
  EXPECT_EQ(item->DisplayName(), std::string(256, 'x'));
  // All 256 bytes are text, so no terminating zero lies inside the text.
  EXPECT_EQ(std::memchr(item->displayName.text, 0, 256), nullptr);
  EXPECT_EQ(item->displayName.zero, 0u);
  EXPECT_EQ(item->displayName.capacity, 0u);
  // A character is never split: "é" (2 bytes) at 255..256 is left out whole.
  SetItemText(item->secondText, std::string(255, 'a') + "\xC3\xA9");
  EXPECT_EQ(item->SecondText(), std::string(255, 'a'));
}

TEST(ShellItemTest, TheLastItemIsReadOnlyWhenItIsOurs) {
  // The host's leading item has an odd length, so ours behind it is not aligned.
  const std::vector<std::uint8_t> host = {5, 0, 'h', 'o', 's'};
  // The items before the record take 5 bytes, so the record starts at an odd address and CPidlLast
  // has to read an aligned copy.
  Handed absolute(Join({host, Item("Road", 7)}));
  const ShellItemData* last = GetLastItemId(absolute.list);
  ASSERT_NE(last, nullptr);
  const CPidlLast held(absolute.list);
  EXPECT_EQ(held.GetDisplayName(), "Road");
  EXPECT_EQ(held.GetId().word[0], 7u);

  Handed two(Join({Item("First"), Item("Second")}));
  EXPECT_EQ(CPidlLast(two.list).GetDisplayName(), "Second");

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto badSignature = Item("x");
  // Byte 3 lies inside the signature, which starts at offset 2.
  badSignature[3] = 'Z';
  auto shortItem = Item("x");
  shortItem.resize(100);
  // The size word says 100 and only 100 bytes follow, which is too short for a record.
  shortItem[0] = 100;
  shortItem[1] = 0;
  const Case cases[] = {
      {"empty list", Join({})},
      {"host item last", Join({Item("ours"), host})},
      {"wrong signature", Join({badSignature})},
      {"wrong size", Join({shortItem})},
  };
  for (const Case& c : cases) {
    Handed list(c.bytes);
    EXPECT_EQ(GetLastItemId(list.list), nullptr) << c.what;
    EXPECT_THROW(CPidlLast{list.list}, CPidlException) << c.what;
  }
  EXPECT_THROW(CPidlLast{nullptr}, CPidlException);
  // A list somewhere no allocation of the shell holds has no known length.
  const auto onStack = Join({Item("x")});
  EXPECT_EQ(GetLastItemId(reinterpret_cast<LPCITEMIDLIST>(onStack.data())), nullptr);
}

TEST(ShellItemTest, ListsCopyJoinAndMeasure) {
  PidlManager pidls;
  Handed one(Join({Item("Road")}));
  // One record plus the terminator: 3308 + 2 = 3310.
  EXPECT_EQ(pidls.GetSize(one.list), kOneItemListSize);
  EXPECT_EQ(pidls.GetSize(nullptr), 0u);
  Handed empty(Join({}));

  // Joining the empty list to a list gives an equal copy of that list.
  LPITEMIDLIST joined = pidls.Concatenate(empty.list, one.list);
  EXPECT_TRUE(platform::ItemIdListsEqual(joined, one.list));
  pidls.Free(joined);

  joined = pidls.Concatenate(one.list, one.list);
  // Two records share one terminator: 2 × 3308 + 2 = 6618.
  EXPECT_EQ(pidls.GetSize(joined), 2 * kShellItemSize + 2);
  LPITEMIDLIST copy = pidls.Copy(joined);
  EXPECT_TRUE(platform::ItemIdListsEqual(copy, joined));
  EXPECT_EQ(pidls.Concatenate(nullptr, nullptr), nullptr);
  EXPECT_EQ(pidls.Copy(nullptr), nullptr);
  {
    // While the guard lives the shell allocator fails, so Copy returns null instead of a list.
    platform::ShellAllocatorFailures failing(0, -1);
    EXPECT_EQ(pidls.Copy(one.list), nullptr);
  }
  pidls.Free(copy);
  pidls.Free(joined);
}

TEST(ShellItemTest, ListsOfItemsSortByIdEitherWay) {
  Handed a(Join({Item("a", 30)}));
  Handed b(Join({Item("b", 10)}));
  Handed c(Join({Item("c", 0xF0000000u)}));
  CPidlList list;
  for (LPITEMIDLIST l : {a.list, b.list, c.list}) list.emplace_back(l);
  // Ascending by word 0 gives b (10), a (30), then c (0xF0000000, which is large as unsigned);
  // descending reverses it.
  list.SortById(1);
  EXPECT_EQ(list[0].GetDisplayName() + list[1].GetDisplayName() + list[2].GetDisplayName(), "bac");
  list.SortById(-1);
  EXPECT_EQ(list[0].GetDisplayName() + list[1].GetDisplayName() + list[2].GetDisplayName(), "cab");
}

}  // namespace
}  // namespace shellext
