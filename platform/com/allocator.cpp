#include "platform/com/allocator.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/kernel/process_object.h"

// The allocator's functions as a plain table, so that copies of this code built into
// different modules of one process can share one allocator without sharing C++ types.
struct TovarinShellAllocator {
  void* (*alloc)(std::size_t size);
  void* (*realloc)(void* block, std::size_t size);
  void (*free)(void* block);
  std::size_t (*size)(const void* block);  // (size_t)-1 when not a live block
  std::size_t (*bytesFrom)(const void* p);
  std::size_t (*liveBlocks)();
  void (*setFailures)(long succeed, long fail);
};

namespace {

constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

// Blocks up to kSlabLargest bytes come from chunks of kChunkBytes, aligned to their size,
// each cut into slots of one size (a multiple of kSlotStep): a block's slot is found from
// any address in it without a search, and a listing's thousands of item-id lists of one
// size take no tree node each. The kernel may back a chunk with huge pages, so a listing
// of 50,000 tracks (330 MB of 3 KB lists) takes a few hundred page faults, not 80,000.
// Larger blocks come from malloc, kept in an ordered map.
constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
constexpr std::size_t kSlotStep = 64;
constexpr std::size_t kSlabLargest = 16384;
constexpr std::uint32_t kFreeSlot = 0xFFFFFFFFu;
constexpr std::size_t kLargestStep = std::size_t{256} << 10;

struct Chunk {
  std::uintptr_t base = 0;
  std::size_t slotBytes = 0;
  std::uint32_t live = 0;
  std::size_t ready = 0;      // bytes from the base made ready
  std::size_t step = 16384;   // the next step's bytes, doubled up to kLargestStep
  std::vector<std::uint32_t> sizes;      // per slot: the block's size, kFreeSlot when free
  std::vector<std::uint32_t> freeSlots;  // taken from the back
};

struct State {
  std::mutex mutex;
  std::map<std::uintptr_t, std::size_t> blocks;  // malloc's: start address -> size
  std::unordered_map<std::uintptr_t, std::unique_ptr<Chunk>> chunks;  // by base
  std::map<std::size_t, std::vector<Chunk*>> open;  // by slot size: chunks with a free slot
  Chunk* lastChunk = nullptr;  // the chunk SlabOf found last: a walk over a list's items stays in one
  std::size_t slabLive = 0;
  bool injecting = false;
  long succeed = 0;
  long fail = 0;
};

State& TheState() {
  static State* state = new State;  // lives until the process ends: blocks may outlive statics
  return *state;
}

// Under the lock: whether this allocation is to fail.
bool TakeFailure(State& s) {
  if (!s.injecting) return false;
  if (s.succeed > 0) {
    --s.succeed;
    return false;
  }
  if (s.fail < 0) return true;
  if (s.fail > 0) {
    --s.fail;
    return true;
  }
  return false;
}

// A chunk's memory, aligned to its size; null when the system has none.
void* MapChunk() {
  void* raw = ::mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t base = (start + kChunkBytes - 1) & ~(kChunkBytes - 1);
  if (base > start) ::munmap(raw, base - start);
  if (start + 2 * kChunkBytes > base + kChunkBytes) {
    ::munmap(reinterpret_cast<void*>(base + kChunkBytes), start + 2 * kChunkBytes - (base + kChunkBytes));
  }
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(base), kChunkBytes);
  return reinterpret_cast<void*>(base);
}

// Under the lock: the chunk and slot of a block that starts at or holds `p`; null when
// no live slab block does.
Chunk* SlabOf(State& s, const void* p, std::uint32_t* slot, std::size_t* offset) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t base = at & ~(kChunkBytes - 1);
  if (s.lastChunk == nullptr || s.lastChunk->base != base) {
    const auto found = s.chunks.find(base);
    if (found == s.chunks.end()) return nullptr;
    s.lastChunk = found->second.get();
  }
  Chunk& c = *s.lastChunk;
  const std::size_t into = at - c.base;
  const auto n = static_cast<std::uint32_t>(into / c.slotBytes);
  if (n >= c.sizes.size() || c.sizes[n] == kFreeSlot) return nullptr;
  *slot = n;
  *offset = into - n * c.slotBytes;
  return &c;
}

