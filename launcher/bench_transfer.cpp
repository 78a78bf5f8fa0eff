// bench_transfer: 1,000 generated MP3 files of 200 KB each, sent to the simulated player by
// the launcher (from its start to its end: expansion, tag reads and checks, one upload and
// completion notice per file through trayhub's player driver, the logs and the last
// transfer's record), beside `cp` of the same files into one folder on the same disk, in
// one run. Both read the files from the page cache.
//
//   bench_transfer [--work DIR] [--pairs N] [--keep]
//     DIR: where the files and the players go (default: a folder beside this program, so on
//          the build's disk)
//     N:   how many times both are timed, one after the other (default 5); each time into
//          folders of its own and to a fresh player, and nothing is deleted until the end,
//          so neither meets the other's deletions, and what a pair wrote is on the disk
//          before the next begins. The pairs alternate which goes first.
//     --keep: DIR is left as it is at the end (for a profiler to find the programs it ran).
//
// A shared machine's other work makes single runs vary by half; the figures are each
// pair's, and the median of the pairs' ratios.
//
// Keeps to its own namespace and settings under DIR, so a running system is never touched.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/folders.h"
#include "common/identity.h"
#include "manager/manager_wnd.h"
#include "platform/kernel/kernel.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "platform/shell/shell.h"
#include "platform/window/window.h"
#include "standins/vendorsdk/simplayer.h"
#include "testing/run_tool.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1000;

struct Setup {
  std::string work, tools, install;
  std::vector<std::string> files;
  std::uint64_t bytes = 0;
  int pairs = 5;
  bool keep = false;  // the work folder stays, so a profiler finds the programs it ran
  int managerPid = 0;
  std::vector<double> cpSeconds, launcherSeconds;
};
Setup g;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An MP3 of about 200 KB (12.5 s at 128 kbit/s), then 1,000 copies, each with its own tag.
bool MakeFiles() {
  const std::string src = g.work + "/src";
  fs::create_directories(src);
  if (!audiotest::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", src + "/tone.wav", "synth", "12.5", "sine",
                          "440"}) ||
      !audiotest::RunTool({"lame", "--quiet", "-b", "128", src + "/tone.wav", src + "/tone.mp3"})) {
    return false;
  }
  const std::string audio = ReadAll(src + "/tone.mp3");
  for (int i = 0; i < kFiles; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "track %04d.mp3", i);
    std::string tag = "TAG";
    for (const std::string& field : {std::string(name), std::string("Bench Artist"), std::string("Bench Album")}) {
      tag += field.substr(0, 30) + std::string(30 - std::min<std::size_t>(30, field.size()), '\0');
    }
    tag += std::string(34, '\0') + '\xff';
    const std::string path = src + "/" + name;
    std::ofstream(path, std::ios::binary) << audio << tag;
    g.files.push_back(path);
    g.bytes += audio.size() + tag.size();
  }
  fs::remove(src + "/tone.wav");
  fs::remove(src + "/tone.mp3");
  for (const std::string& f : g.files) ReadAll(f);  // into the page cache
  return true;
}

// trayhub with an empty player of its own in `appdata`.
bool StartManager(const std::string& appdata) {
  g_ProductIdentity.InitFromPath("trayhub");
  auto key = platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey);
  key.SetDword("Kor_InstallResult", kInstallJukeboxDriver | kInstallJukeboxTray);
  key.SetDword("VX_Disable", 1);
  key.SetString("Gen_AppDataDir", platform::FromPosixPath(appdata));
  key.SetString("", platform::FromPosixPath(g.install));
  platform::SimPlayerOptions options;
  options.capacityBytes = 1ull << 40;
  std::string error;
  fs::create_directories(appdata);
  if (!platform::CreateSimPlayer(platform::FromPosixPath(appdata + "/player"), options, &error)) {
    std::fprintf(stderr, "bench_transfer: %s\n", error.c_str());
    return false;
  }
  // trayhub runs at the normal priority, as the library sets its hosts (the launcher) and
  // as a session starts it. Left at a priority raised for the bench (nice -19), its threads
  // would carry nearly all of the session's weight, and the scheduler, which shares a
  // session's time out among processors by where its weight is, would leave the launcher
  // almost none of its pinned processor whenever another session used it too.
  const int benchPriority = ::getpriority(PRIO_PROCESS, 0);
  ::setpriority(PRIO_PROCESS, 0, 0);
  const platform::StartResult r = platform::StartProcess(g.tools + "/trayhub", {});
  ::setpriority(PRIO_PROCESS, 0, benchPriority);  // cp keeps the bench's priority
  g.managerPid = r.pid;
  for (int i = 0; r.started && i < 1000; ++i) {
    if (platform::FindWindow(g_ProductIdentity.windowClassName) != 0) return true;
    platform::Sleep(10);
  }
  std::fprintf(stderr, "bench_transfer: trayhub did not start\n");
  return false;
}

void StopManager() {
  if (g.managerPid <= 0) return;
  ::kill(g.managerPid, SIGTERM);
  platform::WaitForProcess(g.managerPid, 10000);
  g.managerPid = 0;
}

