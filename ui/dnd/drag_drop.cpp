/*
 * Connects COM-style data objects, drop sources and drop targets to the UI core's offers and drop
 * handlers, with formats converted by name. OleDataOffer presents a data object of this process as
 * an offer: it turns its drop-files block into a URI list of POSIX paths, and asks the drag source
 * once whether to drop, when the files are first requested. OfferDataObject works the other way
 * round, building a global memory block from the offer's bytes on each GetData. DataObjectOfOffer
 * unwraps an offer that came from a data object rather than wrapping it again. DropTargetHandler
 * passes a host's drag events to whichever IDropTarget the chooser picks for the pointer.
 */
#include "ui/dnd/drag_drop.h"

#include <cstring>
#include <new>

#include "platform/com/drop_files.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/window/window.h"
#include "ui/host.h"
#include "ui/ui_window.h"

namespace platform {

// CF_HDROP is the one number with a fixed name; every other format goes by its registered name.
std::string ClipboardFormatToName(CLIPFORMAT format) {
  if (format == CF_HDROP) return std::string(kUriListFormat);
  return GetClipboardFormatName(format);
}

// Names match CF_HDROP without regard to case; any other name is registered, and the callers here
// treat a zero result as no format.
CLIPFORMAT ClipboardFormatFromName(std::string_view name) {
  if (EqualsNoCase(name, kUriListFormat)) return CF_HDROP;
  return static_cast<CLIPFORMAT>(RegisterClipboardFormat(name));
}

namespace {

constexpr std::string_view kDataObjectKind = "IDataObject";

FORMATETC HGlobalFormat(CLIPFORMAT format) {
  FORMATETC f;
  f.cfFormat = format;
  f.tymed = TYMED_HGLOBAL;
  return f;
}

// The offer of a data object of this process.
class OleDataOffer final : public DataOffer {
 public:
  // Hold adds a reference for each pointer, so the offer keeps the data object and the source
  // alive while the host holds it, and the caller keeps its own reference.
  OleDataOffer(IDataObject* data, IDropSource* source, std::string what = {})
      : data_(Hold(data)), source_(Hold(source)), what_(std::move(what)) {}

  bool Cancelled() const { return cancelled_; }
  std::string Describe() override { return what_; }

  // Lists the object's formats by name in their order, skipping formats without a name and any
  // repeat that differs only in case.
  std::vector<std::string> Formats() override {
    std::vector<std::string> names;
    ComPtr<IEnumFORMATETC> formats;
    if (!data_ || data_->EnumFormatEtc(DATADIR_GET, formats.Put()) != S_OK || !formats) return names;
    FORMATETC f;
    ULONG fetched = 0;
    while (formats->Next(1, &f, &fetched) == S_OK && fetched == 1) {
      std::string name = ClipboardFormatToName(f.cfFormat);
      if (name.empty()) continue;
      bool seen = false;
      for (const std::string& n : names) seen = seen || EqualsNoCase(n, name);
      if (!seen) names.push_back(std::move(name));
    }
    return names;
  }

  std::optional<std::string> Data(std::string_view format) override {
    const CLIPFORMAT cf = ClipboardFormatFromName(format);
    if (!data_ || cf == 0) return std::nullopt;
    // The source is asked at most once per offer, because decided_ stays set and later requests
    // reuse the first answer.
    if (cf == CF_HDROP && source_ && !decided_) {
      // The receiver wants the files: the source decides now, as at the button's release.
      decided_ = true;
      cancelled_ = source_->QueryContinueDrag(false, 0) != DRAGDROP_S_DROP;
    }
    // Once the source has cancelled, every format of this offer is refused, not just the files.
    if (cancelled_) return std::nullopt;
    const FORMATETC f = HGlobalFormat(cf);
    STGMEDIUM medium;
    if (FAILED(data_->GetData(&f, &medium))) return std::nullopt;
    std::optional<std::string> bytes;
    // The drop-files block is read as paths in the system's form and passed on as a URI list of
    // POSIX paths. Other HGLOBAL formats are copied as raw bytes, and other media give nothing.
    if (medium.tymed == TYMED_HGLOBAL && cf == CF_HDROP) {
      if (std::optional<std::vector<std::string>> names = ReadDropFiles(medium.hGlobal)) {
        std::vector<std::string> posix;
        for (const std::string& n : *names) posix.push_back(ToPosixPath(n));
        bytes = FormatUriList(posix);
      }
    } else if (medium.tymed == TYMED_HGLOBAL) {
      const auto* p = static_cast<const char*>(GlobalLock(medium.hGlobal));
      if (p != nullptr) bytes.emplace(p, GlobalSize(medium.hGlobal));
      GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return bytes;
  }

  void Feedback(DWORD effect) override {
    if (source_) source_->GiveFeedback(effect);
  }
  // The raw pointer is returned without a new reference; DataObjectOfOffer adds one.
  void* Source(std::string_view kind) override { return kind == kDataObjectKind ? data_.Get() : nullptr; }

 private:
  template <class T>
  static ComPtr<T> Hold(T* p) {
    if (p != nullptr) p->AddRef();
    return ComPtr<T>::Attach(p);
  }

  ComPtr<IDataObject> data_;
  ComPtr<IDropSource> source_;
  std::string what_;
  // These hold the source's one answer for the rest of the drag, and DoDragDrop reads cancelled_
  // after the host returns.
  bool decided_ = false;
  bool cancelled_ = false;
};

// A data object over an offer from elsewhere (another program, the host's clipboard).
class OfferDataObject final : public ComObject<IDataObject> {
 public:
  explicit OfferDataObject(std::shared_ptr<DataOffer> offer) : offer_(std::move(offer)) {}

