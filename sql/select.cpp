// The SELECT statement: tree reading, row building, joins, duplicates, sorting (see
// select.h).
#include "sql/select.h"

#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "platform/text/text.h"
#include "sql/sql_exception.h"
#include "sql/values.h"

namespace sql {

namespace ps = sql::parser;

CSelectStatement::CSelectStatement(std::string sql, std::shared_ptr<const ps::Statement> tree,
                                   CTableSource* tables)
    : CSQLStatement(std::move(sql)), tree_(std::move(tree)), source_(tables) {}

CSelectStatement::~CSelectStatement() = default;

// ---- Build ----

void CSelectStatement::Build() {
  // Every list is cleared first, so a second Build replaces the results of the first instead of
  // adding to them; the tree check comes after, so a failed Build leaves the statement empty.
  outputNames_.clear();
  selectExpressions_.clear();
  tableNames_.clear();
  condition_.reset();
  columnList_.clear();
  secondCondition_.reset();
  orderKeys_.clear();
  orderDirections_.clear();
  if (!tree_) throw std::invalid_argument("CSelectStatement: no statement tree");
  const ps::Statement& st = *tree_;

  distinct_ = st.Distinct();

  const auto& list = st.SelectList();
  // The parser's lists count from 1 to Count().
  for (std::int32_t i = 1; i <= list.Count(); ++i) {
    const ps::SelectItem& item = list.Item(i);
    std::unique_ptr<CExpItem> expr = BuildExpression(item);
    // A select-all is recognised by the type of the built expression, not by the item's text.
    const bool star = dynamic_cast<CExpSelectStar*>(expr.get()) != nullptr;
    std::string name = item.Alias();
    // Without an alias, the expression's text form names the column, for example the text of the
    // item "a.x".
    if (name.empty() && expr) name = expr->GetText();
    selectExpressions_.push_back(std::move(expr));
    // A select-all ends the list: items after it are never built, and the output names are
    // emptied, so Write later takes the first row's names. The star's expression and any items
    // before it stay in selectExpressions_.
    if (star) {
      outputNames_.clear();
      break;
    }
    outputNames_.push_back(std::move(name));
  }

  const auto& tables = st.Tables();
  for (std::int32_t i = 1; i <= tables.Count(); ++i) tableNames_.push_back(tables.Item(i).TableName());

  condition_ = BuildExpression(st.Where());

  const auto& columns = st.ColumnList();
  for (std::int32_t i = 1; i <= columns.Count(); ++i)
    columnList_.push_back(columns.Item(i).TableName() + "." + columns.Item(i).ColumnName());

  secondCondition_ = BuildExpression(st.SecondCondition());

  const auto& order = st.OrderBy();
  for (std::int32_t i = 1; i <= order.Count(); ++i) {
    const ps::OrderItem& item = order.Item(i);
    const ps::ColumnRef& column = item.Column();
    // The key must match a result row's name for CResultTable::Sort to find it: a qualified column
    // becomes "table.column", an unqualified one stays bare.
    orderKeys_.push_back(column.TableName().empty() ? column.ColumnName()
                                                    : column.TableName() + "." + column.ColumnName());
    // Sort reverses a key whose direction is 0, so a descending item, whose Ascending() gives 0,
    // sorts in reverse.
    orderDirections_.push_back(static_cast<std::uint32_t>(item.Ascending()));
  }
}

// ---- Result rows ----

// Turns a row into a CResultRow. The plan (which slot each select item fills, and the
// columns a select-all expands to) is made from the first row and kept for every row of
// the same shape.
class CSelectStatement::RowBuilder {
 public:
  RowBuilder(const std::vector<std::unique_ptr<CExpItem>>& expressions,
             const std::vector<std::string>& names)
      : expressions_(expressions), names_(names) {}

  CResultRow Build(CRow& row) {
    // A row whose shape differs from the planned one, such as a different table or set of columns,
    // gets a new plan and a new layout. Rows of one shape share one layout.
    if (!planned_ || !(row.Shape() == shape_)) Plan(row);
    // The new row starts with one empty value per slot of the shared layout, and the steps fill it
    // slot by slot.
    CResultRow out(layout_);
    for (const Step& step : steps_) {
      // A select-all column is read through its resolved FieldSlot, using scratch_ as the buffer.
      // Other items are evaluated on the row.
      const std::string_view value =
          step.expression ? step.expression->ValueView(row) : row.FieldView(step.field, scratch_);
      out.ValueOfSlot(static_cast<std::size_t>(step.slot)).assign(value);
    }
    return out;
  }

 private:
  struct Step {
    std::int32_t slot;
    CExpItem* expression;  // null: a column of a select-all
    FieldSlot field;
  };

