// A page's binding table: each row binds one control (its id) to one setting (its row in
// common/setting_table.h) and says how the control shows it. The table reads the settings
// when it is made, moves the values into the controls and back in the page's data
// exchange, and on OK writes only the values that differ from what it read (a value
// another process changed meanwhile stays as that one left it); the radios of one choice
// are written together when any of them differs, so that two choices are never set.
//
// A page makes its table with its rows, calls Exchange in DoDataExchange and Write in
// OnOK. A value the page computes rather than binds (a default chosen by code, a range
// read by a rule of its own, a setting without a control) stays the page's code beside
// the table: it reaches a row's value by the control's id, and reads and writes its own
// values through the table's StoredSettings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/setting_table.h"
#include "common/settings.h"

namespace platform {

class DataExchange;

// How a control shows a DWORD setting.
struct NumberShown {
  enum Kind { kCheck, kRadio, kListIndex, kNumber };
  Kind kind;
  int choice = 0;  // a radio: the first radio of its choice
  int min = 0;     // a number: its range
  int max = 0;
};

// How a control shows a string setting.
struct TextShown {
  enum Kind { kText, kPath, kComboText };
  Kind kind;
  EmptyText empty = EmptyText::kKept;
};

// The kinds the pages use.
struct Shown {
  // A check box: 0 or 1.
  static constexpr NumberShown kCheck{NumberShown::kCheck};
  // A radio button of the choice whose first radio is `firstId`, each radio with a setting
  // of its own (0 or 1).
  static constexpr NumberShown RadioOf(int firstId) { return {NumberShown::kRadio, firstId}; }
  // The entry chosen in a combo box, by its index (-1: none).
  static constexpr NumberShown kListIndex{NumberShown::kListIndex};
  // A whole number in an edit, within min..max: a stored one outside reads as the
  // setting's default, a typed one is refused (DataExchange::Int).
  static constexpr NumberShown NumberIn(int min, int max) { return {NumberShown::kNumber, 0, min, max}; }
  // An edit's text; a stored empty text shows the setting's default.
  static constexpr TextShown kTextOrPreset{TextShown::kText, EmptyText::kPreset};
  // A path the system keeps in its Windows form, shown in the desktop's
  // (DataExchange::Path).
  static constexpr TextShown kPath{TextShown::kPath};
  // A combo box's text: the entry chosen, or the text typed.
  static constexpr TextShown kComboText{TextShown::kComboText};
};

// One control bound to one setting.
class SettingBinding {
 public:
  SettingBinding(int id, setting::Dword row, NumberShown shown);
  SettingBinding(int id, const setting::BuiltDword& row, NumberShown shown);
  SettingBinding(int id, setting::String row, TextShown shown);

 private:
  friend class SettingBindings;
  int id_;
  bool text_;
  setting::BuiltDword dword_;  // a DWORD row (its name kept: a built one may not outlive the binding)
  NumberShown number_{NumberShown::kCheck};
  setting::String string_{};  // a string row
  TextShown textShown_{TextShown::kText};
};

class SettingBindings {
 public:
  // Reads every row's setting.
  SettingBindings(std::initializer_list<SettingBinding> rows);
  SettingBindings(const SettingBindings&) = delete;
  SettingBindings& operator=(const SettingBindings&) = delete;

  // The values into the controls, or out of them, in the order of the rows.
  void Exchange(DataExchange& dx);
  // Writes, in the order of the rows, the values that differ from what was read; a choice
  // whole when any of its radios differs.
  void Write();

  // The value of the row that binds the control: a DWORD row's (Number) or a string row's
  // (Text). std::out_of_range when the table binds no such control to a row of that type.
  int& Number(int id);
  std::string& Text(int id);

  // What the table read; the page's own values are read and written through it too.
  StoredSettings& Stored() { return stored_; }

 private:
  struct Row {
    SettingBinding binding;
    int number = 0;
    std::string text;
  };
  Row& RowOf(int id, bool text);
  bool ChoiceDiffers(int choice) const;

  StoredSettings stored_;
  std::vector<Row> rows_;
};

}  // namespace platform
