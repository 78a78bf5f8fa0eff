// The transfer engine against an in-memory player: what each file becomes on the player
// and in the log, the tag checks and fills, the device's outcomes and completion notices,
// commits, the progress shown, the end of a run and the playlists made afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <limits>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "common/folders.h"
#include "common/last_transfer.h"
#include "device/device_client_error.h"
#include "device/memory_device.h"
#include "device/messages.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "ui/dialog_driver.h"
#include "ui/host.h"
#include "ui/scripted_host.h"
#include "platform/window/wait.h"
#include "transfer/audio_file_tags.h"
#include "testing/audio_fixtures.h"
#include "testing/processes.h"
#include "testing/temp_home.h"
#include "transfer/conversion_rules.h"
#include "formats/mp3/mp3_reader.h"
#include "formats/ogg/opus_stream.h"
#include "platform/kernel/shared_library.h"
#include "transfer/tag_fill_dlg.h"
#include "transfer/transfer_dialog.h"

using namespace device;
using namespace formats;

namespace transfer {
namespace {

const bool kIsolated = platform::testing::IsolateNamespace();

namespace fs = std::filesystem;
using audiotest::ReadBytes;
using audiotest::WriteBytes;

// The in-memory player, with completion notices sent later as a real player's are, and
// answers chosen by the test.
class TestDevice : public MemoryDeviceBase {
 public:
  enum class Completion { kAtOnce, kNotice, kFailedNotice, kFullNotice, kNever };
  Completion completion = Completion::kAtOnce;
  std::deque<int> uploadAnswers;  // answered (with a reply text) before anything is done
  int commits = 0;
  int notices = 0;  // progress notices sent before a completion notice
  std::function<void()> duringUpload;  // runs once the device took a file

  int CommitChanges() override {
    ++commits;
    return 0;
  }
  // The transfer's target is a memory segment's number, which names no medium here; the
  // segment current at each upload is kept.
  std::uint32_t segment = 0;
  std::vector<std::pair<std::uint32_t, std::string>> sentTo;
  int SelectStorage(const KernelId& s) override {
    segment = s.word[0];
    return 0;
  }
  int UploadTrack(std::string_view path, const TrackRecord& record, KernelId& id) override {
    if (int s; Answer(s)) return s;
    sentTo.emplace_back(segment, path);
    return Complete(MemoryDeviceBase::UploadTrack(path, record, id), id);
  }
  int UploadDataFile(std::string_view path, const KernelId& folder, KernelId& id, std::string_view name) override {
    if (int s; Answer(s)) return s;
    sentTo.emplace_back(segment, path);
    return Complete(MemoryDeviceBase::UploadDataFile(path, folder, id, name), id);
  }
  // Not 0: playlists take no tracks, with this status.
  int playlistRefusal = 0;
  int AddPendingToPlaylist(const KernelId& playlist) override {
    if (playlistRefusal == 0) return MemoryDeviceBase::AddPendingToPlaylist(playlist);
    SetReplyError(playlistRefusal, "The test player's playlists are full.");
    return playlistRefusal;
  }

 private:
  bool Answer(int& status) {
    if (uploadAnswers.empty()) return false;
    status = uploadAnswers.front();
    uploadAnswers.pop_front();
    SetReplyError(status, "The test player refused it.");
    return true;
  }
  int Complete(int status, const KernelId& id) {
    if (status != kOutcomeSynchronous || completion == Completion::kAtOnce) return status;
    if (duringUpload) duringUpload();
    for (int i = 0; i < notices; ++i) platform::PostMessage(GetProgressWindow(), WM_UPLOADPROGRESS, 50, 0);
    if (completion == Completion::kNotice) platform::PostMessage(GetProgressWindow(), WM_UPLOADDONE, id.word[0], 0);
    if (completion == Completion::kFailedNotice) platform::PostMessage(GetProgressWindow(), WM_UPLOADDONE, 0, 0x80);
    if (completion == Completion::kFullNotice) {
      platform::PostMessage(GetProgressWindow(), WM_UPLOADDONE, 0, kNoticeStorageFull);
    }
    return kOutcomeSent;
  }
};

// An MP3 of a second of tone with an ID3v1 tag of the given texts (none when all empty).
class Mp3Maker {
 public:
  Mp3Maker() {
    if (audiotest::MakeTone(dir_ / "tone.wav", 1) &&
        audiotest::Tool({"lame", "--quiet", "-b", "64", dir_ / "tone.wav", dir_ / "plain.mp3"})) {
      plain_ = ReadBytes(dir_ / "plain.mp3");
    }
  }
  void Make(const std::string& path, const std::string& title, const std::string& artist, const std::string& album) {
    std::string bytes = plain_;
    if (!title.empty() || !artist.empty() || !album.empty()) {
      std::string tag = "TAG";
      for (const std::string* field : {&title, &artist, &album}) tag += field->substr(0, 30) + std::string(30 - std::min<std::size_t>(30, field->size()), '\0');
      tag += std::string(4 + 30, '\0');
      tag += '\xff';
      bytes += tag;
    }
    WriteBytes(path, bytes);
  }
  bool ok() const { return !plain_.empty(); }

 private:
  audiotest::ScratchFolder dir_;
  std::string plain_;
};

class EngineTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    settings_ = platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey);
    settings_->SetDword("Gen_Tx_AutoCloseDialog", 1);
    src_ = root_ + "/src";
    fs::create_directories(src_);
    device_ = std::make_unique<TestDevice>();
    dialog_ = std::make_unique<CTransferDialog>(*device_);
    ASSERT_TRUE(dialog_->Create(0));
  }
  void TearDown() override {
    dialog_.reset();
    device_.reset();
    SetTagReadLimitForTesting(0);
    SetLastTransferWriteHookForTesting(nullptr);
    TempHome::TearDown();
  }

  static Mp3Maker& Mp3() {
    static Mp3Maker maker;
    return maker;
  }
  // A file under src/ (Windows form); MP3s get a tag of the texts.
  std::string Mp3File(const std::string& name, const std::string& title, const std::string& artist,
                      const std::string& album) {
    Mp3().Make(src_ + "/" + name, title, artist, album);
    return platform::FromPosixPath(src_ + "/" + name);
  }
  std::string DataFile(const std::string& name, const std::string& bytes = "data") {
    WriteBytes(src_ + "/" + name, bytes);
    return platform::FromPosixPath(src_ + "/" + name);
  }

  // Runs the direct route; the transfer log after its first line.
  std::string Run(const std::vector<std::string>& files, const SourceGroups* roots = nullptr) {
    TransferLogFile log;
    log.Open();
    dialog_->StartTransfer(&log, KernelId(0), &files, roots, 0, 0);
    log.Close();
    const std::string text = ReadBytes(platform::ToPosixPath(log.GetPath()));
    return text.substr(text.find("\r\n") + 2);
  }

  // The player's track of this title; empty id when none.
  KernelId TrackTitled(const std::string& title) {
    KernelId track;
    for (int n = D().GetFirstAudioTrack(track); n != 0; n = D().GetNextAudioTrack(track)) {
      if (device_->RecordOf(track).title.GetText() == title) return track;
    }
    return KernelId();
  }

  KernelDevice& D() { return *device_; }

  platform::ScriptedHost host_;
  std::optional<platform::SettingsKey> settings_;
  std::string src_;
  std::unique_ptr<TestDevice> device_;
  std::unique_ptr<CTransferDialog> dialog_;
};

TEST_F(EngineTest, TaggedAudioAndDataFilesReachThePlayerAndEveryStepIsLogged) {
  ASSERT_TRUE(Mp3().ok());
  const std::string song = Mp3File("song.mp3", "Harbour", "Ada Lind", "North Light");
  const std::string notes = DataFile("notes.txt", "liner notes");
  const std::string log = Run({song, notes});

  EXPECT_EQ(log, "Transferring to Device\r\n"
                 "Transfer target is Memory Player and memory segment 0.\r\n"
                 "Auto-completing incomplete tags.\r\n"
                 "File: " + song + ".File is audio...reading tag...tag is good...a(Ada Lind)b(North Light)t(Harbour)"
                 "...starting transfer...synchronous...complete.\r\n"
                 "File: " + notes + ".File is data...starting transfer...synchronous...complete.\r\n");
  const KernelId track = TrackTitled("Harbour");
  ASSERT_FALSE(track.IsEmpty());
  EXPECT_EQ(device_->RecordOf(track).artist.GetText(), "Ada Lind");
  KernelId item;
  ASSERT_NE(D().GetFirstDataItem(device_->DataRoot(), item), 0);
  EXPECT_EQ(D().GetDataItemName(item), "notes.txt");
  EXPECT_EQ(device_->ContentOf(item), "liner notes");

  EXPECT_EQ(dialog_->FilesCompleted(), 2);
  EXPECT_EQ(dialog_->SentIds(), (std::vector<std::uint32_t>{track.word[0], item.word[0]}));
  EXPECT_EQ(ReadLastTransfer(device_->Info().uniqueId, 100), dialog_->SentIds());
  EXPECT_EQ(dialog_->SentTracks().at(song).item, track.word[0]);
  EXPECT_EQ(dialog_->SentTracks().at(song).contentId, KernelDevice::MakeContentId("Ada Lind", "North Light", "Harbour"));
  // The window ends showing the totals.
  EXPECT_EQ(dialog_->GetWindowText(), "Transfer complete.");
  EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kTransferredId), "2");
  EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kProcessingId), "Processing complete.");
  for (int id : {CTransferDialog::kCloseId, CTransferDialog::kViewLogsId}) {
    EXPECT_TRUE(dialog_->GetDlgItem(id)->IsEnabled()) << id;
  }
  EXPECT_FALSE(dialog_->GetDlgItem(CTransferDialog::kCancelId)->IsEnabled());
  EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kNotSentId), "0");
  EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kNotesId), "");
}

// The speed report's buttons are offered only where they lead somewhere: each while its
// address is set (posting only for the product that posts).
TEST_F(EngineTest, TheSpeedReportsButtonsAreGreyedWhileTheirAddressesAreEmpty) {
  const struct {
    const char* compare;
    const char* post;
    bool compareOn, postOn;
  } cases[] = {{"", "", false, false},
               {"http://example.invalid/compare", "", true, false},
               {"", "http://example.invalid/post?", false, true},
               {"http://example.invalid/compare", "http://example.invalid/post?", true, true}};
  const int variant = g_ProductIdentity.variantCode;
  g_ProductIdentity.variantCode = 1;
  for (const auto& c : cases) {
    settings_->SetString("URL_Verdassy", c.compare);
    settings_->SetString("URL_VerdassyPost", c.post);
    dialog_->TransferDataFiles(nullptr, KernelId(0), {DataFile("s.txt")}, 0);
    EXPECT_EQ(dialog_->GetDlgItem(CTransferDialog::kCompareId)->IsEnabled(), c.compareOn) << c.compare;
    EXPECT_EQ(dialog_->GetDlgItem(CTransferDialog::kPostResultsId)->IsEnabled(), c.postOn) << c.post;
  }
  g_ProductIdentity.variantCode = variant;
}

