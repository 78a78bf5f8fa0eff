/*
 * Tests registration, delivery, pruning of gone windows, removal of old leftovers and the stored
 * format. The fixture makes a window whose procedure keeps each notice it can read, and Pump
 * dispatches queued messages so posted notices reach it within the test.
 */
#include "platform/shell/change_notify.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/kernel/kernel.h"
#include "testing/processes.h"
#include "platform/shell/item_id_list.h"

namespace platform {
namespace {

// A namespace-scope initializer, so IsolateNamespace runs before any test does.
const bool kIsolated = testing::IsolateNamespace();

constexpr UINT kNoticeMessage = WM_USER + 77;

std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint8_t> b) { return b; }

class ChangeNotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClass("ChangeNotifyTest");
    window_ = CreateWindow("ChangeNotifyTest", 0, [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == kNoticeMessage) {
        ChangeNotice notice;
        // Kept only when the file parses and its event equals the WPARAM, so a number whose file
        // is missing or different is not counted.
        if (ReadChangeNotice(l, &notice) && notice.event == static_cast<LONG>(w)) received_.push_back(notice);
      }
      return DefWindowProc(h, m, w, l);
    });
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override {
    SHChangeNotifyDeregister(window_);
    DestroyWindow(window_);
    UnregisterClass("ChangeNotifyTest");
  }
  void Pump() {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }

  HWND window_ = 0;
  std::vector<ChangeNotice> received_;
};

TEST_F(ChangeNotifyTest, ARegisteredWindowGetsTheNoticesOfItsEventsWithTheirLists) {
  ASSERT_NE(SHChangeNotifyRegister(window_, SHCNE_UPDATEDIR | SHCNE_UPDATEITEM, kNoticeMessage), 0u);
  const auto folder = Bytes({4, 0, 'a', 'b', 2, 0, 0, 0});
  LPITEMIDLIST list = ItemIdListFromBytes(folder.data(), folder.size());
  // Sent from another thread, which is joined; Pump then delivers the posted message to this
  // thread's window.
  std::thread([&] { SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_IDLIST, list, nullptr); }).join();
  // SHCNE_DELETE is outside the registered mask, so exactly one notice should arrive.
  SHChangeNotify(SHCNE_DELETE, SHCNF_IDLIST, list, nullptr);  // not registered for
  Pump();
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].event, SHCNE_UPDATEDIR);
  EXPECT_EQ(received_[0].item1, folder);
  EXPECT_TRUE(received_[0].item2.empty());

  // Deregistered: nothing more arrives.
  EXPECT_TRUE(SHChangeNotifyDeregister(window_));
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_IDLIST, list, nullptr);
  Pump();
  EXPECT_EQ(received_.size(), 1u);
  FreeItemIdList(list);
}

TEST_F(ChangeNotifyTest, AWindowThatIsGoneIsForgotten) {
  RegisterClass("ChangeNotifyGone");
  HWND gone = CreateWindow("ChangeNotifyGone");
  ASSERT_NE(SHChangeNotifyRegister(gone, SHCNE_ALLEVENTS, kNoticeMessage), 0u);
  DestroyWindow(gone);
  // This send finds IsWindow false for gone and drops its line, so the Deregister below finds
  // nothing and registering it again is refused.
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_IDLIST, nullptr, nullptr);
  EXPECT_FALSE(SHChangeNotifyDeregister(gone));  // already dropped by the notice
  EXPECT_EQ(SHChangeNotifyRegister(gone, SHCNE_ALLEVENTS, kNoticeMessage), 0u);
  UnregisterClass("ChangeNotifyGone");
}

// A process killed between a notice's write and its rename leaves its temporary behind:
// the next notice takes it once it is old, and leaves a writer's fresh one alone.
TEST_F(ChangeNotifyTest, LeftoversOfAKilledProcessGoOnceOld) {
  namespace fs = std::filesystem;
  const std::string folder = RuntimeFolder() + "/shell-notices";
  fs::create_directories(folder);
  // Old and fresh are named like replacement temporaries and other is not; old and other are aged
  // past the one-minute life below, fresh is left new.
  const std::string old = folder + "/.tmpAbC123", fresh = folder + "/.tmpXyZ789", other = folder + "/.tmp-kept";
  for (const std::string& file : {old, fresh, other}) std::ofstream(file) << "half a notice";
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  fs::last_write_time(old, longAgo);
  fs::last_write_time(other, longAgo);
  ASSERT_NE(SHChangeNotifyRegister(window_, SHCNE_ALLEVENTS, kNoticeMessage), 0u);
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_IDLIST, nullptr, nullptr);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(other)) << "only the temporaries' own names are taken";
  fs::remove(fresh);
  fs::remove(other);
}

TEST(ChangeNoticeFormatTest, StoredNoticesRoundTripAndDamagedOnesAreRefused) {
  ChangeNotice notice;
  notice.event = SHCNE_RENAMEITEM;
  notice.item1 = {3, 0, 'x', 0, 0};
  notice.item2 = {2, 0, 0, 0};
  const auto bytes = SerializeChangeNotice(notice);
  ChangeNotice back;
  ASSERT_TRUE(ParseChangeNotice(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(back.event, notice.event);
  EXPECT_EQ(back.item1, notice.item1);
  EXPECT_EQ(back.item2, notice.item2);

  // Every proper prefix is refused: under 4 bytes by the magic check, the rest by a missing count
  // or list bytes.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(ParseChangeNotice(bytes.data(), cut, &back)) << cut;
  }
  auto extra = bytes;
  extra.push_back(0);
  EXPECT_FALSE(ParseChangeNotice(extra.data(), extra.size(), &back));
  auto badList = bytes;
  // Offset 12 follows the 4 magic bytes, the 4-byte event and the 4-byte list size, so it is the
  // first item's own size in a 5-byte list.
  badList[12] = 9;  // the first list's item claims more than the list holds
  EXPECT_FALSE(ParseChangeNotice(badList.data(), badList.size(), &back));
}

}  // namespace
}  // namespace platform
