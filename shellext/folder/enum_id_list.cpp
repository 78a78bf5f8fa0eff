/*
 * Walks a list of entries fixed at construction: the constructor builds them all, then Next, Skip
 * and Reset only move the cursor current_ over entries_. An entry either owns a built item, which
 * the destructor frees, or points at a kept track that BuildKeptTrack writes out on demand, into a
 * new caller's block in Next or into the reused scratch_ buffer in ItemAt.
 */
#include "shellext/folder/enum_id_list.h"

namespace shellext {

using platform::HRESULT;
using platform::S_FALSE;
using platform::S_OK;

CEnumIDList::CEnumIDList(CShellFolder* folder, LPCITEMIDLIST relativeList, platform::DWORD flags)
    : folder_(folder), flags_(flags), device_(Device()) {
  BuildContents(relativeList);
  // Only the build reads the folder; it is cleared so that no later call can reach it.
  folder_ = nullptr;
}

CEnumIDList::~CEnumIDList() {
  for (const Entry& entry : entries_) pidls_.Free(entry.item);
}

const ShellItemData& CEnumIDList::ItemAt(std::size_t i) const {
  const Entry& entry = entries_[i];
  if (entry.item != nullptr) return *reinterpret_cast<const ShellItemData*>(entry.item);
  // The size is counted in 8-byte words and rounded up, so the buffer is 64-bit aligned and never
  // short; 13 bytes, for example, take 2 words.
  if (!scratch_) scratch_ = std::make_unique<std::uint64_t[]>((kOneItemListSize + 7) / 8);
  BuildKeptTrack(entry, scratch_.get());  // one that does not read stays a zeroed item
  return *reinterpret_cast<const ShellItemData*>(scratch_.get());
}

HRESULT CEnumIDList::Next(platform::ULONG count, LPITEMIDLIST* out, platform::ULONG* fetched) {
  if (count > 1 && fetched == nullptr) return platform::E_INVALIDARG;
  if (count > 0 && out == nullptr) return platform::E_POINTER;
  platform::ULONG written = 0;
  HRESULT result = S_OK;
  while (written < count) {
    if (current_ >= entries_.size()) {
      result = S_FALSE;
      break;
    }
    const Entry& entry = entries_[current_++];
    if (entry.item != nullptr) {
      out[written++] = pidls_.Copy(entry.item);
      continue;
    }
    // A kept track is built straight into the block handed out.
    void* block = pidls_.Allocator() != nullptr ? pidls_.Allocator()->Alloc(kOneItemListSize) : nullptr;
    // When the build fails, the block is freed. The slot then gets null, but it still counts in
    // written.
    if (block != nullptr && !BuildKeptTrack(entry, block)) {
      pidls_.Allocator()->Free(block);
      block = nullptr;
    }
    out[written++] = static_cast<LPITEMIDLIST>(block);
  }
  if (fetched != nullptr) *fetched = written;
  return result;
}

HRESULT CEnumIDList::Skip(platform::ULONG count) {
  for (platform::ULONG i = 0; i < count; ++i) {
    // The end is checked before each step, so skipping exactly to the end returns S_OK and one
    // step more returns S_FALSE.
    if (current_ >= entries_.size()) return S_FALSE;
    ++current_;
  }
  return S_OK;
}

HRESULT CEnumIDList::Reset() {
  current_ = 0;
  return S_OK;
}

HRESULT CEnumIDList::Clone(IEnumIDList**) { return platform::E_NOTIMPL; }

}  // namespace shellext
