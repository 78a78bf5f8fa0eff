// Parser: recursive descent over the tokens, one function per precedence level, writing
// each expression in postfix order as it is recognised (see parser.h).
#include "sql/parser/parser.h"

#include <array>
#include <utility>

#include "platform/text/text.h"

namespace sql::parser {

namespace {

// Spellings are lower case; IsKeyword compares ignoring ASCII case, so any spelling of these words
// counts and none can be a table, column or alias name.
constexpr std::array<std::string_view, 14> kKeywords = {
    "select", "distinct", "from", "where", "order", "by",  "asc",
    "desc",   "as",       "and",  "or",    "null",  "is",  "not"};

bool IsKeyword(std::string_view word) {
  for (auto k : kKeywords)
    if (platform::EqualsNoCase(word, k)) return true;
  return false;
}

}  // namespace

// Recursive descent over one lexeme vector. pos_ only moves forward, and Cur() reads lx_[pos_]
// without a bound check, which assumes the list ends in a kEnd lexeme that no step moves past.
// kEnd matches no keyword or symbol test.
class Grammar {
 public:
  explicit Grammar(std::vector<Lexeme> lexemes) : lx_(std::move(lexemes)) {}

  // Builds the Statement clause by clause in a fixed order: select list, FROM, WHERE, ORDER BY,
  // then an optional ';'. Any mismatch throws SyntaxError at the current lexeme, so a returned
  // tree has consumed every lexeme up to kEnd.
  std::shared_ptr<Statement> ParseSelect() {
    auto st = std::make_shared<Statement>();
    Expect("select", "expected SELECT");
    if (AcceptKeyword("distinct")) st->distinct_ = true;

    // A lone '*' becomes one item holding a single kSelectAll token and ends the select list. A
    // following ',' is not taken here, so "SELECT *, id" fails at the comma with "expected FROM".
    if (IsSymbol("*")) {
      SelectItem all;
      all.Append(Token("*", kSelectAll));
      st->selectList_.Append(std::move(all));
      ++pos_;
    } else {
      do {
        SelectItem item;
        // Checked before StartsOperand so that "SELECT id, *" gets this more specific message.
        if (IsSymbol("*")) Fail("'*' must be the whole select list");
        if (!StartsOperand()) Fail("expected '*' or an expression in the select list");
        ParseExpression(item, 0);
        if (AcceptKeyword("as")) {
          if (!IsName()) Fail("expected a name after AS");
          item.SetAlias(Cur().text);
          ++pos_;
        } else if (IsName()) {
          item.SetAlias(Cur().text);
          ++pos_;
        }
        st->selectList_.Append(std::move(item));
      } while (AcceptSymbol(","));
    }

    Expect("from", "expected FROM");
    do {
      if (!IsName()) Fail("expected a table name");
      st->tables_.Append(TableItem(Cur().text));
      ++pos_;
    } while (AcceptSymbol(","));

    // The whole condition goes into where_ as one postfix list; with no WHERE, where_ stays empty.
    if (AcceptKeyword("where")) ParseExpression(st->where_, 0);

    if (AcceptKeyword("order")) {
      Expect("by", "expected BY after ORDER");
      do {
        if (!IsName()) Fail("expected a column name in ORDER BY");
        ColumnRef column = ParseColumn();
        bool ascending = true;
        // ASC is optional and is the default; only DESC clears ascending.
        if (AcceptKeyword("desc"))
          ascending = false;
        else
          AcceptKeyword("asc");
        st->orderBy_.Append(OrderItem(std::move(column), ascending));
      } while (AcceptSymbol(","));
    }

    // One trailing ';' is allowed, and only as the last lexeme. Any other leftover lexeme fails
    // with a message chosen by the clauses already seen. The ORDER BY Fail never returns, so the
    // message after it is not reached in that case.
    if (AcceptSymbol(";")) {
      if (Cur().kind != LexKind::kEnd) Fail("expected the end of the statement after ';'");
    } else if (Cur().kind != LexKind::kEnd) {
      if (st->orderBy_.Count() > 0)
        Fail("expected ',', ASC, DESC or the end of the statement");
      Fail(st->where_.Count() > 0 ? "expected an operator, ORDER BY or the end of the statement"
                                  : "expected WHERE, ORDER BY or the end of the statement");
    }
    return st;
  }

 private:
  const Lexeme& Cur() const { return lx_[pos_]; }

  // Uses the current lexeme's offset. When the input ran out, that is kEnd's offset, the text
  // length in the tests.
  [[noreturn]] void Fail(const std::string& reason) const { throw SyntaxError(Cur().offset, reason); }