  // planned_ is cleared before anything can throw, so a failed plan is retried on the next row
  // rather than half used.
  void Plan(CRow& row) {
    planned_ = false;
    steps_.clear();
    auto layout = std::make_shared<ResultLayout>();
    for (std::size_t i = 0; i < expressions_.size(); ++i) {
      CExpItem* expression = expressions_[i].get();
      if (expression == nullptr) throw COmbrixSQLBadSelectExpressionException(static_cast<std::int32_t>(i));
      if (dynamic_cast<CExpSelectStar*>(expression) != nullptr) {
        const std::int32_t count = row.GetColumnCount();
        for (std::int32_t c = 0; c < count; ++c) {
          const std::string name = row.GetColumnName(c);
          const FieldSlot field = row.ResolveField(name);
          // Add returns the existing slot for a repeated name, so a later column with the same
          // name overwrites the earlier value in the row.
          steps_.push_back(Step{layout->Add(name), nullptr, field});
        }
        continue;
      }
      // An item before a select-all has no output name.
      if (i >= names_.size()) throw COmbrixSQLBadSelectExpressionException(static_cast<std::int32_t>(i));
      const std::string& name = names_[i].empty() ? expression->GetText() : names_[i];
      steps_.push_back(Step{layout->Add(name), expression, FieldSlot{}});
    }
    layout_ = std::move(layout);
    shape_ = row.Shape();
    planned_ = true;
  }

  const std::vector<std::unique_ptr<CExpItem>>& expressions_;
  const std::vector<std::string>& names_;
  std::vector<Step> steps_;
  std::shared_ptr<const ResultLayout> layout_;
  RowShape shape_;
  bool planned_ = false;
  std::string scratch_;
};

namespace {

// Collects result rows; with DISTINCT drops a row whose names and values all equal those
// of a row kept before (byte for byte).
class RowCollector {
 public:
  explicit RowCollector(bool distinct)
      : distinct_(distinct), seen_(64, Hasher{this}, Equal{this}) {}

  // The row is stored before the set lookup because seen_ identifies rows by index. Its hash must
  // therefore be in hashes_ before insert reads it through Hasher.
  void Add(CResultRow row) {
    rows_.push_back(std::move(row));
    if (distinct_) {
      hashes_.push_back(HashOf(rows_.back()));
      // insert fails when an equal row is already kept. The new copy is removed again and counts
      // nothing toward the byte limit.
      if (!seen_.insert(static_cast<std::uint32_t>(rows_.size() - 1)).second) {
        rows_.pop_back();
        hashes_.pop_back();
        return;
      }
    }
    const CResultRow& kept = rows_.back();
    // The size is an estimate per kept row: the row object, plus for each value one std::string
    // and its bytes. For example, values "ab" and "" add sizeof(CResultRow) +
    // 2·sizeof(std::string) + 2.
    bytes_ += sizeof(CResultRow);
    for (std::size_t i = 0; i < kept.Size(); ++i) bytes_ += sizeof(std::string) + kept.ValueAt(i).size();
    if (bytes_ > kMaxResultBytes) {
      const std::size_t count = rows_.size();
      // The collected rows are released before the throw, so nothing reaches the result table. The
      // exception carries how many rows were kept; the message gives the limit in MB, 256.
      rows_ = {};
      throw COmbrixSQLResultTooLargeException(
          "Its rows passed " + std::to_string(kMaxResultBytes >> 20) +
              " MB. Narrow the query with a condition that joins its tables, or choose fewer rows or columns.",
          static_cast<std::int32_t>(count));
    }
  }

  std::vector<CResultRow>& Rows() { return rows_; }

 private:
  struct Hasher {
    const RowCollector* self;
    std::size_t operator()(std::uint32_t i) const { return self->hashes_[i]; }
  };
  struct Equal {
    const RowCollector* self;
    bool operator()(std::uint32_t a, std::uint32_t b) const {
      return SameRow(self->rows_[a], self->rows_[b]);
    }
  };

  // Only values are hashed, seeded with their count and mixed in iteration order, so the same
  // values in another order usually hash differently. Names are left to SameRow.
  static std::size_t HashOf(const CResultRow& row) {
    std::size_t h = row.Size();
    for (std::size_t i = 0; i < row.Size(); ++i) {
      const std::size_t v = std::hash<std::string_view>()(row.ValueAt(i));
      h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    }
    return h;
  }

