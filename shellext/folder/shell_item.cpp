/*
 * Writes texts into item records, finds the library's record at the end of a handed-over item-id
 * list, and wraps the shell's list routines and allocator. CPidlLast reads a record in place when
 * its address is aligned, and otherwise from a shared private copy. CPidlList relies on that to
 * sort records by id word 0 whatever leading items the host put before them.
 */
#include "shellext/folder/shell_item.h"

#include <algorithm>
#include <cstring>

#include "platform/text/text.h"

using namespace device;

namespace shellext {

// Utf8PrefixLength gives the longest prefix of at most 256 bytes that ends on a character
// boundary. For example, 300 'x' gives 256, which leaves nothing to zero-fill. An empty text skips
// the copy and zero-fills the whole field.
void SetItemText(FixedString256& field, std::string_view text) {
  const std::size_t n = platform::Utf8PrefixLength(text, sizeof field.text);
  if (n != 0) std::memmove(field.text, text.data(), n);
  std::memset(field.text + n, 0, sizeof field.text - n);
  field.zero = 0;
  field.capacity = 0;
}

const ShellItemData* GetLastItemId(LPCITEMIDLIST list) {
  const std::size_t length = platform::HandedOverLength(list);
  const platform::SHITEMID* last = platform::LastItemId(list, length);
  if (last == nullptr) return nullptr;
  // These are the bytes readable from the last item to the end of the list, terminator included. A
  // 5-byte host item before ours gives 5 + 3308 + 2 = 3315 bytes in all and 3310 available.
  const std::size_t available = length - static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(last) -
                                                                  reinterpret_cast<const std::uint8_t*>(list));
  if (!IsShellItem(last, available)) return nullptr;
  return reinterpret_cast<const ShellItemData*>(last);
}

// ---- PidlManager ----

PidlManager::PidlManager() {
  // SHGetMalloc hands back a reference and AddRef adds a second one, which is why the destructor
  // releases twice.
  platform::SHGetMalloc(&malloc_);
  if (malloc_ != nullptr) malloc_->AddRef();  // held for the manager's life
}

PidlManager::~PidlManager() {
  if (malloc_ != nullptr) {
    malloc_->Release();
    malloc_->Release();
  }
}

std::size_t PidlManager::GetSize(LPCITEMIDLIST list) const { return platform::ItemIdListSize(list); }

LPITEMIDLIST PidlManager::Copy(LPCITEMIDLIST list) const { return platform::CloneItemIdList(list); }

LPITEMIDLIST PidlManager::Concatenate(LPCITEMIDLIST first, LPCITEMIDLIST second) const {
  return platform::CombineItemIdLists(first, second);
}

void PidlManager::Free(LPITEMIDLIST list) const { platform::FreeItemIdList(list); }

// ---- CPidlLast ----

CPidlLast::CPidlLast(LPCITEMIDLIST list) {
  const ShellItemData* item = GetLastItemId(list);
  // A null, empty or foreign list, or one whose last item is the host's, never yields a half-made
  // object.
  if (item == nullptr) throw CPidlException();
  Hold(item);
}

// Copies share the aligned copy through the shared_ptr, so item_ stays valid in each copy until
// the last one goes.
CPidlLast::CPidlLast(const CPidlLast& other) : item_(other.item_), copy_(other.copy_) {}

CPidlLast& CPidlLast::operator=(const CPidlLast& other) {
  item_ = other.item_;
  copy_ = other.copy_;
  return *this;
}

void CPidlLast::Attach(const ShellItemData* item) {
  if (item == nullptr) throw CPidlException();
  Hold(item);
}

void CPidlLast::Hold(const void* item) {
  // The record is read through typed fields, which needs an address aligned for ShellItemData. An
  // aligned item is used in place and any earlier copy is dropped.
  if (reinterpret_cast<std::uintptr_t>(item) % alignof(ShellItemData) == 0) {
    item_ = static_cast<const ShellItemData*>(item);
    copy_.reset();
    return;
  }
  // An item behind a host's item of odd length: read it from an aligned copy.
  copy_ = std::make_shared<ShellItemData>();
  std::memcpy(static_cast<void*>(copy_.get()), item, sizeof(ShellItemData));
  item_ = copy_.get();
}

void CPidlList::SortById(int direction) {
  std::stable_sort(begin(), end(), [direction](const CPidlLast& a, const CPidlLast& b) {
    const std::uint32_t x = a->id.word[0];
    const std::uint32_t y = b->id.word[0];
    // Word 0 is compared as unsigned, so 0xF0000000 sorts after 30. stable_sort keeps equal ids in
    // the order they were added.
    return direction < 0 ? x > y : x < y;
  });
}

}  // namespace shellext
