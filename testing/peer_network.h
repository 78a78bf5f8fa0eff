// A network of a test's own, for peers at other addresses than this computer's: two network
// namespaces without names, the server's and the peers', joined by a veth pair. The
// server's side has 10.99.0.1 and a loopback of its own; the peers' side has 10.99.0.2 and
// up. Nothing outside the two is touched, and they go with the object (or with the process,
// whatever ends it): a namespace without a name lives only while something uses it.
//
// Making them needs the right to (root, or CAP_SYS_ADMIN and CAP_NET_ADMIN) and `ip`; ok()
// says whether they could be made, why() why not (for GTEST_SKIP).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::testing {

class PeerNetwork {
 public:
  explicit PeerNetwork(int peerAddresses = 2) {
    server_ = MakeNamespace();
    peers_ = server_ >= 0 ? MakeNamespace() : -1;
    if (peers_ < 0) return;
    const std::string self = "/proc/" + std::to_string(::getpid()) + "/fd/";
    if (!Run("ip link add tvserver netns " + self + std::to_string(server_) + " type veth peer name tvpeers netns " +
             self + std::to_string(peers_))) {
      return;
    }
    std::string peerSetup;
    for (int i = 0; i < peerAddresses; ++i) peerSetup += "ip addr add " + peerAddress(i) + "/24 dev tvpeers && ";
    ok_ = In(server_, [&] {
            return Run("ip addr add " + serverAddress() + "/24 dev tvserver && ip link set tvserver up && ip link set lo up");
          }) &&
          In(peers_, [&] { return Run(peerSetup + "ip link set tvpeers up && ip link set lo up"); });
  }
  ~PeerNetwork() {
    if (server_ >= 0) ::close(server_);
    if (peers_ >= 0) ::close(peers_);
  }
  PeerNetwork(const PeerNetwork&) = delete;
  PeerNetwork& operator=(const PeerNetwork&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

  static std::string serverAddress() { return "10.99.0.1"; }
  static std::string peerAddress(int index) { return "10.99.0." + std::to_string(2 + index); }

  // Runs `f` on the calling thread inside the server's (the peers') namespace, then goes
  // back. Sockets made there stay there, and so do threads and processes started there (a
  // server program started inside InServer listens in the server's namespace).
  template <class F>
  auto InServer(F&& f) -> decltype(f()) {
    return In(server_, f);
  }
  template <class F>
  auto InPeers(F&& f) -> decltype(f()) {
    return In(peers_, f);
  }

 private:
  // Enters a namespace for a scope.
  class Entered {
   public:
    explicit Entered(int target) : back_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
      if (back_ < 0 || ::setns(target, CLONE_NEWNET) != 0) std::abort();
    }
    ~Entered() {
      if (::setns(back_, CLONE_NEWNET) != 0) std::abort();  // a thread left elsewhere would mislead every later test
      ::close(back_);
    }
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;

   private:
    int back_;
  };

  template <class F>
  auto In(int target, F&& f) -> decltype(f()) {
    Entered entered(target);
    return f();
  }

  // A new namespace, held by a descriptor; the calling thread stays where it was.
  int MakeNamespace() {
    const int back = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (back < 0) {
      why_ = std::string("cannot open this thread's network namespace: ") + std::strerror(errno);
      return -1;
    }
    int made = -1;
    if (::unshare(CLONE_NEWNET) != 0) {
      why_ = std::string("this machine refuses a network namespace: ") + std::strerror(errno);
    } else {
      made = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
      if (::setns(back, CLONE_NEWNET) != 0) std::abort();
    }
    ::close(back);
    return made;
  }

  // A command of our own through the shell, in the calling thread's namespace; false with
  // why() saying what it answered.
  bool Run(const std::string& command) {
    FILE* out = ::popen((command + " 2>&1").c_str(), "r");
    if (out == nullptr) {
      why_ = "cannot run ip: " + std::string(std::strerror(errno));
      return false;
    }
    std::string said;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) said += buffer;
    const int status = ::pclose(out);
    if (status == 0) return true;
    why_ = "\"" + command + "\" failed: " + said;
    return false;
  }

  int server_ = -1;
  int peers_ = -1;
  bool ok_ = false;
  std::string why_;
};

}  // namespace platform::testing
