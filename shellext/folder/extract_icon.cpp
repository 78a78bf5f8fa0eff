/*
 * Answers the shell's icon requests for one item, working on a private copy of its id list that
 * the constructor makes and the destructor frees. GetIconLocation picks the icon through
 * ChooseIcon: no icon, a fixed index, or the icon of the item's file type, which is stored by
 * type. Extract turns an index into icons of 32 and 16 pixels. For file-like items it reads that
 * stored index, so it gives nothing until GetIconLocation has run for the type.
 */
#include "shellext/folder/extract_icon.h"

#include <algorithm>
#include <cstring>

#include "shellext/folder/icons.h"

using namespace device;

namespace shellext {

using platform::HRESULT;
using platform::S_FALSE;
using platform::S_OK;

CExtractIcon::CExtractIcon(LPCITEMIDLIST item) : list_(pidls_.Copy(item)) {}

CExtractIcon::~CExtractIcon() { pidls_.Free(list_); }

HRESULT CExtractIcon::GetIconLocation(platform::UINT, char* iconFile, platform::UINT fileSize, int* index,
                                      platform::UINT* outFlags) {
  // The flag is set before any early return, so even an S_FALSE answer carries it.
  if (outFlags != nullptr) *outFlags |= platform::GIL_NOTFILENAME;
  const ShellItemData* item = GetLastItemId(list_);
  if (item == nullptr) return S_FALSE;
  CPidlLast last(list_);
  if (iconFile != nullptr && fileSize > 0) {
    // The module name is cut to leave room for the terminator; with fileSize 8, at most 7 bytes
    // are copied.
    const std::size_t n = std::min<std::size_t>(g_DllInstance.size(), fileSize - 1);
    std::memcpy(iconFile, g_DllInstance.data(), n);
    iconFile[n] = '\0';
  }
  KernelDevice& device = Device();
  const IconChoice choice = ChooseIcon(last.Item(), device);
  switch (choice.kind) {
    case IconChoice::kNoIcon:
      return S_FALSE;
    case IconChoice::kNone:
      return S_OK;
    case IconChoice::kIndex:
      if (index != nullptr) *index = choice.index;
      return S_OK;
    case IconChoice::kFileType: {
      const FileTypeKey key = FileTypeKeyOf(last.Item(), device);
      // Playlist entries are passed as such, so the same file type can get a different index
      // there.
      const int at = FileTypeIcon(key, last->nodeType == NT_PLITEM);
      if (index != nullptr) *index = at;
      if (outFlags != nullptr) *outFlags |= platform::GIL_SIMULATEDOC;
      return S_OK;
    }
  }
  return S_OK;
}

HRESULT CExtractIcon::Extract(const char*, platform::UINT index, platform::HICON* large, platform::HICON* small,
                              platform::UINT) {
  if (GetLastItemId(list_) == nullptr) return S_FALSE;
  CPidlLast last(list_);
  int at = static_cast<int>(index);
  // For file-like items the index the shell passes is ignored and replaced by ChooseIcon's index
  // or the cached one.
  if (IsFileLikeItem(last->nodeType)) {
    KernelDevice& device = Device();
    const IconChoice choice = ChooseIcon(last.Item(), device);
    if (choice.kind == IconChoice::kIndex) {
      at = choice.index;  // locked, or a codec with a picture of its own
    } else {
      const auto cached = CachedFileTypeIcon(FileTypeKeyOf(last.Item(), device).key);
      if (!cached) return S_OK;  // GetIconLocation has not stored it
      at = *cached;
    }
  } else if (last->nodeType == NT_MESSAGE) {
    return S_OK;  // a message row has no picture
  }
  const IconEntry entry = IconAt(at);
  // An index without a named icon yields S_FALSE and leaves both outputs untouched.
  if (entry.name.empty()) return S_FALSE;
  if (large != nullptr) *large = platform::CreateNamedIcon(entry.name, entry.fallback, 32, entry.emblem);
  if (small != nullptr) *small = platform::CreateNamedIcon(entry.name, entry.fallback, 16, entry.emblem);
  return S_OK;
}

}  // namespace shellext
