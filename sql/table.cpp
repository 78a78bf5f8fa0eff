// Tables and rows: name resolution, plain and joined rows (see table.h).
#include "sql/table.h"

#include <atomic>
#include <stdexcept>

#include "platform/text/text.h"
#include "sql/sql_exception.h"
#include "sql/values.h"

namespace sql {

// Every serial comes from one process-wide counter that starts at 1, so the default serial 0 of
// RowShape never names a real shape. Only uniqueness is needed, so the increment asks for no
// ordering with other memory.
std::uint64_t NewShapeSerial() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// ---- CTable ----

CTable::CTable(std::string name, std::int32_t columnCount,
               const std::vector<std::string_view>& columnNames)
    : name_(std::move(name)),
      columnCount_(columnCount),
      columnNames_(columnNames),
      serial_(NewShapeSerial()) {}

// The index is checked against all answered names, not just the first columnCount. A name past the
// select-all columns can still be named by index.
std::string CTable::GetColumnName(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= columnNames_.size())
    throw COmbrixSQLNoSuchColumnException(index);
  return std::string(columnNames_[static_cast<std::size_t>(index)]);
}

// Resolves the name on every call. The result is copied out before the local scratch goes away,
// because the view may point into it.
std::string CTable::GetFieldText(std::int32_t row, std::string_view name) {
  const std::int32_t column = FindColumn(name);
  if (column < 0) throw COmbrixSQLNoSuchFieldException(std::string(name));
  std::string scratch;
  return std::string(FieldView(row, column, scratch));
}

// A linear, exact, case-sensitive search; a duplicate name resolves to its first column.
std::int32_t CTable::FindColumn(std::string_view name) const {
  for (std::size_t i = 0; i < columnNames_.size(); ++i)
    if (columnNames_[i] == name) return static_cast<std::int32_t>(i);
  return -1;
}

// The default converts the field's text; a table that stores numbers overrides this to skip
// producing text.
std::int32_t CTable::FieldNumber(std::int32_t row, std::int32_t column, std::string& scratch) {
  return sql::SqlAtoi(FieldView(row, column, scratch));
}

// The caller folds the needle once. `folded` is a buffer the fold of each field is written into,
// so it can be reused across rows.
bool CTable::FieldContains(std::int32_t row, std::int32_t column, std::string_view foldedNeedle, std::string& scratch,
                           std::string& folded) {
  return platform::ContainsFolded(FieldView(row, column, scratch), foldedNeedle, folded);
}

// Rows are addressed by int32 indexes, so a count above INT32_MAX is refused before it can be
// narrowed.
void CTable::SetRowCount(std::size_t count) {
  if (count > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("table too large");
  rowCount_ = static_cast<std::int32_t>(count);
}

// A valid row satisfies 0 <= row < the count set by filling. The message names the row and the
// table.
void CTable::CheckRow(std::int32_t row) const {
  if (row < 0 || row >= rowCount_)
    throw std::out_of_range("row " + std::to_string(row) + " outside table " + name_);
}

// ---- CRow ----

std::string CRow::GetFieldText(std::string_view name) { return table_->GetFieldText(index_, name); }

// A plain row answers for its table, whatever row it points at.
std::int32_t CRow::GetColumnCount() const { return table_->GetColumnCount(); }

std::string CRow::GetColumnName(std::int32_t index) const { return table_->GetColumnName(index); }

std::string CRow::GetTableName() const { return table_->GetTableName(); }

// A plain row has only itself, so the slot's row part is 0 and only the column matters.
FieldSlot CRow::ResolveField(std::string_view name) const {
  const std::int32_t column = table_->FindColumn(name);
  if (column < 0) throw COmbrixSQLNoSuchFieldException(std::string(name));
  return FieldSlot{0, column};
}

// The view is valid until the row moves or `scratch` changes.
std::string_view CRow::FieldView(FieldSlot slot, std::string& scratch) {
  return table_->FieldView(index_, slot.column, scratch);
}

std::int32_t CRow::FieldNumber(FieldSlot slot, std::string& scratch) {
  return table_->FieldNumber(index_, slot.column, scratch);
}

bool CRow::FieldContains(FieldSlot slot, std::string_view foldedNeedle, std::string& scratch, std::string& folded) {
  return table_->FieldContains(index_, slot.column, foldedNeedle, scratch, folded);
}

// ---- CRowJoined ----

CRowJoined::CRowJoined() : CRow(0, nullptr), serial_(NewShapeSerial()) {}

// Rows are removed from the end, so removals undo AddRow in reverse order.
void CRowJoined::RemoveRow() {
  if (rows_.empty()) throw COmbrixSQLJoinRowUnderflowException();
  rows_.pop_back();
}

// A null entry throws here instead of being dereferenced.
const CRow& CRowJoined::RowAt(std::size_t i) const {
  if (rows_[i] == nullptr) throw COmbrixSQLJoinRowException();
  return *rows_[i];
}

std::string CRowJoined::GetFieldText(std::string_view name) {
  std::string scratch;
  return std::string(FieldView(ResolveField(name), scratch));
}

// Sums the column counts of every row. For audio with 2 columns and plitem with 3, the count is 5.
// A null row throws.
std::int32_t CRowJoined::GetColumnCount() const {
  std::int32_t count = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) count += RowAt(i).GetColumnCount();
  return count;
}