  // The medium is zeroed first, so a failed call leaves nothing to release. The offer is reached
  // only after QueryGetData accepts the request, and that check also stops a null offer from being
  // used.
  HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return E_INVALIDARG;
    *medium = STGMEDIUM{};
    const HRESULT hr = QueryGetData(format);
    if (hr != S_OK) return hr;
    const std::optional<std::string> bytes = offer_->Data(ClipboardFormatToName(format->cfFormat));
    if (!bytes) return DV_E_FORMATETC;
    HGLOBAL block = nullptr;
    // A URI list is turned back into system paths for a drop-files block. Any other format becomes
    // a movable block that holds exactly the offer's bytes.
    if (format->cfFormat == CF_HDROP) {
      std::vector<std::string> paths;
      for (const std::string& p : ParseUriList(*bytes)) paths.push_back(FromPosixPath(p));
      block = MakeDropFilesBlock(paths);
    } else {
      block = GlobalAlloc(GHND, bytes->size());
      if (void* p = GlobalLock(block)) {
        if (!bytes->empty()) std::memcpy(p, bytes->data(), bytes->size());
        GlobalUnlock(block);
      }
    }
    if (block == nullptr) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    return S_OK;
  }
  HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium) override {
    return format == nullptr || medium == nullptr ? E_INVALIDARG : E_NOTIMPL;
  }
  // Accepts only the content aspect, an HGLOBAL medium and a format whose name the offer lists.
  HRESULT QueryGetData(const FORMATETC* format) override {
    if (format == nullptr) return E_INVALIDARG;
    if ((format->dwAspect & DVASPECT_CONTENT) == 0) return DV_E_DVASPECT;
    if ((format->tymed & TYMED_HGLOBAL) == 0) return DV_E_TYMED;
    const std::string name = ClipboardFormatToName(format->cfFormat);
    return offer_ && !name.empty() && offer_->Offers(name) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT GetCanonicalFormatEtc(const FORMATETC*, FORMATETC* out) override {
    if (out == nullptr) return E_INVALIDARG;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT SetData(const FORMATETC*, STGMEDIUM*, bool) override { return E_NOTIMPL; }
  // Only formats the caller can get are listed, and names that give no clipboard number are left
  // out.
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> formats;
    if (offer_) {
      for (const std::string& name : offer_->Formats()) {
        if (const CLIPFORMAT cf = ClipboardFormatFromName(name)) formats.push_back(HGlobalFormat(cf));
      }
    }
    *out = CreateFormatEnumerator(std::move(formats));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~OfferDataObject() override = default;
  std::shared_ptr<DataOffer> offer_;
};

// Tracks one drag at a time. data_ wraps the offer, target_ is the chooser's current pick, and
// entered_ says whether that target has had DragEnter, so DragLeave goes only to a target that was
// entered.
class DropTargetHandler final : public DropHandler {
 public:
  explicit DropTargetHandler(DropTargetChooser choose) : choose_(std::move(choose)) {}

  DWORD DragEnter(const std::shared_ptr<DataOffer>& offer, const DragState& state) override {
    // A new drag first ends any earlier one, leaving its target.
    Leave();
    data_ = ComPtr<IDataObject>::Attach(DataObjectOfOffer(offer));
    target_ = choose_(state);
    return Enter(state);
  }
  DWORD DragOver(const DragState& state) override {
    if (!data_) return DROPEFFECT_NONE;
    // When the pointer reaches another target, the new target's DragEnter answers this move
    // instead of a DragOver.
    if (Follow(state)) return Enter(state);
    if (!target_) return DROPEFFECT_NONE;
    DWORD effect = state.allowed;
    target_->DragOver(state.keys, Where(state), &effect);
    return effect;
  }
  void DragLeave() override { Leave(); }
  DWORD Drop(const std::shared_ptr<DataOffer>& offer, const DragState& state) override {
    // A drop can arrive without a DragEnter. In that case the offer is wrapped and the chosen
    // target entered here, so any target gets DragEnter before Drop.
    if (!data_) data_ = ComPtr<IDataObject>::Attach(DataObjectOfOffer(offer));
    if (Follow(state) || !entered_) Enter(state);
    DWORD effect = DROPEFFECT_NONE;
    if (target_) {
      effect = state.allowed;
      target_->Drop(data_.Get(), state.keys, Where(state), &effect);
    }
    // Everything is reset after the drop, so the dropped target gets no DragLeave and the next
    // DragEnter starts fresh.
    target_.Reset();
    data_.Reset();
    entered_ = false;
    return effect;
  }

 private:
  static POINTL Where(const DragState& state) { return POINTL{state.at.x, state.at.y}; }

  // The target under the pointer changed: the old one is left. True when it changed.
  bool Follow(const DragState& state) {
    ComPtr<IDropTarget> now = choose_(state);
    // Targets are compared by pointer, so a chooser that returns the same object keeps the drag
    // with it.
    if (now.Get() == target_.Get()) return false;
    if (target_ && entered_) target_->DragLeave();
    target_ = std::move(now);
    entered_ = false;
    return true;
  }
  DWORD Enter(const DragState& state) {
    if (!target_) return DROPEFFECT_NONE;
    DWORD effect = state.allowed;
    target_->DragEnter(data_.Get(), state.keys, Where(state), &effect);
    entered_ = true;
    return effect;
  }
  void Leave() {
    if (target_ && entered_) target_->DragLeave();
    target_.Reset();
    data_.Reset();
    entered_ = false;
  }

  DropTargetChooser choose_;
  ComPtr<IDataObject> data_;
  ComPtr<IDropTarget> target_;
  bool entered_ = false;
};

}  // namespace

std::shared_ptr<DataOffer> OfferOfDataObject(IDataObject* data, IDropSource* source) {
  return std::make_shared<OleDataOffer>(data, source);  // a receiver in this process gets `data` itself back
}

IDataObject* DataObjectOfOffer(const std::shared_ptr<DataOffer>& offer) {
  // An offer made from a data object of this process, also by another copy of this code.
  if (auto* own = offer ? static_cast<IDataObject*>(offer->Source(kDataObjectKind)) : nullptr) {
    own->AddRef();
    return own;
  }
  // With nothrow, a failed allocation returns null, which OleGetClipboard reports as
  // E_OUTOFMEMORY.
  return new (std::nothrow) OfferDataObject(offer);
}

HRESULT OleSetClipboard(IDataObject* data) {
  CurrentHost().SetClipboardOffer(data != nullptr ? OfferOfDataObject(data) : nullptr);
  return S_OK;
}

HRESULT OleGetClipboard(IDataObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = DataObjectOfOffer(CurrentHost().GetClipboardOffer());
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect, const std::string& what) {
  // The effect is cleared before the arguments are checked, so it reads DROPEFFECT_NONE even when
  // E_INVALIDARG comes back.
  if (effect != nullptr) *effect = DROPEFFECT_NONE;
  if (data == nullptr || source == nullptr || effect == nullptr) return E_INVALIDARG;
  auto offer = std::make_shared<OleDataOffer>(data, source, what);
  DWORD chosen = CurrentHost().DragOffer(offer, okEffects);
  // If the source cancelled when it was asked, that overrides whatever effect the target reported.
  if (offer->Cancelled()) chosen = DROPEFFECT_NONE;
  *effect = chosen;
  return chosen != DROPEFFECT_NONE ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL;
}

HRESULT RegisterDragDrop(HWND window, IDropTarget* target) {
  UiWindow* w = UiWindow::FromHandle(window);
  if (w == nullptr || target == nullptr) return E_INVALIDARG;
  // The reference added here is held by the chooser's captured pointer until the handler is
  // replaced or revoked. The chooser returns this one target wherever the pointer is.
  target->AddRef();
  ComPtr<IDropTarget> held = ComPtr<IDropTarget>::Attach(target);
  w->SetDropHandler(MakeDropTargetHandler([held](const DragState&) { return held; }));
  return S_OK;
}

HRESULT RevokeDragDrop(HWND window) {
  UiWindow* w = UiWindow::FromHandle(window);
  if (w == nullptr) return E_INVALIDARG;
  w->SetDropHandler(nullptr);
  return S_OK;
}

std::shared_ptr<DropHandler> MakeDropTargetHandler(DropTargetChooser choose) {
  return std::make_shared<DropTargetHandler>(std::move(choose));
}

}  // namespace platform