void* SlabAlloc(State& s, std::size_t size) {
  const std::size_t slotBytes = (std::max<std::size_t>(size, 1) + kSlotStep - 1) / kSlotStep * kSlotStep;
  std::vector<Chunk*>& open = s.open[slotBytes];
  if (open.empty()) {
    void* memory = MapChunk();
    if (memory == nullptr) return nullptr;
    auto chunk = std::make_unique<Chunk>();
    chunk->base = reinterpret_cast<std::uintptr_t>(memory);
    chunk->slotBytes = slotBytes;
    const auto slots = static_cast<std::uint32_t>(kChunkBytes / slotBytes);
    chunk->sizes.assign(slots, kFreeSlot);
    chunk->freeSlots.resize(slots);
    for (std::uint32_t i = 0; i < slots; ++i) chunk->freeSlots[i] = slots - 1 - i;  // lowest first
    open.push_back(chunk.get());
    s.chunks.emplace(chunk->base, std::move(chunk));
  }
  Chunk& c = *open.back();
  const std::uint32_t slot = c.freeSlots.back();
  c.freeSlots.pop_back();
  if (c.freeSlots.empty()) open.pop_back();
  c.sizes[slot] = static_cast<std::uint32_t>(size);
  ++c.live;
  ++s.slabLive;
  void* p = reinterpret_cast<void*>(c.base + slot * c.slotBytes);
  const std::size_t end = (slot + 1) * c.slotBytes;
  if (end > c.ready) {
    // Slots are handed out lowest first: the memory ahead of them is made ready in one go
    // (a kernel without the request faults the pages in one by one as before).
    const std::size_t upTo = std::min(kChunkBytes, std::max(end, c.ready + c.step));
    ::madvise(reinterpret_cast<void*>(c.base + c.ready), upTo - c.ready, MADV_POPULATE_WRITE);
    c.ready = upTo;
    c.step = std::min(kLargestStep, c.step * 2);
  }
  ASAN_UNPOISON_MEMORY_REGION(p, size);
  return p;
}

void SlabFree(State& s, Chunk& c, std::uint32_t slot) {
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(c.base + slot * c.slotBytes), c.slotBytes);
  c.sizes[slot] = kFreeSlot;
  --c.live;
  --s.slabLive;
  std::vector<Chunk*>& open = s.open[c.slotBytes];
  if (c.freeSlots.empty()) open.push_back(&c);
  c.freeSlots.push_back(slot);
  if (c.live != 0) return;
  // An empty chunk goes back to the system unless it is its size's last open one.
  if (open.size() < 2) return;
  open.erase(std::find(open.begin(), open.end(), &c));
  ::munmap(reinterpret_cast<void*>(c.base), kChunkBytes);
  if (s.lastChunk == &c) s.lastChunk = nullptr;
  s.chunks.erase(c.base);
}

void* LocalAlloc(std::size_t size) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (TakeFailure(s)) return nullptr;
  if (size <= kSlabLargest) return SlabAlloc(s, size);
  void* p = std::malloc(size);
  if (p != nullptr) s.blocks[reinterpret_cast<std::uintptr_t>(p)] = size;
  return p;
}

void LocalFree(void* block) {
  if (block == nullptr) return;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::uint32_t slot = 0;
  std::size_t offset = 0;
  if (Chunk* c = SlabOf(s, block, &slot, &offset)) {
    if (offset == 0) SlabFree(s, *c, slot);
    return;  // inside a block: not a block of ours
  }
  auto it = s.blocks.find(reinterpret_cast<std::uintptr_t>(block));
  if (it == s.blocks.end()) return;  // not ours: leave it alone
  s.blocks.erase(it);
  std::free(block);
}

void* LocalRealloc(void* block, std::size_t size) {
  if (block == nullptr) return LocalAlloc(size);
  if (size == 0) {
    LocalFree(block);
    return nullptr;
  }
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::uint32_t slot = 0;
  std::size_t offset = 0;
  Chunk* chunk = SlabOf(s, block, &slot, &offset);
  std::size_t old = 0;
  std::map<std::uintptr_t, std::size_t>::iterator it = s.blocks.end();
  if (chunk != nullptr) {
    if (offset != 0) return nullptr;
    old = chunk->sizes[slot];
  } else {
    it = s.blocks.find(reinterpret_cast<std::uintptr_t>(block));
    if (it == s.blocks.end()) return nullptr;
    old = it->second;
  }
  if (TakeFailure(s)) return nullptr;
  if (chunk != nullptr && size <= chunk->slotBytes) {
    ASAN_POISON_MEMORY_REGION(block, chunk->slotBytes);
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    chunk->sizes[slot] = static_cast<std::uint32_t>(size);
    return block;
  }
  if (chunk == nullptr && size > kSlabLargest) {
    void* p = std::realloc(block, size);
    if (p == nullptr) return nullptr;
    s.blocks.erase(it);
    s.blocks[reinterpret_cast<std::uintptr_t>(p)] = size;
    return p;
  }
  // Between the slabs and malloc: a new block, the old one's bytes, the old one freed.
  void* p = size <= kSlabLargest ? SlabAlloc(s, size) : std::malloc(size);
  if (p == nullptr) return nullptr;
  if (size > kSlabLargest) s.blocks[reinterpret_cast<std::uintptr_t>(p)] = size;
  std::memcpy(p, block, std::min(old, size));
  if (chunk != nullptr) {
    SlabFree(s, *chunk, slot);
  } else {
    s.blocks.erase(it);
    std::free(block);
  }
  return p;
}

