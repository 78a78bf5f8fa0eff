// A player of many tracks as a person meets it, on the installed copy: for each size of
// player (5,000 and 50,000 generated tracks by default) one table of
//   trayhub's start until its first tracks page is whole
//   tracks pages sorted by every column, at pages across the table
//   the quick search
//   eight tracks pages asked at once
//   the first tracks page after a transfer (a file sent with the launcher)
//   shellhost ls "Audio Tracks" (the folder view's listing)
//   an HTML report of every track through the SQL engine (the library's default tracklist)
//   trayhub's peak memory
// The pages are asked at a person's pace (one request every 0.5 s) and each one beside
// nginx serving the same page's bytes from a file; the rest is set against the goals.
// Medians (and the 90th percentile) of several rounds; the load average before and after.
//
//   bench_scale [--tracks 5000,50000] [--rounds N] [--prefix DIR] [--keep]
//
// The copy measured is the one scripts/install lays out from this build in a temporary
// folder, or with --prefix one installed already (an older build's, to compare): its
// settings and skin are laid out in the run's own home as the install step does.
// Runs in a namespace, home and ports of its own; nothing of a running system is touched.
// Needs nginx (nginx-light), sox and lame (scripts/setup); without nginx its column is "-".
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/identity.h"
#include "device/kernel_device_client.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "sql/jukebox_tables.h"
#include "sql/result.h"
#include "sql/select.h"
#include "sql/small_parser.h"
#include "standins/vendorsdk/generated_player.h"
#include "testing/bench_support.h"
#include "testing/ports.h"
#include "tools/sql_gen_dlg.h"

namespace {

namespace bench = platform::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long PeakKB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// One GET over a new connection: the answer's body, or nullopt when the answer is not
// a whole 200 page.
std::optional<std::string> Get(int port, const std::string& url) {
  const std::string answer = platform::testing::HttpGet(port, url);
  const std::size_t body = answer.find("\r\n\r\n");
  if (answer.rfind("HTTP/1.1 200", 0) != 0 || body == std::string::npos) return std::nullopt;
  return answer.substr(body + 4);
}

// Runs a program with its output to /dev/null, to its end (killed after `limitS`); its
// exit status, -1 when it was killed or could not start.
int RunProgram(const std::vector<std::string>& args, int limitS = 300) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) return -1;
  const auto until = Clock::now() + std::chrono::seconds(limitS);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Figures {
  std::vector<double> ours;
  std::vector<double> nginx;
};

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double P90(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 9 / 10)];
}

