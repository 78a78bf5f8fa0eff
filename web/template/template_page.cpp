// Execution of the page-template language: the page run, the simple commands and include,
// and the loop and qcontrol nodes up to the context that runs them.
#include <string>
#include <utility>

#include "common/escape.h"
#include "common/settings.h"
#include "platform/paths/paths.h"
#include "web/http/http_exception.h"
#include "web/template/template.h"

namespace web {

namespace {

// The empty text GetPageVariable returns by reference for a missing variable; as a namespace-scope
// object it outlives every caller that holds the reference.
const std::string kEmpty;

// What a setting read leaves when the value does not exist (no setting holds a NUL).
const std::string kMissing(1, '\0');

}  // namespace

// The transparent comparator std::less<> lets a string_view name find a key without building a
// std::string, and a missing name adds no entry to the map.
const std::string& GetPageVariable(const PageVariables& variables, std::string_view name) {
  const auto it = variables.find(name);
  return it == variables.end() ? kEmpty : it->second;
}

// The requested page owns a new resolver and an include counter starting at 0; every include made
// from it shares both through shared_ptr.
TemplatePage::TemplatePage(std::string path, TemplateOutput& output, TemplateFileResolver resolver)
    : path_(std::move(path)),
      output_(&output),
      resolver_(std::make_shared<TemplateFileResolver>(std::move(resolver))),
      includes_(std::make_shared<int>(0)) {}

// Sharing the parent's counter makes the include budget count the whole run, not each file; depth
// is one more than the parent's.
TemplatePage::TemplatePage(std::string path, TemplatePage& parent)
    : path_(std::move(path)),
      output_(parent.output_),
      resolver_(parent.resolver_),
      includes_(parent.includes_),
      depth_(parent.depth_ + 1) {}

// With kMaxIncludesPerPage at 1000, the thousandth call still succeeds and leaves the counter at
// 1000; every later call returns false and counts nothing.
bool TemplatePage::TakeInclude() {
  if (*includes_ >= kMaxIncludesPerPage) return false;
  ++*includes_;
  return true;
}

void ExpHtml::Execute(TemplateOutput& output, PageVariables&, TemplateContext&) { output.Write(text_); }

void ExpEcho::Execute(TemplateOutput& output, PageVariables& variables, TemplateContext&) {
  const std::string& value = GetPageVariable(variables, name_);
  output.Write(encode_ ? EncodeUrlTokens(value) : value);
}

void ExpSet::Execute(TemplateOutput&, PageVariables& variables, TemplateContext&) { variables[name_] = value_; }

// A variable that exists but holds the empty text takes the else branch, the same as a missing
// one.
void ExpIf::Execute(TemplateOutput& output, PageVariables& variables, TemplateContext& context) {
  const auto it = variables.find(name_);
  ExecuteTemplateNodes(it != variables.end() && !it->second.empty() ? then_ : else_, output, variables, context);
}

// The checks run in order: depth, then resolving and the file type, then the budget, so an include
// refused for depth or file costs no budget. Example: a page at depth 16 refuses, since 17 > 16,
// so files go at most 16 levels below the requested page.
void ExpInclude::Execute(TemplateOutput& output, PageVariables& variables, TemplateContext& context) {
  const std::string cannot = "Cannot include '" + name_ + "'";
  if (page().depth() + 1 > kMaxIncludeDepth) {
    output.Write(cannot + ": includes are nested more than " + std::to_string(kMaxIncludeDepth) + " deep.");
    return;
  }
  std::string path;
  const TemplateFileResolver& resolve = page().resolver();
  // Testing the std::function first turns an empty resolver into a refused include instead of a
  // std::bad_function_call.
  const bool resolved = resolve && resolve(name_, path);
  const platform::FileInfo info = resolved ? platform::QueryFile(path) : platform::FileInfo();
  if (!info.regular) {  // a FIFO would hold the page (and the page lock) in its open
    output.Write(cannot + ".");
    return;
  }
  if (!page().TakeInclude()) {
    output.Write(cannot + ": the page has more than " + std::to_string(kMaxIncludesPerPage) + " includes.");
    return;
  }
  TemplatePage included(path, page());
  RunTemplatePage(included, variables, context);
}

ExpLoop::ExpLoop(TemplatePage& page, std::vector<std::string> args) : Exp(page) {
  // Arguments past the sixth are dropped; missing ones stay empty.
  for (std::size_t i = 0; i < args.size() && i < 6; ++i) args_[i] = std::move(args[i]);
}

void ExpLoop::ResolveArguments(const PageVariables& variables) {
  static const char* const kNames[] = {"ltype", "larg1", "larg2", "larg3", "larg4", "larg5"};
  for (int i = 0; i < 6; ++i) {
    if (args_[i] != "from_url") continue;
    // fromUrl_ is only ever set, never cleared, so it stays true after a later run finds the
    // argument already resolved.
    args_[i] = HtmlUnescape(GetPageVariable(variables, kNames[i]));
    fromUrl_[i] = true;
  }
}

void ExpLoop::RunBody(TemplateOutput& output, PageVariables& variables, TemplateContext& context) {
  ExecuteTemplateNodes(body_, output, variables, context);
}

void ExpLoop::Execute(TemplateOutput& output, PageVariables& variables, TemplateContext& context) {
  ResolveArguments(variables);
  context.RunLoop(*this, output, variables);
}

ExpQueueControl::ExpQueueControl(TemplatePage& page, std::vector<std::string> args) : Exp(page) {
  for (std::size_t i = 0; i < args.size() && i < 4; ++i) args_[i] = std::move(args[i]);
}

void ExpQueueControl::ResolveArguments(const PageVariables& variables) {
  static const char* const kNames[] = {"qcmd", "qarg1", "qarg2", "qarg3"};
  for (int i = 0; i < 4; ++i) {
    if (args_[i] == "from_url") args_[i] = HtmlUnescape(GetPageVariable(variables, kNames[i]));
  }
}

void ExpQueueControl::Execute(TemplateOutput& output, PageVariables& variables, TemplateContext& context) {
  ResolveArguments(variables);
  context.RunQueueControl(*this, output, variables);
}

void ExecuteTemplateNodes(ExpList& nodes, TemplateOutput& output, PageVariables& variables, TemplateContext& context,
                          bool release) {
  // With release, each slot is reset after its node ran but stays in the list, so the list keeps
  // its size.
  for (auto& node : nodes) {
    node->Execute(output, variables, context);
    if (release) node.reset();
  }
}

void RunTemplateText(std::string_view text, TemplatePage& page, PageVariables& variables, TemplateContext& context) {
  ExpList nodes = ParseTemplateText(text, page);
  // The NUL sentinel tells an absent setting from an empty one: only if ReadSettingString leaves
  // it untouched does "last_query" stay unset, while a stored empty query sets it to "".
  std::string lastQuery = kMissing;
  ReadSettingString(setting::SQL_LastSearchQuery.name, lastQuery);
  // The variable is set after parsing and before any node runs, so the page's first line can print
  // it; each include runs this again and sets it anew.
  if (lastQuery != kMissing) variables["last_query"] = HtmlEscape(lastQuery);
  ExecuteTemplateNodes(nodes, page.output(), variables, context, true);
}

std::string ReadTemplateFile(const std::string& path) {
  platform::ReadFileResult read = platform::ReadRegularFile(path, kMaxTemplateFileBytes);
  // A failed read throws a FileException, which leaves RunTemplatePage and, through ExpInclude,
  // the parent page too.
  if (!read.ok()) {
    const std::string why = platform::OpenFileErrorText(read.error, kMaxTemplateFileBytes);
    throw FileException(FileException::Cause::Generic, "Could not read the page file: " + why + ".");
  }
  return std::move(read.bytes);
}

void RunTemplatePage(TemplatePage& page, PageVariables& variables, TemplateContext& context) {
  RunTemplateText(ReadTemplateFile(page.path()), page, variables, context);
}

}  // namespace web
