// What one other client can do to the person's browser: a trayhub of this build (or the one
// TOVARIN_BENCH_TRAYHUB names) hosting a generated player, a "browser" of four tabs at human
// pace (each a page and its style sheet every half second), and beside it in turn:
//
//   alone            nothing else (the yardstick)
//   stalled page     one connection that asks the advanced search page of every track
//                    (3 MB at 5,000 tracks) and never reads it
//   slow streams     32 readers from each of 127.0.0.2 and 127.0.0.3 (other computers, to
//                    the server) that stream a large track and never read
//   local program    30 clients of one program on this computer asking the tracks page back
//                    to back ("Connection: keep-alive"; each answer closes, and they ask again)
//
// For each it prints the browser's requests by outcome (a page or style sheet, 503, "Thread
// timed out.", anything else) and their answer times (median, 90th percentile, slowest),
// then trayhub's memory while eight connections hold the advanced search page at once.
// Goal: every request of the browser answered, the median within 250 ms, whatever the
// other client does.
//
//   TOVARIN_BENCH_TRACKS   tracks of the generated player (default 5000)
//   TOVARIN_BENCH_SECONDS  how long each scenario runs (default 15)
//   TOVARIN_BENCH_TRAYHUB  the trayhub to measure (default the one beside this program)
//   TOVARIN_BENCH_SKINS    the skins folder it serves (default the source tree's)
//
// Runs in a namespace, home and port of its own; nothing of a running system is touched.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/identity.h"
#include "manager/manager_wnd.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "standins/vendorsdk/generated_player.h"
#include "standins/vendorsdk/sim_content.h"
#include "testing/bench_support.h"
#include "testing/ports.h"
#include "testing/process_status.h"

namespace {

namespace bench = platform::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kAllTracks = "/search.html?larg1=advanced&larg2=year+%3E%3D+0";
constexpr const char* kBigTitle = "Benchmark Long Take";
constexpr double kGoalMedianMs = 250;
constexpr const char* kBrowserHeaders =
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\nConnection: keep-alive\r\n";
constexpr const char* kProgramHeaders = "User-Agent: python-requests/2.31.0\r\nConnection: keep-alive\r\n";

int g_port = 0;

// A connection from `from` to the server with the request sent; -1 when it cannot be made.
// A receive buffer of `receiveBuffer` bytes when not 0: a reader that never reads then
// holds its answer's worker at once.
int Ask(const std::string& url, const char* from = "127.0.0.1", int receiveBuffer = 0,
        const char* extraHeaders = "Connection: close\r\n") {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &address.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  address.sin_port = htons(static_cast<std::uint16_t>(g_port));
  timeval timeout{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const std::string request = "GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string ReadToEnd(int fd) {
  std::string answer;
  char buffer[65536];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

std::string Get(const std::string& url, const char* extraHeaders = "Connection: close\r\n") {
  const int fd = Ask(url, "127.0.0.1", 0, extraHeaders);
  return fd < 0 ? std::string() : ReadToEnd(fd);
}

// Whether the server has begun a whole answer (not an error page) on the connection,
// without reading it: waits (a while) for its first bytes and looks at them.
bool AnswerBegun(int fd) {
  char buffer[4096];
  const ssize_t n = fd < 0 ? -1 : ::recv(fd, buffer, sizeof buffer, MSG_PEEK);
  if (n <= 0) return false;
  const std::string begun(buffer, static_cast<std::size_t>(n));
  return begun.compare(0, 15, "HTTP/1.1 200 OK") == 0 && begun.find("Thread timed out.") == std::string::npos;
}

void CloseWithReset(int fd) {
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd);
}

struct Outcomes {
  std::map<std::string, int> counts;  // "ok", "503", "timed out", "other"
  std::vector<double> ms;
};

std::string OutcomeOf(const std::string& answer, bool page) {
  if (answer.find("Thread timed out.") != std::string::npos) return "timed out";
  if (answer.compare(0, 12, "HTTP/1.1 503") == 0) return "503";
  const bool whole = answer.compare(0, 15, "HTTP/1.1 200 OK") == 0 &&
                     (page ? answer.find("</footer>") != std::string::npos : answer.find("\r\n\r\n") + 4 < answer.size());
  return whole ? "ok" : "other";
}

// Four tabs, each a page and its style sheet every half second, for `seconds`.
Outcomes Browse(int seconds) {
  Outcomes out;
  std::mutex mu;
  const char* pages[] = {"/tracks.html", "/", "/artists.html", "/albums.html", "/queue.html"};
  std::vector<std::thread> tabs;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  for (int tab = 0; tab < 4; ++tab) {
    tabs.emplace_back([&, tab] {
      for (int i = 0; Clock::now() < end; ++i) {
        for (const bool page : {true, false}) {
          const auto t0 = Clock::now();
          const std::string answer = Get(page ? pages[(tab + i) % 5] : "/style.css", kBrowserHeaders);
          const double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
          std::lock_guard<std::mutex> lock(mu);
          ++out.counts[OutcomeOf(answer, page)];
          out.ms.push_back(took);
        }
        std::this_thread::sleep_for(500ms);
      }
    });
  }
  for (std::thread& t : tabs) t.join();
  return out;
}

struct Row {
  std::string name;
  Outcomes browser;
  std::string note;
};

void PrintRows(const std::vector<Row>& rows) {
  std::printf("\n%-16s %6s %6s %6s %9s %6s %10s %10s %10s   %s\n", "beside", "asked", "ok", "503", "timed out", "other",
              "median", "p90", "slowest", "goal");
  for (const Row& r : rows) {
    std::vector<double> ms = r.browser.ms;
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, std::size_t(ms.size() * q))]; };
    const auto count = [&](const char* k) {
      const auto it = r.browser.counts.find(k);
      return it == r.browser.counts.end() ? 0 : it->second;
    };
    const bool met = count("ok") == static_cast<int>(ms.size()) && at(0.5) < kGoalMedianMs;
    std::printf("%-16s %6zu %6d %6d %9d %6d %7.1f ms %7.1f ms %7.1f ms   %s%s\n", r.name.c_str(), ms.size(), count("ok"),
                count("503"), count("timed out"), count("other"), at(0.5), at(0.9), ms.empty() ? 0.0 : ms.back(),
                met ? "met" : "NOT met", r.note.empty() ? "" : ("; " + r.note).c_str());
  }
}