// A planned run makes each file's segment current before the file goes, and says so in
// the log once per change of segment.
TEST_F(EngineTest, APlannedRunSendsEachFileIntoItsSegment) {
  ASSERT_TRUE(Mp3().ok());
  const std::string one = Mp3File("one.mp3", "One", "Ada Lind", "North Light");
  const std::string two = Mp3File("two.mp3", "Two", "Ada Lind", "North Light");
  const std::string notes = DataFile("notes.txt");
  const std::string three = Mp3File("three.mp3", "Three", "Ada Lind", "North Light");
  TransferLogFile log;
  log.Open();
  dialog_->TransferToSegments(&log, {one, two, notes, three}, {KernelId(1), KernelId(1), KernelId(2), KernelId(2)}, 0);
  log.Close();
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {1, "one.mp3"}, {1, "two.mp3"}, {2, "notes.txt"}, {2, "three.mp3"}};
  ASSERT_EQ(device_->sentTo.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(device_->sentTo[i].first, expected[i].first) << i;
    EXPECT_TRUE(device_->sentTo[i].second.ends_with(expected[i].second)) << device_->sentTo[i].second;
  }
  EXPECT_EQ(dialog_->FilesCompleted(), 4);
  const std::string text = ReadBytes(platform::ToPosixPath(log.GetPath()));
  const std::size_t first = text.find("Transfer target is Memory Player and memory segment 1.\r\n");
  const std::size_t second = text.find("Transfer target is Memory Player and memory segment 2.\r\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, text.find("File: " + one));
  EXPECT_LT(text.find("File: " + two), second);
  EXPECT_LT(second, text.find("File: " + notes));
  EXPECT_EQ(text.find("Transfer target", second + 1), std::string::npos) << text;
  EXPECT_EQ(dialog_->GetWindowText(), "Transfer complete.");
}

TEST_F(EngineTest, IncompleteTagsAreSkippedFilledOrAskedFor) {
  ASSERT_TRUE(Mp3().ok());
  struct Case {
    std::uint32_t skip, fill;
    const char* fillWith;  // null: the setting is absent
    std::function<void(platform::ScriptedHost&)> dialog;
    const char* logged;
    const char* artist;  // null: nothing sent
  };
  const Case cases[] = {
      {1, 1, nullptr, nullptr, "some required tag fields are missing...autoskipping...skipped.", nullptr},
      {0, 1, nullptr, nullptr, "some required tag fields are missing...autofilling...starting transfer", "<Unknown>"},
      {0, 1, "Various", nullptr, "autofilling...", "Various"},
      {0, 0, nullptr,
       [](platform::ScriptedHost& h) {
         h.ExpectDialog(CTagFillDlg::kTemplateId, [](platform::DialogDriver& d) { d.Click(platform::IDCANCEL); });
       },
       "some required tag fields are missing...user wanted to skip...skipped.", nullptr},
      {0, 0, nullptr,
       [](platform::ScriptedHost& h) {
         h.ExpectDialog(CTagFillDlg::kTemplateId, [](platform::DialogDriver& d) {
           EXPECT_EQ(d.Text(CTagFillDlg::kFileNameId), "untagged.mp3");
           EXPECT_EQ(d.Text(CTagFillDlg::kTitleId), "untagged");
           d.Type(CTagFillDlg::kArtistId, "  Typed Artist ");
           d.Click(platform::IDOK);
         });
       },
       "manual fill...starting transfer", "Typed Artist"},
  };
  for (const Case& c : cases) {
    device_ = std::make_unique<TestDevice>();
    dialog_ = std::make_unique<CTransferDialog>(*device_);
    ASSERT_TRUE(dialog_->Create(0));
    settings_->SetDword("JB_Tx_ITagSkip", c.skip);
    settings_->SetDword("JB_Tx_ITagFill", c.fill);
    if (c.fillWith != nullptr) settings_->SetString("JB_Tx_ITagFillWith", c.fillWith);
    else settings_->DeleteValue("JB_Tx_ITagFillWith");
    if (c.dialog) c.dialog(host_);
    const std::string log = Run({Mp3File("untagged.mp3", "", "", "")});
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged << "\n" << log;
    const KernelId track = TrackTitled("untagged");
    if (c.artist == nullptr) {
      EXPECT_TRUE(track.IsEmpty()) << log;
      EXPECT_EQ(dialog_->FilesSkipped(), 1);
    } else {
      ASSERT_FALSE(track.IsEmpty()) << log;
      EXPECT_EQ(device_->RecordOf(track).artist.GetText(), c.artist);
      EXPECT_EQ(device_->RecordOf(track).album.GetText(), c.fill != 0 ? c.artist : "<Unknown>");
    }
    EXPECT_EQ(host_.pendingAnswers(), 0u);
  }
}

// A file without tags is named by its file name, without the blanks at its ends.
TEST_F(EngineTest, ATitleTakenFromTheFileNameHasNoBlanksAtItsEnds) {
  ASSERT_TRUE(Mp3().ok());
  const struct {
    const char* file;
    const char* title;
  } cases[] = {
      {"  Song .mp3", "Song"},
      {"Two  Words .mp3", "Two  Words"},
      {"Plain.mp3", "Plain"},
      // Nothing else names it: the blanks stay.
      {"   .mp3", "   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    device_ = std::make_unique<TestDevice>();
    dialog_ = std::make_unique<CTransferDialog>(*device_);
    ASSERT_TRUE(dialog_->Create(0));
    const std::string log = Run({Mp3File(c.file, "", "", "")});
    EXPECT_FALSE(TrackTitled(c.title).IsEmpty()) << log;
  }
}

// A read held up on its worker until the test lets it go: the tag read of a file that
// hangs.
// The hook's state is shared with it: a read released at the end of a test may wake after
// the test has gone, and must not find its mutex gone with it.
class HeldRead {
 public:
  explicit HeldRead(std::string path) : state_(std::make_shared<State>()) {
    state_->path = std::move(path);
    SetTagReadHookForTesting([state = state_](const std::string& p) {
      if (p != state->path) return;
      std::unique_lock<std::mutex> lock(state->mutex);
      state->started = true;
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->released; });
    });
  }
  ~HeldRead() {
    Release();
    SetTagReadHookForTesting(nullptr);
  }
  void Release() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }
  bool WaitStarted() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::seconds(10), [this] { return state_->started; });
  }

 private:
  struct State {
    std::string path;
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, released = false;
  };
  std::shared_ptr<State> state_;
};

TEST_F(EngineTest, ATagReadThatHangsSkipsTheFileAndNeverReachesALaterRecord) {
  ASSERT_TRUE(Mp3().ok());
  settings_->SetDword("JB_EnableTimedTagReads", 1);  // "Skip files with corrupt tags"
  SetTagReadLimitForTesting(300);
  const std::string hang = Mp3File("hang.mp3", "From The Hung Read", "Hung", "Hung");
  HeldRead held(hang);
  // The file after the one that hangs is read and sent.
  const std::string log = Run({hang, Mp3File("next.mp3", "Next", "A", "B")});
  EXPECT_NE(log.find("File is audio...reading tag...tag could not be read, file may be corrupted...skipped."),
            std::string::npos)
      << log;
  EXPECT_EQ(dialog_->FilesSkipped(), 1);
  EXPECT_FALSE(TrackTitled("Next").IsEmpty()) << log;
  EXPECT_TRUE(TrackTitled("From The Hung Read").IsEmpty()) << log;

  // The abandoned read ends while a later one waits: the later one sees only its own file.
  SetTagReadLimitForTesting(5000);
  const std::string own = Mp3File("own.mp3", "Own", "Own Artist", "Own Album");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held.Release();
  });
  TrackRecord record;
  EXPECT_EQ(ReadTagsTimed(own, &record, 0, 0), 1);
  release.join();
  EXPECT_EQ(record.title.GetText(), "Own");
  EXPECT_EQ(record.artist.GetText(), "Own Artist");
}

// "Skip files with corrupt tags" off: a slow read is waited for, and the file sent.
TEST_F(EngineTest, WithoutTimedTagReadsASlowReadIsWaitedFor) {
  ASSERT_TRUE(Mp3().ok());
  SetTagReadLimitForTesting(100);
  const std::string slow = Mp3File("slow.mp3", "Slow", "A", "B");
  HeldRead held(slow);
  std::thread release([&] {
    if (held.WaitStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(400));  // well past the limit
    held.Release();
  });
  const std::string log = Run({slow});
  release.join();
  EXPECT_NE(log.find("tag is good...a(A)b(B)t(Slow)...starting transfer"), std::string::npos) << log;
  EXPECT_FALSE(TrackTitled("Slow").IsEmpty()) << log;
  EXPECT_EQ(dialog_->FilesSkipped(), 0);
}

// Cancel pressed while a file's read hangs ends the run at once, also within a timed
// read's limit (the window is served while it waits), and that file counts among those
// the player never got.
TEST_F(EngineTest, ACancelDuringAHangingReadEndsTheRunAndCountsTheFileAsNotSent) {
  ASSERT_TRUE(Mp3().ok());
  for (const bool timed : {false, true}) {
    SCOPED_TRACE(timed ? "timed" : "untimed");
    device_ = std::make_unique<TestDevice>();
    dialog_ = std::make_unique<CTransferDialog>(*device_);
    ASSERT_TRUE(dialog_->Create(0));
    settings_->SetDword("JB_EnableTimedTagReads", timed ? 1 : 0);
    SetTagReadLimitForTesting(60000);  // far beyond the test: only Cancel ends the wait
    settings_->SetDword("Gen_Tx_AutoCloseDialog", 1);
    // The first file: no read of it starts ahead, so Cancel comes while its own read waits.
    const std::string hang = Mp3File("hang.mp3", "Hung", "A", "B");
    const std::string next = Mp3File("b.mp3", "Beta", "A", "B");
    HeldRead held(hang);
    std::thread person([&] {
      if (held.WaitStarted()) platform::PostMessage(dialog_->GetSafeHwnd(), platform::WM_COMMAND, CTransferDialog::kCancelId, 0);
    });
    const std::string log = Run({hang, next});
    person.join();
    EXPECT_NE(log.find("File: " + hang + ".File is audio...reading tag...canceled while reading...skipped."),
              std::string::npos)
        << log;
    EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kProcessingId), "Transfer cancelled: 0 of 2 files sent, 2 not sent.");
  }
  SetTagReadLimitForTesting(0);
}