  bool IsKeywordHere(std::string_view k) const {
    return Cur().kind == LexKind::kWord && platform::EqualsNoCase(Cur().text, k);
  }
  bool AcceptKeyword(std::string_view k) {
    if (!IsKeywordHere(k)) return false;
    ++pos_;
    return true;
  }
  void Expect(std::string_view k, const char* reason) {
    if (!AcceptKeyword(k)) Fail(reason);
  }
  bool IsSymbol(std::string_view s) const { return Cur().kind == LexKind::kSymbol && Cur().text == s; }
  bool AcceptSymbol(std::string_view s) {
    if (!IsSymbol(s)) return false;
    ++pos_;
    return true;
  }
  // A word that is not a keyword: table, column or alias.
  bool IsName() const { return Cur().kind == LexKind::kWord && !IsKeyword(Cur().text); }

  // Mirrors the lexemes ParseOperand can start with, so the select list fails with a clear message
  // before descending. A '-' passes here even though ParseOperand may still reject it.
  bool StartsOperand() const {
    switch (Cur().kind) {
      case LexKind::kNumber:
      case LexKind::kString:
        return true;
      case LexKind::kWord:
        return IsName() || IsKeywordHere("null");
      case LexKind::kSymbol:
        return IsSymbol("(") || IsSymbol("-");
      case LexKind::kEnd:
        return false;
    }
    return false;
  }

  // name or name.name, the current token being a name.
  ColumnRef ParseColumn() {
    std::string first = Cur().text;
    ++pos_;
    // With no '.', the table part is empty. Lexemes ignore spacing, so "plitem . pos" still joins
    // into one column.
    if (!AcceptSymbol(".")) return ColumnRef(std::string(), std::move(first));
    if (!IsName()) Fail("expected a column name after '.'");
    std::string second = Cur().text;
    ++pos_;
    return ColumnRef(std::move(first), std::move(second));
  }

  // depth counts only open parentheses. The operator levels below loop rather than recurse, so
  // long flat chains do not grow the stack.
  void ParseExpression(TokenList& out, int depth) { ParseOr(out, depth); }

  // Each level parses its left operand one level tighter, then loops: the right operand is written
  // first and the operator after it, which gives left-associative postfix. For a OR b AND c the
  // output is a, then b c AND, then OR.
  void ParseOr(TokenList& out, int depth) {
    ParseAnd(out, depth);
    while (IsKeywordHere("or")) {
      std::string op = Cur().text;
      ++pos_;
      ParseAnd(out, depth);
      out.Append(Token(std::move(op), kLogical));
    }
  }

  void ParseAnd(TokenList& out, int depth) {
    ParseComparison(out, depth);
    while (IsKeywordHere("and")) {
      std::string op = Cur().text;
      ++pos_;
      ParseComparison(out, depth);
      out.Append(Token(std::move(op), kLogical));
    }
  }

  // Only symbol lexemes qualify; "?" and "#" count as comparisons alongside the usual operators.
  static bool IsComparison(const Lexeme& l) {
    if (l.kind != LexKind::kSymbol) return false;
    static constexpr std::array<std::string_view, 9> kOps = {"=", "<>", "!=", "<", "<=",
                                                              ">", ">=", "?",  "#"};
    for (auto op : kOps)
      if (l.text == op) return true;
    return false;
  }

  // Loops like the other levels, so "a = b = c" yields a b = c =.
  void ParseComparison(TokenList& out, int depth) {
    ParseAdditive(out, depth);
    for (;;) {
      // IS [NOT] NULL is written as the NULL keyword token, spelled as typed, followed by "=" or
      // "<>".
      if (IsKeywordHere("is")) {
        ++pos_;
        const bool negated = AcceptKeyword("not");
        if (!IsKeywordHere("null")) Fail(negated ? "expected NULL after IS NOT" : "expected NULL after IS");
        out.Append(Token(Cur().text, kNull));
        ++pos_;
        out.Append(Token(negated ? "<>" : "=", kComparison));
      } else if (IsComparison(Cur())) {
        // The engine reads an operator by its first character; "!=" has none of its own.
        std::string op = Cur().text == "!=" ? "<>" : Cur().text;
        ++pos_;
        ParseAdditive(out, depth);
        out.Append(Token(std::move(op), kComparison));
      } else {
        return;
      }
    }
  }

