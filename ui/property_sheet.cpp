/*
 * Runs tabbed property sheets on top of Dialog: the sheet keeps non-owning page pointers and an
 * active index, opens a page's window the first time SetActivePage reaches it, and later only
 * shows or hides it. Every page change, Apply and OK first asks the shown page to leave
 * (OnKillActive, an outward data exchange) and stops on refusal. Pages report edits through
 * SetModified, which makes the sheet recompute the Apply button from all pages. Page windows are
 * closed in the sheet's OnDestroy, never in its destructor.
 */
#include "ui/property_sheet.h"

#include <algorithm>

#include "ui/host.h"

namespace platform {

namespace {

// Carries only the caption; DoModal swaps in the full template from BuildTemplate.
DialogTemplate Placeholder(const std::string& caption) {
  DialogTemplate t;
  t.caption = caption;
  return t;
}

}  // namespace

// ---- PropertyPage ----

PropertyPage::PropertyPage(const DialogTemplate& t) : PropertyPage(t, t.caption) {}

PropertyPage::PropertyPage(const DialogTemplate& t, std::string title) : Dialog(t), title_(std::move(title)) {}

bool PropertyPage::OnSetActive() {
  // The first activation follows OpenInSheet, whose OnInitDialog already filled the controls, so a
  // second inward exchange is skipped.
  if (firstSetActive_) {
    firstSetActive_ = false;
    return true;
  }
  // Later activations copy members into controls; the last OnKillActive filled those members.
  UpdateData(false);
  return true;
}

// The exchange's result is the answer, so a refused value keeps the page shown.
bool PropertyPage::OnKillActive() { return UpdateData(true); }

bool PropertyPage::OnApply() {
  OnOK();
  return true;
}

void PropertyPage::SetModified(bool modified) {
  modified_ = modified;
  // The sheet recomputes from every page, so clearing one page keeps Apply enabled while another
  // is still modified.
  if (sheet_ != nullptr) sheet_->PageModified();
}

bool PropertyPage::OpenInSheet(PropertySheet& sheet) {
  sheet_ = &sheet;
  // Reset on each opening, so a page reused in a later run initialises once more and starts
  // unmodified.
  firstSetActive_ = true;
  modified_ = false;
  // On failure the page stays closed and SetActivePage refuses it.
  if (!CreateWindowObject(sheet.GetSafeHwnd(), &sheet)) return false;
  OnInitDialog();
  return true;
}

void PropertyPage::CloseInSheet() {
  SetVisibleState(false);
  DestroyWindowObject();
}

// ---- PropertySheet ----

PropertySheet::PropertySheet(std::string caption, HWND parent, int firstPage)
    : Dialog(Placeholder(caption), parent), first_(firstPage) {
  // DoModal reads the window text back when building the real template, so the caption must be
  // stored here.
  SetWindowText(std::move(caption));
}

// Pages are often deleted before their sheet: the sheet no longer touches them here
// (they were closed when its window went).
PropertySheet::~PropertySheet() = default;

// Closing pages while the sheet's window still exists is what lets the destructor leave pages
// untouched.
void PropertySheet::OnDestroy() {
  ClosePages();
  Dialog::OnDestroy();
}

void PropertySheet::AddPage(PropertyPage* page) {
  // Null and already-added pages are ignored.
  if (page == nullptr || GetPageIndex(page) >= 0) return;
  page->sheet_ = this;
  pages_.push_back(page);
  if (IsOpen()) {
    SyncTabs();
    if (active_ < 0) SetActivePage(0);
  }
}

void PropertySheet::RemovePage(int index) {
  PropertyPage* page = GetPage(index);
  if (page == nullptr) return;
  // The active page is closed without being asked to leave.
  if (index == active_) {
    page->CloseInSheet();
    active_ = -1;
  } else if (page->IsOpen()) {
    page->CloseInSheet();
  }
  pages_.erase(pages_.begin() + index);
  page->sheet_ = nullptr;
  // Later indices shift down: with page 3 active, removing page 1 makes the active index 2.
  if (active_ > index) --active_;
  if (IsOpen()) {
    SyncTabs();
    // The page that slid into the removed slot becomes active, or the new last one: removing index
    // 2 of 3 activates index 1.
    if (active_ < 0 && !pages_.empty()) SetActivePage(std::min(index, GetPageCount() - 1));
    Changed(WindowAspect::ActivePage);
  }
}

PropertyPage* PropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

int PropertySheet::GetPageIndex(const PropertyPage* page) const {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

PropertyPage* PropertySheet::GetShownPage() const {
  PropertyPage* p = GetActivePage();
  // An active page that is hidden or not yet open counts as not shown, so it is never asked to
  // leave.
  return p != nullptr && p->IsOpen() && p->IsWindowVisible() ? p : nullptr;
}

bool PropertySheet::HideActivePage() {
  PropertyPage* shown = GetShownPage();
  if (shown == nullptr) return true;
  if (!shown->OnKillActive()) return false;
  shown->SetVisibleState(false);
  Changed(WindowAspect::ActivePage);
  return true;
}

bool PropertySheet::SetActivePage(int index) {
  PropertyPage* next = GetPage(index);
  if (next == nullptr || !IsOpen()) return false;
  // Reselecting the visible active page calls neither OnKillActive nor OnSetActive.
  if (index == active_ && GetShownPage() == next) return true;
  PropertyPage* shown = GetShownPage();
  // Order: old page leaves, new page opens and activates, then the old one hides and the new one
  // shows; a refusal at any step keeps active_ and the old page visible.
  if (shown != nullptr && !shown->OnKillActive()) return false;
  if (!next->IsOpen() && !next->OpenInSheet(*this)) return false;
  if (!next->OnSetActive()) return false;
  if (shown != nullptr && shown != next) shown->SetVisibleState(false);
  active_ = index;
  next->SetVisibleState(true);
  // Keeps the tab selection in step when the change came from the keyboard or code.
  if (auto* tabs = dynamic_cast<TabsControl*>(GetDlgItem(kSheetTabsId))) tabs->SetCurSel(index);
  Changed(WindowAspect::ActivePage);
  return true;
}

DialogTemplate PropertySheet::BuildTemplate() {
  // Qualified: inside a window, Button and Tabs name its control accessors.
  std::vector<LayoutNode> buttons = {layout::DefaultButton(IDOK, "OK"), layout::Button(IDCANCEL, "Cancel")};
  // Apply starts disabled; PageModified enables it.
  if (!(flags_ & PSH_NOAPPLYNOW)) buttons.push_back(layout::Button(ID_APPLY_NOW, "&Apply").Disabled());
  return MakeTemplate(0, GetWindowText(),
                      layout::Column({layout::Tabs(kSheetTabsId), layout::PageArea(kSheetPageAreaId),
                                      layout::Buttons(std::move(buttons))}));
}

int PropertySheet::DoModal() {
  const std::string caption = GetWindowText();
  SetTemplate(BuildTemplate());
  SetWindowText(caption);
  // Each run starts with no page active, so OnInitDialog's SetActivePage is never short-circuited.
  active_ = -1;
  CurrentHost().PrepareSheet(*this);
  return Dialog::DoModal();
}

bool PropertySheet::OnInitDialog() {
  SyncTabs();
  if (!pages_.empty()) {
    // An out-of-range first page falls back to 0: firstPage 5 with two pages starts at 0.
    int start = (first_ >= 0 && first_ < GetPageCount()) ? first_ : 0;
    SetActivePage(start);
  }
  return true;
}

void PropertySheet::SyncTabs() {
  auto* tabs = dynamic_cast<TabsControl*>(GetDlgItem(kSheetTabsId));
  if (tabs == nullptr) return;
  tabs->SetImageList(tabImages_);
  tabs->DeleteAllItems();
  for (PropertyPage* p : pages_) tabs->InsertItem(tabs->GetItemCount(), {p->GetTitle(), p->GetTabImage()});
  tabs->SetCurSel(active_);
}

void PropertySheet::OnNotify(Notification& n) {
  if (n.id == kSheetTabsId && n.code == NotifyCode::SelChanging) {
    // A result of 1 refuses the tab change, so the strip stays on the page that would not leave.
    n.result = SetActivePage(n.item) ? 0 : 1;
    return;
  }
  Dialog::OnNotify(n);
}

void PropertySheet::PageModified() {
  bool any = std::any_of(pages_.begin(), pages_.end(), [](const PropertyPage* p) { return p->IsModified(); });
  EnableDlgItem(ID_APPLY_NOW, any);
}

bool PropertySheet::Apply() {
  PropertyPage* shown = GetShownPage();
  // The shown page's controls are pulled into members first, so its OnApply sees current values.
  if (shown != nullptr && !shown->OnKillActive()) return false;
  for (int i = 0; i < GetPageCount(); ++i) {
    PropertyPage* p = pages_[static_cast<std::size_t>(i)];
    // Pages never opened in this run are skipped; their OnApply and OnOK never run.
    if (!p->WasShown()) continue;
    if (!p->OnApply()) {
      // A refusing page becomes active and later pages are not applied; earlier pages stay
      // applied.
      SetActivePage(i);
      return false;
    }
    p->modified_ = false;
  }
  PageModified();
  return true;
}

void PropertySheet::OnOK() {
  if (Apply()) EndDialog(IDOK);
}

void PropertySheet::OnCancel() {
  // The shown page is not asked to leave, so values typed into its controls are not exchanged.
  for (PropertyPage* p : pages_) {
    if (p->WasShown()) p->OnCancel();
  }
  EndDialog(IDCANCEL);
}

bool PropertySheet::OnCommand(int id, int code) {
  if (id == ID_APPLY_NOW && code == BN_CLICKED) {
    Apply();
    return true;
  }
  return Dialog::OnCommand(id, code);
}

bool PropertySheet::OnKeyDown(UINT key, UINT modifiers) {
  if (key == VK_TAB && (modifiers & kModCtrl)) {
    NextPage(!(modifiers & kModShift));
    return true;
  }
  return Dialog::OnKeyDown(key, modifiers);
}

void PropertySheet::NextPage(bool forward) {
  const int n = GetPageCount();
  if (n == 0) return;
  int i = active_;
  // With no valid active page the count starts at 0, so forward goes to page 1.
  if (i < 0 || i >= n) i = 0;
  // Wraps both ways: with 3 pages, back from 0 gives (0 + 3 - 1) % 3 = 2.
  SetActivePage(forward ? (i + 1) % n : (i + n - 1) % n);
}

void PropertySheet::ClosePages() {
  for (PropertyPage* p : pages_) {
    if (p->IsOpen()) p->CloseInSheet();
  }
}

}  // namespace platform
