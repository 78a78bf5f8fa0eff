// The folder view of "Audio Tracks" with 10,000 tracks through the manager, in shellhost's
// frame in this process: filling the list (the enumeration included, and the enumeration
// alone beside it, so the fill's own share shows), and sorting by each column, the first
// time (the texts are asked then) and again; beside them in the same run, the anchor: a
// plain stable sort of the 10,000 names without regard to case.
//
// Runs its own manager (shellhost_test_player, from the folder of this program) in a
// private namespace and home.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "common/identity.h"
#include "device/kernel_device_client.h"
#include "device/sortable.h"
#include "hosts/shell_frame.h"
#include "manager/manager_wnd.h"
#include "testing/bench_support.h"
#include "platform/settings/settings.h"
#include "testing/bench_manager.h"
#include "shellext/folder/enum_id_list.h"
#include "shellext/folder/shell_folder.h"
#include "shellext/view/shell_view.h"

using namespace device;

namespace {

namespace bench = platform::bench;

constexpr int kTracks = 10000;

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The frame around the namespace root, showing "Audio Tracks" with every column.
struct Setup {
  std::unique_ptr<shellhost::ShellFrame> frame;
  shellext::CShellView* view = nullptr;

  Setup() {
    auto root = platform::ComPtr<platform::IShellFolder>::Attach(new shellext::CShellFolder(nullptr, nullptr));
    std::uint8_t bytes[] = {4, 0, 0x1F, 0x50, 0, 0};
    shellhost::OwnedList rootList(platform::ItemIdListFromBytes(bytes, sizeof bytes));
    platform::ComPtr<platform::IPersistFolder> persist;
    root.As(persist);
    persist->Initialize(rootList.Get());
    frame = std::make_unique<shellhost::ShellFrame>(root, rootList.Get(), g_ProductIdentity.productName);
    frame->Create();
    std::string error;
    if (!frame->Open("Audio Tracks", error)) {
      std::fprintf(stderr, "bench_view: %s\n", error.c_str());
      return;
    }
    view = static_cast<shellext::CShellView*>(frame->ActiveView());
    for (int d = 1; d < static_cast<int>(view->Columns()->Table().columns.size()); ++d) {
      if (!view->Columns()->IsShown(d)) view->Columns()->ToggleColumn(d);
    }
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void BM_Enumerate(benchmark::State& state) {
  std::vector<double> ms;
  long items = 0;
  platform::LPCITEMIDLIST folder = TheSetup().frame->CurrentList();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto* e = new shellext::CEnumIDList(nullptr, folder, platform::SHCONTF_FOLDERS | platform::SHCONTF_NONFOLDERS);
    items = 0;
    platform::LPITEMIDLIST item = nullptr;
    while (e->Next(1, &item, nullptr) == platform::S_OK) {
      platform::FreeItemIdList(item);
      ++items;
    }
    e->Release();
    ms.push_back(Ms(t0));
  }
  state.counters["median_ms"] = Median(ms);
  state.counters["items"] = static_cast<double>(items);
}

void BM_Fill(benchmark::State& state) {
  shellext::CShellView* view = TheSetup().view;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    view->RefreshList();  // rows emptied, the enumeration, rows inserted, sorted by name
    ms.push_back(Ms(t0));
  }
  state.counters["median_ms"] = Median(ms);
  state.counters["rows"] = view->List()->GetItemCount();
}

// Every column: the first sort after a fill (its texts asked then) and a sort again.
void BM_SortEachColumn(benchmark::State& state) {
  shellext::CShellView* view = TheSetup().view;
  platform::ListViewControl& list = *view->List();
  std::map<std::string, double> slowest;
  for (auto _ : state) {
    view->RefreshList();
    for (int c = 0; c < list.GetColumnCount(); ++c) {
      auto t0 = std::chrono::steady_clock::now();
      view->ClickColumn(c);
      const double first = Ms(t0);
      t0 = std::chrono::steady_clock::now();
      view->ClickColumn(c);
      const double again = Ms(t0);
      const std::string title = list.GetColumn(c).title;
      slowest["first " + title] = std::max(slowest["first " + title], first);
      slowest["again " + title] = std::max(slowest["again " + title], again);
    }
  }
  for (const auto& [name, ms] : slowest) state.counters[name] = ms;
}

// The anchor: the names alone, sorted without regard to case.
void BM_SortNamesAnchor(benchmark::State& state) {
  platform::ListViewControl& list = *TheSetup().view->List();
  std::vector<std::string> names;
  for (int row = 0; row < list.GetItemCount(); ++row) names.push_back(list.GetItemText(row, 0));
  std::vector<double> ms;
  for (auto _ : state) {
    std::vector<std::string> copy = names;
    std::reverse(copy.begin(), copy.end());
    const auto t0 = std::chrono::steady_clock::now();
    std::stable_sort(copy.begin(), copy.end(),
                     [](const std::string& a, const std::string& b) { return CompareStringsNoCase(a, b) < 0; });
    ms.push_back(Ms(t0));
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["median_ms"] = Median(ms);
}

BENCHMARK(BM_Enumerate)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortEachColumn)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortNamesAnchor)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  shellext::benchmarks::BenchManager manager("benchview", kTracks);
  if (!manager.Connected() || TheSetup().view == nullptr) return 1;
  benchmark::Initialize(&argc, argv);
  bench::FiguresReporter figures;
  benchmark::RunSpecifiedBenchmarks(&figures);
  benchmark::Shutdown();
  // Each figure is the median of the repetitions (or the one run), so the fill's own share
  // is told from two medians, never from two single runs.
  const double fill = figures.Counter("BM_Fill/iterations:5/real_time", "median_ms", -1);
  const double enumeration = figures.Counter("BM_Enumerate/iterations:5/real_time", "median_ms", -1);
  if (fill >= 0 && enumeration >= 0) {
    std::printf("Filling \"Audio Tracks\" with %d tracks: %.1f ms, of which the enumeration %.1f ms, so %.1f ms "
                "once its items are in hand (goal: under 300 ms)\n",
                kTracks, fill, enumeration, fill - enumeration);
  }
  double worst = -1;
  if (const bench::FiguresReporter::Figures* sorts = figures.Find("BM_SortEachColumn/iterations:3/real_time")) {
    for (const auto& [name, ms] : sorts->counters) {
      std::printf("  sort by %-22s %6.1f ms\n", name.c_str(), ms);
      worst = std::max(worst, ms);
    }
  }
  const double anchor = figures.Counter("BM_SortNamesAnchor/iterations:20/real_time", "median_ms", -1);
  if (worst >= 0 && anchor >= 0) {
    std::printf("Slowest sort: %.1f ms (goal: under 50 ms); the anchor, the names alone sorted case-blind: %.1f ms\n",
                worst, anchor);
  }
  TheSetup().frame.reset();  // the windows go before the manager
  return 0;
}