  void ParseAdditive(TokenList& out, int depth) {
    ParseMultiplicative(out, depth);
    while (IsSymbol("+") || IsSymbol("-")) {
      std::string op = Cur().text;
      ++pos_;
      ParseMultiplicative(out, depth);
      out.Append(Token(std::move(op), kArithmetic));
    }
  }

  void ParseMultiplicative(TokenList& out, int depth) {
    ParseOperand(out, depth);
    while (IsSymbol("*") || IsSymbol("/")) {
      std::string op = Cur().text;
      ++pos_;
      ParseOperand(out, depth);
      out.Append(Token(std::move(op), kArithmetic));
    }
  }

  // Writes one operand, or a whole parenthesized expression, to out. A '(' at depth kMaxDepth
  // fails before recursing, which bounds recursion for any input.
  void ParseOperand(TokenList& out, int depth) {
    const Lexeme& l = Cur();
    switch (l.kind) {
      case LexKind::kNumber:
      case LexKind::kString:
        out.Append(Token(l.text, kLiteral));
        ++pos_;
        return;
      case LexKind::kWord:
        if (IsKeywordHere("null")) {
          out.Append(Token(l.text, kNull));
          ++pos_;
          return;
        }
        if (IsName()) {
          ColumnRef c = ParseColumn();
          out.Append(Token(c.TableName().empty() ? c.ColumnName() : c.TableName() + "." + c.ColumnName(),
                           kColumn));
          return;
        }
        Fail("expected an expression, found the keyword " + l.text);
      case LexKind::kSymbol:
        if (l.text == "(") {
          if (depth >= Parser::kMaxDepth)
            Fail("parentheses nested more than " + std::to_string(Parser::kMaxDepth) + " deep");
          ++pos_;
          ParseExpression(out, depth + 1);
          if (!AcceptSymbol(")")) Fail("expected ')'");
          return;
        }
        // A minus written against a number is part of the literal ("-5").
        if (l.text == "-" && lx_[pos_ + 1].kind == LexKind::kNumber && lx_[pos_ + 1].offset == l.offset + 1) {
          // This is reached only where an operand is expected. In "year-1" the minus was already
          // taken as subtraction, while in "year - -1" the second minus becomes the literal -1.
          out.Append(Token("-" + lx_[pos_ + 1].text, kLiteral));
          pos_ += 2;
          return;
        }
        // A minus not directly followed by a number, or any other symbol, falls through to the
        // generic failure below.
        break;
      case LexKind::kEnd:
        Fail("expected an expression, found the end of the statement");
    }
    Fail("expected an expression");
  }

  std::vector<Lexeme> lx_;
  // Advanced only after a lexeme is accepted, so Fail always points at the first unconsumed
  // lexeme.
  std::size_t pos_ = 0;
};

namespace {

// Skips ASCII whitespace, then reads one run of letters, digits and '_' unless the run would start
// with a digit. hasWord reports whether any word was read: "(SELECT" and "42" give false, while
// "selector" gives true with a false result.
bool FirstWordIsSelect(std::string_view text, bool& hasWord) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ||
                             text[i] == '\f' || text[i] == '\v'))
    ++i;
  std::size_t start = i;
  auto isWordChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9');
  };
  if (i < text.size() && !(text[i] >= '0' && text[i] <= '9'))
    while (i < text.size() && isWordChar(text[i])) ++i;
  hasWord = i > start;
  return hasWord && platform::EqualsNoCase(text.substr(start, i - start), "select");
}

}  // namespace

void Parser::Parse(std::string_view text) {
  // Cleared first so that any throw below, from Tokenize or from the grammar, leaves kNoStatement
  // and no tree.
  type_ = kNoStatement;
  statement_.reset();

  bool hasWord = false;
  // Text that starts with some other word is classified unread. Text with no leading word at all
  // goes on to the grammar, so it fails with a SyntaxError instead.
  if (!FirstWordIsSelect(text, hasWord) && hasWord) {
    // Another kind of statement: its grammar is not ours to check.
    type_ = kOtherStatement;
    return;
  }
  std::vector<Lexeme> lexemes = Tokenize(text);
  // A first lexeme of kEnd means the text held nothing but whitespace; the offset is the text
  // length.
  if (lexemes.front().kind == LexKind::kEnd) throw SyntaxError(text.size(), "the statement is empty");
  // type_ is set only after ParseSelect returns, so kSelectStatement never appears without a tree.
  statement_ = Grammar(std::move(lexemes)).ParseSelect();
  type_ = kSelectStatement;
}

}  // namespace sql::parser