  static bool SameRow(const CResultRow& a, const CResultRow& b) {
    if (a.Size() != b.Size()) return false;
    // Rows sharing one layout have the same names in the same order, so names are compared only
    // when the layouts differ.
    const bool sameLayout = a.Layout() == b.Layout();
    for (std::size_t i = 0; i < a.Size(); ++i) {
      if (!sameLayout && a.NameAt(i) != b.NameAt(i)) return false;
      if (a.ValueAt(i) != b.ValueAt(i)) return false;
    }
    return true;
  }

  bool distinct_;
  std::size_t bytes_ = 0;
  std::vector<CResultRow> rows_;
  std::vector<std::size_t> hashes_;
  std::unordered_set<std::uint32_t, Hasher, Equal> seen_;
};

}  // namespace

// ---- Joins ----

// Nested loops over several tables, the first outermost, with an index on an inner table
// where the condition demands equality with an outer one.
class CSelectStatement::Join {
 public:
  Join(const std::vector<std::unique_ptr<CTable>>& tables, CExpItem* condition)
      : tables_(tables), condition_(condition), levels_(tables.size()) {
    rows_.reserve(tables.size());
    for (const auto& table : tables) rows_.emplace_back(0, table.get());
  }

  // The walk is depth first. Level k takes the next row index of its table, pushes it onto joined_
  // and descends. At the last level the complete combination is tested and emitted, then popped.
  // When a level runs out, the walk backs up one level and pops that level's row.
  void Run(const std::function<void(CRow&)>& emit) {
    const std::size_t n = tables_.size();
    // Any empty table makes the product empty, so the walk returns before indexes are planned or
    // built.
    for (const auto& table : tables_)
      if (table->GetRowCount() == 0) return;  // the product is empty
    PlanIndexes();

    std::size_t k = 0;
    Start(0);
    for (;;) {
      std::int32_t index;
      if (Next(k, index)) {
        rows_[k].SetIndex(index);
        joined_.AddRow(&rows_[k]);
        if (k + 1 == n) {
          // The whole condition is still tested on every combination that reaches the last level,
          // including those found through an index.
          if (condition_ == nullptr || condition_->IsTrue(joined_) != 0) emit(joined_);
          joined_.RemoveRow();
        } else {
          Start(++k);
        }
      } else {
        if (k == 0) break;
        --k;
        joined_.RemoveRow();
      }
    }
  }

 private:
  struct Level {
    bool indexed = false;
    FieldSlot probe;  // in the joined row: the outer field whose value is looked up
    std::unordered_map<std::string, std::vector<std::int32_t>> index;
    const std::vector<std::int32_t>* bucket = nullptr;
    std::size_t position = 0;
  };

  // An indexed level looks up the current value of its outer field, folded the same way as
  // BuildIndex folds the inner column. No match leaves bucket null, so Next gives nothing at this
  // level.
  void Start(std::size_t k) {
    Level& level = levels_[k];
    level.position = 0;
    if (!level.indexed) return;
    platform::FoldCaseInto(joined_.FieldView(level.probe, scratch_), key_);
    auto it = level.index.find(key_);
    level.bucket = it == level.index.end() ? nullptr : &it->second;
  }

  bool Next(std::size_t k, std::int32_t& index) {
    Level& level = levels_[k];
    if (level.indexed) {
      if (level.bucket == nullptr || level.position >= level.bucket->size()) return false;
      index = (*level.bucket)[level.position++];
      return true;
    }
    if (level.position >= static_cast<std::size_t>(tables_[k]->GetRowCount())) return false;
    index = static_cast<std::int32_t>(level.position++);
    return true;
  }