// nginx serving files of a folder of its own; port 0 when it could not start.
class Nginx {
 public:
  explicit Nginx(const std::string& sourceDir) {
    char folder[] = "/tmp/benchscale-nginx-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return;
    work_ = folder;
    ::chmod(work_.c_str(), 0755);  // its workers may run as another user
    for (const char* sub : {"/www", "/tmp"}) fs::create_directories(work_ + sub);
    ::chmod((work_ + "/www").c_str(), 0755);
    std::ifstream in(sourceDir + "/bench/http/nginx.conf.in");
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    port_ = platform::testing::FreePort() + 1;
    while (port_ < 10000 && platform::testing::PortAnswers(port_)) ++port_;
    auto replace = [&](const std::string& from, const std::string& to) {
      for (std::size_t at; (at = config.find(from)) != std::string::npos;) config.replace(at, from.size(), to);
    };
    replace("@WORK@", work_);
    replace("@PORT@", std::to_string(port_));
    std::ofstream(work_ + "/nginx.conf") << config;
    const std::string nginx = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "";
    if (config.empty() || nginx.empty()) {
      port_ = 0;
      return;
    }
    child_ = std::make_unique<bench::Child>(
        std::vector<std::string>{nginx, "-e", work_ + "/error.log", "-p", work_, "-c", work_ + "/nginx.conf"});
    for (int i = 0; i < 200 && !platform::testing::PortAnswers(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!platform::testing::PortAnswers(port_)) port_ = 0;
  }
  ~Nginx() {
    child_.reset();
    std::error_code ec;
    if (!work_.empty()) fs::remove_all(work_, ec);
  }
  int port() const { return port_; }
  // Serves `bytes` at /<name>.html; the time of one GET of it, -1 when nginx does not run.
  double Time(const std::string& name, const std::string& bytes) {
    if (port_ == 0) return -1;
    const std::string file = work_ + "/www/" + name + ".html";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(file.c_str(), 0644);
    const auto t0 = Clock::now();
    const std::optional<std::string> answer = Get(port_, "/" + name + ".html");
    const double ms = Ms(Clock::now() - t0);
    return answer && *answer == bytes ? ms : -1;
  }

 private:
  std::string work_;
  int port_ = 0;
  std::unique_ptr<bench::Child> child_;
};

struct Settings {
  std::vector<int> sizes = {5000, 50000};
  int rounds = 5;
  std::string prefix;
  bool keep = false;
};

struct Copy {
  std::string trayhub, shellhost, launcher, library;
};

class Table {
 public:
  explicit Table(int tracks) : tracks_(tracks) {}
  void Row(const std::string& step, const Figures& f, double goalMs) {
    const double median = Median(f.ours);
    char nginx[64] = "-";
    if (!f.nginx.empty() && Median(f.nginx) >= 0) std::snprintf(nginx, sizeof nginx, "%.2f ms", Median(f.nginx));
    char goal[96] = "-";
    if (goalMs > 0) {
      std::snprintf(goal, sizeof goal, "< %.0f ms: %s", goalMs, median >= 0 && median < goalMs ? "met" : "NOT met");
    }
    std::printf("%-42s %9.1f ms %9.1f ms %12s   %s\n", step.c_str(), median, P90(f.ours), nginx, goal);
  }
  void Memory(long peakKB, double goalMB) {
    std::printf("%-42s %9.1f MB %12s %12s   < %.0f MB: %s\n", "trayhub peak memory", peakKB / 1024.0, "", "", goalMB,
                peakKB / 1024.0 < goalMB ? "met" : "NOT met");
  }
  void Head() const {
    std::printf("\n%d tracks\n%-42s %12s %12s %12s   %s\n", tracks_, "step", "median", "p90", "nginx", "goal");
  }

 private:
  int tracks_;
};

class Run {
 public:
  Run(const Settings& settings, const Copy& copy, const std::string& home, int port)
      : settings_(settings), copy_(copy), home_(home), port_(port) {}

  // trayhub started, until its first tracks page is whole; it keeps running after the last.
  Figures Starts(std::unique_ptr<bench::Child>& manager) {
    Figures f;
    for (int i = 0; i < 3; ++i) {
      manager.reset();
      const auto t0 = Clock::now();
      manager = std::make_unique<bench::Child>(std::vector<std::string>{copy_.trayhub});
      std::optional<std::string> page;
      while (!page && Clock::now() - t0 < std::chrono::seconds(60)) {
        page = Get(port_, "/tracks.html");
        if (!page || page->find("</footer>") == std::string::npos) {
          page.reset();
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      }
      if (page) f.ours.push_back(Ms(Clock::now() - t0));
    }
    return f;
  }

  // Pages at a person's pace, each beside nginx with its bytes.
  Figures Paced(const std::vector<std::string>& urls, Nginx& nginx) {
    Figures f;
    for (int round = 0; round < settings_.rounds; ++round) {
      for (std::size_t u = 0; u < urls.size(); ++u) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto t0 = Clock::now();
        const std::optional<std::string> page = Get(port_, urls[u]);
        const double ms = Ms(Clock::now() - t0);
        if (!page || page->find("</footer>") == std::string::npos) {
          std::fprintf(stderr, "bench_scale: %s did not answer whole\n", urls[u].c_str());
          continue;
        }
        f.ours.push_back(ms);
        if (const double n = nginx.Time("page" + std::to_string(u), *page); n >= 0) f.nginx.push_back(n);
      }
    }
    return f;
  }

