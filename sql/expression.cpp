// Expressions: building from postfix tokens and evaluation (see expression.h).
#include "sql/expression.h"

#include <algorithm>
#include <vector>

#include "platform/text/text.h"
#include "sql/sql_exception.h"
#include "sql/values.h"

namespace sql {

using sql::parser::TokenKind;

// The number at the start of the value's text: "12abc" reads 12 and "abc" reads 0, as the tests
// show.
std::int32_t CExpItem::GetValueInt(CRow& row) { return sql::SqlAtoi(ValueView(row)); }

// Resolves the name only when the row's shape differs from the last one seen. Later rows of the
// same shape reuse the cached slot.
inline FieldSlot CExpField::Resolve(CRow& row) {
  const RowShape shape = row.Shape();
  if (!(shape == shape_)) {
    slot_ = row.ResolveField(Text());
    shape_ = shape;
  }
  return slot_;
}

// The view may point into `scratch_`, so it lasts until this node is read again.
std::string_view CExpField::ValueView(CRow& row) { return row.FieldView(Resolve(row), scratch_); }

std::int32_t CExpField::GetValueInt(CRow& row) { return row.FieldNumber(Resolve(row), scratch_); }

bool CExpField::Contains(CRow& row, std::string_view foldedNeedle, std::string& folded) {
  return row.FieldContains(Resolve(row), foldedNeedle, scratch_, folded);
}

namespace {

// Removes one enclosing pair of quotes only. A lone "'" is both front and back and gives empty
// text, "'open" stays unchanged, and doubled inner quotes are kept.
std::string Unquote(std::string_view token) {
  if (!token.empty() && token.front() == '\'' && token.back() == '\'') {
    if (token.size() == 1) return std::string();
    return std::string(token.substr(1, token.size() - 2));
  }
  return std::string(token);
}

}  // namespace

// The number is parsed once here, so GetValueInt costs nothing per row.
CExpLiteral::CExpLiteral(std::string_view token)
    : CExpItem(sql::parser::kLiteral, Unquote(token)), number_(sql::SqlAtoi(Text())) {}

// Operator character, test, depth and operand classes are all fixed at construction. Two leaves
// give depth 2.
CExpBinOp::CExpBinOp(std::int32_t kind, std::string op, std::unique_ptr<CExpItem> left,
                     std::unique_ptr<CExpItem> right)
    : CExpItem(kind, std::move(op)),
      op_(Text().empty() ? '\0' : Text()[0]),
      test_(TestOf(Text())),
      depth_(1 + std::max(left->Depth(), right->Depth())),
      leftIsField_(dynamic_cast<CExpField*>(left.get()) != nullptr),
      rightIsConstant_(dynamic_cast<CExpLiteral*>(right.get()) != nullptr ||
                       dynamic_cast<CExpNull*>(right.get()) != nullptr),
      left_(std::move(left)),
      right_(std::move(right)) {
  // A constant right operand is folded once here, instead of on every row.
  if (rightIsConstant_) platform::FoldCaseInto(right_->Text(), needle_);
}

CExpBinOp::~CExpBinOp() = default;

// The comparison an operator text names: its first character, and for "<" and ">" the
// whole text.
CExpBinOp::Test CExpBinOp::TestOf(std::string_view op) {
  switch (op.empty() ? '\0' : op[0]) {
    case '=': return Test::kEqual;
    // Checks "<=" and "<>" before falling back to plain "<". A text such as "<x" also counts as
    // "<".
    case '<': return op == "<=" ? Test::kLessEqual : op == "<>" ? Test::kDiffer : Test::kLess;
    case '>': return op == ">=" ? Test::kGreaterEqual : Test::kGreater;
    case '?': return Test::kContains;
    case '#': return Test::kLacks;
    default: return Test::kNone;
  }
}

// AND and OR are told apart by their first letter, 'a' or 'o'. Each skips its right operand when
// the left decides, and answers 1 or 0. Other logical operators fall through to Compare.
std::int32_t CExpBinOp::IsTrue(CRow& row) {
  switch (Kind()) {
    case sql::parser::kArithmetic:
      return Arithmetic(row) != 0 ? 1 : 0;
    case sql::parser::kLogical:
      if (op_ == 'a') return left_->IsTrue(row) != 0 && right_->IsTrue(row) != 0 ? 1 : 0;
      if (op_ == 'o') return left_->IsTrue(row) != 0 || right_->IsTrue(row) != 0 ? 1 : 0;
      return Compare(row);
    case sql::parser::kComparison:
      return Compare(row);
    default:
      return 0;
  }
}

std::int32_t CExpBinOp::GetValueInt(CRow& row) {
  if (Kind() == sql::parser::kArithmetic) return Arithmetic(row);
  return IsTrue(row);
}

// The operator text appears lower-cased, so "a = 1 AND b = 2" reads "a = 1 and b = 2".
std::string CExpBinOp::GetText() const {
  return left_->GetText() + " " + Text() + " " + right_->GetText();
}

// The integer is formatted into `scratch_`, for example "500" for length * 2.
std::string_view CExpBinOp::ValueView(CRow& row) {
  return sql::FormatInt(GetValueInt(row), scratch_);
}

// There are three paths. A field compared with a constant uses the needle folded at construction.
// A non-field left operand falls back to case-folded equality. A field with a non-constant right
// operand folds the right side into `needle_` on every call.
bool CExpBinOp::Contains(CRow& row) {
  if (leftIsField_ && rightIsConstant_) return static_cast<CExpField&>(*left_).Contains(row, needle_, folded_);
  const std::string_view hay = left_->ValueView(row);
  if (!leftIsField_) {
    const bool equal = platform::EqualsFolded(hay, right_->ValueView(row));
    return equal;
  }
  platform::FoldCaseInto(right_->ValueView(row), needle_);
  return platform::ContainsFolded(hay, needle_, folded_);
}

std::int32_t CExpBinOp::Compare(CRow& row) {
  // Operands are evaluated left first, so the first failing field is the one reported.
  switch (test_) {
    case Test::kEqual:
    case Test::kDiffer: {
      const std::string_view a = left_->ValueView(row);
      const bool equal = platform::EqualsFolded(a, right_->ValueView(row));
      // One equality check serves both tests. For "<>" on equal texts, false == true gives 0.
      return (test_ == Test::kEqual) == equal ? 1 : 0;
    }
    case Test::kLess:
    case Test::kLessEqual:
    case Test::kGreater:
    case Test::kGreaterEqual: {
      // The ordering tests compare numbers read from text, so "length = 250.0" is false while
      // "length <= 250" is true.
      const std::int32_t a = left_->GetValueInt(row);
      const std::int32_t b = right_->GetValueInt(row);
      switch (test_) {
        case Test::kLess: return a < b ? 1 : 0;
        case Test::kLessEqual: return a <= b ? 1 : 0;
        case Test::kGreater: return a > b ? 1 : 0;
        default: return a >= b ? 1 : 0;
      }
    }
    case Test::kContains:
      return Contains(row) ? 1 : 0;
    case Test::kLacks:
      return Contains(row) ? 0 : 1;
    default:
      return 0;
  }
}

std::int32_t CExpBinOp::Arithmetic(CRow& row) {
  // 64-bit intermediates, then the low 32 bits: overflow wraps instead of being undefined.
  const std::int64_t a = left_->GetValueInt(row);
  const std::int64_t b = right_->GetValueInt(row);
  std::int64_t r;
  switch (op_) {
    case '*': r = a * b; break;
    case '+': r = a + b; break;
    case '-': r = a - b; break;
    case '/':
      // The exception carries the operator text "/" as its subject.
      if (b == 0) throw COmbrixSQLDivideByZeroException(Text());
      r = a / b;
      break;
    default:
      throw COmbrixSQLBadOperatorException(Text());
  }
  // Wraps to 32 bits: 2147483647 + 1 = 0x80000000 becomes -2147483648, and 65536 × 65536 = 2^32
  // becomes 0.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(r));
}

// Reads postfix tokens 1-based. Operands are pushed; an operator pops its right operand first,
// then its left.
std::unique_ptr<CExpItem> BuildExpression(const sql::parser::TokenList& tokens) {
  std::vector<std::unique_ptr<CExpItem>> stack;
  for (std::int32_t i = 1; i <= tokens.Count(); ++i) {
    const sql::parser::Token& token = tokens.Item(i);
    switch (token.Kind()) {
      case sql::parser::kSelectAll:
        stack.push_back(std::make_unique<CExpSelectStar>());
        break;
      case sql::parser::kColumn:
        stack.push_back(std::make_unique<CExpField>(token.Text()));
        break;
      case sql::parser::kArithmetic:
      case sql::parser::kLogical:
      case sql::parser::kComparison: {
        std::string op;
        op.reserve(token.Text().size());
        // "< =" becomes "<=" and "AND" becomes "and", the forms TestOf and IsTrue expect.
        for (char c : token.Text()) {
          if (c == ' ') continue;
          op += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (stack.size() < 2) throw COmbrixSQLExpressionStackUnderflowException(op);
        std::unique_ptr<CExpItem> right = std::move(stack.back());
        stack.pop_back();
        std::unique_ptr<CExpItem> left = std::move(stack.back());
        stack.pop_back();
        // A child at depth 1000 throws, so the deepest accepted node has depth 1000; a chain of
        // 999 "+" is the longest that builds.
        if (std::max(left->Depth(), right->Depth()) >= kMaxExpressionDepth)
          throw COmbrixSQLExpressionTooDeepException(kMaxExpressionDepth);
        stack.push_back(
            std::make_unique<CExpBinOp>(token.Kind(), std::move(op), std::move(left), std::move(right)));
        break;
      }
      case sql::parser::kLiteral:
        stack.push_back(std::make_unique<CExpLiteral>(token.Text()));
        break;
      case sql::parser::kNull:
        stack.push_back(std::make_unique<CExpNull>());
        break;
      // Tokens of other kinds push nothing.
      default:
        break;
    }
  }
  // An empty list gives null. When more than one node is left, the top one is the result.
  if (stack.empty()) return nullptr;
  return std::move(stack.back());
}

}  // namespace sql