  // Indexes are used only where they cannot change the outcome: every field of the
  // condition resolves (so no combination could fail on a name) and nothing in it can
  // fail on a value (a division), so skipping combinations skips nothing but false ones.
  void PlanIndexes() {
    if (condition_ == nullptr) return;
    // The rows of every table are pushed temporarily so that field names in the condition resolve
    // across all tables. Clear pops them again on every exit, returns and exceptions alike.
    for (CRow& row : rows_) joined_.AddRow(&row);
    struct Clear {
      CRowJoined& joined;
      ~Clear() {
        while (joined.GetRowCount() > 0) joined.RemoveRow();
      }
    } clear{joined_};

    bool safe = true;
    std::vector<const CExpItem*> pending{condition_};
    while (!pending.empty() && safe) {
      const CExpItem* node = pending.back();
      pending.pop_back();
      if (auto* op = dynamic_cast<const CExpBinOp*>(node)) {
        // Arithmetic other than +, - and * marks the condition unsafe, and so does a field that
        // fails to resolve. In either case no index is built and every combination is walked.
        if (op->Kind() == ps::kArithmetic && op->OperatorChar() != '+' && op->OperatorChar() != '-' &&
            op->OperatorChar() != '*')
          safe = false;
        pending.push_back(op->Left());
        pending.push_back(op->Right());
      } else if (dynamic_cast<const CExpField*>(node) != nullptr) {
        try {
          joined_.ResolveField(node->Text());
        } catch (const COmbrixSQLException&) {
          safe = false;
        }
      }
    }
    if (!safe) return;

    std::vector<const CExpBinOp*> conjuncts;
    pending.assign(1, condition_);
    while (!pending.empty()) {
      const auto* op = dynamic_cast<const CExpBinOp*>(pending.back());
      pending.pop_back();
      if (op == nullptr) continue;
      // An AND chain is split into its operands; 'a' marks AND. Right is pushed before left so the
      // left operand is taken first.
      if (op->Kind() == ps::kLogical && op->OperatorChar() == 'a') {
        pending.push_back(op->Right());
        pending.push_back(op->Left());
      } else {
        conjuncts.push_back(op);
      }
    }

    for (const CExpBinOp* op : conjuncts) {
      const bool comparison = op->Kind() == ps::kComparison ||
                              (op->Kind() == ps::kLogical && op->OperatorChar() != 'o');
      // Only an equality between two plain fields qualifies, such as "a.x = b.y".
      if (!comparison || op->OperatorChar() != '=') continue;
      if (dynamic_cast<const CExpField*>(op->Left()) == nullptr ||
          dynamic_cast<const CExpField*>(op->Right()) == nullptr)
        continue;
      FieldSlot a = joined_.ResolveField(op->Left()->Text());
      FieldSlot b = joined_.ResolveField(op->Right()->Text());
      // An equality within one table cannot select rows of another, so it is skipped.
      if (a.row == b.row) continue;
      // The field of the later table becomes the inner, indexed side. The probe comes from an
      // earlier level, whose row is already in joined_ when Start runs for the inner level.
      if (a.row > b.row) std::swap(a, b);
      Level& inner = levels_[static_cast<std::size_t>(b.row)];
      // Each level keeps the first qualifying equality; later ones are left to the full condition
      // test.
      if (inner.indexed) continue;
      BuildIndex(*tables_[static_cast<std::size_t>(b.row)], b.column, inner.index);
      inner.probe = a;
      inner.indexed = true;
    }
  }

  void BuildIndex(CTable& table, std::int32_t column,
                  std::unordered_map<std::string, std::vector<std::int32_t>>& index) {
    const std::int32_t count = table.GetRowCount();
    index.reserve(static_cast<std::size_t>(count));
    // Rows are added in ascending order, so a bucket lists its matches in the same order a full
    // walk would visit them.
    for (std::int32_t r = 0; r < count; ++r) {
      platform::FoldCaseInto(table.FieldView(r, column, scratch_), key_);
      index[key_].push_back(r);
    }
  }

  const std::vector<std::unique_ptr<CTable>>& tables_;
  CExpItem* condition_;
  std::vector<CRow> rows_;
  CRowJoined joined_;
  std::vector<Level> levels_;
  std::string scratch_;
  std::string key_;
};

// ---- Execute ----

void CSelectStatement::Execute(CResultTable& result) {
  std::vector<std::unique_ptr<CTable>> tables;
  for (const std::string& name : tableNames_) {
    // Each named table is fetched and filled before anything runs, so an unknown table fails
    // before any row is read.
    std::unique_ptr<CTable> table = source_ ? source_->GetTable(name) : nullptr;
    if (!table) throw COmbrixSQLNoSuchTableException(name);
    table->Fill();
    tables.push_back(std::move(table));
  }
  // An empty FROM list is only detected here, after the loop finds nothing to fetch.
  if (tables.empty()) throw COmbrixSQLNoTablesSpecifiedException();

  RowBuilder builder(selectExpressions_, outputNames_);
  RowCollector collector(distinct_ != 0);
  CExpItem* condition = condition_.get();

  // A single table is walked directly with the condition, without a Join.
  if (tables.size() == 1) {
    CRow row(0, tables[0].get());
    const std::int32_t count = tables[0]->GetRowCount();
    for (std::int32_t i = 0; i < count; ++i) {
      row.SetIndex(i);
      if (condition == nullptr || condition->IsTrue(row) != 0) collector.Add(builder.Build(row));
    }
  } else {
    Join join(tables, condition);
    join.Run([&](CRow& row) { collector.Add(builder.Build(row)); });
  }

  result.Append(std::move(collector.Rows()));
  // Sorting happens after the rows are appended, so DISTINCT and the size limit apply to the
  // unsorted rows.
  if (!orderKeys_.empty()) result.Sort(orderKeys_, orderDirections_);
}

}  // namespace sql
