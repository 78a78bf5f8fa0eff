// trayhub's web server as the computers of a network meet it. trayhub runs in the server's
// namespace of a PeerNetwork (testing/peer_network.h), whose peers' side stands for another
// computer; requests come from there, or from trayhub's own address on that network, as a
// browser on this computer sends them to its network address. The namespaces have no
// names: they end with the test and the trayhub that hold them, so that parallel runs never
// meet and a run that dies leaves nothing behind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "common/identity.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "testing/peer_network.h"
#include "testing/ports.h"
#include "testing/processes.h"
#include "testing/trayhub.h"

namespace manager {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::testing::BasicAuthorization;
using platform::testing::ChildProcess;

const bool kIsolated = platform::testing::IsolateNamespace();

const std::string kServerAddress = platform::testing::PeerNetwork::serverAddress();
const std::string kOtherComputer = platform::testing::PeerNetwork::peerAddress(0);
constexpr int kPort = 8047;  // VX_PortD absent; nothing else listens in a namespace of its own

// One side of the network: what runs through it (and what it starts) meets the network of
// that side's namespace only.
class NetworkSide {
 public:
  NetworkSide(platform::testing::PeerNetwork& network, bool server) : network_(network), server_(server) {}

  // Runs `f` on the calling thread inside the side's namespace and answers its result.
  template <typename F>
  auto Run(F f) -> decltype(f()) {
    return server_ ? network_.InServer(f) : network_.InPeers(f);
  }

 private:
  platform::testing::PeerNetwork& network_;
  bool server_;
};

struct Answer {
  std::string status;  // "HTTP/1.1 200 OK", or "" when nothing answered
  std::string head;
  std::string body;
};

// One request from the namespace to address:port over a new connection.
Answer Ask(NetworkSide& from, const std::string& address, const std::string& path, const std::string& headers) {
  return from.Run([&] {
    Answer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
      const std::string request = "GET " + path + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n";
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      std::string all;
      char buffer[16384];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
      const std::size_t end = all.find("\r\n\r\n");
      answer.head = all.substr(0, end == std::string::npos ? all.size() : end + 2);
      answer.status = answer.head.substr(0, answer.head.find("\r\n"));
      if (end != std::string::npos) answer.body = all.substr(end + 4);
    }
    ::close(fd);
    return answer;
  });
}

class WebAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!network_.ok()) GTEST_SKIP() << "this machine makes no network for the test: " << network_.why();

    home_ = std::getenv("TOVARIN_HOME");
    key_.emplace(trayhubtest::PrepareManagerHome(home_, "7000,30000"));
    ::setenv("TOVARIN_DEVICE", "memory", 1);
    key_->SetDword("VX_Disable", 0);
    key_->SetString("VX_TestSkinsDir", platform::FromPosixPath(TOVARIN_SKINS_DIR));
    key_->SetString("", platform::FromPosixPath(home_ + "/install"));
    std::filesystem::create_directories(home_ + "/install");
  }

  void TearDown() override {
    if (manager_) {
      manager_->Kill(SIGTERM);
      manager_->Wait();
    }
  }

  // Starts trayhub in the server's namespace and waits until its pages answer there.
  void StartManager() {
    manager_ = server_.Run([] { return trayhubtest::StartTool("trayhub"); });
    const auto deadline = Clock::now() + 30s * platform::testing::SlowFactor();
    while (Clock::now() < deadline) {
      if (Ask(server_, "127.0.0.1", "/", "Host: 127.0.0.1\r\n").body.find("<footer") != std::string::npos) return;
      std::this_thread::sleep_for(50ms);
    }
    FAIL() << "trayhub did not serve its pages";
  }

  // Reads trayhub's output until a line holds `text`; false when it ends or time is up.
  bool ManagerSays(const std::string& text) {
    const auto deadline = Clock::now() + 10s * platform::testing::SlowFactor();
    while (Clock::now() < deadline) {
      const auto line = manager_->ReadLine(200);
      if (line && line->find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The volume the player's pages show.
  int Volume() {
    const Answer page = Ask(server_, "127.0.0.1", "/queue.html", "Host: 127.0.0.1\r\n");
    std::smatch match;
    if (!std::regex_search(page.body, match, std::regex("name=\"qarg1\"[^>]* value=\"([0-9]+)\""))) return -1;
    return std::stoi(match[1].str());
  }

  std::string AccessLog() {
    std::ifstream in(home_ + "/install/httplog.html", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  platform::testing::PeerNetwork network_{1};
  NetworkSide server_{network_, true};
  NetworkSide other_{network_, false};
  std::string home_;
  std::optional<platform::SettingsKey> key_;
  std::unique_ptr<ChildProcess> manager_;
};

TEST_F(WebAccessTest, ANewInstallationServesThisComputerOnly) {
  StartManager();
  const std::string host = "Host: " + std::string(kServerAddress) + ":" + std::to_string(kPort) + "\r\n";
  for (const std::string path : {"/", "/tracks.html", "/stream/1/a.mp3", "/data/1/a.txt"}) {
    const Answer answer = Ask(other_, kServerAddress, path, host);
    EXPECT_EQ(answer.status, "HTTP/1.1 401 Unauthorized") << path;
    EXPECT_NE(answer.body.find("Remote access is blocked."), std::string::npos) << path << answer.body;
  }
  // This computer, by its network address too.
  EXPECT_EQ(Ask(server_, kServerAddress, "/", host).status, "HTTP/1.1 200 OK");
}

TEST_F(WebAccessTest, CommandsToTheOwnNetworkAddressMustComeFromItsPages) {
  // A page of any site can make the person's browser ask for this computer's network
  // address; browsers send no Sec-Fetch-Site there, and an <img> no Referer with
  // referrerpolicy="no-referrer".
  StartManager();
  const std::string own = std::string(kServerAddress) + ":" + std::to_string(kPort);
  const int before = Volume();
  ASSERT_GE(before, 0);
  const int wanted = before == 13 ? 14 : 13;
  const std::string command = "/queue.html?qcmd=volume&qarg1=" + std::to_string(wanted);
  for (const std::string headers : {"", "Referer: http://evil.example/\r\n", "Origin: http://evil.example\r\n"}) {
    const Answer refused = Ask(server_, kServerAddress, command, "Host: " + own + "\r\n" + headers);
    EXPECT_EQ(refused.status, "HTTP/1.1 403 Forbidden") << headers;
    EXPECT_EQ(Volume(), before) << headers;
  }
  EXPECT_EQ(Ask(server_, kServerAddress, "/search.html?larg1=quick&larg2=a", "Host: " + own + "\r\n").status,
            "HTTP/1.1 403 Forbidden");
  // The skin's own links and forms name the page they are on.
  const Answer done = Ask(server_, kServerAddress, command, "Host: " + own + "\r\nReferer: http://" + own + "/queue.html\r\n");
  EXPECT_EQ(done.status, "HTTP/1.1 200 OK");
  EXPECT_EQ(Volume(), wanted);
}

TEST_F(WebAccessTest, OtherComputersMustNameThisOne) {
  // A site that points its name at this computer's address reads and drives the player
  // from any computer of the network, unless the name is refused.
  key_->SetDword("VX_BlockRemote", 0);
  key_->SetDword("VX_RequireAuthentication", 0);
  StartManager();
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  const std::string hostName = name;
  const std::string port = ":" + std::to_string(kPort);
  const struct {
    std::string host;
    const char* status;
  } cases[] = {
      {"evil.example" + port, "HTTP/1.1 421 Misdirected Request"},
      {"evil.example", "HTTP/1.1 421 Misdirected Request"},
      {kServerAddress + std::string(".evil.example"), "HTTP/1.1 421 Misdirected Request"},
      {std::string(kServerAddress) + port, "HTTP/1.1 200 OK"},
      {kServerAddress, "HTTP/1.1 200 OK"},
      {hostName + port, "HTTP/1.1 200 OK"},
      {hostName.substr(0, hostName.find('.')) + ".local" + port, "HTTP/1.1 200 OK"},
      {"localhost" + port, "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ask(other_, kServerAddress, "/", "Host: " + c.host + "\r\n").status, c.status) << c.host;
  }
}

TEST_F(WebAccessTest, PasswordGuessesFromAnotherComputerAreHeldBack) {
  key_->SetDword("VX_BlockRemote", 0);
  key_->SetDword("VX_LogRemote", 1);
  {
    std::ofstream file(home_ + "/appdata/httpauth.txt");
    file << "alice:secret\n";
  }
  std::filesystem::permissions(home_ + "/appdata/httpauth.txt", std::filesystem::perms(0600));
  StartManager();
  const std::string host = "Host: " + std::string(kServerAddress) + "\r\n";
  const std::string right = host + BasicAuthorization("alice:secret");
  ASSERT_EQ(Ask(other_, kServerAddress, "/", right).status, "HTTP/1.1 200 OK");
  // Five guesses cost nothing; the sixth holds the guesser, whatever it sends next.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Ask(other_, kServerAddress, "/", host + BasicAuthorization("alice:guess" + std::to_string(i))).status,
              "HTTP/1.1 401 Unauthorized")
        << i;
  }
  const Answer held = Ask(other_, kServerAddress, "/", right);
  EXPECT_EQ(held.status, "HTTP/1.1 429 Too Many Requests");
  EXPECT_NE(held.head.find("\r\nRetry-After: 1\r\n"), std::string::npos) << held.head;
  EXPECT_TRUE(ManagerSays(std::string("6 failed sign-ins in a row from ") + kOtherComputer));
  const std::string log = AccessLog();
  EXPECT_NE(log.find(std::string(kOtherComputer) + "\t"), std::string::npos) << log;
  EXPECT_NE(log.find("\t(user: alice)\t/\t401\t(6 failed sign-ins: held for 1 s)<br>"), std::string::npos) << log;
  EXPECT_NE(log.find("\t(user: alice)\t/\t429<br>"), std::string::npos) << log;
  // This computer is not held; the guesser is again once its time is up.
  EXPECT_EQ(Ask(server_, kServerAddress, "/", host).status, "HTTP/1.1 200 OK");
  Answer again;
  const auto deadline = Clock::now() + 10s;
  while ((again = Ask(other_, kServerAddress, "/", right)).status == "HTTP/1.1 429 Too Many Requests" &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(again.status, "HTTP/1.1 200 OK");
}

}  // namespace

}  // namespace manager