// The next file's tags are read while the device copies the file before it: each file
// still gets its own tags and the log its order, and a file that hangs, read ahead, is
// given up within its own limit.
TEST_F(EngineTest, TagsReadAheadBelongToTheirOwnFile) {
  ASSERT_TRUE(Mp3().ok());
  settings_->SetDword("JB_EnableTimedTagReads", 1);
  SetTagReadLimitForTesting(300);
  const std::string hang = Mp3File("hang.mp3", "Hung", "Hung", "Hung");
  HeldRead held(hang);
  device_->completion = TestDevice::Completion::kNotice;  // the engine waits for every file
  const struct {
    std::string file, title, artist, album;
  } songs[] = {{Mp3File("a.mp3", "Alpha", "Artist A", "Album A"), "Alpha", "Artist A", "Album A"},
               {Mp3File("b.mp3", "Beta", "Artist B", "Album B"), "Beta", "Artist B", "Album B"},
               {Mp3File("c.mp3", "Gamma", "Artist C", "Album C"), "Gamma", "Artist C", "Album C"}};
  const std::string notes = DataFile("notes.txt");
  const std::string log = Run({songs[0].file, hang, songs[1].file, notes, songs[2].file});

  const auto sent = [](const auto& song) {
    return "File: " + song.file + ".File is audio...reading tag...tag is good...a(" + song.artist + ")b(" + song.album +
           ")t(" + song.title + ")...starting transfer...complete.\r\n";
  };
  EXPECT_EQ(log.substr(log.find("File: ")),
            sent(songs[0]) + "File: " + hang +
                ".File is audio...reading tag...tag could not be read, file may be corrupted...skipped.\r\n" +
                sent(songs[1]) + "File: " + notes + ".File is data...starting transfer...complete.\r\n" + sent(songs[2]));
  for (const auto& song : songs) {
    const KernelId track = TrackTitled(song.title);
    ASSERT_FALSE(track.IsEmpty()) << song.title;
    EXPECT_EQ(device_->RecordOf(track).artist.GetText(), song.artist);
    EXPECT_EQ(device_->RecordOf(track).album.GetText(), song.album);
  }
}

// Files that are no plain files, cannot be read or hold no audio never reach the player,
// and none ends the run; a FIFO is never opened for reading (it would block for good).
TEST_F(EngineTest, FilesThatCannotBeSentAreRefusedWithTheirReasonAndTheRunGoesOn) {
  ASSERT_TRUE(Mp3().ok());
  const std::string fifo = src_ + "/pipe.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string fifoData = src_ + "/pipe.txt";
  ASSERT_EQ(::mkfifo(fifoData.c_str(), 0600), 0);
  const std::string closed = Mp3File("closed.mp3", "Closed", "A", "B");
  ::chmod(platform::ToPosixPath(closed).c_str(), 0);
  const bool canStillRead = ::access(platform::ToPosixPath(closed).c_str(), R_OK) == 0;  // running as root
  const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
  fs::create_directories(src_ + "/" + deep);
  const struct {
    std::string file;
    const char* logged;
  } cases[] = {
      {platform::FromPosixPath(fifo), "File is audio...reading tag...the file cannot be sent: not a regular file...skipped."},
      {platform::FromPosixPath(fifoData), "File is data...not a regular file...skipped."},
      {DataFile("empty.mp3", ""), "File is audio...reading tag...no audio found in the file...skipped."},
      {DataFile("noise.mp3", std::string(20000, '\x5a')), "no audio found in the file...skipped."},
      {DataFile("caf\xE9.txt"), "the name is not valid UTF-8, which the player cannot take...skipped."},
      {closed, canStillRead ? "tag is good" : "the file cannot be sent: the file cannot be read...skipped."},
  };
  std::vector<std::string> files;
  for (const auto& c : cases) files.push_back(c.file);
  // A long path goes through a short link, named as the file where the name fits; a
  // name too long for that (250 bytes) has a link of a short name, and the player still
  // gets the data file's own name.
  const std::string longPath = DataFile(deep + "/long.txt");
  const std::string longName = std::string(250, 'n') + ".txt";
  const std::string longNamed = DataFile(longName);
  const std::string longSong = Mp3File(std::string(240, 's') + ".mp3", "Long Named", "A", "B");
  files.push_back(longPath);
  files.push_back(longNamed);
  files.push_back(longSong);
  files.push_back(Mp3File("last.mp3", "Last", "A", "B"));
  host_.ExpectMessageBox(platform::IDOK, canStillRead ? "5 of the files could not be sent" : "6 of the files could not be sent");
  const std::string log = Run(files);
  for (const std::string& sent : {longPath, longNamed}) {
    EXPECT_NE(log.find("File: " + sent + ".File is data...starting transfer...synchronous...complete."),
              std::string::npos)
        << log;
  }
  EXPECT_NE(log.find("File: " + longSong + ".File is audio"), std::string::npos) << log;
  for (const auto& sent : device_->sentTo) EXPECT_LE(sent.second.size(), 256u) << sent.second;
  EXPECT_TRUE(std::any_of(device_->sentTo.begin(), device_->sentTo.end(),
                          [](const auto& sent) { return sent.second.ends_with("\\long.txt"); }));
  std::set<std::string> names;
  KernelDevice& player = *device_;
  KernelId root, item;
  player.GetDataRootFolder(root);
  for (int n = player.GetFirstDataItem(root, item); n != 0; n = player.GetNextDataItem(root, item)) {
    names.insert(player.GetDataItemName(item));
  }
  EXPECT_EQ(names.count(longName), 1u);
  EXPECT_EQ(names.count("long.txt"), 1u);
  EXPECT_FALSE(TrackTitled("Long Named").IsEmpty()) << log;
  for (const auto& c : cases) EXPECT_NE(log.find("File: " + c.file + "." ), std::string::npos) << c.file;
  for (const auto& c : cases) EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged << "\n" << log;
  EXPECT_FALSE(TrackTitled("Last").IsEmpty()) << log;
  EXPECT_EQ(dialog_->FilesRefused(), canStillRead ? 5 : 6);
  EXPECT_FALSE(dialog_->IsCancelled());
  for (const auto& [segment, path] : device_->sentTo) EXPECT_EQ(path.find("pipe"), std::string::npos) << path;
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

// One file reached by several names is sent once; every name's playlist gets that track.
TEST_F(EngineTest, AFileReachedTwiceIsSentOnceAndItsPlaylistsShareTheTrack) {
  ASSERT_TRUE(Mp3().ok());
  const std::string song = Mp3File("song.mp3", "Once", "A", "B");
  fs::create_directories(src_ + "/Playlists");
  const std::string other = platform::FromPosixPath(src_ + "/Playlists/../song.mp3");
  fs::create_symlink(src_ + "/song.mp3", src_ + "/link.mp3");
  const std::string linked = platform::FromPosixPath(src_ + "/link.mp3");
  SourceGroups roots;
  roots.Add("one", song);
  roots.Add("two", other);
  roots.Add("three", linked);
  host_.ExpectMessageBox(platform::IDYES, "Would you like to generate playlists out of them?");
  const std::string log = Run({song, other, linked}, &roots);
  EXPECT_EQ(device_->sentTo.size(), 1u) << log;
  EXPECT_NE(log.find("File: " + other + ".already sent in this run as " + song + "...skipped."), std::string::npos)
      << log;
  const KernelId track = TrackTitled("Once");
  KernelId playlist;
  int lists = 0;
  for (int n = device_->GetFirstPlaylist(playlist); n != 0; n = device_->GetNextPlaylist(playlist), ++lists) {
    EXPECT_EQ(device_->PlaylistItems(playlist), std::vector<KernelId>{track}) << D().GetPlaylistName(playlist);
  }
  EXPECT_EQ(lists, 3);
}

// Without a display nobody could answer the preparation sheet: the direct route runs
// and the log says so.
TEST_F(EngineTest, PreparedTransfersWithoutADisplaySendDirectly) {
  ASSERT_TRUE(Mp3().ok());
  settings_->SetDword("JB_Tx_UseATM", 1);
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  platform::ConsoleHost console(in, out, false);
  platform::SetCurrentHost(&console);
  const std::string log = Run({Mp3File("song.mp3", "Harbour", "Ada Lind", "North Light")});
  platform::SetCurrentHost(&host_);
  std::fclose(in);
  std::fclose(out);
  EXPECT_NE(log.find("No display to show the preparation sheet on: the files are sent directly"), std::string::npos)
      << log;
  EXPECT_FALSE(TrackTitled("Harbour").IsEmpty()) << log;
}

TEST_F(EngineTest, TheDevicesAnswersDecideWhatHappensToTheFileAndTheRun) {
  ASSERT_TRUE(Mp3().ok());
  const struct {
    int answer;
    const char* message;  // the box shown, null for none
    const char* logged;
    bool runGoesOn;
  } cases[] = {
      {kOutcomeExists, nullptr, "starting transfer...already exists...skipped.", true},
      {kOutcomeStorageFull, "Memory is full.", "starting transfer...memory is full.", false},
      {kOutcomeNotActivated, "This protected file has not yet been activated", "not activated for transfer...skipped.", true},
      // The player refused the one file: the others still go, and the end says so once.
      {1, "1 of the files could not be sent to the player.  The transfer log says why.",
       "starting transfer...error (0x1)(0x1). The test player refused it.", true},
  };
  for (const auto& c : cases) {
    device_ = std::make_unique<TestDevice>();
    dialog_ = std::make_unique<CTransferDialog>(*device_);
    ASSERT_TRUE(dialog_->Create(0));
    device_->uploadAnswers = {c.answer};
    if (c.message != nullptr) host_.ExpectMessageBox(platform::IDOK, c.message);
    const std::string log = Run({Mp3File("first.mp3", "First", "A", "B"), Mp3File("second.mp3", "Second", "A", "B")});
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.answer << "\n" << log;
    EXPECT_EQ(!TrackTitled("Second").IsEmpty(), c.runGoesOn) << c.answer << "\n" << log;
    EXPECT_EQ(dialog_->IsCancelled(), !c.runGoesOn);
    EXPECT_EQ(dialog_->FilesExisting(), c.answer == kOutcomeExists ? 1 : 0);
    EXPECT_TRUE(TrackTitled("First").IsEmpty());
  }
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

TEST_F(EngineTest, TheWaitForTheCompletionEndsOnItsNoticeOnCancelAndWhenThePlayerIsGone) {
  ASSERT_TRUE(Mp3().ok());
  const std::string song = Mp3File("song.mp3", "Harbour", "Ada Lind", "North Light");
  const struct {
    TestDevice::Completion completion;
    std::function<void(TestDevice&, CTransferDialog&)> meanwhile;
    const char* message;
    const char* logged;
    bool recorded;  // the id is in the last transfer's list
  } cases[] = {
      {TestDevice::Completion::kNotice, nullptr, nullptr, "starting transfer...complete.", true},
      {TestDevice::Completion::kFailedNotice, nullptr, "1 of the files could not be sent to the player.",
       "starting transfer...error (0x1)(0x80). The player did not complete the transfer: Device not connected.", false},
      // A player that ran full says so, and the run ends.
      {TestDevice::Completion::kFullNotice, nullptr, "Memory is full.", "starting transfer...memory is full.", false},
      {TestDevice::Completion::kNever,
       [](TestDevice& device, CTransferDialog& d) {
         device.duringUpload = [&d] {
           platform::PostMessage(d.GetSafeHwnd(), platform::WM_COMMAND, CTransferDialog::kCancelId, 0);
         };
       },
       nullptr, "starting transfer...canceled.", false},
      {TestDevice::Completion::kNever,
       [](TestDevice& device, CTransferDialog&) {
         device.duringUpload = [&device] { device.SetConnected(false); };
       },
       "The player is no longer connected.", "starting transfer...error (0x1)(0x0). The player is no longer connected.",
       false},
  };
  for (const auto& c : cases) {
    device_ = std::make_unique<TestDevice>();
    dialog_ = std::make_unique<CTransferDialog>(*device_);
    ASSERT_TRUE(dialog_->Create(0));
    device_->completion = c.completion;
    device_->notices = 2;
    if (c.meanwhile) c.meanwhile(*device_, *dialog_);
    if (c.message != nullptr) host_.ExpectMessageBox(platform::IDOK, c.message);
    const std::string log = Run({song});
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(!dialog_->SentIds().empty(), c.recorded) << log;
    EXPECT_EQ(dialog_->FilesCompleted(), c.recorded ? 1 : 0);
  }
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

// A run that stops before its end says so and what it did, whoever stopped it: the person
// (during the third of six files), or a player that ran full.
TEST_F(EngineTest, AStoppedRunSaysItStoppedWithTheFilesSentAndNotSent) {
  ASSERT_TRUE(Mp3().ok());
  std::vector<std::string> files;
  for (int i = 1; i <= 6; ++i) files.push_back(DataFile("f" + std::to_string(i) + ".txt"));
  enum class Stop { kCancel, kFull, kPulledOut };
  const struct {
    Stop stop;  // during the third file
    const char* caption;
    const char* processing;
  } cases[] = {
      {Stop::kCancel, "Transfer cancelled.", "Transfer cancelled: 2 of 6 files sent, 4 not sent."},
      {Stop::kFull, "Transfer stopped.", "Transfer stopped, the player's memory is full: 2 of 6 files sent, 4 not sent."},
      // The file on its way when the player went is one of those not sent.
      {Stop::kPulledOut, "Transfer stopped.",
       "Transfer stopped, the player is no longer connected: 2 of 6 files sent, 4 not sent."},
  };
  for (const auto& c : cases) {
    device_ = std::make_unique<TestDevice>();
    dialog_ = std::make_unique<CTransferDialog>(*device_);
    ASSERT_TRUE(dialog_->Create(0));
    settings_->SetDword("Gen_Tx_AutoCloseDialog", 1);
    int uploads = 0;
    device_->completion = TestDevice::Completion::kNotice;
    device_->notices = 1;
    device_->duringUpload = [&] {
      // Files still waiting their turn are not counted as not sent.
      if (++uploads == 2) {
        EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kNotSentId), "0");
      }
      if (uploads != 3) return;
      if (c.stop == Stop::kFull) {
        device_->completion = TestDevice::Completion::kFullNotice;
      } else if (c.stop == Stop::kPulledOut) {
        device_->completion = TestDevice::Completion::kNever;
        device_->SetConnected(false);
      } else {
        device_->completion = TestDevice::Completion::kNever;
        platform::PostMessage(dialog_->GetSafeHwnd(), platform::WM_COMMAND, CTransferDialog::kCancelId, 0);
      }
    };
    if (c.stop == Stop::kFull) host_.ExpectMessageBox(platform::IDOK, "Memory is full.");
    if (c.stop == Stop::kPulledOut) host_.ExpectMessageBox(platform::IDOK, "Could not send file:\nf3.txt");
    Run(files);
    EXPECT_EQ(dialog_->FilesCompleted(), 2);
    EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kNotSentId), "4");
    EXPECT_EQ(dialog_->GetWindowText(), c.caption);
    EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kProcessingId), c.processing);
    EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kTransferredId), "2");
    // Nothing is left to wait for: the button is itself again, greyed; no time is foretold.
    EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kCancelId), "Cancel");
    EXPECT_FALSE(dialog_->GetDlgItem(CTransferDialog::kCancelId)->IsEnabled());
    EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kRemainingId), "--:--");
    EXPECT_TRUE(dialog_->GetDlgItem(CTransferDialog::kCloseId)->IsEnabled());
  }
  EXPECT_EQ(host_.pendingAnswers(), 0u);

  // A run that went to its end foretells no more time either.
  device_ = std::make_unique<TestDevice>();
  dialog_ = std::make_unique<CTransferDialog>(*device_);
  ASSERT_TRUE(dialog_->Create(0));
  Run({DataFile("last.txt")});
  EXPECT_EQ(dialog_->GetWindowText(), "Transfer complete.");
  EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kProcessingId), "Processing complete.");
  EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kRemainingId), "0:00");
}

