/*
 * Serves the shell's requests for each level of the player's namespace: it hands out enumerators,
 * child folders, views, drop targets, context menus, data objects and icon extractors, each built
 * around one of the folder's id lists. A folder keeps ownList_, the list it was constructed with,
 * and absoluteList_, set by Initialize; BindToObject gives a child the bound list as its own and
 * this folder's absolute list joined with it as its absolute one. Comparison, attributes and names
 * read only the last item of a list, through GetLastItemId and CPidlLast. Device errors are caught
 * and turned into defaults or HRESULTs rather than crossing the COM boundary.
 */
#include "shellext/folder/shell_folder.h"

#include <cstring>
#include <new>
#include <optional>

#include "common/identity.h"
#include "shellext/commands/context_menu.h"
#include "shellext/dragdrop/data_object.h"
#include "shellext/dragdrop/drag_drop.h"
#include "shellext/folder/enum_id_list.h"
#include "shellext/folder/extract_icon.h"
#include "shellext/folder/item_order.h"
#include "shellext/view/shell_view.h"

using namespace device;

namespace shellext {

using platform::E_INVALIDARG;
using platform::E_NOINTERFACE;
using platform::E_NOTIMPL;
using platform::E_OUTOFMEMORY;
using platform::HRESULT;
using platform::S_OK;
using platform::ULONG;

// The module name selects a class byte, whose text form is parsed into the CLSID; a parse failure
// becomes E_FAIL.
HRESULT GetModuleClassId(platform::CLSID* clsid) {
  if (clsid == nullptr) return platform::E_POINTER;
  const int classByte = ClassByteForModule(g_ProductIdentity.moduleName);
  if (classByte < 0) return platform::E_FAIL;  // a name without a class has no identifier to give
  return platform::IIDFromString(ClassIdText(classByte), clsid) == S_OK ? S_OK : platform::E_FAIL;
}

// Pulls one item at a time until Next stops returning exactly one; false only when no enumerator
// could be made, true even for an empty folder. Items are not freed here: each goes to take.
bool EnumerateFolderItems(platform::IShellFolder& folder, platform::HWND owner, platform::DWORD flags,
                          const std::function<void(LPITEMIDLIST)>& take) {
  platform::ComPtr<platform::IEnumIDList> items;
  if (folder.EnumObjects(owner, flags, items.Put()) != S_OK || !items) return false;
  for (;;) {
    LPITEMIDLIST item = nullptr;
    ULONG fetched = 0;
    if (items->Next(1, &item, &fetched) != S_OK || fetched != 1) return true;
    take(item);
  }
}

int FolderItemIcon(platform::IShellFolder& folder, platform::HWND owner, LPCITEMIDLIST item) {
  platform::ComPtr<platform::IExtractIconA> icon;
  // Asks the folder for an extractor of this one item; -1 when there is none or it gives no
  // location.
  if (folder.GetUIObjectOf(owner, 1, &item, platform::IID_IExtractIconA, nullptr, icon.PutVoid()) != S_OK) return -1;
  int index = -1;
  platform::UINT flags = 0;
  return icon->GetIconLocation(platform::GIL_FORSHELL, nullptr, 0, &index, &flags) == S_OK ? index : -1;
}

CShellFolder::CShellFolder(CShellFolder* parent, LPCITEMIDLIST ownList)
    : parent_(parent), ownList_(pidls_.Copy(ownList)) {}

CShellFolder::~CShellFolder() {
  pidls_.Free(ownList_);
  pidls_.Free(absoluteList_);
}

HRESULT CShellFolder::QueryInterface(platform::REFIID riid, void** ppv) {
  if (ppv == nullptr) return platform::E_POINTER;
  // IUnknown is answered with the IShellFolder base, so both queries yield the same pointer.
  if (riid == platform::IID_IUnknown || riid == platform::IID_IShellFolder) {
    *ppv = static_cast<platform::IShellFolder*>(this);
  } else if (riid == platform::IID_IPersistFolder) {
    *ppv = static_cast<platform::IPersistFolder*>(this);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // A reference is added only when an interface is handed out.
  AddRef();
  return S_OK;
}

ULONG CShellFolder::AddRef() { return refs_.Add(); }

ULONG CShellFolder::Release() {
  const ULONG n = refs_.Drop();
  // The last release destroys the folder, which frees both of its lists.
  if (n == 0) delete this;
  return n;
}

HRESULT CShellFolder::Initialize(LPCITEMIDLIST absoluteList) {
  // The previous list is freed first, so repeated calls do not leak; the caller's list is copied.
  pidls_.Free(absoluteList_);
  absoluteList_ = pidls_.Copy(absoluteList);
  return S_OK;
}

HRESULT CShellFolder::GetClassID(platform::CLSID* clsid) { return GetModuleClassId(clsid); }

HRESULT CShellFolder::ParseDisplayName(platform::HWND, void*, const char*, ULONG*, LPITEMIDLIST*, ULONG*) {
  return E_NOTIMPL;
}

HRESULT CShellFolder::SetNameOf(platform::HWND, LPCITEMIDLIST, const char*, platform::DWORD, LPITEMIDLIST*) {
  return E_NOTIMPL;
}

HRESULT CShellFolder::BindToStorage(LPCITEMIDLIST, void*, platform::REFIID, void** ppv) {
  // The out pointer is nulled even though nothing is ever bound.
  if (ppv != nullptr) *ppv = nullptr;
  return E_NOTIMPL;
}

HRESULT CShellFolder::EnumObjects(platform::HWND, platform::DWORD flags, platform::IEnumIDList** out) {
  if (out == nullptr) return platform::E_POINTER;
  *out = nullptr;
  try {
    *out = new CEnumIDList(this, ownList_, flags);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return platform::E_FAIL;
  }
}

HRESULT CShellFolder::BindToObject(LPCITEMIDLIST list, void*, platform::REFIID riid, void** ppv) {
  if (ppv == nullptr) return platform::E_POINTER;
  *ppv = nullptr;
  // A list with no item of ours cannot name a child folder.
  if (GetLastItemId(list) == nullptr) return E_INVALIDARG;  // nothing of ours to bind to
  CShellFolder* child = new (std::nothrow) CShellFolder(this, list);
  if (child == nullptr) return E_OUTOFMEMORY;
  // The child copies the joined list in Initialize, so it is freed right after.
  LPITEMIDLIST joined = pidls_.Concatenate(absoluteList_, list);
  child->Initialize(joined);
  pidls_.Free(joined);
  const HRESULT hr = child->QueryInterface(riid, ppv);
  // Drops the reference held since construction; when QueryInterface failed this destroys the
  // child.
  child->Release();
  return hr;
}

HRESULT CShellFolder::CompareIDs(platform::LPARAM column, LPCITEMIDLIST a, LPCITEMIDLIST b) {
  // Held through CPidlLast, so that items at odd places in a host's list are read aligned.
  std::optional<CPidlLast> x, y;
  // A list with no item of ours stays empty and goes to CompareFolderItems as null, which sorts it
  // last.
  if (GetLastItemId(a) != nullptr) x.emplace(a);
  if (GetLastItemId(b) != nullptr) y.emplace(b);
  if (!x || !y) DebugTrace("12 1\n");
  auto isTrack = [](const std::optional<CPidlLast>& item) {
    return item && ((*item)->nodeType == NT_TRACK || (*item)->nodeType == NT_INDEXTRACK);
  };
  bool tagIndex = false;
  // The device is asked only when a track is involved; if it throws, tracks compare by place.
  if (isTrack(x) || isTrack(y)) {
    try {
      tagIndex = Device().SupportsTagIndex() != 0;
    } catch (const std::exception&) {
      tagIndex = false;
    }
  }
  // The -1, 0 or 1 is returned directly as the HRESULT; column 99 asks for folder order, smaller
  // values for a track key first.
  return CompareFolderItems(x ? &x->Item() : nullptr, y ? &y->Item() : nullptr, static_cast<int>(column), tagIndex);
}

HRESULT CShellFolder::CreateViewObject(platform::HWND, platform::REFIID riid, void** ppv) {
  if (ppv == nullptr) return platform::E_POINTER;
  *ppv = nullptr;
  if (riid == platform::IID_IDropTarget) {
    // The folder as a whole (null: the player as a whole).
    CDropTarget* target = new (std::nothrow) CDropTarget(ownList_);
    if (target == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = target->QueryInterface(riid, ppv);
    target->Release();
    return hr;
  }
  if (riid != platform::IID_IShellView) return E_NOTIMPL;
  CShellView* view = new (std::nothrow) CShellView(this, ownList_);
  if (view == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = view->QueryInterface(riid, ppv);
  view->Release();
  return hr;
}

HRESULT CShellFolder::GetAttributesOf(platform::UINT count, LPCITEMIDLIST* items, ULONG* inOut) {
  if (inOut == nullptr) return platform::E_POINTER;
  // Every item of ours is at least browsable and validatable; browse adds the folder bits.
  const ULONG base = platform::SFGAO_BROWSABLE | platform::SFGAO_VALIDATE;
  const ULONG browse = platform::SFGAO_FOLDER | platform::SFGAO_HASSUBFOLDER;
  // With no items the caller asks about the folder itself, which is browsable with subfolders.
  if (items == nullptr || count == 0) {
    *inOut = base | browse;
    return S_OK;
  }
  const ShellItemData* item = GetLastItemId(items[0]);
  if (item == nullptr) {
    *inOut = base | browse;
    return S_OK;
  }
  // Only the first item is examined; the attributes of any further items are not looked at.
  switch (CPidlLast(items[0])->nodeType) {
    case NT_DEVICE:
      *inOut = base | browse;
      break;
    case NT_MEMSEG:
    case NT_CONTAINER:
    case NT_PLAYLIST:
      *inOut = base | platform::SFGAO_FOLDER | platform::SFGAO_DROPTARGET;
      break;
    case NT_FMTUNER:
    case NT_INFO:
      *inOut = base | platform::SFGAO_FOLDER;
      break;
    case NT_LISTS:
    case NT_DATAFOLDER:
    case NT_NOTEFOLDER:
    case NT_CONTACTFOLDER:
      *inOut = base | browse | platform::SFGAO_DROPTARGET;
      break;
    default:
      *inOut = platform::SFGAO_VALIDATE;
      break;
  }
  return S_OK;
}

HRESULT CShellFolder::GetUIObjectOf(platform::HWND, platform::UINT count, LPCITEMIDLIST* items,
                                    platform::REFIID riid, platform::UINT*, void** ppv) {
  if (ppv == nullptr) return platform::E_POINTER;
  *ppv = nullptr;
  if (riid == platform::IID_IContextMenu) {
    CContextMenu* menu = new (std::nothrow) CContextMenu(this, count, items);
    if (menu != nullptr) {
      const HRESULT hr = menu->QueryInterface(riid, ppv);
      menu->Release();
      return hr;
    }
  }
  if (riid == platform::IID_IDataObject) {
    CDataObject* data = new (std::nothrow) CDataObject(this, count, items);
    if (data == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = data->QueryInterface(riid, ppv);
    data->Release();
    return hr;
  }
  if (riid == platform::IID_IDropTarget) {
    if (items == nullptr || count == 0) return E_INVALIDARG;
    // The target is built on this folder's own list joined with the first item; the joined list is
    // freed right after construction.
    LPITEMIDLIST joined = pidls_.Concatenate(ownList_, items[0]);
    CDropTarget* target = new (std::nothrow) CDropTarget(joined);
    pidls_.Free(joined);
    if (target == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = target->QueryInterface(riid, ppv);
    target->Release();
    return hr;
  }
  if (riid == platform::IID_IExtractIconA) {
    if (items == nullptr || count == 0) return E_INVALIDARG;
    CExtractIcon* icon = new (std::nothrow) CExtractIcon(items[0]);
    if (icon != nullptr) {
      const HRESULT hr = icon->QueryInterface(riid, ppv);
      icon->Release();
      return hr;
    }
  }
  return E_NOINTERFACE;
}

HRESULT CShellFolder::GetDisplayNameOf(LPCITEMIDLIST list, platform::DWORD flags, platform::STRRET* name) {
  if (name == nullptr || GetLastItemId(list) == nullptr) return E_INVALIDARG;
  // The high byte of the flags holds the purpose and the low byte which form is asked for.
  const platform::DWORD purpose = flags & 0xFF00;
  const platform::DWORD which = flags & 0x00FF;
  // Rejects bits above 16, any purpose other than none, address bar or parsing, and any form
  // beyond SHGDN_INFOLDER.
  if ((flags & ~0xFFFFu) != 0 || (purpose != 0 && purpose != platform::SHGDN_FORADDRESSBAR &&
                                   purpose != platform::SHGDN_FORPARSING) ||
      which > platform::SHGDN_INFOLDER) {
    return E_INVALIDARG;
  }
  std::string text;
  try {
    const CPidlLast last(list);
    // The in-folder form is the item's name alone; every other form is a path of product name, a
    // prefix for the item's kind, and the name.
    if (which == platform::SHGDN_INFOLDER) {
      text = last.GetDisplayName();
    } else {
      std::string prefix;
      const std::uint32_t word0 = last->id.word[0];
      switch (last->nodeType) {
        case NT_CONTAINER:
          // For an album container named Glass Rooms, the text is the product name followed by
          // \Albums\Glass Rooms.
          if (word0 == kKindArtistTracks) prefix = "Artists\\";
          if (word0 == kKindAlbumTracks) prefix = "Albums\\";
          if (word0 == kKindGenreTracks) prefix = "Genres\\";
          break;
        case NT_LISTS:
          if (word0 == kListOneArtist) prefix = "Artists\\";
          break;
        case NT_PLAYLIST:
          prefix = "Playlists\\";
          break;
        case NT_DATAFOLDER:
          try {
            KernelId root;
            Device().GetDataRootFolder(root);
            // Only data folders below the root get the Data Files prefix; the root itself goes
            // straight under the product name.
            if (root != last->id) prefix = "Data Files\\";
          } catch (const std::exception&) {
            // no prefix when the device cannot say
          }
          break;
        default:
          break;
      }
      text = g_ProductIdentity.productName + "\\" + prefix + last.GetDisplayName();
    }
  } catch (const std::exception&) {
    // A list that cannot be read, or a device error from the name, is answered as an invalid
    // argument.
    return E_INVALIDARG;
  }
  // The text with its terminator goes into a block from the folder's allocator; without one, or
  // when the allocation fails, the call reports E_OUTOFMEMORY.
  void* block = pidls_.Allocator() != nullptr ? pidls_.Allocator()->Alloc(text.size() + 1) : nullptr;
  if (block == nullptr) return E_OUTOFMEMORY;
  std::memcpy(block, text.c_str(), text.size() + 1);
  name->uType = platform::STRRET_WSTR;
  name->pOleStr = static_cast<char*>(block);
  return S_OK;
}

}  // namespace shellext