// The id the search page links the big track by.
std::string BigTrackId() {
  const std::string page = Get(std::string("/search.html?larg1=quick&larg2=") + "Benchmark+Long+Take");
  const std::string marker = "track.html?larg1=";
  const std::size_t at = page.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t from = at + marker.size();
  return page.substr(from, page.find_first_not_of("0123456789", from) - from);
}

// A track of about 48 MB, larger than any connection's buffers.
bool AddBigTrack(const std::string& playerFolder, std::string* error) {
  platform::SdkResult code = platform::kSdkOk;
  auto player = platform::SimPlayer::Open(playerFolder, &code, error);
  if (!player) return false;
  platform::SimTrackTags tags;
  tags.title = kBigTitle;
  tags.artist = "Benchmark";
  tags.codec = "WAV";
  tags.seconds = 3000;
  const std::vector<std::int16_t> pcm(24u << 20, 0);
  const std::string bytes = platform::MakeWavFile(pcm, 8000, tags);
  std::uint32_t id = 0;
  if (platform::AddSimContent(*player, platform::kSdkTrack, platform::SimTrackAttributes(tags), bytes, &id) !=
      platform::kSdkOk) {
    *error = "the big track could not be stored";
    return false;
  }
  return true;
}

}  // namespace

int main() {
  const int tracks = bench::EnvNumber("TOVARIN_BENCH_TRACKS", 5000);
  const int seconds = bench::EnvNumber("TOVARIN_BENCH_SECONDS", 15);
  const char* trayhubEnv = std::getenv("TOVARIN_BENCH_TRAYHUB");
  const std::string trayhub = trayhubEnv != nullptr && *trayhubEnv != '\0' ? trayhubEnv : bench::ProgramFolder() + "/trayhub";

  const std::string ns = bench::UseOwnNamespace("benchload");
  std::string home = (std::filesystem::temp_directory_path() / (ns + "-XXXXXX")).string();
  if (::mkdtemp(home.data()) == nullptr) return 1;
  for (const char* sub : {"/tmp", "/app", "/run"}) std::filesystem::create_directories(home + sub);
  ::setenv("TOVARIN_HOME", home.c_str(), 1);
  ::setenv("TMPDIR", (home + "/tmp").c_str(), 1);
  ::unsetenv("TOVARIN_DEVICE");
  g_ProductIdentity.InitFromPath("trayhub");
  g_port = platform::testing::FreePort();
  auto key = platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey);
  key.SetDword("Kor_InstallResult", kInstallJukeboxDriver | kInstallJukeboxTray);
  key.SetDword("VX_PortD", static_cast<std::uint32_t>(g_port));
  // The other computers of the slow streams are let in, as a person who shares the player does.
  key.SetDword("VX_BlockRemote", 0);
  key.SetDword("VX_RequireAuthentication", 0);
  key.SetString("Gen_AppDataDir", platform::FromPosixPath(home + "/app"));
  const char* skins = std::getenv("TOVARIN_BENCH_SKINS");
  key.SetString("VX_TestSkinsDir", platform::FromPosixPath(skins != nullptr && *skins != '\0' ? skins : TOVARIN_SKINS_DIR));

  std::string error;
  const std::string player = platform::FromPosixPath(home + "/app/player");
  if (!platform::CreateGeneratedPlayer(player, {.tracks = tracks}, &error) || !AddBigTrack(player, &error)) {
    std::fprintf(stderr, "bench_peer_load: %s\n", error.c_str());
    return 1;
  }
  int status = 0;
  {
    bench::Child manager({trayhub});
    bool up = false;
    for (int i = 0; i < 1200 && !up; ++i) {
      up = Get("/index.html").find("</footer>") != std::string::npos;
      if (!up) std::this_thread::sleep_for(50ms);
    }
    const std::string bigId = up ? BigTrackId() : std::string();
    if (bigId.empty()) {
      std::fprintf(stderr, "bench_peer_load: trayhub did not serve the player (%s)\n", trayhub.c_str());
      return 1;
    }
    const std::size_t allTracksBytes = Get(kAllTracks).size();
    std::printf("%s: %d tracks, the advanced search page of every track %.1f MB, %d s per scenario\n", trayhub.c_str(),
                tracks, allTracksBytes / 1048576.0, seconds);

    std::vector<Row> rows;
    rows.push_back({"alone", Browse(seconds), {}});

    {
      const int stalled = Ask(kAllTracks, "127.0.0.1", 4096);
      const bool begun = AnswerBegun(stalled);
      rows.push_back({"stalled page", Browse(seconds), begun ? "" : "the stalled page was not answered"});
      CloseWithReset(stalled);
    }

    {
      std::vector<int> readers;
      for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
        for (int i = 0; i < 32; ++i) readers.push_back(Ask("/stream/" + bigId + "/long.wav", from, 4096));
      }
      int begun = 0;
      for (const int fd : readers) begun += AnswerBegun(fd);
      rows.push_back({"slow streams", Browse(seconds), std::to_string(begun) + " of the 64 streams answered"});
      for (const int fd : readers) {
        if (fd >= 0) CloseWithReset(fd);
      }
    }

    {
      std::atomic<bool> stop{false};
      std::atomic<int> programOk{0}, programAsked{0};
      std::vector<std::thread> program;
      for (int i = 0; i < 30; ++i) {
        program.emplace_back([&] {
          while (!stop) {
            const std::string answer = Get("/tracks.html", kProgramHeaders);
            ++programAsked;
            programOk += OutcomeOf(answer, true) == "ok";
          }
        });
      }
      rows.push_back({"local program", Browse(seconds), {}});
      stop = true;
      for (std::thread& t : program) t.join();
      rows.back().note = "the program's " + std::to_string(programOk.load()) + " of " +
                         std::to_string(programAsked.load()) + " answered";
    }
    PrintRows(rows);
    for (const Row& r : rows) {
      const auto ok = r.browser.counts.find("ok");
      if (ok == r.browser.counts.end() || ok->second != static_cast<int>(r.browser.ms.size())) status = 1;
    }

    // Eight connections that hold the large page at once; the peak is counted from here.
    std::ofstream("/proc/" + std::to_string(manager.pid()) + "/clear_refs") << "5";
    const long before = platform::testing::ProcessStatusKB(manager.pid(), "VmRSS");
    std::vector<int> held;
    for (int i = 0; i < 8; ++i) held.push_back(Ask(kAllTracks, "127.0.0.1", 4096));
    int begun = 0;
    for (const int fd : held) begun += AnswerBegun(fd);
    const long holding = platform::testing::ProcessStatusKB(manager.pid(), "VmRSS");
    const long peak = platform::testing::ProcessStatusKB(manager.pid(), "VmHWM");
    std::printf("\neight connections hold the advanced search page (%d of them answered): trayhub %.1f MB before, "
                "%.1f MB while they hold them, peak %.1f MB\n",
                begun, before / 1024.0, holding / 1024.0, peak / 1024.0);
    for (const int fd : held) {
      if (fd >= 0) CloseWithReset(fd);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  bench::RemoveRuntimeFolder();
  return status;
}