  // Eight tracks pages asked at once, the slowest of each round.
  Figures AtOnce(const std::vector<std::string>& urls, Nginx& nginx) {
    Figures f;
    for (int round = 0; round < settings_.rounds; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::vector<double> ms(8, -1);
      std::vector<std::string> pages(8);
      std::atomic<int> ready{0};
      std::vector<std::thread> tabs;
      for (int t = 0; t < 8; ++t) {
        tabs.emplace_back([&, t] {
          ++ready;
          while (ready < 8) std::this_thread::yield();
          const auto t0 = Clock::now();
          const std::optional<std::string> page = Get(port_, urls[static_cast<std::size_t>(t) % urls.size()]);
          if (page && page->find("</footer>") != std::string::npos) {
            ms[static_cast<std::size_t>(t)] = Ms(Clock::now() - t0);
            pages[static_cast<std::size_t>(t)] = *page;
          }
        });
      }
      for (std::thread& t : tabs) t.join();
      if (std::find(ms.begin(), ms.end(), -1.0) != ms.end()) {
        std::fprintf(stderr, "bench_scale: a page asked with seven others did not answer whole\n");
        continue;
      }
      f.ours.push_back(*std::max_element(ms.begin(), ms.end()));
      if (const double n = nginx.Time("atonce", pages[0]); n >= 0) f.nginx.push_back(n);
    }
    return f;
  }

  // A file sent with the launcher, then the first tracks page.
  Figures AfterTransfers(Nginx& nginx) {
    Figures f;
    // The table's total (the tracks not locked) goes up by one with each file.
    auto total = [](const std::string& page) {
      const std::string marker = "&ndash;";
      const std::size_t at = page.find(marker);
      const std::size_t of = at == std::string::npos ? at : page.find(" of ", at);
      return of == std::string::npos ? -1L : std::atol(page.c_str() + of + 4);
    };
    const std::optional<std::string> before = Get(port_, "/tracks.html");
    long expected = before ? total(*before) : -1;
    const std::string folder = home_ + "/send";
    fs::create_directories(folder);
    for (int round = 0; round < std::min(settings_.rounds, 3); ++round) {
      const std::string wav = folder + "/tone.wav";
      const std::string mp3 = folder + "/Scale " + std::to_string(round) + ".mp3";
      const std::string make = "sox -n -r 44100 -c 2 " + Quoted(wav) + " synth 1 sine " + std::to_string(300 + 40 * round) +
                               " && lame --quiet -b 64 --tt " + Quoted("Scale " + std::to_string(round)) +
                               " --ta Bench --tl Bench " + Quoted(wav) + " " + Quoted(mp3);
      if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "bench_scale: sox or lame could not make %s\n", mp3.c_str());
        return f;
      }
      if (RunProgram({copy_.launcher, mp3}) < 0) {
        std::fprintf(stderr, "bench_scale: the launcher did not end\n");
        return f;
      }
      const auto t0 = Clock::now();
      const std::optional<std::string> page = Get(port_, "/tracks.html");
      const double ms = Ms(Clock::now() - t0);
      ++expected;
      if (!page || total(*page) != expected) {
        std::fprintf(stderr, "bench_scale: the tracks page after a transfer does not count %ld\n", expected);
        if (page) expected = total(*page);
        continue;
      }
      f.ours.push_back(ms);
      if (const double n = nginx.Time("transfer", *page); n >= 0) f.nginx.push_back(n);
    }
    return f;
  }

  Figures Listings(int tracks) {
    Figures f;
    for (int round = 0; round < 3; ++round) {
      const std::string out = home_ + "/listing.txt";
      const auto t0 = Clock::now();
      const std::string command = Quoted(copy_.shellhost) + " -l " + Quoted(copy_.library) + " ls 'Audio Tracks' >" +
                                  Quoted(out) + " 2>/dev/null";
      const int status = std::system(command.c_str());
      const double ms = Ms(Clock::now() - t0);
      std::ifstream in(out);
      const auto lines = std::count(std::istreambuf_iterator<char>(in), {}, '\n');
      if (status != 0 || lines < tracks) {
        std::fprintf(stderr, "bench_scale: shellhost listed %ld lines (status %d)\n", static_cast<long>(lines), status);
        continue;
      }
      f.ours.push_back(ms);
    }
    return f;
  }

  // The library's default tracklist as an HTML report, through a proxy of this process.
  Figures Reports() {
    Figures f;
    device::KernelDeviceClient client;
    if (client.ConnectToManager(0, device::KernelId(0), device::KernelId(1), 0) == 0) {
      std::fprintf(stderr, "bench_scale: trayhub was not reached for the report\n");
      return f;
    }
    const std::string query = tools::CSQLGenDlg::DefaultTracklistQuery(g_ProductIdentity.variantCode);
    for (int round = 0; round < 3; ++round) {
      const auto t0 = Clock::now();
      try {
        sql::CSmallParser parser;
        parser.Parse(query);
        sql::CTableSourceJukebox tables(&client);
        sql::CSelectStatement statement(query, parser.GetStatement(), &tables);
        sql::CResultTable result;
        statement.Build();
        statement.Execute(result);
        sql::CStringReportSink report;
        result.Write('h', report, statement.GetColumnNames(), query);
        if (report.Text().size() < 1000) continue;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_scale: the report failed: %s\n", e.what());
        return f;
      }
      f.ours.push_back(Ms(Clock::now() - t0));
    }
    return f;
  }

 private:
  const Settings& settings_;
  const Copy& copy_;
  std::string home_;
  int port_;
};