double Seconds(const std::chrono::steady_clock::duration& d) { return std::chrono::duration<double>(d).count(); }

// cp of the files into a new folder; the time in seconds, or -1 when cp failed.
double TimeCp(const std::string& target) {
  fs::create_directories(target);
  std::vector<std::string> args = {"-t", target};
  args.insert(args.end(), g.files.begin(), g.files.end());
  platform::StartOptions options;
  options.wait = true;
  const auto start = std::chrono::steady_clock::now();
  const platform::StartResult r = platform::StartProcess("cp", args, options);
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  return r.started && r.exitCode == 0 ? seconds : -1;
}

// The launcher sending the files to the running trayhub's player; the time in seconds, or
// -1 when not every file reached the player.
double TimeLauncher(std::string* failure) {
  platform::StartOptions options;
  options.wait = true;
  const auto start = std::chrono::steady_clock::now();
  const platform::StartResult r = platform::StartProcess(g.install + "/tovarinj1", g.files, options);
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  std::string reports;
  GetWorkFolder(reports, "reports");
  const std::string log = ReadAll(platform::ToPosixPath(reports + "_txlog.txt"));
  std::size_t complete = 0;
  for (std::size_t at = log.find("complete."); at != std::string::npos; at = log.find("complete.", at + 1)) ++complete;
  if (r.started && complete == g.files.size()) return seconds;
  *failure = "the launcher completed " + std::to_string(complete) + " files";
  return -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_Pairs(benchmark::State& state) {
  for (auto _ : state) {
    double launcherTotal = 0;
    for (int pair = 0; pair < g.pairs; ++pair) {
      const std::string tag = std::to_string(pair + 1);
      // What the last pair wrote goes to the disk first: the system's write-back of it
      // would otherwise run beside this pair and slow whichever of the two meets it.
      ::sync();
      if (!StartManager(g.work + "/appdata" + tag)) {
        state.SkipWithError("trayhub did not start");
        return;
      }
      std::string failure;
      double cp = 0, launcher = 0;
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn == 0) == (pair % 2 == 0)) {
          cp = TimeCp(g.work + "/cp" + tag);
        } else {
          launcher = TimeLauncher(&failure);
        }
      }
      StopManager();
      if (cp < 0) failure = "cp failed";
      if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
      }
      g.cpSeconds.push_back(cp);
      g.launcherSeconds.push_back(launcher);
      launcherTotal += launcher;
    }
    state.SetIterationTime(launcherTotal / g.pairs);
  }
  state.counters["cp_ms"] = Median(g.cpSeconds) * 1000;
  state.counters["launcher_ms"] = Median(g.launcherSeconds) * 1000;
  state.SetBytesProcessed(static_cast<std::int64_t>(g.bytes * g.pairs));
}

}  // namespace

int main(int argc, char** argv) {
  std::string work;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--work") work = argv[i + 1];
    if (std::string(argv[i]) == "--pairs") g.pairs = std::max(1, std::atoi(argv[i + 1]));
  }
  for (int i = 1; i < argc; ++i) g.keep = g.keep || std::string(argv[i]) == "--keep";
  g.tools = fs::read_symlink("/proc/self/exe").parent_path().string();
  if (work.empty()) work = g.tools + "/bench_transfer.work";
  fs::remove_all(work);
  fs::create_directories(work);
  g.work = fs::canonical(work).string();
  g.install = g.work + "/install";
  fs::create_directories(g.install);
  fs::copy_file(g.tools + "/../lib/tovarin.so", g.install + "/tovarin.so");
  fs::copy_file(g.tools + "/../lib/tovarinwx.so", g.install + "/tovarinwx.so");
  fs::copy_file(g.tools + "/tovarinxx", g.install + "/tovarinj1");
  ::setenv("TOVARIN_NS", ("benchtransfer-" + std::to_string(::getpid())).c_str(), 1);
  ::setenv("TOVARIN_HOME", (g.work + "/home").c_str(), 1);
  ::setenv("TMPDIR", g.work.c_str(), 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");

  int status = 1;
  if (MakeFiles()) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("cp_and_launcher/1000_files_200KB", BM_Pairs)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::vector<double> ratios;
    for (std::size_t i = 0; i < g.cpSeconds.size(); ++i) {
      const double ratio = g.cpSeconds[i] / g.launcherSeconds[i];
      ratios.push_back(ratio);
      std::printf("pair %zu%s: cp %.1f ms, launcher %.1f ms, launcher speed / cp speed %.2f\n", i + 1,
                  i % 2 == 0 ? " (cp first)" : " (launcher first)", g.cpSeconds[i] * 1000, g.launcherSeconds[i] * 1000,
                  ratio);
    }
    if (!ratios.empty()) {
      std::printf("median of %zu pairs: launcher speed / cp speed %.2f (goal >= 0.50)\n", ratios.size(), Median(ratios));
      status = 0;
    }
  }
  StopManager();
  if (!g.keep) fs::remove_all(g.work);
  return status;
}