// A 3 GB file counts with its whole size in the throughput (a sparse file: no disk is
// filled; at 320 kbit/s it plays for less than a day, as a track may), and the record the
// player gets holds the largest size its field can.
TEST_F(EngineTest, FilesBeyondThirtyOneBitsCountWithTheirWholeSize) {
  audiotest::ScratchFolder work;
  ASSERT_TRUE(audiotest::MakeTone(work / "tone.wav", 1));
  const std::string posix = src_ + "/big.mp3";
  ASSERT_TRUE(audiotest::Tool({"lame", "--quiet", "-b", "320", work / "tone.wav", posix}));
  const std::uint64_t size = 3'000'000'000ull;
  ASSERT_EQ(::truncate(posix.c_str(), static_cast<off_t>(size)), 0);
  const std::string song = platform::FromPosixPath(posix);
  TrackRecord record;
  ReadAudioFileTags(song, record);
  EXPECT_EQ(record.fileSize, std::numeric_limits<std::int32_t>::max());

  // A player that takes the file without reading it, in a little over a second, so that
  // a rate can be told.
  struct Quick : TestDevice {
    int UploadTrack(std::string_view, const TrackRecord&, KernelId& id) override {
      const std::uint64_t until = platform::GetTickCount64() + 1100;
      while (platform::GetTickCount64() < until) WaitForMessages(50);
      id = KernelId(77);
      platform::PostMessage(GetProgressWindow(), WM_UPLOADDONE, 77, 0);
      return kOutcomeSent;
    }
  };
  auto quick = std::make_unique<Quick>();
  dialog_ = std::make_unique<CTransferDialog>(*quick);
  ASSERT_TRUE(dialog_->Create(0));
  const std::uint64_t started = platform::GetTickCount64();
  const std::string log = Run({song});
  const double ms = static_cast<double>(platform::GetTickCount64() - started);
  ASSERT_EQ(dialog_->FilesCompleted(), 1) << log;
  // The rate counts at most twice the run's time for the file (the last report counts
  // the file once more, time and bytes alike): above what 2 GiB would give.
  EXPECT_GE(static_cast<double>(dialog_->LastRateTimes100()) / 100 + 1, static_cast<double>(size) * 8e-6 * 1000 / ms);
  dialog_.reset();
}

