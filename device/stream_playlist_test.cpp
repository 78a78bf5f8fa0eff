/*
 * Tests WriteStreamPlaylist against a MemoryDevice inside a temporary home. A ScriptedHost checks
 * each message box, and a ShellOpenRecording records opens instead of launching anything. The
 * fixture creates the product's settings key so tests can write the port and disable settings, and
 * Lumarest gives the work folder under the temporary root. Each test reads the written file back
 * byte for byte to check its CRLF lines, names and URLs.
 */
#include "device/stream_playlist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "testing/temp_home.h"
#include "device/memory_device.h"
#include "device/sortable.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "platform/shell/shell.h"
#include "ui/scripted_host.h"

using namespace device;

namespace {

namespace fs = std::filesystem;

class StreamPlaylist : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // Creating the key first lets tests call SetDword on it.
    key_.emplace(platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey));
  }
  std::string Lumarest() { return root_ + "/tmp/$Ombrix Jukebox$/lumarest"; }
  static std::string Read(const std::string& posixPath) {
    std::ifstream in(posixPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::optional<platform::SettingsKey> key_;
  MemoryDevice device_;
  platform::ScriptedHost host_;
  platform::ShellOpenRecording shell_;
};

TEST_F(StreamPlaylist, WritesCrLfLinesAndOpensTheFile) {
  fs::create_directories(Lumarest());
  // A stale playlist placed here checks that the folder is reset before writing.
  std::ofstream(Lumarest() + "/old.m3u") << "earlier";
  key_->SetDword("VX_PortD", 9090);
  // The model code is set to show that the port comes from VX_PortD, not from the model.
  device_.Info().modelCode = "j1";  // the model does not choose the port
  SortableKernelIdArray ids(&device_);
  ids.push_back(device_.AddTrack({.artist = "A", .album = "B", .title = "One", .number = 1, .length = 61}));
  ids.push_back(device_.AddTrack({.artist = "AC/DC", .album = "#x", .title = "T w", .number = 2, .length = 5,
                                  .codec = kCodecWma}));
  const std::string path = WriteStreamPlaylist(device_, ids);
  ASSERT_FALSE(path.empty());
  // The track number is zero-padded to "01", and "AC/DC" becomes "ACDC" in the name. In the URL,
  // "#x" becomes "x" and spaces become %20. The wma codec gives the .wma extension, and length 61
  // goes into EXTINF.
  const std::string expected =
      "#EXTM3U\r\n"
      "#EXTINF:61,A - B - 01 - One.mp3\r\n"
      "http://127.0.0.1:9090/stream/" + std::to_string(ids[0].GetItemId()) + "/A%20-%20B%20-%2001%20-%20One.mp3\r\n"
      "#EXTINF:5,ACDC - #x - 02 - T w.wma\r\n"
      "http://127.0.0.1:9090/stream/" + std::to_string(ids[1].GetItemId()) + "/ACDC%20-%20x%20-%2002%20-%20T%20w.wma\r\n";
  EXPECT_EQ(Read(platform::ToPosixPath(path)), expected);
  EXPECT_EQ(fs::path(platform::ToPosixPath(path)).parent_path(), fs::path(Lumarest()));
  EXPECT_FALSE(fs::exists(Lumarest() + "/old.m3u"));
  ASSERT_EQ(shell_.calls().size(), 1u);
  EXPECT_EQ(shell_.calls()[0].target, platform::ToPosixPath(path));
  EXPECT_TRUE(host_.ShownTexts().empty());
}

// A tag holding line breaks and other controls adds no line to the playlist: each track
// is its two lines, and the name reads with blanks where the controls were.
TEST_F(StreamPlaylist, ControlCharactersInTagsStayOnTheirLine) {
  SortableKernelIdArray ids(&device_);
  ids.push_back(device_.AddTrack({.artist = "A\r\nhttp://evil.example/x.mp3\r\n#EXTINF:1,", .album = "B\tC",
                                  .title = "T\x1b[2J\x7f", .number = 1, .length = 3}));
  const std::string text = Read(platform::ToPosixPath(WriteStreamPlaylist(device_, ids)));
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line, '\n');) lines.push_back(line);
  // Three lines are expected: the header, then two for the single track. The loop below skips each
  // line's last character, the '\r' left by splitting on '\n'.
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(lines[1], "#EXTINF:3,A  http:evil.examplex.mp3  #EXTINF:1, - B C - 01 - T [2J.mp3\r");
  // No port setting is written in this test, so the URL uses the port the test expects by default.
  EXPECT_EQ(lines[2].rfind("http://127.0.0.1:8047/stream/", 0), 0u);
  for (const std::string& line : lines) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) EXPECT_GE(static_cast<unsigned char>(line[i]), 0x20u) << line;
  }
}

