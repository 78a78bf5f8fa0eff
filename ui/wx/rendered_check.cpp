// Checks of a rendered window against its model; no toolkit here.
#include <algorithm>
#include <string>
#include <vector>

#include "ui/list_view.h"
#include "ui/property_sheet.h"
#include "ui/tree_view.h"
#include "ui/wx/wx_host.h"

namespace platform {

namespace {

// Turns every run of spaces, tabs and newlines into one space and drops blanks at both ends. For
// example "\n  Save\tall \n" becomes "Save all": leading blanks are skipped while the output is
// empty, the tab becomes a space, and a blank after a space is skipped.
std::string Words(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const bool blank = ch == ' ' || ch == '\n' || ch == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : ch;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

// Lists one line for each difference between a rendered window and its model; an empty result
// means they agree. Each model control is matched to a rendered entry, its state is compared by
// kind, and finally the shown entries are checked for overlap.
std::vector<std::string> CompareWithModel(UiWindow& window, const std::vector<RenderedControl>& rendered) {
  std::vector<std::string> faults;
  // The sheet's own controls come first and then those of its shown page; since the search cursor
  // is shared, a page's controls are matched only after the sheet's last match.
  std::vector<UiWindow*> windows = {&window};
  if (auto* sheet = dynamic_cast<PropertySheet*>(&window); sheet != nullptr && sheet->GetShownPage()) {
    windows.push_back(sheet->GetShownPage());
  }
  // The search cursor: each match moves it past the matched entry, so every rendered entry is used
  // at most once and two controls with the same id and kind match successive entries.
  std::size_t next = 0;
  for (UiWindow* w : windows) {
    for (const auto& owned : w->Controls()) {
      Control& c = *owned;
      if (c.kind() == ControlKind::PageArea) continue;  // the sheet's page is inside it
      const std::string name = "control " + std::to_string(c.id()) + " (" + ControlKindName(c.kind()) +
                               " \"" + c.GetText() + "\")";
      // Controls are rendered in template order; statics are matched by that order too.
      const RenderedControl* r = nullptr;
      // A control with no entry leaves the cursor in place. The order matters: with controls A, B
      // and entries B, A, A matches the second entry, the cursor reaches the end, and B is
      // reported as not rendered.
      for (std::size_t i = next; i < rendered.size(); ++i) {
        if (rendered[i].id == c.id() && rendered[i].kind == c.kind()) {
          r = &rendered[i];
          next = i + 1;
          break;
        }
      }
      if (r == nullptr) {
        faults.push_back(name + " is not rendered");
        continue;
      }
      // Every check of a control runs, so a single control can add several faults, each prefixed
      // with its name.
      auto expect = [&](bool ok, const std::string& what) {
        if (!ok) faults.push_back(name + ": " + what);
      };
      expect(r->enabled == c.IsEnabled(), "enabled state differs");
      // The tooltip is compared with the template's, not with any tooltip set later.
      expect(r->tooltip == c.tmpl().tooltip, "tooltip \"" + r->tooltip + "\" is not \"" + c.tmpl().tooltip + "\"");
      // Tabs skip this check; their case returns early when the model hides them.
      if (c.kind() != ControlKind::Tabs) expect(r->shown == c.IsVisible(), "visibility differs");
      using K = ControlKind;
      switch (c.kind()) {
        // Text is accepted when, after Words, it equals either the CleanLabel form or the raw
        // text.
        case K::Label:
        case K::Edit:
        case K::PushButton:
        case K::CheckBox:
        case K::RadioButton:
          // Labels may be wrapped on screen: line breaks count as blanks.
          expect(Words(r->text) == Words(CleanLabel(c.GetText())) || Words(r->text) == Words(c.GetText()),
                 "text \"" + r->text + "\" is not \"" + c.GetText() + "\"");
          // Only check boxes and radio buttons have a check state to compare.
          if (c.kind() == K::CheckBox || c.kind() == K::RadioButton) {
            expect(r->check == static_cast<ButtonControl&>(c).GetCheck(), "check state differs");
          }
          break;
        case K::ComboBox:
        case K::ListBox: {
          auto& list = static_cast<ListControl&>(c);
          std::vector<std::string> items;
          // The whole item list is compared, so order and count must both agree.
          for (int i = 0; i < list.GetCount(); ++i) items.push_back(list.GetItemText(i));
          expect(r->items == items, "items differ");
          expect(r->selection == list.GetCurSel(), "selection differs");
          break;
        }
        case K::Slider:
        case K::Spin: {
          auto& range = static_cast<RangeControl&>(c);
          expect(r->position == range.GetPos(), "position " + std::to_string(r->position) + " is not " +
                                                    std::to_string(range.GetPos()));
          // A model range may run backwards; the rendered range must hold it in order, so a model
          // range of 100 to 0 expects rangeMin 0 and rangeMax 100.
          expect(r->rangeMin == std::min(range.GetRangeMin(), range.GetRangeMax()) &&
                     r->rangeMax == std::max(range.GetRangeMin(), range.GetRangeMax()),
                 "range differs");
          break;
        }
        case K::ProgressBar: {
          auto& bar = static_cast<ProgressControl&>(c);
          // The rendered bar counts from zero: a model range of 20 to 70 at 45 expects position 25
          // and rangeMax 50, and an empty range of 5 to 5 expects rangeMax 1.
          expect(r->position == bar.GetPos() - bar.GetRangeMin(), "position differs");
          expect(r->rangeMax == std::max(1, bar.GetRangeMax() - bar.GetRangeMin()), "range differs");
          break;
        }
        case K::TreeView: {
          auto& tree = static_cast<TreeViewControl&>(c);
          // Only the number of items is compared, not their text.
          expect(static_cast<int>(r->items.size()) == tree.GetCount(), "item count differs");
          // Item 0 means nothing is selected, and then the selection is not checked.
          if (tree.GetSelectedItem() != 0) {
            std::string path = tree.GetItemText(tree.GetSelectedItem());
            // The path is built from the selected item up to the root, so "Fonts" under "Display"
            // under "Options" gives "Options/Display/Fonts".
            for (auto p = tree.GetParentItem(tree.GetSelectedItem()); p != 0; p = tree.GetParentItem(p)) {
              path = tree.GetItemText(p) + "/" + path;
            }
            expect(r->text == path, "selected item \"" + r->text + "\" is not \"" + path + "\"");
          }
          break;
        }
        case K::ListView: {
          auto& lv = static_cast<ListViewControl&>(c);
          expect(static_cast<int>(r->items.size()) == lv.GetItemCount(), "row count differs");
          // Bounded by both counts, so a row count that differs is reported once and no missing
          // row is indexed.
          for (int i = 0; i < lv.GetItemCount() && i < static_cast<int>(r->items.size()); ++i) {
            expect(r->items[static_cast<std::size_t>(i)] == lv.GetItemText(i, 0), "row " + std::to_string(i) + " differs");
          }
          expect(r->mode == lv.GetView(), "the list's mode differs");
          expect(r->selectedRows == lv.GetSelectedRows(), "the selected rows differ");
          // Columns, sorting and grid lines exist only in report view.
          if (lv.GetView() == ListViewMode::Report) {
            std::vector<std::string> titles;
            // Titles follow the display order of the columns, not their index order.
            for (int column : lv.GetColumnOrderArray()) titles.push_back(lv.GetColumn(column).title);
            expect(r->columns == titles, "the header's columns differ");
            // The first column reads from the left, whatever it asks.
            std::vector<int> formats;
            for (int column : lv.GetColumnOrderArray()) formats.push_back(column == 0 ? LVCFMT_LEFT : lv.GetColumn(column).format);
            expect(r->columnFormats == formats, "the columns' alignments differ");
            const std::vector<int> order = lv.GetColumnOrderArray();
            const auto slot = std::find(order.begin(), order.end(), lv.GetSortColumn());
            // The sort arrow's slot is the display position of the sort column, or -1 when there
            // is no direction or the column is not in the order. With order {2, 0, 1}, sort column
            // 0 and direction -1 the slot is 1, and the arrow must point descending.
            const int sortSlot = lv.GetSortDirection() != 0 && slot != order.end() ? static_cast<int>(slot - order.begin()) : -1;
            expect(r->sortSlot == sortSlot, "the sort arrow is on column " + std::to_string(r->sortSlot) + ", not " +
                                                std::to_string(sortSlot));
            // The arrow's direction is checked only when an arrow is expected.
            if (sortSlot >= 0) expect(r->sortAscending == (lv.GetSortDirection() > 0), "the sort arrow points the other way");
            expect(r->gridLines == ((lv.GetExtendedStyle() & LVS_EX_GRIDLINES) != 0), "grid lines differ");
          }
          break;
        }
        case K::Tabs: {
          auto& tabs = static_cast<TabsControl&>(c);
          // A hidden tab strip has nothing more to compare.
          if (!tabs.IsVisible()) break;
          std::vector<std::string> items;
          for (int i = 0; i < tabs.GetItemCount(); ++i) items.push_back(tabs.GetItem(i)->text);
          expect(r->items == items, "tabs differ");
          expect(r->selection == tabs.GetCurSel(), "selected tab differs");
          break;
        }
        default:
          break;
      }
    }
  }
  // Shown controls lie side by side, never on top of one another (a page that was never
  // laid out piles its controls in a corner). Containers hold others.
  std::vector<const RenderedControl*> placed;
  // Every rendered entry is checked here, matched or not. Each one is compared only with those
  // placed before it, so a pair that overlaps is reported once.
  for (const RenderedControl& r : rendered) {
    if (!r.shown || r.width <= 0 || r.height <= 0 || r.kind == ControlKind::Tabs || r.kind == ControlKind::PageArea ||
        r.container) {
      continue;
    }
    for (const RenderedControl* other : placed) {
      // Edges that touch count as apart: a control at left 0 with width 10 and another at left 10
      // do not overlap.
      const bool apart = r.left >= other->left + other->width || other->left >= r.left + r.width ||
                         r.top >= other->top + other->height || other->top >= r.top + r.height;
      if (!apart) {
        faults.push_back("control " + std::to_string(r.id) + " (" + ControlKindName(r.kind) + ") lies over control " +
                         std::to_string(other->id) + " (" + ControlKindName(other->kind) + ")");
      }
    }
    placed.push_back(&r);
  }
  return faults;
}


}  // namespace platform
