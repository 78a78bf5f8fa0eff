/*
 * Builds and edits an in-memory menu tree: a Menu holds a vector of Items, and a sub-menu item
 * holds its child Menu through a shared pointer, so command lookups (Find, Remove, FindText,
 * FindPopup) recurse depth-first and stop at the first match. EnableItem, CheckItem and
 * SetItemText go through Find and so reach nested items, while SetDefaultItem and IndexOf look at
 * one level only. TrackPopupMenu hands the tree to the current host, then checks the host's answer
 * against the tree before returning or posting it.
 */
#include "ui/menu.h"

#include "ui/dialog_template.h"
#include "ui/host.h"

namespace platform {

Menu& Menu::Append(UINT flags, UINT id, std::string text) {
  Item item;
  // A separator keeps neither id nor text, so it can never match a command lookup:
  // Append(MF_SEPARATOR, 5, "x") stores id 0 and empty text.
  item.id = (flags & MF_SEPARATOR) ? 0 : id;
  item.text = (flags & MF_SEPARATOR) ? std::string() : std::move(text);
  // Stripping MF_POPUP here means an item appended this way never claims a sub-menu; sub-menus
  // come only from AppendPopup.
  item.flags = flags & ~(MF_BYPOSITION | MF_POPUP);
  items_.push_back(std::move(item));
  return *this;
}

Menu& Menu::AppendSeparator() { return Append(MF_SEPARATOR, 0, {}); }

Menu& Menu::AppendPopup(std::string text, Menu popup, UINT flags) {
  Item item;
  item.text = std::move(text);
  item.flags = (flags | MF_POPUP) & ~MF_SEPARATOR;
  // Copies of a Menu copy this pointer, so two copies share one child and edits through either
  // show in both.
  item.popup = std::make_shared<Menu>(std::move(popup));
  items_.push_back(std::move(item));
  return *this;
}

Menu& Menu::Insert(int position, Item item) {
  // Out-of-range positions, -1 included, clamp to the end: with 3 items, position 7 inserts at 3.
  if (position < 0 || position > GetItemCount()) position = GetItemCount();
  items_.insert(items_.begin() + position, std::move(item));
  return *this;
}

bool Menu::Remove(UINT idOrPosition, UINT how) {
  if (how & MF_BYPOSITION) {
    // The position is unsigned, so a negative int passed in becomes huge and is refused here.
    if (idOrPosition >= items_.size()) return false;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(idOrPosition));
    return true;
  }
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    // Only plain commands are removal targets; the first match in depth-first order wins.
    if (!it->IsSeparator() && it->popup == nullptr && it->id == idOrPosition) {
      items_.erase(it);
      return true;
    }
    // A sub-menu is searched at its own position, so a nested match before a later top-level item
    // with the same id is the one removed.
    if (it->popup && it->popup->Remove(idOrPosition, how)) return true;
  }
  return false;
}

Menu::Item* Menu::Find(UINT id) {
  for (Item& item : items_) {
    if (!item.IsSeparator() && item.popup == nullptr && item.id == id) return &item;
    if (item.popup) {
      if (Item* inner = item.popup->Find(id)) return inner;
    }
  }
  return nullptr;
}

const Menu::Item* Menu::Find(UINT id) const { return const_cast<Menu*>(this)->Find(id); }

Menu* Menu::FindPopup(UINT id) {
  for (Item& item : items_) {
    if (!item.popup) continue;
    // Only items with a popup are compared, so a plain command with the same id is never returned.
    if (item.id == id) return item.popup.get();
    if (Menu* inner = item.popup->FindPopup(id)) return inner;
  }
  return nullptr;
}

int Menu::IndexOf(UINT id) const {
  for (int i = 0; i < GetItemCount(); ++i) {
    // Unlike Find, separators and sub-menus are compared too, and sub-menus are not entered.
    if (items_[static_cast<std::size_t>(i)].id == id) return i;
  }
  return -1;
}

const Menu::Item* Menu::FindText(const std::string& text) const {
  for (const Item& item : items_) {
    // A sub-menu item can match here and is returned, unlike with Find.
    if (!item.IsSeparator() && CleanLabel(item.text) == CleanLabel(text)) return &item;
    if (item.popup) {
      if (const Item* inner = item.popup->FindText(text)) return inner;
    }
  }
  return nullptr;
}

bool Menu::EnableItem(UINT id, UINT enable) {
  Item* item = Find(id);
  if (item == nullptr) return false;
  // Only the greyed and disabled bits change: flags MF_CHECKED|MF_GRAYED with enable MF_ENABLED
  // become MF_CHECKED; other bits of enable are ignored.
  item->flags = (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return true;
}

bool Menu::CheckItem(UINT id, bool checked) {
  Item* item = Find(id);
  if (item == nullptr) return false;
  item->flags = checked ? (item->flags | MF_CHECKED) : (item->flags & ~MF_CHECKED);
  return true;
}

bool Menu::SetDefaultItem(UINT id) {
  bool found = false;
  for (Item& item : items_) {
    // Every item at this level is rewritten, so the old default is cleared even when the id is not
    // found; nested menus are not visited.
    item.isDefault = !item.IsSeparator() && item.popup == nullptr && item.id == id;
    found = found || item.isDefault;
  }
  return found;
}

bool Menu::SetItemText(UINT id, std::string text) {
  Item* item = Find(id);
  if (item == nullptr) return false;
  item->text = std::move(text);
  return true;
}

std::string Menu::Describe(int indent) const {
  std::string out;
  const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
  for (const Item& item : items_) {
    out += pad;
    if (item.IsSeparator()) {
      out += "-\n";
      continue;
    }
    std::string text = item.text;
    // Decorations wrap in this order, so a checked, default, greyed item reads "(*[x] Mute*)".
    if (item.IsChecked()) text = "[x] " + text;
    if (item.isDefault) text = "*" + text + "*";
    if (item.IsGrayed()) text = "(" + text + ")";
    if (item.popup) text += " >";
    out += text + "\n";
    if (item.popup) out += item.popup->Describe(indent + 1);
  }
  return out;
}

std::string MenuLiteral(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

UINT TrackPopupMenu(const Menu& menu, UINT flags, int x, int y, HWND owner) {
  UINT chosen = CurrentHost().TrackPopupMenu(menu, x, y, owner);
  if (chosen != 0) {
    // The host's answer is checked again: an id missing from the tree, or one naming a greyed
    // item, separator or sub-menu, becomes 0.
    const Menu::Item* item = menu.Find(chosen);
    if (item == nullptr || !item->IsChoosable()) chosen = 0;  // a host can only offer what is choosable
  }
  if (flags & TPM_RETURNCMD) return chosen;
  // The low word of wParam carries the command and the high word is 0; nothing is posted without
  // an owner.
  if (chosen != 0 && owner != 0) PostMessage(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return chosen != 0 ? 1 : 0;
}

}  // namespace platform