int Fail(const std::string& why) {
  std::fprintf(stderr, "bench_scale: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--keep") {
      settings.keep = true;
    } else if (a == "--prefix" && i + 1 < argc) {
      settings.prefix = fs::absolute(argv[++i]).string();
    } else if (a == "--rounds" && i + 1 < argc) {
      settings.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--tracks" && i + 1 < argc) {
      settings.sizes.clear();
      std::stringstream list(argv[++i]);
      for (std::string n; std::getline(list, n, ',');) {
        if (std::atoi(n.c_str()) > 0) settings.sizes.push_back(std::atoi(n.c_str()));
      }
    } else {
      return Fail("usage: bench_scale [--tracks 5000,50000] [--rounds N] [--prefix DIR] [--keep]");
    }
  }

  const std::string ns = bench::UseOwnNamespace("benchscale");
  std::string home = (fs::temp_directory_path() / (ns + "-XXXXXX")).string();
  if (::mkdtemp(home.data()) == nullptr) return Fail("cannot make a home folder");
  for (const char* sub : {"/tmp", "/appdata", "/config", "/desktop", "/cache", "/bin", "/run"}) {
    fs::create_directories(home + sub);
  }
  ::chmod((home + "/run").c_str(), 0700);
  ::setenv("TOVARIN_HOME", home.c_str(), 1);
  ::setenv("TMPDIR", (home + "/tmp").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/desktop").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  ::unsetenv("TOVARIN_DEVICE");  // the player driver over the generated player
  ::unsetenv("TOVARIN_SHELL_LIBRARY");
  ::unsetenv("DISPLAY");  // the launcher answers its questions itself
  ::unsetenv("WAYLAND_DISPLAY");
  // What the system would open (the launcher's logs) is not opened.
  std::ofstream(home + "/bin/xdg-open") << "#!/bin/sh\nexit 0\n";
  ::chmod((home + "/bin/xdg-open").c_str(), 0755);
  ::setenv("PATH", (home + "/bin:" + std::string(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin")).c_str(), 1);

  const std::string bin = fs::path(bench::SelfPath()).parent_path().string();
  g_ProductIdentity.InitFromPath("trayhub");
  std::string prefix = settings.prefix;
  std::string command;
  if (prefix.empty()) {
    prefix = home + "/installed copy";
    command = "TOVARIN_BUILD_DIR=" + Quoted(fs::path(bin).parent_path().string()) + " TOVARIN_PREFIX=" + Quoted(prefix) +
              " TOVARIN_APPDATA=" + Quoted(home + "/appdata") + " TOVARIN_DESKTOP_DATA=" + Quoted(home + "/desktop") +
              " " + Quoted(std::string(TOVARIN_SOURCE_DIR) + "/scripts/install");
  } else {
    // What the install step does for the person besides laying out the files.
    command = "mkdir -p " + Quoted(home + "/appdata/skins") + " && cp -r " + Quoted(prefix + "/skins/Default") + " " +
              Quoted(home + "/appdata/skins/") + " && " + Quoted(prefix + "/tovinstall") + " " + Quoted(prefix) + " " +
              Quoted(home + "/appdata");
  }
  command += " >" + Quoted(home + "/install.log") + " 2>&1";
  if (std::system(command.c_str()) != 0) return Fail("the install step failed (log: " + home + "/install.log)");
  const Copy copy = {prefix + "/trayhub", prefix + "/shellhost", prefix + "/tovarinj1", prefix + "/ombrixj1.so"};
  const int port = platform::testing::FreePort();
  platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey)
      .SetDword("VX_PortD", static_cast<std::uint32_t>(port));

  Nginx nginx(TOVARIN_SOURCE_DIR);
  std::printf("installed copy %s; pages 0.5 s apart, %d rounds; nginx %s\n", prefix.c_str(), settings.rounds,
              nginx.port() != 0 ? "serving the same bytes beside them" : "not running");
  const std::vector<std::string> tracksPages = {
      "/tracks.html",
      "/tracks.html?larg1=title",
      "/tracks.html?larg1=-artist&larg2=300",
      "/tracks.html?larg1=album&larg2=17",
      "/tracks.html?larg1=year&larg2=700",
      "/tracks.html?larg1=-length&larg2=999999",
      "/tracks.html?larg1=genre&larg2=2",
      "/tracks.html?larg1=-tracknum&larg2=55",
  };
  int status = 0;
  for (const int tracks : settings.sizes) {
    const std::string player = home + "/appdata/player";
    std::error_code ec;
    fs::remove_all(player, ec);
    std::string error;
    if (!platform::CreateGeneratedPlayer(platform::FromPosixPath(player), {.tracks = tracks}, &error)) {
      return Fail(error);
    }
    std::printf("\nload average before %d tracks: %s\n", tracks, bench::LoadAverage().c_str());
    Run run(settings, copy, home, port);
    std::unique_ptr<bench::Child> manager;
    const Figures starts = run.Starts(manager);
    if (starts.ours.empty()) {
      status = Fail("trayhub did not serve its tracks page");
      break;
    }
    const Figures pages = run.Paced(tracksPages, nginx);
    const Figures search = run.Paced({"/search.html?larg1=quick&larg2=love"}, nginx);
    const Figures atOnce = run.AtOnce(tracksPages, nginx);
    const Figures reports = run.Reports();
    const Figures listings = run.Listings(tracks);
    const Figures transfers = run.AfterTransfers(nginx);
    const long peak = PeakKB(manager->pid());
    Table table(tracks);
    table.Head();
    table.Row("trayhub start to its first tracks page", starts, 500);
    table.Row("tracks page (any sort, any page)", pages, 50);
    table.Row("quick search", search, 50);
    table.Row("8 tracks pages at once (the slowest)", atOnce, 200);
    table.Memory(peak, 150);
    table.Row("shellhost ls \"Audio Tracks\"", listings, 300);
    table.Row("SQL report over all tracks (HTML)", reports, 500);
    table.Row("first tracks page after a transfer", transfers, 200);
    std::printf("load average after: %s\n", bench::LoadAverage().c_str());
  }
  if (settings.keep) {
    std::printf("kept %s\n", home.c_str());
  } else {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  bench::RemoveRuntimeFolder();
  return status;
}
