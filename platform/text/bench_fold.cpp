// bench_fold: the case fold of text a person wrote, as a quick search and a sorted list
// use it over a player of 50,000 tracks: the search word looked for in 200,000 tag
// fields (artist, album, genre, title), and 50,000 names sorted (each comparison folding,
// and each name folded once, platform::SortNames). The tags are ASCII,
// Latin with accents, or without case (CJK). Beside each, the yardstick: the ASCII-only
// fold the system used before (FindNoCase, CompareNoCase) over the same texts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/text/text.h"

namespace {

constexpr int kTracks = 50000;

const char* const kAscii[] = {"love", "night", "Blue", "river", "Fire", "dream", "city", "heart", "road", "Rain"};
const char* const kLatin[] = {"\xC3\xA9t\xC3\xA9", "Caf\xC3\xA9", "na\xC3\xAFve", "\xC3\x89lodie", "Stra\xC3\x9F" "e",
                              "M\xC3\xB6tley", "Cr\xC3\xBC" "e", "Bj\xC3\xB6rk", "r\xC3\xAAve", "l'\xC3\xA2me"};
const char* const kCjk[] = {"\xE5\xA4\x9C", "\xE6\xB2\xB3", "\xE9\x9D\x92", "\xE7\x81\xAB", "\xE5\xA4\xA2",
                            "\xE8\xA1\x97", "\xE5\xBF\x83", "\xE9\x81\x93", "\xE9\x9B\xA8", "\xE9\x87\x91"};

enum Kind { kKindAscii, kKindLatin, kKindCjk };

const char* const* Words(int kind) { return kind == kKindAscii ? kAscii : kind == kKindLatin ? kLatin : kCjk; }

// Four fields per track of three to five words each, the same for every run.
const std::vector<std::string>& Fields(int kind) {
  static std::vector<std::string> fields[3];
  std::vector<std::string>& out = fields[kind];
  if (out.empty()) {
    std::mt19937 rng(7);
    const char* const* words = Words(kind);
    for (int i = 0; i < 4 * kTracks; ++i) {
      std::string field;
      for (int w = 0, n = 3 + static_cast<int>(rng() % 3); w < n; ++w) field += std::string(w ? " " : "") + words[rng() % 10];
      out.push_back(field);
    }
  }
  return out;
}

void BM_QuickSearchFolded(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::vector<std::string>& fields = Fields(kind);
  const std::string needle = platform::FoldCase(Words(kind)[3]);
  std::string scratch;
  for (auto _ : state) {
    int hits = 0;
    for (const std::string& f : fields) hits += platform::ContainsFolded(f, needle, scratch) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_QuickSearchFolded)->Arg(kKindAscii)->Arg(kKindLatin)->Arg(kKindCjk)->Unit(benchmark::kMillisecond);

void BM_QuickSearchAsciiFold(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::vector<std::string>& fields = Fields(kind);
  const std::string needle = Words(kind)[3];
  for (auto _ : state) {
    int hits = 0;
    for (const std::string& f : fields) hits += platform::FindNoCase(f, needle) != std::string::npos ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_QuickSearchAsciiFold)->Arg(kKindAscii)->Arg(kKindLatin)->Arg(kKindCjk)->Unit(benchmark::kMillisecond);

void BM_SortNamesFolded(benchmark::State& state) {
  const std::vector<std::string>& fields = Fields(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> names(fields.begin(), fields.begin() + kTracks);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return platform::NameLess(a, b); });
    benchmark::DoNotOptimize(names.data());
  }
}
BENCHMARK(BM_SortNamesFolded)->Arg(kKindAscii)->Arg(kKindLatin)->Arg(kKindCjk)->Unit(benchmark::kMillisecond);

void BM_SortNamesFoldedOnce(benchmark::State& state) {
  const std::vector<std::string>& fields = Fields(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> names(fields.begin(), fields.begin() + kTracks);
    platform::SortNames(names);
    benchmark::DoNotOptimize(names.data());
  }
}
BENCHMARK(BM_SortNamesFoldedOnce)->Arg(kKindAscii)->Arg(kKindLatin)->Arg(kKindCjk)->Unit(benchmark::kMillisecond);

void BM_SortNamesAsciiFold(benchmark::State& state) {
  const std::vector<std::string>& fields = Fields(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> names(fields.begin(), fields.begin() + kTracks);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return platform::CompareNoCase(a, b) < 0; });
    benchmark::DoNotOptimize(names.data());
  }
}
BENCHMARK(BM_SortNamesAsciiFold)->Arg(kKindAscii)->Arg(kKindLatin)->Arg(kKindCjk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