// A manager gone in the middle of a file: every later call fails. The person hears of it
// once, the log line says why without a second message run into it, and the record of
// the last transfer is saved all the same.
TEST_F(EngineTest, AManagerGoneMidRunIsReportedOnceAndTheRecordIsKept) {
  ASSERT_TRUE(Mp3().ok());
  // The first file goes at once; during the second the manager dies: its notice never
  // comes and every later call fails.
  struct Dying : TestDevice {
    bool dead = false;
    int uploads = 0;
    void Check() const {
      if (dead) throw KernelDeviceClientException(0, "Device Connection", "The manager is not running.");
    }
    int UploadTrack(std::string_view path, const TrackRecord& record, KernelId& id) override {
      Check();
      if (++uploads == 1) return TestDevice::UploadTrack(path, record, id);
      dead = true;
      return kOutcomeSent;
    }
    int IsConnected() override { return Check(), TestDevice::IsConnected(); }
    int CommitChanges() override { return Check(), TestDevice::CommitChanges(); }
    std::string GetDeviceUniqueId() override { return Check(), TestDevice::GetDeviceUniqueId(); }
    int SupportsPlayback() override { return Check(), TestDevice::SupportsPlayback(); }
  };
  Dying dying;
  dialog_ = std::make_unique<CTransferDialog>(dying);
  ASSERT_TRUE(dialog_->Create(0));
  // However slow the disk, the record is there once the run returns: the first write
  // lasts beyond the engine's wait for the lost notice.
  std::atomic<int> writes{0};
  SetLastTransferWriteHookForTesting([&] {
    if (writes++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  });
  const std::vector<std::string> files = {Mp3File("first.mp3", "First", "A", "B"), Mp3File("second.mp3", "Second", "A", "B"),
                                          Mp3File("third.mp3", "Third", "A", "B")};
  // The player may have taken the second file whole before the manager went: nobody can
  // say, and nothing claims it failed (or was sent).
  host_.ExpectMessageBox(platform::IDOK, "Kestrova Manager stopped while this file was on its way to the player:\n"
                                         "second.mp3\n\nThe player may hold it or not.");
  TransferLogFile log;
  log.Open();
  dialog_->StartTransfer(&log, KernelId(0), &files, nullptr, 0, 0);
  log.Close();
  const std::string text = ReadBytes(platform::ToPosixPath(log.GetPath()));
  EXPECT_EQ(host_.pendingAnswers(), 0u) << text;  // and no second message (it would fail the host)
  EXPECT_NE(text.find("second.mp3.File is audio"), std::string::npos) << text;
  EXPECT_NE(text.find("starting transfer...not known: Kestrova Manager stopped before the player reported the file "
                      "complete: the player may hold it.\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("third.mp3"), std::string::npos) << text;
  // Every file is counted once: sent, not known, not sent.
  EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kProcessingId),
            "Transfer stopped, Kestrova Manager is no longer running: 1 of 3 files sent, 1 not sent, 1 not known.");
  EXPECT_EQ(dialog_->FilesNotKnown(), 1);
  EXPECT_EQ(dialog_->RunNotes(), std::vector<std::string>{
                                     "second.mp3: Kestrova Manager stopped while it was on its way; the player may hold it or not."});
  dying.dead = false;
  EXPECT_EQ(ReadLastTransfer(dying.Info().uniqueId, 100).size(), 1u) << text;
  SetLastTransferWriteHookForTesting(nullptr);
  dialog_.reset();
}

// The manager goes while a file's own request is unanswered: the run ends as when it goes
// during the copy, each file counted once and the window's tally shown. A file whose
// upload request was made may be on the player: it is not known; one whose turn had not
// reached the upload is not sent.
TEST_F(EngineTest, AManagerGoneDuringAFilesRequestEndsTheRunWithEveryFileCounted) {
  ASSERT_TRUE(Mp3().ok());
  struct DiesOnRequest : TestDevice {
    bool dead = false;
    int uploads = 0;
    bool onUpload = true;  // dies during the second upload request, else before it
    void Check() const {
      if (dead) throw KernelDeviceClientException(0, "Device Connection", "Kestrova Manager is not running.");
    }
    int UploadTrack(std::string_view path, const TrackRecord& record, KernelId& id) override {
      Check();
      if (++uploads == 2 && onUpload) dead = true;
      Check();
      const int outcome = TestDevice::UploadTrack(path, record, id);
      if (!onUpload) dead = true;
      return outcome;
    }
    int UploadDataFile(std::string_view path, const KernelId& folder, KernelId& id, std::string_view name) override {
      Check();
      if (++uploads == 2 && onUpload) dead = true;
      Check();
      return TestDevice::UploadDataFile(path, folder, id, name);
    }
    int SupportsTagIndex() override { return Check(), TestDevice::SupportsTagIndex(); }
    void SetProgressWindow(platform::HWND window) override { Check(), TestDevice::SetProgressWindow(window); }
    int IsConnected() override { return Check(), TestDevice::IsConnected(); }
    int CommitChanges() override { return Check(), TestDevice::CommitChanges(); }
    int SupportsPlayback() override { return Check(), TestDevice::SupportsPlayback(); }
  };
  const struct {
    const char* second;  // the file during whose request the manager goes
    bool onUpload;
    const char* box;
    const char* line;
    const char* processing;
    int notKnown;
  } cases[] = {
      {"second.mp3", true, "Kestrova Manager stopped while this file was on its way to the player:\nsecond.mp3",
       "starting transfer...not known: Kestrova Manager stopped before the player reported the file complete: the "
       "player may hold it.\r\n",
       "Transfer stopped, Kestrova Manager is no longer running: 1 of 3 files sent, 1 not sent, 1 not known.", 1},
      {"second.txt", true, "Kestrova Manager stopped while this file was on its way to the player:\nsecond.txt",
       "starting transfer...not known: Kestrova Manager stopped before the player reported the file complete: the "
       "player may hold it.\r\n",
       "Transfer stopped, Kestrova Manager is no longer running: 1 of 3 files sent, 1 not sent, 1 not known.", 1},
      {"second.mp3", false, "Could not send file:\nsecond.mp3", "Kestrova Manager is not running.\r\n",
       "Transfer stopped, Kestrova Manager is no longer running: 1 of 3 files sent, 2 not sent.", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.second) + (c.onUpload ? " on its upload" : " before its upload"));
    DiesOnRequest dying;
    dying.onUpload = c.onUpload;
    dialog_ = std::make_unique<CTransferDialog>(dying);
    ASSERT_TRUE(dialog_->Create(0));
    const std::string second = std::string(c.second).ends_with(".mp3") ? Mp3File(c.second, "Second", "A", "B")
                                                                      : DataFile(c.second);
    const std::vector<std::string> files = {Mp3File("first.mp3", "First", "A", "B"), second,
                                            Mp3File("third.mp3", "Third", "A", "B")};
    host_.ExpectMessageBox(platform::IDOK, c.box);
    TransferLogFile log;
    log.Open();
    dialog_->StartTransfer(&log, KernelId(0), &files, nullptr, 0, 0);
    log.Close();
    const std::string text = ReadBytes(platform::ToPosixPath(log.GetPath()));
    EXPECT_EQ(host_.pendingAnswers(), 0u) << text;  // and no other box
    const std::size_t line = text.find(std::string(c.second) + ".File is");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_NE(text.find(c.line, line), std::string::npos) << text;
    EXPECT_EQ(text.find("third.mp3"), std::string::npos) << text;
    EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kProcessingId), c.processing);
    EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kTransferredId), "1");
    EXPECT_EQ(dialog_->FilesNotKnown(), c.notKnown);
    EXPECT_TRUE(dialog_->GetDlgItem(CTransferDialog::kCloseId)->IsEnabled());
    dialog_.reset();
  }
}

// The record of the last transfer is written off the engine's thread: a disk that holds
// the first write (until the engine has gone on to the third file) holds up no file. The
// record is whole on the disk when the run returns, whether it went to its end or was
// cancelled, however slow the writes.
TEST_F(EngineTest, TheRecordIsSavedOffTheEnginesThreadAndIsOnTheDiskWhenTheRunReturns) {
  std::vector<std::string> files;
  for (int i = 1; i <= 4; ++i) files.push_back(DataFile("f" + std::to_string(i) + ".txt"));
  const std::thread::id engine = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable changed;
  bool thirdSent = false, writtenByTheEngine = false, held = false;
  int writes = 0;
  SetLastTransferWriteHookForTesting([&] {
    std::unique_lock<std::mutex> lock(mutex);
    writtenByTheEngine = writtenByTheEngine || std::this_thread::get_id() == engine;
    changed.notify_all();
    if (++writes == 1) held = !changed.wait_for(lock, std::chrono::seconds(5), [&] { return thirdSent; });
  });
  int uploads = 0;
  device_->completion = TestDevice::Completion::kNotice;
  device_->duringUpload = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    ++uploads;
    // The second file goes once the first write has begun, so that the engine surely
    // sends while the disk holds that write.
    if (uploads == 2) changed.wait_for(lock, std::chrono::seconds(5), [&] { return writes > 0; });
    if (uploads == 3) {
      thirdSent = true;
      changed.notify_all();
    }
  };
  Run(files);
  EXPECT_EQ(dialog_->FilesCompleted(), 4);
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_FALSE(writtenByTheEngine);
    EXPECT_FALSE(held) << "the engine waited for the record's first write";
    EXPECT_GE(writes, 2);  // the first file's, and the end's
  }
  EXPECT_EQ(ReadLastTransfer(device_->Info().uniqueId, 100), dialog_->SentIds());
  EXPECT_EQ(dialog_->SentIds().size(), 4u);

  // Every write slow, and the person cancels during the third file.
  SetLastTransferWriteHookForTesting([] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
  device_ = std::make_unique<TestDevice>();
  dialog_ = std::make_unique<CTransferDialog>(*device_);
  ASSERT_TRUE(dialog_->Create(0));
  uploads = 0;
  device_->completion = TestDevice::Completion::kNotice;
  device_->duringUpload = [&] {
    if (++uploads != 3) return;
    device_->completion = TestDevice::Completion::kNever;
    platform::PostMessage(dialog_->GetSafeHwnd(), platform::WM_COMMAND, CTransferDialog::kCancelId, 0);
  };
  Run(files);
  EXPECT_TRUE(dialog_->IsCancelled());
  EXPECT_EQ(dialog_->SentIds().size(), 2u);
  EXPECT_EQ(ReadLastTransfer(device_->Info().uniqueId, 100), dialog_->SentIds());
  SetLastTransferWriteHookForTesting(nullptr);
}

TEST_F(EngineTest, ChangesAreCommittedEveryFiftyCompletedFilesAndAtTheEnd) {
  std::vector<std::string> files;
  for (int i = 0; i < 52; ++i) files.push_back(DataFile("f" + std::to_string(i) + ".txt"));
  Run(files);
  EXPECT_EQ(device_->commits, 2);  // after the 50th, and at the end

  // While nothing has completed, after every file: the player holds the three already.
  device_ = std::make_unique<TestDevice>();
  dialog_ = std::make_unique<CTransferDialog>(*device_);
  ASSERT_TRUE(dialog_->Create(0));
  for (int i = 0; i < 3; ++i) device_->AddDataFile(device_->DataRoot(), "f" + std::to_string(i) + ".txt", "data");
  Run({files[0], files[1], files[2]});
  EXPECT_EQ(dialog_->FilesExisting(), 3);
  EXPECT_EQ(device_->commits, 4);
}

