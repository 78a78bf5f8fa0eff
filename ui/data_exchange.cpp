/*
 * Moves values between a window's controls and the members that hold them, in the one direction
 * fixed at construction: loading writes each member into its control, saving reads the control
 * back into the member. Each method finds its control by id through ControlOf, which throws
 * std::out_of_range when the id names no control of the needed kind. When saving, a text that
 * fails to parse or lies outside its range goes to Fail, and the thrown DataExchangeRefusal stops
 * the exchange at that field.
 */
#include "ui/data_exchange.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/paths/paths.h"
#include "platform/text/text.h"

namespace platform {

namespace {

// A whole decimal number with an optional sign and blanks around it.
bool ParseLong(const std::string& text, long long& out) {
  // Only the outer blanks are trimmed, so "12 34" still fails below on the inner space.
  std::string t = Trim(text);
  if (t.empty()) return false;
  std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  // A lone sign is refused, and the digit check below also refuses "1e3" and "0x10", which base-10
  // strtoll alone would partly read.
  if (i == t.size()) return false;
  for (std::size_t k = i; k < t.size(); ++k) {
    if (t[k] < '0' || t[k] > '9') return false;
  }
  // errno is cleared first because strtoll only sets it on failure; a run of digits beyond long
  // long, such as twenty nines, yields ERANGE and is refused.
  errno = 0;
  out = std::strtoll(t.c_str(), nullptr, 10);
  return errno != ERANGE;
}

}  // namespace

std::string DataExchange::FieldName(int id) const {
  const platform::Control* c = window_.GetDlgItem(id);
  // A control that is missing or unnamed is named by its number, so the message still points at a
  // field.
  return c != nullptr ? c->Name() : std::to_string(id);
}

void DataExchange::Fail(int id, std::string message) { throw DataExchangeRefusal{id, std::move(message)}; }

void DataExchange::Text(int id, std::string& value, std::size_t maxBytes) {
  auto& c = ControlOf<platform::Control>(id);
  // The toolkit shows only UTF-8 (other bytes would come up as an empty box, and an
  // empty box saved would erase the text): other text is shown as the western code page,
  // as the tags of Windows programs were written, and keeps its own bytes while the box
  // still shows it.
  const bool utf8 = IsValidUtf8(value);
  if (!save_) {
    c.SetText(utf8 ? value : WesternCodePageToUtf8(value));
    return;
  }
  // The box still shows the converted form of bytes that were not UTF-8, so nothing was typed, and
  // the original bytes are kept instead of their UTF-8 conversion.
  if (!utf8 && c.GetText() == WesternCodePageToUtf8(value)) return;
  // The limit is checked against the byte length of the box's text; 0 means no limit.
  if (maxBytes > 0 && c.GetText().size() > maxBytes) {
    Fail(id, "Please enter no more than " + std::to_string(maxBytes) + " characters in \"" + FieldName(id) + "\".");
  }
  value = c.GetText();
}

void DataExchange::Path(int id, std::string& value) {
  auto& c = ControlOf<platform::Control>(id);
  if (save_) {
    // The old value goes along so that the shown text can be compared with what was loaded.
    value = PathFromShown(c.GetText(), value);
  } else {
    c.SetText(ShownPath(value));
  }
}

void DataExchange::Int(int id, int& value) { Int(id, value, INT_MIN, INT_MAX); }

void DataExchange::Int(int id, int& value, int min, int max) {
  auto& c = ControlOf<platform::Control>(id);
  if (!save_) {
    c.SetText(std::to_string(value));
    return;
  }
  // Parsing into long long lets a text such as "3000000000" be compared with max instead of
  // wrapping as an int.
  long long n = 0;
  if (!ParseLong(c.GetText(), n) || n < min || n > max) {
    // Fail never returns, so with the full int range only this shorter message is thrown.
    if (min == INT_MIN && max == INT_MAX) Fail(id, "Please enter an integer in \"" + FieldName(id) + "\".");
    Fail(id, "Please enter an integer between " + std::to_string(min) + " and " + std::to_string(max) + " in \"" +
                 FieldName(id) + "\".");
  }
  // n lies within [min, max] here, so the cast keeps its value.
  value = static_cast<int>(n);
}

void DataExchange::UInt(int id, std::uint32_t& value, std::uint32_t min, std::uint32_t max) {
  auto& c = ControlOf<platform::Control>(id);
  if (!save_) {
    c.SetText(std::to_string(value));
    return;
  }
  long long n = 0;
  // A text such as "-1" becomes n = -1, below any uint32 min, and is refused instead of wrapping
  // around.
  if (!ParseLong(c.GetText(), n) || n < static_cast<long long>(min) || n > static_cast<long long>(max)) {
    Fail(id, "Please enter an integer between " + std::to_string(min) + " and " + std::to_string(max) + " in \"" +
                 FieldName(id) + "\".");
  }
  value = static_cast<std::uint32_t>(n);
}

void DataExchange::Check(int id, int& state) {
  auto& b = ControlOf<ButtonControl>(id);
  if (save_) {
    state = b.GetCheck();
  } else {
    b.SetCheck(state);
  }
}

void DataExchange::Radio(int firstId, int& index) {
  std::vector<ButtonControl*> group = window_.RadioGroup(firstId);
  // A first id with no group throws in both directions, before any member or button is touched.
  if (group.empty()) throw std::out_of_range("no radio group at " + std::to_string(firstId));
  if (save_) {
    // -1 stays when no button is checked; with several checked, the first one wins.
    index = -1;
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (group[i]->GetCheck() != 0) {
        index = static_cast<int>(i);
        break;
      }
    }
    return;
  }
  // Only the button at index is checked and every other is cleared, so an index of -1 or past the
  // end clears them all.
  for (std::size_t i = 0; i < group.size(); ++i) group[i]->SetCheck(static_cast<int>(i) == index ? 1 : 0);
}

void DataExchange::ListIndex(int id, int& index) {
  auto& l = ControlOf<ListControl>(id);
  if (save_) {
    index = l.GetCurSel();
  } else {
    l.SetCurSel(index);
  }
}

void DataExchange::ComboText(int id, std::string& value) {
  auto& l = ControlOf<ListControl>(id);
  if (save_) {
    value = l.GetText();
    return;
  }
  if (l.tmpl().Has(kStyleDropDownList)) {
    // A value that matches no item clears the selection rather than leaving an earlier one shown.
    if (l.SelectString(value) < 0) l.SetCurSel(-1);
  } else {
    l.SetText(value);
  }
}

void DataExchange::SliderPos(int id, int& pos) {
  auto& s = ControlOf<SliderControl>(id);
  if (save_) {
    pos = s.GetPos();
  } else {
    s.SetPos(pos);
  }
}

}  // namespace platform