std::size_t LocalSize(const void* block) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::uint32_t slot = 0;
  std::size_t offset = 0;
  if (Chunk* c = SlabOf(s, block, &slot, &offset)) return offset == 0 ? c->sizes[slot] : kUnknown;
  auto it = s.blocks.find(reinterpret_cast<std::uintptr_t>(block));
  return it == s.blocks.end() ? kUnknown : it->second;
}

std::size_t LocalBytesFrom(const void* p) {
  if (p == nullptr) return 0;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::uint32_t slot = 0;
  std::size_t offset = 0;
  if (Chunk* c = SlabOf(s, p, &slot, &offset)) return offset < c->sizes[slot] ? c->sizes[slot] - offset : 0;
  auto it = s.blocks.upper_bound(at);
  if (it == s.blocks.begin()) return 0;
  --it;
  const std::uintptr_t end = it->first + it->second;
  return at < end ? static_cast<std::size_t>(end - at) : 0;
}

std::size_t LocalLiveBlocks() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.blocks.size() + s.slabLive;
}

void LocalSetFailures(long succeed, long fail) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.injecting = succeed >= 0;
  s.succeed = succeed;
  s.fail = fail;
}

const TovarinShellAllocator kLocal = {LocalAlloc, LocalRealloc, LocalFree, LocalSize,
                                      LocalBytesFrom, LocalLiveBlocks, LocalSetFailures};

// The host's allocator when the program exports one, else this module's.
const TovarinShellAllocator& Shared() {
  static const TovarinShellAllocator* shared = [] {
    using Getter = const TovarinShellAllocator* (*)();
    auto getter = reinterpret_cast<Getter>(platform::ProgramSymbol("tovarin_shell_allocator"));
    const TovarinShellAllocator* found = getter != nullptr ? getter() : nullptr;
    return found != nullptr ? found : &kLocal;
  }();
  return *shared;
}

class ShellMalloc final : public platform::IMalloc {
 public:
  platform::HRESULT QueryInterface(platform::REFIID riid, void** ppv) override {
    if (ppv == nullptr) return platform::E_POINTER;
    if (riid == platform::IID_IUnknown || riid == platform::IID_IMalloc) {
      *ppv = static_cast<platform::IMalloc*>(this);
      return platform::S_OK;
    }
    *ppv = nullptr;
    return platform::E_NOINTERFACE;
  }
  // One object for the process's life: the count is not kept.
  platform::ULONG AddRef() override { return 2; }
  platform::ULONG Release() override { return 1; }
  void* Alloc(std::size_t size) override { return Shared().alloc(size); }
  void* Realloc(void* block, std::size_t size) override { return Shared().realloc(block, size); }
  void Free(void* block) override { Shared().free(block); }
  std::size_t GetSize(void* block) override { return Shared().size(block); }
  int DidAlloc(void* block) override { return Shared().size(block) != kUnknown ? 1 : 0; }
  void HeapMinimize() override {}
};

}  // namespace

extern "C" const TovarinShellAllocator* tovarin_shell_allocator() { return &kLocal; }

namespace platform {

HRESULT SHGetMalloc(IMalloc** out) {
  if (out == nullptr) return E_POINTER;
  static ShellMalloc* malloc = new ShellMalloc;
  *out = malloc;
  return S_OK;
}

std::size_t ShellAllocatedBytesFrom(const void* p) { return Shared().bytesFrom(p); }

std::size_t ShellAllocatorLiveBlocks() { return Shared().liveBlocks(); }

ShellAllocatorFailures::ShellAllocatorFailures(long succeed, long fail) {
  Shared().setFailures(succeed < 0 ? 0 : succeed, fail);
}

ShellAllocatorFailures::~ShellAllocatorFailures() { Shared().setFailures(-1, 0); }

}  // namespace platform