TEST_F(EngineTest, DataFilesGoToTheDataRootOrTheFolderGivenAndFoldersAreNotSent) {
  const KernelId folder = device_->AddDataFolder(KernelId(), "Docs");
  const std::string a = DataFile("a.txt", "A");
  fs::create_directories(src_ + "/sub");
  TransferLogFile log;
  log.Open();
  dialog_->TransferDataFiles(&log, folder, {a, platform::FromPosixPath(src_ + "/sub")}, 0);
  log.Close();
  const std::string text = ReadBytes(platform::ToPosixPath(log.GetPath()));
  EXPECT_NE(text.find("Transfer target is Memory Player and data folder " + std::to_string(folder.word[0]) + "."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("File is data...not a file...skipped."), std::string::npos) << text;
  KernelId item;
  ASSERT_NE(D().GetFirstDataItem(folder, item), 0);
  EXPECT_EQ(D().GetDataItemName(item), "a.txt");
  EXPECT_EQ(D().GetNextDataItem(folder, item), 0);

  // Folder 0 is no folder: the data root takes the files.
  dialog_->TransferDataFiles(nullptr, KernelId(0), {DataFile("b.txt", "B")}, 0);
  bool found = false;
  for (int n = D().GetFirstDataItem(device_->DataRoot(), item); n != 0;
       n = D().GetNextDataItem(device_->DataRoot(), item)) {
    found = found || D().GetDataItemName(item) == "b.txt";
  }
  EXPECT_TRUE(found);
}

TEST_F(EngineTest, AnEmptyListSendsNothingAndSaysSo) {
  host_.ExpectMessageBox(platform::IDOK, "File queue was empty.  No files transferred.");
  const std::string log = Run({});
  EXPECT_EQ(log, "Transferring to Device\r\nFile queue was empty.  No files transferred.\r\n");
  EXPECT_TRUE(dialog_->IsCancelled());
}

TEST_F(EngineTest, ADeviceFailureEndsTheRunWithTheFilesReason) {
  ASSERT_TRUE(Mp3().ok());
  device_->uploadAnswers.clear();
  struct Throwing : TestDevice {
    int UploadTrack(std::string_view, const TrackRecord&, KernelId&) override {
      throw KernelDeviceClientException(0x87, "Device Error", "Invalid track, file, or playlist ID.");
    }
  };
  auto throwing = std::make_unique<Throwing>();
  dialog_ = std::make_unique<CTransferDialog>(*throwing);
  ASSERT_TRUE(dialog_->Create(0));
  host_.ExpectMessageBox(platform::IDOK, "Problem encountered during transfer to your device.");
  const std::string log = Run({Mp3File("song.mp3", "T", "A", "B"), DataFile("x.txt")});
  EXPECT_NE(log.find("starting transfer...error: Invalid track, file, or playlist ID."), std::string::npos) << log;
  EXPECT_EQ(log.find("x.txt"), std::string::npos) << log;
  dialog_.reset();
}

TEST_F(EngineTest, ProgressStaysWithinTheRunAndForetellsNothingBeforeAnythingIsDone) {
  dialog_->BeginRun("Transferring to Device", "", 0);
  EXPECT_EQ(dialog_->OnUploadProgress(40), 0);  // no file counted yet: no division by zero
  EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kRemainingId), "--:--");
  EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kRateId), "0.00 Mbit/s");
  EXPECT_EQ(dialog_->GetWindowText(), "0% Transferring to Device");

  // Files dropped during the run count in the total.
  dialog_->BeginRun("Transferring to Device", "", 1);
  dialog_->AddFiles({DataFile("late1.txt"), DataFile("late2.txt")});
  for (int i = 0; i < 3; ++i) {
    dialog_->SetCurrentFile("x");
    dialog_->OnUploadProgress(100);
  }
  EXPECT_LE(dialog_->Progress(CTransferDialog::kRunProgressId).GetPos(), 1000);
  EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kProcessingId), "Processing file 0/3.");
  dialog_->OnUploadDone(0, 0);
  EXPECT_TRUE(dialog_->SentIds().empty());

  // Cancel asks a device that plays to stop the file.
  dialog_->SendToWindow(platform::WM_COMMAND, CTransferDialog::kCancelId, 0);
  EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kCancelId), "Wait...");
  EXPECT_FALSE(dialog_->GetDlgItem(CTransferDialog::kCancelId)->IsEnabled());
  EXPECT_EQ(dialog_->SendToWindow(WM_UPLOADPROGRESS, 10, 0), -1);
}

TEST_F(EngineTest, TheEndOfARunWaitsForThePersonUnlessItMayCloseByItself) {
  const struct {
    std::uint32_t autoClose, stayOnSkips;
    bool skipped;
    bool waits;
  } cases[] = {{1, 0, true, false}, {1, 1, true, true}, {1, 1, false, false}, {0, 0, false, true}};
  for (const auto& c : cases) {
    settings_->SetDword("Gen_Tx_AutoCloseDialog", c.autoClose);
    settings_->SetDword("Gen_Tx_DialogStayOpenOnSkips", c.stayOnSkips);
    dialog_.reset();
    device_ = std::make_unique<TestDevice>();
    dialog_ = std::make_unique<CTransferDialog>(*device_);
    ASSERT_TRUE(dialog_->Create(0));
    if (c.skipped) device_->AddDataFile(device_->DataRoot(), "s.txt", "data");  // the same file
    // The person presses Close only when the run has not come back by itself well after
    // its end (a run that closes by itself takes milliseconds, even on a busy machine).
    const platform::HWND window = dialog_->GetSafeHwnd();
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false, pressedWhileRunning = false;
    std::thread person([&] {
      std::unique_lock<std::mutex> lock(mutex);
      if (changed.wait_for(lock, std::chrono::seconds(3), [&] { return returned; })) return;
      pressedWhileRunning = true;
      platform::PostMessage(window, platform::WM_COMMAND, CTransferDialog::kCloseId, 0);
    });
    dialog_->TransferDataFiles(nullptr, KernelId(0), {DataFile("s.txt")}, 0);
    {
      std::lock_guard<std::mutex> lock(mutex);
      returned = true;
      changed.notify_all();
    }
    person.join();
    EXPECT_EQ(pressedWhileRunning, c.waits) << c.autoClose << c.stayOnSkips << c.skipped;
    EXPECT_EQ(dialog_->IsClosed(), c.waits) << c.autoClose << c.stayOnSkips << c.skipped;
    platform::PumpMessages(0);
    device_ = std::make_unique<TestDevice>();
  }
}

TEST_F(EngineTest, FoldersAndPlaylistFilesBecomePlayerPlaylists) {
  ASSERT_TRUE(Mp3().ok());
  const std::string one = Mp3File("one.mp3", "One", "A", "B");
  const std::string two = Mp3File("two.mp3", "Two", "A", "B");
  const std::string skipped = Mp3File("skip.mp3", "", "", "");
  SourceGroups roots;
  roots.Add("", one);                   // the root's own files make no playlist
  roots.Add("Rock\\Album\\", one);
  roots.Add("Rock\\Album\\", skipped);
  roots.Add("mix", two);
  roots.Add("mix", one);
  device_->AddPlaylist("Old");
  roots.Add("Old", two);
  device_->AddPlaylist("Older");
  roots.Add("Older", one);
  roots.Add("Élan\\", one);  // a folder and a playlist file of one name, case aside
  roots.Add("élan", two);
  settings_->SetDword("JB_Tx_ITagSkip", 1);
  host_.ExpectMessageBox(platform::IDYES, "Would you like to generate playlists out of them?");
  const std::string log = Run({one, two, skipped}, &roots);

  EXPECT_EQ(dialog_->PlaylistsCreated(), 4);
  EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kPlaylistsId), "4");
  std::map<std::string, std::vector<std::string>> lists;
  KernelId playlist;
  for (int n = device_->GetFirstPlaylist(playlist); n != 0; n = device_->GetNextPlaylist(playlist)) {
    for (const KernelId& t : device_->PlaylistItems(playlist)) {
      lists[D().GetPlaylistName(playlist)].push_back(device_->RecordOf(t).title.Str());
    }
    lists[D().GetPlaylistName(playlist)];
  }
  EXPECT_EQ(lists["Rock - Album"], (std::vector<std::string>{"One"}));
  EXPECT_EQ(lists["mix"], (std::vector<std::string>{"Two", "One"}));
  EXPECT_EQ(lists["Élan"], (std::vector<std::string>{"One"}));
  EXPECT_EQ(lists["élan (2)"], (std::vector<std::string>{"Two"}));
  EXPECT_TRUE(lists["Old"].empty());
  for (const std::string& text : std::vector<std::string>{"\nAttempting to automatically build playlist 'Rock\\Album\\'.", "Added: A - B - One",
                                 "Could not find matching track for " + skipped + "...skipping.",
                                 "Playlist 'Rock\\Album\\' created with 1 items.",
                                 "Playlist 'Old' was not created: the player has a playlist of this name, and existing "
                                 "playlists are not overwritten."}) {
    EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
  }
  // The end of the run says which playlists were not made and why, in the window and the log.
  const std::string note = "2 playlists were not made (Old, Older): the player has playlists of their names, and "
                           "existing playlists are not overwritten.";
  EXPECT_EQ(dialog_->RunNotes(), std::vector<std::string>{note});
  EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kNotesId), note);
  EXPECT_TRUE(log.ends_with(note + "\r\n")) << log;

  // An existing playlist is replaced when the setting says so; without asking when the
  // asking is switched off there are none at all.
  settings_->SetDword("JB_Tx_OverwritePlaylists", 1);
  SourceGroups old;
  old.Add("Old", two);
  EXPECT_EQ(dialog_->BuildAutoPlaylists(nullptr, old, dialog_->SentTracks(), 0), 1);
  settings_->SetDword("JB_Tx_DisableAskAutoPlaylistCreation", 1);
  EXPECT_EQ(dialog_->BuildAutoPlaylists(nullptr, old, dialog_->SentTracks(), 1), 0);
  SourceGroups rootOnly;
  rootOnly.Add(" ", one);
  EXPECT_EQ(dialog_->BuildAutoPlaylists(nullptr, rootOnly, dialog_->SentTracks(), 0), 0);
}

