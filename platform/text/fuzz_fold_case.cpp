// Fuzz target for the case fold of text a person wrote (tags, names, search words), which
// comes from outside and need not be UTF-8. Beyond "no crash, no sanitizer report" it
// checks that a text contains its own fold, that equality and order agree with the folds,
// and that the order is antisymmetric.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text/text.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first half against the second: two texts of one input.
  const std::string_view a = input.substr(0, size / 2);
  const std::string_view b = input.substr(size / 2);
  const std::string foldA = platform::FoldCase(a);
  const std::string foldB = platform::FoldCase(b);
  std::string scratch;
  Check(platform::ContainsFolded(a, foldA, scratch));
  Check(platform::EqualsFolded(a, b) == (foldA == foldB));
  const int ab = platform::CompareFolded(a, b);
  Check(ab == -platform::CompareFolded(b, a));
  Check(ab == platform::CompareBytes(foldA, foldB));
  Check(!(platform::NameLess(a, b) && platform::NameLess(b, a)));
  if (platform::ContainsFolded(a, foldB, scratch)) Check(foldA.find(foldB) != std::string::npos);
  return 0;
}
