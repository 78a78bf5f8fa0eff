/*
 * Gives tests a person's view of a UiWindow: controls are read and used by id. Reads go straight
 * to the window and return a neutral value (empty text or list, -1, false, 0) when the control is
 * missing or of another kind. Most actions first pass through Usable, then cast the control to the
 * kind they need and call its User* operation. When a check or that call fails they add a
 * non-fatal gtest failure and still return *this, so a chain of calls keeps running after a
 * failure.
 */
#include "ui/dialog_driver.h"

#include <gtest/gtest.h>

#include "platform/window/wait.h"

namespace platform {

namespace {

// Builds the location every failure message ends with, e.g. window 599 "Auto-Fill Track Numbers",
// control 1102.
std::string Where(const UiWindow& w, int id) {
  return "window " + std::to_string(w.GetTemplateId()) + " \"" + w.GetWindowText() + "\", control " +
         std::to_string(id);
}

// Walks from this window up through each parent, so a hidden or disabled ancestor makes the whole
// window count as not shown.
bool WindowShown(const UiWindow& w) {
  for (const UiWindow* p = &w; p != nullptr; p = p->GetParentWindow()) {
    if (!p->IsWindowVisible() || !p->IsWindowEnabled()) return false;
  }
  return true;
}

}  // namespace

// The order of the checks decides which message a test sees. A missing control is reported before
// a window that is not shown, and that before the control's own state. When CanUse fails, an
// enabled control is called hidden and any other is called disabled, so one that is both hidden
// and disabled reads "disabled".
Control* DialogDriver::Usable(int id, const char* action) const {
  Control* c = window_.GetDlgItem(id);
  if (c == nullptr) {
    ADD_FAILURE() << "cannot " << action << ": " << Where(window_, id) << " does not exist";
    return nullptr;
  }
  if (!WindowShown(window_)) {
    ADD_FAILURE() << "cannot " << action << ": " << Where(window_, id) << " is in a window that is not shown";
    return nullptr;
  }
  if (!c->CanUse()) {
    ADD_FAILURE() << "cannot " << action << ": " << Where(window_, id) << " (" << c->Name() << ") is "
                  << (c->IsEnabled() ? "hidden" : "disabled");
    return nullptr;
  }
  return c;
}

std::string DialogDriver::Text(int id) const { return window_.GetDlgItemText(id); }

int DialogDriver::Check(int id) const { return window_.IsDlgButtonChecked(id); }

bool DialogDriver::Enabled(int id) const {
  const Control* c = window_.GetDlgItem(id);
  return c != nullptr && c->IsEnabled();
}

bool DialogDriver::Visible(int id) const {
  const Control* c = window_.GetDlgItem(id);
  return c != nullptr && c->IsVisible();
}

// Tries each kind in turn and returns the first match; a missing control gives a null pointer,
// every cast fails and the result is -1.
int DialogDriver::Selection(int id) const {
  Control* c = window_.GetDlgItem(id);
  if (auto* l = dynamic_cast<ListControl*>(c)) return l->GetCurSel();
  if (auto* s = dynamic_cast<SliderControl*>(c)) return s->GetPos();
  if (auto* p = dynamic_cast<ProgressControl*>(c)) return p->GetPos();
  if (auto* s = dynamic_cast<SpinControl*>(c)) return s->GetPos();
  if (auto* t = dynamic_cast<TabsControl*>(c)) return t->GetCurSel();
  return -1;
}

// A missing control or one that is not a list gives an empty vector, the same as a list with no
// items.
std::vector<std::string> DialogDriver::Items(int id) const {
  std::vector<std::string> out;
  if (auto* l = dynamic_cast<ListControl*>(window_.GetDlgItem(id))) {
    for (int i = 0; i < l->GetCount(); ++i) out.push_back(l->GetItemText(i));
  }
  return out;
}

// A modal dialog has ended once IsEnded holds, a modeless one once it is no longer open; a window
// that is not a Dialog never counts as ended.
bool DialogDriver::Ended() const {
  auto* d = dynamic_cast<Dialog*>(&window_);
  return d != nullptr && ((d->IsModal() && d->IsEnded()) || (!d->IsModal() && !d->IsOpen()));
}

// Reports GetModalResult whether or not the dialog has ended; 0 only when the window is not a
// Dialog.
int DialogDriver::Result() const {
  auto* d = dynamic_cast<Dialog*>(&window_);
  return d != nullptr ? d->GetModalResult() : 0;
}

DialogDriver& DialogDriver::Type(int id, const std::string& text) {
  Control* c = Usable(id, "type into");
  if (c == nullptr) return *this;
  bool ok = false;
  // Only edits and lists take typing; any other usable kind leaves ok false and gets the failure
  // below.
  if (auto* e = dynamic_cast<EditControl*>(c)) {
    ok = e->UserType(text);
  } else if (auto* l = dynamic_cast<ListControl*>(c)) {
    ok = l->UserType(text);
  }
  // Usable has already reported its own failure, so this one fires only for a control of another
  // kind or a refused UserType.
  if (!ok) ADD_FAILURE() << "cannot type \"" << text << "\" into " << Where(window_, id);
  return *this;
}

DialogDriver& DialogDriver::Click(int id) {
  Control* c = Usable(id, "click");
  if (c == nullptr) return *this;
  bool ok = false;
  // Buttons and links are the only kinds that take a click here.
  if (auto* b = dynamic_cast<ButtonControl*>(c)) {
    ok = b->UserClick();
  } else if (auto* l = dynamic_cast<LinkControl*>(c)) {
    ok = l->UserClick();
  }
  if (!ok) ADD_FAILURE() << "cannot click " << Where(window_, id);
  return *this;
}

DialogDriver& DialogDriver::Select(int id, int index) {
  Control* c = Usable(id, "select in");
  if (c == nullptr) return *this;
  bool ok = false;
  if (auto* l = dynamic_cast<ListControl*>(c)) ok = l->UserSelect(index);
  if (!ok) ADD_FAILURE() << "cannot select item " << index << " of " << Where(window_, id);
  return *this;
}

DialogDriver& DialogDriver::Select(int id, const std::string& itemText) {
  // The list is looked up directly, not through Usable, so a missing control reports "no item"
  // rather than "does not exist". When the item is found, Select by index still runs the Usable
  // checks.
  auto* l = dynamic_cast<ListControl*>(window_.GetDlgItem(id));
  int index = l != nullptr ? l->FindStringExact(-1, itemText) : -1;
  if (index < 0) {
    ADD_FAILURE() << "no item \"" << itemText << "\" in " << Where(window_, id);
    return *this;
  }
  return Select(id, index);
}

DialogDriver& DialogDriver::SelectRows(int id, const std::vector<int>& rows) {
  // A null result from Usable casts to null, so nothing more is reported when Usable has already
  // failed.
  auto* l = dynamic_cast<ListViewControl*>(Usable(id, "select rows of"));
  if (l != nullptr && !l->UserSelectRows(rows)) ADD_FAILURE() << "cannot select those rows of " << Where(window_, id);
  return *this;
}

DialogDriver& DialogDriver::ActivateRow(int id, int row) {
  auto* l = dynamic_cast<ListViewControl*>(Usable(id, "activate a row of"));
  // Activation is a click on the row followed by UserActivate. The && skips activation after a
  // refused click, and either refusal gives the same single failure.
  if (l != nullptr && !(l->UserClickRow(row) && l->UserActivate(row))) {
    ADD_FAILURE() << "cannot activate row " << row << " of " << Where(window_, id);
  }
  return *this;
}

DialogDriver& DialogDriver::ClickColumn(int id, int column) {
  auto* l = dynamic_cast<ListViewControl*>(Usable(id, "click a column of"));
  if (l != nullptr && !l->UserClickColumn(column)) {
    ADD_FAILURE() << "cannot click column " << column << " of " << Where(window_, id);
  }
  return *this;
}

DialogDriver& DialogDriver::SelectTreeItem(int id, const std::string& path) {
  auto* t = dynamic_cast<TreeViewControl*>(Usable(id, "select in"));
  if (t == nullptr) return *this;
  HTREEITEM item = t->FindByPath(path);
  // A path with no match (0) and a refused selection give the same message.
  if (item == 0 || !t->UserSelect(item)) ADD_FAILURE() << "no tree item \"" << path << "\" in " << Where(window_, id);
  return *this;
}

DialogDriver& DialogDriver::DragSlider(int id, int to) {
  auto* s = dynamic_cast<SliderControl*>(Usable(id, "drag"));
  if (s == nullptr) return *this;
  int pos = s->GetPos();
  // The thumb moves one position per step in the direction of to, e.g. from 3 to 0 it is dragged
  // to 2, 1 and 0.
  const int step = to >= pos ? 1 : -1;
  while (pos != to) {
    pos += step;
    s->UserDrag(pos);
    // When the slider does not take a position, the drag stops there rather than looping forever.
    // UserRelease still follows, and it also runs when to equals the start and no drag happened.
    if (s->GetPos() != pos) break;  // the end of the range
  }
  s->UserRelease();
  return *this;
}

DialogDriver& DialogDriver::SliderKey(int id, UINT key) {
  auto* s = dynamic_cast<SliderControl*>(Usable(id, "press a key on"));
  if (s != nullptr) s->UserKey(key);
  return *this;
}

DialogDriver& DialogDriver::ClickToolbar(int id, int command) {
  auto* t = dynamic_cast<ToolbarControl*>(Usable(id, "click a button of"));
  if (t != nullptr && !t->UserClick(command)) {
    ADD_FAILURE() << "cannot click button " << command << " of " << Where(window_, id);
  }
  return *this;
}

DialogDriver& DialogDriver::ClickLink(int id) { return Click(id); }

DialogDriver& DialogDriver::Key(UINT key, UINT modifiers) {
  // Only the window chain is checked, since a key goes to the window and not to a control.
  if (!WindowShown(window_)) {
    ADD_FAILURE() << "cannot press a key in window " << window_.GetTemplateId() << ": it is not shown";
    return *this;
  }
  window_.UserKey(key, modifiers);
  return *this;
}

DialogDriver& DialogDriver::Close() {
  // No check that the window is shown; the close request is passed on as it is.
  window_.UserClose();
  return *this;
}

DialogDriver& DialogDriver::Pump() {
  PumpMessages(0);
  return *this;
}

// Returns a new driver by value for the page. When the window is not a sheet or shows no page, it
// records a failure and returns a driver on this same window, so chained calls still run against
// this window's ids.
DialogDriver DialogDriver::Page() const {
  auto* sheet = dynamic_cast<PropertySheet*>(&window_);
  PropertyPage* page = sheet != nullptr ? sheet->GetShownPage() : nullptr;
  if (page == nullptr) {
    ADD_FAILURE() << "window \"" << window_.GetWindowText() << "\" shows no property page";
    return DialogDriver(window_);
  }
  return DialogDriver(*page);
}

DialogDriver& DialogDriver::SelectTab(int index) {
  // The tab strip is always looked up by kSheetTabsId, so this works only on windows whose tabs
  // carry that id.
  auto* t = dynamic_cast<TabsControl*>(Usable(kSheetTabsId, "pick a tab of"));
  if (t != nullptr && !t->UserSelect(index)) ADD_FAILURE() << "no tab " << index;
  return *this;
}

}  // namespace platform