// A playlist whose tracks the player refused is logged with what it holds and why, never
// as holding every track.
TEST_F(EngineTest, APlaylistWhoseTracksThePlayerRefusesSaysWhatItHolds) {
  ASSERT_TRUE(Mp3().ok());
  const std::string one = Mp3File("one.mp3", "One", "A", "B");
  const std::string two = Mp3File("two.mp3", "Two", "A", "B");
  SourceGroups roots;
  roots.Add("mix", one);
  roots.Add("mix", two);
  device_->playlistRefusal = 8;
  host_.ExpectMessageBox(platform::IDYES, "Would you like to generate playlists out of them?");
  const std::string log = Run({one, two}, &roots);
  EXPECT_NE(log.find("Playlist 'mix' created with 0 of 2 items: the player did not take the others (The test "
                     "player's playlists are full.)."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("created with 2 items"), std::string::npos) << log;
}

TEST_F(EngineTest, AFormatThePlayerCannotPlayIsConvertedAndTheTemporaryFilesGo) {
  ASSERT_TRUE(Mp3().ok());
  audiotest::ScratchFolder tools;
  ASSERT_TRUE(audiotest::MakeTone(tools / "tone.wav", 1));
  ASSERT_TRUE(audiotest::Tool({"oggenc", "--quiet", "-t", "Converted", "-a", "Ogg Artist", "-l", "Ogg Album",
                             tools / "tone.wav", "-o", src_ + "/song.ogg"}));
  // A title beyond Latin-1, and no album: filled for the player only.
  ASSERT_TRUE(audiotest::Tool({"oggenc", "--quiet", "-t", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "-a",
                             "Ogg Artist", tools / "tone.wav", "-o", src_ + "/cyrillic.ogg"}));
  // Opus in an Ogg file, read and decoded through its own library.
  ASSERT_TRUE(audiotest::Tool({"ffmpeg", "-loglevel", "error", "-y", "-i", tools / "tone.wav", "-c:a", "libopus",
                               "-metadata", "title=Opus Song", "-metadata", "artist=Ogg Artist", "-metadata",
                               "album=Ogg Album", src_ + "/opus.ogg"}));
  // The same in a file named as Opus files are: an Ogg file, converted by the Ogg rule.
  ASSERT_TRUE(audiotest::Tool({"ffmpeg", "-loglevel", "error", "-y", "-i", tools / "tone.wav", "-c:a", "libopus",
                               "-metadata", "title=Opus Named", "-metadata", "artist=Ogg Artist", "-metadata",
                               "album=Ogg Album", src_ + "/named.opus"}));
  settings_->SetDword("Xc2_On", 1);
  settings_->SetString("JB_Tx_ITagFillWith", "<Unknown>");
  WriteConversionRule(kCodecOgg, kRuleConvert + kCodecMp3);
  const std::string song = platform::FromPosixPath(src_ + "/song.ogg");
  const std::string log =
      Run({song, platform::FromPosixPath(src_ + "/cyrillic.ogg"), platform::FromPosixPath(src_ + "/opus.ogg"),
           platform::FromPosixPath(src_ + "/named.opus")});
  for (const char* title : {"Converted", "Opus Song", "Opus Named"}) {
    EXPECT_NE(log.find(std::string("tag is good...a(Ogg Artist)b(Ogg Album)t(") + title +
                       ")...Tonaveling to MP3 CBR 128...starting transfer...synchronous...complete."),
              std::string::npos)
        << log;
  }
  const struct {
    const char* title;
    const char* album;  // in the file
    const char* playerAlbum;
  } cases[] = {{"Converted", "Ogg Album", "Ogg Album"},
               {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "", "<Unknown>"},
               {"Opus Song", "Ogg Album", "Ogg Album"},
               {"Opus Named", "Ogg Album", "Ogg Album"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const KernelId track = TrackTitled(c.title);
    ASSERT_FALSE(track.IsEmpty());
    EXPECT_EQ(device_->RecordOf(track).codec, kCodecMp3);
    EXPECT_EQ(device_->RecordOf(track).length, 1);
    EXPECT_EQ(device_->RecordOf(track).album.GetText(), c.playerAlbum);
    // The MP3 carries the whole text in an ID3v2 tag, and no placeholder.
    const std::string& content = device_->ContentOf(track);
    MemorySource source(content.data(), content.size());
    AudioRecord tags;
    ASSERT_EQ(Mp3Reader().Read(source, tags), 1);
    EXPECT_EQ(tags.title.Str(), c.title);
    EXPECT_EQ(tags.artist.Str(), "Ogg Artist");
    EXPECT_EQ(tags.album.Str(), c.album);
    EXPECT_EQ(tags.genre.Str(), "");
    EXPECT_EQ(tags.trackNumber, 0);
    EXPECT_EQ(tags.year, 0);
    EXPECT_NE(Id3v2TagBytes(source), 0u);
  }
  std::string xcode;
  GetWorkFolder(xcode, "xcode");
  EXPECT_TRUE(fs::is_empty(platform::ToPosixPath(xcode)));
  EXPECT_TRUE(fs::exists(src_ + "/song.ogg"));
}

// Audio the readers cannot decode (FLAC in an Ogg file; Opus without its library) is not
// taken for a file without audio: the log says what it holds, and it is counted as not sent.
TEST_F(EngineTest, AnOggFileTheReadersCannotDecodeSaysWhatItHolds) {
  ASSERT_TRUE(Mp3().ok());
  audiotest::ScratchFolder tools;
  ASSERT_TRUE(audiotest::MakeTone(tools / "tone.wav", 1));
  ASSERT_TRUE(audiotest::Tool({"flac", "--silent", "--force", "--ogg", tools / "tone.wav", "-o", src_ + "/flac.ogg"}));
  ASSERT_TRUE(audiotest::Tool({"ffmpeg", "-loglevel", "error", "-y", "-i", tools / "tone.wav", "-c:a", "libopus",
                               src_ + "/opus.ogg"}));
  settings_->SetDword("Xc2_On", 1);
  WriteConversionRule(kCodecOgg, kRuleConvert + kCodecMp3);
  struct Away {
    Away() { platform::SharedLibrary::Redirect(formats::kOpusFileLibraryName, "/nonexistent/libopusfile.so"); }
    ~Away() { platform::SharedLibrary::Redirect(formats::kOpusFileLibraryName, ""); }
  } away;
  const std::string flac = platform::FromPosixPath(src_ + "/flac.ogg");
  const std::string opus = platform::FromPosixPath(src_ + "/opus.ogg");
  host_.ExpectMessageBox(platform::IDOK, "2 of the files could not be sent");
  const std::string log = Run({flac, opus});
  EXPECT_NE(log.find("File: " + flac + ".File is audio...reading tag...the file's FLAC audio could not be "
                     "decoded...skipped."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("File: " + opus + ".File is audio...reading tag...the file's Opus audio could not be "
                     "decoded...skipped."),
            std::string::npos)
      << log;
  EXPECT_TRUE(device_->sentTo.empty());
  EXPECT_EQ(dialog_->FilesRefused(), 2);
}

// The "reduce bitrate" rule reduces a file above the threshold only; a threshold stored
// outside 32..320 (a hand-edited store) counts as the default 128, never as 0.
TEST_F(EngineTest, TheReduceRuleHoldsAStoredThresholdToItsRange) {
  ASSERT_TRUE(Mp3().ok());
  settings_->SetDword("Xc2_On", 1);
  WriteConversionRule(kCodecMp3, kRuleReduceBitrate + kCodecMp3);
  const struct {
    std::uint32_t stored;
    bool reduced;  // the file is of 64 kbit/s
  } kCases[] = {{48, true}, {64, false}, {0, false}, {5000, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    settings_->SetDword("Xc2_RThr", c.stored);
    const std::string name = "Song " + std::to_string(c.stored);
    const std::string log = Run({Mp3File(name + ".mp3", name, "Artist", "Album")});
    EXPECT_EQ(log.find("Tonaveling to MP3") != std::string::npos, c.reduced) << log;
    EXPECT_NE(log.find("complete."), std::string::npos) << log;
  }
}

// The conversion's intermediate file is "tmp.wav" in the work folder: a source named
// "tmp" converted to WAV must not be written over it.
TEST_F(EngineTest, ASourceNamedLikeTheIntermediateFileIsConvertedAllTheSame) {
  ASSERT_TRUE(Mp3().ok());
  audiotest::ScratchFolder tools;
  ASSERT_TRUE(audiotest::MakeTone(tools / "tone.wav", 1));
  ASSERT_TRUE(audiotest::Tool({"oggenc", "--quiet", "-t", "Named Tmp", "-a", "Ogg Artist", "-l", "Ogg Album",
                               tools / "tone.wav", "-o", src_ + "/tmp.ogg"}));
  settings_->SetDword("Xc2_On", 1);
  WriteConversionRule(kCodecOgg, kRuleConvert + kCodecWav);
  const std::string log = Run({platform::FromPosixPath(src_ + "/tmp.ogg")});
  EXPECT_NE(log.find("Tonaveling to WAV...starting transfer...synchronous...complete."), std::string::npos) << log;
  const KernelId track = TrackTitled("Named Tmp");
  ASSERT_FALSE(track.IsEmpty()) << log;
  EXPECT_EQ(device_->RecordOf(track).codec, kCodecWav);
  EXPECT_GT(device_->ContentOf(track).size(), 100000u);  // a second of 16-bit stereo
  std::string xcode;
  GetWorkFolder(xcode, "xcode");
  EXPECT_TRUE(fs::is_empty(platform::ToPosixPath(xcode)));
}

// A launcher that ended in the middle of a conversion (killed, its session closed) left
// its decoded samples and its converted file in the work folder: the next run's
// conversion clears them.
TEST_F(EngineTest, WhatAnEndedConversionLeftBehindIsClearedByTheNext) {
  ASSERT_TRUE(Mp3().ok());
  audiotest::ScratchFolder tools;
  ASSERT_TRUE(audiotest::MakeTone(tools / "tone.wav", 1));
  ASSERT_TRUE(audiotest::Tool({"oggenc", "--quiet", "-t", "Next Song", "-a", "Ogg Artist", "-l", "Ogg Album",
                               tools / "tone.wav", "-o", src_ + "/next.ogg"}));
  std::string xcode;
  GetWorkFolder(xcode, "xcode");
  const std::string folder = platform::ToPosixPath(xcode);
  for (const char* left : {"tmp.wav", "an hour long.mp3", "an hour long.mp3.tmp"})
    WriteBytes(folder + "/" + left, std::string(100000, 'x'));
  settings_->SetDword("Xc2_On", 1);
  WriteConversionRule(kCodecOgg, kRuleConvert + kCodecMp3);
  const std::string log = Run({platform::FromPosixPath(src_ + "/next.ogg")});
  EXPECT_FALSE(TrackTitled("Next Song").IsEmpty()) << log;
  EXPECT_TRUE(fs::is_empty(folder));
}

// Cancel pressed while a file is converted stops the conversion: the file is logged as
// cancelled, not as a failed conversion, and counts among the files not sent.
TEST_F(EngineTest, ACancelDuringAConversionCountsTheFileAsNotSent) {
  ASSERT_TRUE(Mp3().ok());
  audiotest::ScratchFolder tools;
  ASSERT_TRUE(audiotest::MakeTone(tools / "tone.wav", 30));
  // No album: the fill dialog asks, and the person presses Cancel on the transfer as the
  // conversion begins.
  ASSERT_TRUE(audiotest::Tool({"oggenc", "--quiet", "-t", "Long Song", "-a", "Ogg Artist", tools / "tone.wav", "-o",
                               src_ + "/long.ogg"}));
  const std::string after = Mp3File("after.mp3", "After", "A", "B");
  settings_->SetDword("Xc2_On", 1);
  settings_->SetDword("JB_Tx_ITagFill", 0);
  settings_->SetDword("JB_Tx_ITagSkip", 0);
  WriteConversionRule(kCodecOgg, kRuleConvert + kCodecMp3);
  host_.ExpectDialog(CTagFillDlg::kTemplateId, [&](platform::DialogDriver& d) {
    d.Type(CTagFillDlg::kAlbumId, "Typed Album");
    platform::PostMessage(dialog_->GetSafeHwnd(), platform::WM_COMMAND, CTransferDialog::kCancelId, 0);
    d.Click(platform::IDOK);
  });
  const std::string long_ = platform::FromPosixPath(src_ + "/long.ogg");
  const std::string log = Run({long_, after});
  EXPECT_NE(log.find("File: " + long_ + ".File is audio...reading tag...some required tag fields are missing...manual "
                     "fill...canceled while converting...skipped."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("error"), std::string::npos) << log;
  EXPECT_TRUE(TrackTitled("Long Song").IsEmpty());
  EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kProcessingId), "Transfer cancelled: 0 of 2 files sent, 2 not sent.");
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

// A conversion that fails (here its work folder cannot hold the decoded samples) skips the
// file with the reason, and the end of the run counts it among the files not sent.
TEST_F(EngineTest, AFileWhoseConversionFailsIsCountedAmongTheFilesNotSent) {
  ASSERT_TRUE(Mp3().ok());
  audiotest::ScratchFolder tools;
  ASSERT_TRUE(audiotest::MakeTone(tools / "tone.wav", 1));
  ASSERT_TRUE(audiotest::Tool({"oggenc", "--quiet", "-t", "Unconverted", "-a", "Ogg Artist", "-l", "Ogg Album",
                               tools / "tone.wav", "-o", src_ + "/song.ogg"}));
  std::string xcode;
  GetWorkFolder(xcode, "xcode");
  std::string bare;
  const std::string folder = platform::ToPosixPath(StripTrailingBackslash(bare, xcode));
  std::filesystem::remove_all(folder);
  WriteBytes(folder, "a file where the conversion's folder goes");
  settings_->SetDword("Xc2_On", 1);
  WriteConversionRule(kCodecOgg, kRuleConvert + kCodecMp3);
  host_.ExpectMessageBox(platform::IDOK, "1 of the files could not be sent to the player.  The transfer log says why.");
  const std::string log = Run({platform::FromPosixPath(src_ + "/song.ogg"), Mp3File("after.mp3", "After", "A", "B")});
  std::filesystem::remove(folder);
  EXPECT_NE(log.find("Tonavel decoding error"), std::string::npos) << log;
  EXPECT_TRUE(TrackTitled("Unconverted").IsEmpty());
  EXPECT_FALSE(TrackTitled("After").IsEmpty()) << log;
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

TEST_F(EngineTest, TheClockAndThroughputGoOnDuringAConversion) {
  dialog_->BeginRun("Transferring to Device", "", 1);
  dialog_->SetCurrentFile("song.ogg");
  dialog_->BeginConversion(10000000);
  for (const int id : {CTransferDialog::kElapsedId, CTransferDialog::kRateId}) dialog_->SetDlgItemText(id, "still");
  CTransferDialog::ConversionProgress(dialog_.get(), kConversionProgress, 50, 100);
  platform::PumpMessages(0);
  EXPECT_EQ(dialog_->Progress(CTransferDialog::kFileProgressId).GetPos(), 50);
  EXPECT_NE(dialog_->GetDlgItemText(CTransferDialog::kElapsedId), "still");
  EXPECT_NE(dialog_->GetDlgItemText(CTransferDialog::kRateId), "still");
  EXPECT_EQ(dialog_->LastRateTimes100(), 0);  // the speed report keeps the sending rate
}

TEST_F(EngineTest, ViewLogsOffersTheFourLogs) {
  ASSERT_TRUE(Mp3().ok());
  Run({DataFile("x.txt")});
  platform::ShellOpenRecording opened;
  host_.ExpectMenu(CTransferDialog::kMenuTransferLog);
  host_.ExpectMenu(CTransferDialog::kMenuWriteBackLog);
  host_.ExpectMessageBox(platform::IDOK, "Could not find log file.");
  for (int i = 0; i < 2; ++i) {
    dialog_->SendToWindow(platform::WM_COMMAND, CTransferDialog::kViewLogsId, 0);
    platform::PumpMessages(0);
  }
  ASSERT_EQ(opened.calls().size(), 1u);
  EXPECT_EQ(opened.calls()[0].target, platform::ToPosixPath(GetReportPath("_txlog.txt")));
  const std::vector<platform::Prompt> prompts = host_.prompts();
  ASSERT_FALSE(prompts.empty());
  EXPECT_EQ(prompts[0].text, "Transfer Log\nFilelist Build Log\nTransfer Filelist\nTag WriteBack Log\n");
}

TEST_F(EngineTest, TheSpeedReportNamesTheComputerThePlayerAndTheRun) {
  dialog_->BeginRun("Transferring to Device", "", 7);
  const std::string query = dialog_->SpeedQuery();
  EXPECT_EQ(query.rfind("cpu_make=", 0), 0u) << query;
  for (const char* part : {"&os=Linux&", "&dev_hwver=1.0.0.0&", "&dev_fwver=1.0.0.0&", "&obxe_mbps=0&", "&obxe_sampsize=7"}) {
    EXPECT_NE(query.find(part), std::string::npos) << part << " in " << query;
  }
  EXPECT_EQ(query.find(' '), std::string::npos);
  platform::ShellOpenRecording opened;
  settings_->SetString("URL_VerdassyPost", "http://example.invalid/post?");
  dialog_->PostSpeedResult();
  ASSERT_EQ(opened.calls().size(), 1u);
  EXPECT_EQ(opened.calls()[0].target, "http://example.invalid/post?" + query);
}

// A data file goes by its name alone: the player answers "already exists" for any file of
// that name in the folder. Only the same file (by its size) counts as on the player; a
// second album's other "cover.jpg" is not sent, and the log and the end of the run say
// so. Sending the same collection again changes nothing on the player.
TEST_F(EngineTest, ADataFileOfANameThePlayerHasIsTheSameFileOrIsNotSent) {
  fs::create_directories(src_ + "/A");
  fs::create_directories(src_ + "/B");
  const std::string a = DataFile("A/cover.jpg", "the cover of A");
  const std::string b = DataFile("B/cover.jpg", "the other cover of B");
  const auto covers = [&] {
    std::vector<std::string> contents;
    KernelId item;
    for (int n = D().GetFirstDataItem(device_->DataRoot(), item); n != 0; n = D().GetNextDataItem(device_->DataRoot(), item)) {
      contents.push_back(D().GetDataItemName(item) + "=" + device_->ContentOf(item));
    }
    return contents;
  };
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    host_.ExpectMessageBox(platform::IDOK, "1 of the files could not be sent to the player.");
    const std::string log = Run({a, b});
    EXPECT_NE(log.find("File: " + a + ".File is data...starting transfer..." +
                       std::string(run == 1 ? "synchronous...complete." : "already exists...skipped.")),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("File: " + b + ".File is data...starting transfer...another file of this name is on the "
                       "player...skipped."),
              std::string::npos)
        << log;
    EXPECT_EQ(dialog_->FilesExisting(), run == 1 ? 0 : 1);
    EXPECT_EQ(dialog_->FilesNotSent(), 1);
    EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kNotSentId), "1");
    EXPECT_EQ(covers(), std::vector<std::string>{"cover.jpg=the cover of A"});
  }
  EXPECT_EQ(host_.pendingAnswers(), 0u);
}

// With conversion off (as it is at first), or on without a conversion for their format,
// audio files the player does not play go as data files: each file's line says so, and
// the end of the run says how many and why, in the window and the log. Files dropped on a
// data folder go there as the person chose, with nothing to tell.
TEST_F(EngineTest, AudioFilesSentAsDataFilesAreToldWithTheReason) {
  ASSERT_TRUE(Mp3().ok());
  const std::string song = Mp3File("song.mp3", "Song", "A", "B");
  const std::string flac = DataFile("one.flac", "fLaC of a kind");
  const std::string ogg = DataFile("two.ogg", "OggS of a kind");
  const std::string opus = DataFile("four.opus", "OggS of a kind");
  const std::string nvf = DataFile("three.nvf", "no decoder for this");
  const std::string note = DataFile("notes.txt");
  const struct {
    std::uint32_t conversion;
    std::vector<std::string> files;
    const char* line;  // of one of the files
    const char* told;
  } cases[] = {
      {0, {song, flac, ogg, note}, "one.flac.File is data (FLAC audio: conversion is off)...starting transfer...",
       "2 audio files (FLAC 1, OGG 1) went to the player as data files, outside its artists, albums and playlists: "
       "conversion is off (see the Tonavel options)."},
      // An Opus file is an Ogg file.
      {0, {opus, note}, "four.opus.File is data (OGG audio: conversion is off)...starting transfer...",
       "1 audio file (OGG 1) went to the player as data files, outside its artists, albums and playlists: "
       "conversion is off (see the Tonavel options)."},
      {1, {nvf, note}, "three.nvf.File is data (NVF audio: no conversion is set for its format)...starting transfer...",
       "1 audio file (NVF 1) went to the player as data files, outside its artists, albums and playlists: no "
       "conversion is set for their format (see the Tonavel options)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    settings_->SetDword("Xc2_On", c.conversion);
    device_ = std::make_unique<TestDevice>();
    dialog_ = std::make_unique<CTransferDialog>(*device_);
    ASSERT_TRUE(dialog_->Create(0));
    const std::string log = Run(c.files);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_NE(log.find("notes.txt.File is data...starting"), std::string::npos) << log;
    EXPECT_EQ(dialog_->RunNotes(), std::vector<std::string>{c.told});
    EXPECT_EQ(dialog_->GetDlgItemText(CTransferDialog::kNotesId), c.told);
    EXPECT_TRUE(log.ends_with(std::string(c.told) + "\r\n")) << log;
  }
  // All of them data: the data route tells the same; a data folder the person chose does not.
  settings_->SetDword("Xc2_On", 0);
  for (const bool chosen : {false, true}) {
    device_ = std::make_unique<TestDevice>();
    dialog_ = std::make_unique<CTransferDialog>(*device_);
    ASSERT_TRUE(dialog_->Create(0));
    const KernelId folder = chosen ? device_->AddDataFolder(KernelId(), "Lossless") : KernelId(0);
    dialog_->TransferDataFiles(nullptr, folder, {flac}, 0);
    EXPECT_EQ(dialog_->FilesCompleted(), 1);
    EXPECT_EQ(dialog_->RunNotes().size(), chosen ? 0u : 1u) << chosen;
  }
}

}  // namespace
}  // namespace transfer
