/*
 * Tests for the COM layer's public helpers. It checks reading and writing GUID text, and how the
 * shell allocator tracks block sizes and injects failures. It checks global-memory blocks, with
 * their lock counts and reallocation. It builds drop-file blocks and reads them back, including
 * hostile raw bytes passed to the size-bounded reader. It checks that ComPtr releases every
 * reference it takes. The allocator tests compare the live-block count with its value at their
 * start, so blocks held by other code do not matter.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/allocator.h"
#include "platform/com/data_object.h"
#include "platform/com/drop_files.h"
#include "platform/com/global_memory.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

namespace platform {
namespace {

// Parsing accepts lowercase hex and fills Data1 to Data4 in the order written. GuidToString writes
// uppercase, so the round trip compares GUID values rather than text.
TEST(GuidTest, TextRoundTripsAndReadsEitherCase) {
  GUID g{};
  ASSERT_EQ(IIDFromString("{6e3f1b27-c48a-4d05-9b7e-52a0f8c3d14b}", &g), S_OK);
  EXPECT_EQ(g.Data1, 0x6E3F1B27u);
  EXPECT_EQ(g.Data2, 0xC48A);
  EXPECT_EQ(g.Data3, 0x4D05);
  EXPECT_EQ(g.Data4[0], 0x9B);
  EXPECT_EQ(g.Data4[7], 0x4B);
  EXPECT_EQ(GuidToString(g), "{6E3F1B27-C48A-4D05-9B7E-52A0F8C3D14B}");
  GUID again{};
  ASSERT_EQ(IIDFromString(GuidToString(g), &again), S_OK);
  EXPECT_EQ(again, g);
  EXPECT_NE(again, GUID_NULL);
}

// Each malformed text must return E_INVALIDARG and leave the output untouched. The output is
// preloaded with IID_IUnknown so that any partial write would show.
TEST(GuidTest, MalformedTextsAreRefusedAndLeaveTheResult) {
  const char* bad[] = {
      "",
      "6E3F1B27-C48A-4D05-9B7E-52A0F8C3D14B",      // no braces
      "{6E3F1B27-C48A-4D05-9B7E-52A0F8C3D14}",     // one digit short
      "{6E3F1B27-C48A-4D05-9B7E-52A0F8C3D14BB}",   // one digit too many
      "{6E3F1B27xC48A-4D05-9B7E-52A0F8C3D14B}",    // separator
      "{6E3F1B27-C48A-4D05-9B7E-52A0F8C3D1G4}",    // not hex
      "{6E3F1B27-C48A-4D05-9B7E-52A0F8C3D14B",
  };
  for (const char* text : bad) {
    GUID g = IID_IUnknown;
    EXPECT_EQ(IIDFromString(text, &g), E_INVALIDARG) << text;
    EXPECT_EQ(g, IID_IUnknown) << text;
  }
}

// ShellAllocatedBytesFrom counts the bytes from a pointer to the end of its live block. For a
// 100-byte block, block + 30 gives 100 - 30 = 70, one past the end gives 0, and a pointer into no
// block gives 0.
TEST(ShellAllocatorTest, KnowsHowManyBytesFollowAnyPointerIntoALiveBlock) {
  ComPtr<IMalloc> malloc;
  ASSERT_EQ(SHGetMalloc(malloc.Put()), S_OK);
  const std::size_t before = ShellAllocatorLiveBlocks();
  auto* block = static_cast<unsigned char*>(malloc->Alloc(100));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ShellAllocatorLiveBlocks(), before + 1);
  EXPECT_EQ(malloc->GetSize(block), 100u);
  EXPECT_EQ(malloc->DidAlloc(block), 1);
  EXPECT_EQ(ShellAllocatedBytesFrom(block), 100u);
  EXPECT_EQ(ShellAllocatedBytesFrom(block + 30), 70u);
  EXPECT_EQ(ShellAllocatedBytesFrom(block + 99), 1u);
  EXPECT_EQ(ShellAllocatedBytesFrom(block + 100), 0u);
  int onTheStack = 0;
  EXPECT_EQ(ShellAllocatedBytesFrom(&onTheStack), 0u);
  EXPECT_EQ(malloc->DidAlloc(&onTheStack), 0);
  malloc->Free(&onTheStack);  // not ours: ignored
  malloc->Free(nullptr);

  // After growing to 300 bytes, block + 200 leaves 300 - 200 = 100 bytes. After Free the same
  // pointer lies in no live block.
  block = static_cast<unsigned char*>(malloc->Realloc(block, 300));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ShellAllocatedBytesFrom(block + 200), 100u);
  malloc->Free(block);
  EXPECT_EQ(ShellAllocatedBytesFrom(block), 0u);
  EXPECT_EQ(ShellAllocatorLiveBlocks(), before);
}

// Blocks of every size, many of one size at once (a listing's item-id lists): each knows
// its size from any pointer into it, a pointer inside a block or into a freed one frees
// nothing, and a block grown or shrunk past the small blocks' limit keeps its bytes.
TEST(ShellAllocatorTest, ManyBlocksOfEverySizeKnowTheirSizes) {
  ComPtr<IMalloc> malloc;
  ASSERT_EQ(SHGetMalloc(malloc.Put()), S_OK);
  const std::size_t before = ShellAllocatorLiveBlocks();
  std::vector<std::pair<unsigned char*, std::size_t>> blocks;
  // The sizes straddle boundaries: zero, one, 63 and 64, 16384 and 16385, and a large one. 3310
  // gets 2000 copies so that many blocks of one size are live at once.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{3310},
                                 std::size_t{16384}, std::size_t{16385}, std::size_t{100000}}) {
    for (int i = 0; i < (size == 3310 ? 2000 : 3); ++i) {
      auto* p = static_cast<unsigned char*>(malloc->Alloc(size));
      ASSERT_NE(p, nullptr) << size;
      // Each block is filled with its index within its size group, masked to a byte; the Realloc
      // check later reads this value back.
      std::memset(p, static_cast<int>(i & 0xFF), size);
      blocks.emplace_back(p, size);
    }
  }
  EXPECT_EQ(ShellAllocatorLiveBlocks(), before + blocks.size());
  for (const auto& [p, size] : blocks) {
    EXPECT_EQ(malloc->GetSize(p), size);
    EXPECT_EQ(ShellAllocatedBytesFrom(p), size);
    // Blocks of 0 or 1 byte have no interior pointer to test.
    if (size > 1) {
      EXPECT_EQ(ShellAllocatedBytesFrom(p + size - 1), 1u) << size;
      EXPECT_EQ(malloc->DidAlloc(p + 1), 0) << size;
      malloc->Free(p + 1);  // inside a block: nothing happens
      EXPECT_EQ(malloc->GetSize(p), size);
    }
  }
  // Grown past the limit and back: the bytes stay.
  auto& [item, itemSize] = blocks[16];  // one of 3310 bytes, filled with 4
  ASSERT_EQ(itemSize, 3310u);
  auto* moved = static_cast<unsigned char*>(malloc->Realloc(item, 20000));
  ASSERT_NE(moved, nullptr);
  // Byte 3309 is the last byte of the old size, so the old content survived growth to 20000.
  EXPECT_EQ(moved[3309], 4);
  EXPECT_EQ(ShellAllocatedBytesFrom(moved + 19999), 1u);
  // Shrinking to 100 keeps the first 100 bytes, still filled with 4.
  moved = static_cast<unsigned char*>(malloc->Realloc(moved, 100));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved[99], 4);
  EXPECT_EQ(malloc->GetSize(moved), 100u);
  // The entry is updated so that the final loop frees the moved block rather than the stale
  // pointer.
  item = moved;
  for (const auto& [p, size] : blocks) malloc->Free(p);
  EXPECT_EQ(ShellAllocatorLiveBlocks(), before);
  // blocks[20] is a 3310-byte block (i = 8) that the loop just freed, so its pointer lies in no
  // live block.
  EXPECT_EQ(ShellAllocatedBytesFrom(blocks[20].first), 0u);
  malloc->Free(blocks[20].first);  // freed already: nothing happens
  EXPECT_EQ(ShellAllocatorLiveBlocks(), before);
}

TEST(ShellAllocatorTest, InjectedFailuresHitTheChosenAllocationsOnly) {
  ComPtr<IMalloc> malloc;
  ASSERT_EQ(SHGetMalloc(malloc.Put()), S_OK);
  void* kept = malloc->Alloc(8);
  {
    // With (2, 1), the first two allocations succeed, the third fails and the fourth succeeds
    // again. Failures stop when the object leaves scope.
    ShellAllocatorFailures failures(2, 1);
    void* a = malloc->Alloc(8);
    void* b = malloc->Alloc(8);
    void* c = malloc->Alloc(8);
    void* d = malloc->Alloc(8);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    for (void* p : {a, b, d}) malloc->Free(p);
  }
  {
    // With (0, -1), every Alloc and Realloc fails while the object lives.
    ShellAllocatorFailures failures(0, -1);
    EXPECT_EQ(malloc->Alloc(8), nullptr);
    EXPECT_EQ(malloc->Realloc(kept, 64), nullptr);
    EXPECT_EQ(malloc->GetSize(kept), 8u);  // a failed Realloc keeps the block
  }
  // Outside both scopes no failures are injected, so allocation works again.
  void* after = malloc->Alloc(8);
  EXPECT_NE(after, nullptr);
  malloc->Free(after);
  malloc->Free(kept);
}

TEST(GlobalMemoryTest, BlocksKeepTheirSizeContentAndLockCount) {
  // GHND is expected to give zeroed bytes, which the loop below checks.
  HGLOBAL h = GlobalAlloc(GHND, 16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 16u);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], 0);
  std::memcpy(bytes, "0123456789abcdef", 16);
  // A second lock on the same handle nests, raising the count to two, so the first unlock still
  // leaves it locked.
  EXPECT_TRUE(GlobalLock(h) != nullptr);
  EXPECT_TRUE(GlobalUnlock(h));   // still locked once
  EXPECT_FALSE(GlobalUnlock(h));  // now unlocked
  // Growing with GMEM_ZEROINIT keeps the first 16 bytes and zeroes the 16 added. h is reassigned
  // because the handle returned may differ.
  h = GlobalReAlloc(h, 32, GMEM_ZEROINIT);
  ASSERT_NE(h, nullptr);
  bytes = static_cast<unsigned char*>(GlobalLock(h));
  EXPECT_EQ(std::memcmp(bytes, "0123456789abcdef", 16), 0);
  for (int i = 16; i < 32; ++i) EXPECT_EQ(bytes[i], 0);
  GlobalUnlock(h);
  STGMEDIUM medium;
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = h;
  // For TYMED_HGLOBAL the block is freed and medium.hGlobal cleared, so h must not be freed again.
  ReleaseStgMedium(&medium);
  EXPECT_EQ(medium.hGlobal, nullptr);
  // A null handle reads as size zero and cannot be locked.
  EXPECT_EQ(GlobalSize(nullptr), 0u);
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
}

TEST(DropFilesTest, BlocksCarryWholeNamesInOrder) {
  const std::string longName = "\\music\\" + std::string(400, 'x') + ".mp3";
  HGLOBAL block = MakeDropFilesBlock({"C:\\a.mp3", longName, "\\b c.flac"});
  ASSERT_NE(block, nullptr);
  // The size is the 20-byte DROPFILES header, plus each narrow name with its NUL (8 + 1, the long
  // name + 1, 9 + 1), plus one closing NUL.
  EXPECT_EQ(GlobalSize(block), 20 + (8 + 1) + (longName.size() + 1) + (9 + 1) + 1);
  const auto* header = static_cast<const DROPFILES*>(GlobalLock(block));
  EXPECT_EQ(header->pFiles, 20u);
  // pFiles 20 puts the names straight after the header, and fWide 0 marks them as narrow.
  EXPECT_EQ(header->fWide, 0);
  GlobalUnlock(block);
  EXPECT_EQ(ReadDropFiles(block), (std::vector<std::string>{"C:\\a.mp3", longName, "\\b c.flac"}));
  GlobalFree(block);

  HGLOBAL none = MakeDropFilesBlock({});
  // An empty list is the header plus the single closing NUL: 20 + 1 = 21.
  EXPECT_EQ(GlobalSize(none), 21u);
  EXPECT_EQ(ReadDropFiles(none), std::vector<std::string>{});
  GlobalFree(none);
}

// Blocks from outside: each is read within its size or refused whole.
TEST(DropFilesTest, HostileBlocksAreRefusedWithoutReadingPastThem) {
  // Builds raw bytes: a zeroed 20-byte header with pFiles at offset 0 and fWide at offset 16,
  // followed by the given name bytes.
  auto block = [](std::uint32_t pFiles, std::int32_t wide, std::string names) {
    std::string bytes(20, '\0');
    std::memcpy(bytes.data(), &pFiles, 4);
    std::memcpy(bytes.data() + 16, &wide, 4);
    return bytes + names;
  };
  const struct {
    const char* what;
    std::string bytes;
    // nullopt means the reader must refuse the block. A vector is the exact list it must return. A
    // list missing only its closing NUL is accepted, and bytes between the header and pFiles are
    // skipped.
    std::optional<std::vector<std::string>> names;
  } cases[] = {
      {"shorter than its header", std::string(19, '\0'), std::nullopt},
      {"names begin inside the header", block(12, 0, std::string("a\0\0", 3)), std::nullopt},
      {"names begin past the end", block(40, 0, std::string("a\0\0", 3)), std::nullopt},
      {"wide names", block(20, 1, std::string("a\0\0\0", 4)), std::nullopt},
      {"last name without its NUL", block(20, 0, std::string("a.mp3\0b.mp3", 11)), std::nullopt},
      {"only a name without its NUL", block(20, 0, "a.mp3"), std::nullopt},
      {"list without its final NUL", block(20, 0, std::string("a.mp3\0", 6)), std::vector<std::string>{"a.mp3"}},
      {"names after a gap", block(24, 0, std::string("zzzza\0\0", 8)), std::vector<std::string>{"a"}},
      {"empty list", block(20, 0, std::string("\0", 1)), std::vector<std::string>{}},
  };
  for (const auto& c : cases) {
    // An exact-size heap copy, so a read past the end would be caught by the sanitizer.
    std::vector<std::uint8_t> exact(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(ReadDropFiles(exact.data(), exact.size()), c.names) << c.what;
  }
  // A null handle is refused.
  EXPECT_EQ(ReadDropFiles(static_cast<HGLOBAL>(nullptr)), std::nullopt);
}

// An object of the one-interface base that counts how many of its kind live.
class Counted final : public ComObject<IUnknown> {
 public:
  // The constructor increments the shared counter and the destructor decrements it, so the counter
  // holds the number of objects not yet destroyed. The destructor is private, so the test cannot
  // delete an object directly; it ends only through its references.
  explicit Counted(int* alive) : alive_(alive) { ++*alive_; }

 private:
  ~Counted() override { --*alive_; }
  int* alive_;
};

TEST(ComPtrTest, ReleasesEveryReferenceItTook) {
  int alive = 0;
  {
    // Attach adopts the reference from new without adding one. For alive to reach 0, every
    // reference taken (first, copy, queried and moved) must therefore be released at scope end.
    auto first = ComPtr<IUnknown>::Attach(new Counted(&alive));
    ComPtr<IUnknown> copy = first;
    ComPtr<IUnknown> queried;
    EXPECT_EQ(first.As(queried), S_OK);
    ComPtr<IMalloc> none;
    // Asking for an interface the object lacks fails with E_NOINTERFACE and leaves the target
    // empty.
    EXPECT_EQ(first.As(none), E_NOINTERFACE);
    EXPECT_FALSE(none);
    // Moving hands the reference over and empties copy. Only one object exists throughout.
    ComPtr<IUnknown> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace platform
