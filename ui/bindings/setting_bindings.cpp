/*
 * Binds dialog controls to stored settings. The constructor reads each setting once into a row.
 * Exchange moves those rows to and from the controls through DataExchange, and Write stores them
 * back. A row shown as a bounded number falls back to its preset when the stored value is outside
 * min..max. Radio rows that share a choice are written together, and only when one of them differs
 * from the store. Number and Text return a row's value by control id.
 */
#include "ui/bindings/setting_bindings.h"

#include <algorithm>
#include <stdexcept>

#include "ui/data_exchange.h"

namespace platform {

SettingBinding::SettingBinding(int id, setting::Dword row, NumberShown shown)
    : id_(id), text_(false), dword_{std::string(row.name), row.preset}, number_(shown) {}

SettingBinding::SettingBinding(int id, const setting::BuiltDword& row, NumberShown shown)
    : id_(id), text_(false), dword_(row), number_(shown) {}

SettingBinding::SettingBinding(int id, setting::String row, TextShown shown)
    : id_(id), text_(true), string_(row), textShown_(shown) {}

SettingBindings::SettingBindings(std::initializer_list<SettingBinding> rows) {
  rows_.reserve(rows.size());
  for (const SettingBinding& binding : rows) {
    Row row{binding, 0, {}};
    if (binding.text_) {
      row.text = stored_.Read(binding.string_, binding.textShown_.empty);
    } else {
      const std::uint32_t stored = stored_.Read(binding.dword_);
      const NumberShown& shown = binding.number_;
      // The comparison is done in 64 bits so that a large unsigned value cannot wrap negative. For
      // example, a stored 120 with a range of 1..99 is shown as the preset. Check, radio and
      // list-index rows keep the stored value as it is.
      const bool outside = shown.kind == NumberShown::kNumber &&
                           (static_cast<std::int64_t>(stored) < shown.min || static_cast<std::int64_t>(stored) > shown.max);
      row.number = static_cast<int>(outside ? binding.dword_.preset : stored);
    }
    rows_.push_back(std::move(row));
  }
}

void SettingBindings::Exchange(DataExchange& dx) {
  for (Row& row : rows_) {
    const SettingBinding& b = row.binding;
    if (b.text_) {
      switch (b.textShown_.kind) {
        case TextShown::kText: dx.Text(b.id_, row.text); break;
        case TextShown::kPath: dx.Path(b.id_, row.text); break;
        case TextShown::kComboText: dx.ComboText(b.id_, row.text); break;
      }
      continue;
    }
    switch (b.number_.kind) {
      case NumberShown::kCheck:
      // A radio row exchanges as a check state of its own, so each button of a choice is bound to
      // its own DWORD.
      case NumberShown::kRadio: dx.Check(b.id_, row.number); break;
      case NumberShown::kListIndex: dx.ListIndex(b.id_, row.number); break;
      case NumberShown::kNumber: dx.Int(b.id_, row.number, b.number_.min, b.number_.max); break;
    }
  }
}

// True when any radio of this choice holds a value that differs from what is now stored.
bool SettingBindings::ChoiceDiffers(int choice) const {
  for (const Row& row : rows_) {
    const SettingBinding& b = row.binding;
    if (!b.text_ && b.number_.kind == NumberShown::kRadio && b.number_.choice == choice &&
        stored_.Differs(b.dword_, static_cast<std::uint32_t>(row.number))) {
      return true;
    }
  }
  return false;
}

void SettingBindings::Write() {
  std::vector<int> choicesDone;
  for (const Row& row : rows_) {
    const SettingBinding& b = row.binding;
    if (b.text_) {
      stored_.Write(b.string_, row.text);
      continue;
    }
    if (b.number_.kind != NumberShown::kRadio) {
      stored_.Write(b.dword_, static_cast<std::uint32_t>(row.number));
      continue;
    }
    // A choice is written whole at its first row: when any of its radios differs, all of
    // them, or the store could end up with another process's choice and this one both set.
    const int choice = b.number_.choice;
    // A choice is handled at its first radio row only; its later rows are skipped here.
    if (std::find(choicesDone.begin(), choicesDone.end(), choice) != choicesDone.end()) continue;
    choicesDone.push_back(choice);
    if (!ChoiceDiffers(choice)) continue;
    for (const Row& radio : rows_) {
      const SettingBinding& r = radio.binding;
      if (!r.text_ && r.number_.kind == NumberShown::kRadio && r.number_.choice == choice) {
        WriteSetting(r.dword_, static_cast<std::uint32_t>(radio.number));
      }
    }
  }
}

// Rows match on both id and kind, so one control id can have a string and a DWORD bound
// separately; an unbound pair throws out_of_range.
SettingBindings::Row& SettingBindings::RowOf(int id, bool text) {
  for (Row& row : rows_) {
    if (row.binding.id_ == id && row.binding.text_ == text) return row;
  }
  throw std::out_of_range("no " + std::string(text ? "string" : "DWORD") + " setting bound to control " +
                          std::to_string(id));
}

int& SettingBindings::Number(int id) { return RowOf(id, false).number; }

std::string& SettingBindings::Text(int id) { return RowOf(id, true).text; }

}  // namespace platform
