// The order in which waiting work is served: local peers first, then the remote peers in
// turn, each peer's own in arrival order; peers or a class that may have no more are
// passed over without losing their places.
#include "web/http/fair_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace web {

namespace {

using Queue = FairQueue<std::string>;
using Offer = Queue::Offer;

struct Entry {
  const char* peer;
  bool local;
  const char* name;
};

// Arrival order: a remote flood first, then others, the local browser last.
const Entry kArrivals[] = {
    {"10.0.0.2", false, "A1"}, {"10.0.0.2", false, "A2"}, {"10.0.0.2", false, "A3"}, {"10.0.0.3", false, "B1"},
    {"127.0.0.1", true, "L1"}, {"10.0.0.4", false, "C1"}, {"127.0.0.1", true, "L2"},
};

Queue Filled() {
  Queue queue;
  for (const Entry& e : kArrivals) queue.Push(e.peer, e.local, e.name);
  return queue;
}

TEST(FairQueueTest, ServesInTurnsAndPassesOverWhatMayHaveNoMore) {
  struct Case {
    const char* what;
    // The answer to the entry offered, given what was taken so far.
    std::function<Offer(const std::string& entry, const std::vector<std::string>& taken)> policy;
    std::vector<std::string> served;
    std::vector<std::string> rest;  // then, in turn
  };
  const Case cases[] = {
      {"everything may be served", [](const std::string&, const auto&) { return Offer::kTaken; },
       {"L1", "L2", "A1", "B1", "C1", "A2", "A3"},
       {}},
      {"the flooding peer has one at most",
       [](const std::string& e, const auto& taken) {
         const bool hasOne = std::find(taken.begin(), taken.end(), "A1") != taken.end();
         return e[0] == 'A' && hasOne ? Offer::kSkipPeer : Offer::kTaken;
       },
       {"L1", "L2", "A1", "B1", "C1"},
       {"A2", "A3"}},
      {"remote peers have two at most",
       [](const std::string& e, const auto& taken) {
         const auto remote = std::count_if(taken.begin(), taken.end(), [](const std::string& t) { return t[0] != 'L'; });
         return e[0] != 'L' && remote >= 2 ? Offer::kSkipClass : Offer::kTaken;
       },
       {"L1", "L2", "A1", "B1"},
       {"C1", "A2", "A3"}},
      {"three workers in all",
       [](const std::string&, const auto& taken) { return taken.size() >= 3 ? Offer::kStop : Offer::kTaken; },
       {"L1", "L2", "A1"},
       {"B1", "C1", "A2", "A3"}},
  };
  for (const Case& c : cases) {
    Queue queue = Filled();
    std::vector<std::string> served;
    queue.Serve([&](const std::string& e) {
      const Offer offer = c.policy(e, served);
      if (offer == Offer::kTaken) served.push_back(e);
      return offer;
    });
    EXPECT_EQ(served, c.served) << c.what;
    EXPECT_EQ(queue.size(), std::size(kArrivals) - served.size()) << c.what;
    // What was passed over keeps its place.
    std::vector<std::string> rest;
    for (; !queue.empty(); queue.PopFront()) rest.push_back(*queue.Front());
    EXPECT_EQ(rest, c.rest) << c.what;
  }
}

TEST(FairQueueTest, FrontFollowsTheTurnsAndRemovedEntriesLeaveNoGap) {
  Queue queue = Filled();
  EXPECT_TRUE(queue.Remove("10.0.0.2", false, "A2"));
  EXPECT_TRUE(queue.Remove("127.0.0.1", true, "L1"));
  EXPECT_TRUE(queue.Remove("10.0.0.4", false, "C1"));  // its peer's last
  EXPECT_FALSE(queue.Remove("10.0.0.4", false, "C1"));
  EXPECT_FALSE(queue.Remove("10.0.0.3", true, "B1"));  // the class is part of the key
  std::vector<std::string> order;
  for (; !queue.empty(); queue.PopFront()) order.push_back(*queue.Front());
  EXPECT_EQ(order, (std::vector<std::string>{"L2", "A1", "B1", "A3"}));
  EXPECT_EQ(queue.Front(), nullptr);
}

}  // namespace

}  // namespace web