TEST_F(StreamPlaylist, LockedTracksAreLeftOutWithOneMessage) {
  SortableKernelIdArray ids(&device_);
  for (int i = 0; i < 10; ++i) {
    // i % 3 == 0 && i > 0 locks tracks 3, 6 and 9. That leaves 7 entries, and one message is
    // expected for all three.
    ids.push_back(device_.AddTrack({.artist = "A", .title = "t" + std::to_string(i), .number = i, .locked = i % 3 == 0 && i > 0}));
  }
  host_.ExpectMessageBox(platform::IDOK, "Locked tracks cannot be streamed off of the player.");
  const std::string text = Read(platform::ToPosixPath(WriteStreamPlaylist(device_, ids)));
  std::size_t entries = 0;
  for (std::size_t at = text.find("#EXTINF:"); at != std::string::npos; at = text.find("#EXTINF:", at + 1)) ++entries;
  EXPECT_EQ(entries, 7u);
  EXPECT_EQ(text.find("t3"), std::string::npos);
  EXPECT_EQ(host_.ShownTexts().size(), 1u);
  EXPECT_NE(text.find(":8047/stream/"), std::string::npos);
}

TEST_F(StreamPlaylist, RefusedWithoutTagIndexOrServer) {
  SortableKernelIdArray ids(&device_);
  ids.push_back(device_.AddTrack({.title = "t"}));
  // The missing capability refuses first. With the capability restored, setting VX_Disable to 1
  // refuses on its own.
  device_.SetCapability(DeviceOp::SupportsTagIndex, 0);
  host_.ExpectMessageBox(platform::IDOK, "Skarnel mode is only supported by Jukebox-type devices.");
  EXPECT_EQ(WriteStreamPlaylist(device_, ids), "");

  device_.SetCapability(DeviceOp::SupportsTagIndex, 1);
  key_->SetDword("VX_Disable", 1);
  host_.ExpectMessageBox(platform::IDOK, "Pallidor must be enabled for Skarnel Mode.\nPlease re-enable it");
  EXPECT_EQ(WriteStreamPlaylist(device_, ids), "");
  EXPECT_TRUE(shell_.calls().empty());
  // Either the work folder was never made, or it holds no file.
  EXPECT_FALSE(fs::exists(Lumarest()) && !fs::is_empty(Lumarest()));
}

// "Play in ..." on a desktop without a program for playlists: the person hears that the
// playlist did not open and where the players are chosen.
TEST_F(StreamPlaylist, APlaylistNoProgramOpensIsReported) {
  SortableKernelIdArray ids(&device_);
  ids.push_back(device_.AddTrack({.title = "t"}));
  // This recording reports every open as failed. The test expects an error that names the file and
  // the options page, while the written playlist stays on disk.
  platform::ShellOpenRecording refusing(false);
  host_.ExpectMessageBox(platform::IDOK, "Could not open \"" + Lumarest() + "/");
  const std::string path = WriteStreamPlaylist(device_, ids);
  ASSERT_EQ(refusing.calls().size(), 1u);
  const std::string shown = host_.ShownTexts().at(0);
  EXPECT_NE(shown.find(".m3u\": the desktop has no program to open it."), std::string::npos) << shown;
  EXPECT_NE(shown.find("on the \"Lumarest\" page of the player's options, which lists the desktop's players"),
            std::string::npos)
      << shown;
  EXPECT_TRUE(fs::exists(platform::ToPosixPath(path)));  // the playlist is kept for the person
}

TEST_F(StreamPlaylist, AFileThatCannotBeWrittenIsReportedAndNotOpened) {
  // The work folder cannot be made where a file of its name stands.
  fs::create_directories(root_ + "/tmp");
  // A file with the work folder's name blocks the folder from being created, so the write fails.
  std::ofstream(root_ + "/tmp/$Ombrix Jukebox$") << "in the way";
  SortableKernelIdArray ids(&device_);
  ids.push_back(device_.AddTrack({.title = "t"}));
  // The path as the desktop writes it.
  host_.ExpectMessageBox(platform::IDOK, "Could not write the stream playlist " + root_ + "/tmp/");
  EXPECT_EQ(WriteStreamPlaylist(device_, ids), "");
  // A playlist that could not be written is never opened.
  EXPECT_TRUE(shell_.calls().empty());
}

}  // namespace