// Maps a flat index onto the rows in order. With counts 2 and 3, index 4 falls in [2, 5), giving
// column 2 of the second row, "plitem.pos".
std::string CRowJoined::GetColumnName(std::int32_t index) const {
  std::int32_t before = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const CRow& row = RowAt(i);
    const std::int32_t count = row.GetColumnCount();
    if (index >= before && index < before + count)
      return row.GetTableName() + "." + row.GetColumnName(index - before);
    before += count;
  }
  throw COmbrixSQLNoSuchColumnException(index);
}

// Splits at the first dot, so "a.b.c" looks for column "b.c" of table "a". The first row whose
// table matches wins, so a table joined twice answers from its first copy. An unknown table throws
// with the whole name; an unknown column of a known table throws from the inner row with only the
// column.
FieldSlot CRowJoined::ResolveField(std::string_view name) const {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) throw COmbrixSQLBadJoinRowFieldException(std::string(name));
  const std::string_view table = name.substr(0, dot);
  const std::string_view column = name.substr(dot + 1);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const CRow& row = RowAt(i);
    if (row.GetTable() != nullptr ? row.GetTable()->GetTableName() == table
                                  : row.GetTableName() == table) {
      FieldSlot inner = row.ResolveField(column);
      return FieldSlot{static_cast<std::int32_t>(i), inner.column};
    }
  }
  throw COmbrixSQLNoSuchFieldException(std::string(name));
}

// Checks the slot's row against the range and against null, so a slot kept from a wider shape
// cannot read past the joined rows.
inline CRow& CRowJoined::RowOf(FieldSlot slot) const {
  if (slot.row < 0 || static_cast<std::size_t>(slot.row) >= rows_.size() || rows_[slot.row] == nullptr)
    throw COmbrixSQLJoinRowException();
  return *rows_[static_cast<std::size_t>(slot.row)];
}

// The inner row is addressed as a plain row, so its slot row is 0 and only the column carries
// over.
std::string_view CRowJoined::FieldView(FieldSlot slot, std::string& scratch) {
  return RowOf(slot).FieldView(FieldSlot{0, slot.column}, scratch);
}

std::int32_t CRowJoined::FieldNumber(FieldSlot slot, std::string& scratch) {
  return RowOf(slot).FieldNumber(FieldSlot{0, slot.column}, scratch);
}

bool CRowJoined::FieldContains(FieldSlot slot, std::string_view foldedNeedle, std::string& scratch,
                               std::string& folded) {
  return RowOf(slot).FieldContains(FieldSlot{0, slot.column}, foldedNeedle, scratch, folded);
}

}  // namespace sql
