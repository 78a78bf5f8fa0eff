/*
 * Drives a simulated media-player SDK through its public calls and checks the result codes,
 * listings, attributes, files and notices it produces. Most tests use the fixture's sdk_ against a
 * player kept under folder_. Uploads and copies out are only started by a call and finish later,
 * so tests pump messages and pick notices out of notices_ with Take, Count and PumpUntil. Faults
 * armed on player_ with a count of 1 are consumed by the next call that meets them. Faults armed
 * without a count stay until ClearFaults. Where two copies race, a test accepts either of the two
 * orders and loops until the interesting one occurs.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "testing/sim_player.h"

namespace platform {
namespace testing_sim {
namespace {

// The root walk runs FindFirstRootItem and then FindNextRootItem until any non-OK result. Keying
// the map by UTF-8 name makes the check independent of the walk's order, while still requiring
// exactly two roots with ids 1 and 2.
TEST_F(SimSdkTest, ConnectsAndFindsBothRoots) {
  std::map<std::string, std::uint32_t> roots;
  SdkItem item;
  for (SdkResult r = sdk_->FindFirstRootItem(kDev, &item); r == kSdkOk;
       r = sdk_->FindNextRootItem(kDev, &item)) {
    roots[SdkStringToUtf8(item.name)] = item.id;
  }
  EXPECT_EQ(roots, (std::map<std::string, std::uint32_t>{{"DATA", 1}, {"PLAY LISTS", 2}}));
  // A walk that has ended stays ended: another Next call does not start over from the first root.
  EXPECT_EQ(sdk_->FindNextRootItem(kDev, &item), kSdkErrNoMoreItems);
  std::uint16_t version[4] = {};
  EXPECT_EQ(sdk_->GetSdkVersion(version), kSdkOk);
  // Only a non-zero first component is required of the SDK version; its value is not pinned.
  EXPECT_NE(version[0], 0);
  // Only device 1 exists.
  EXPECT_EQ(sdk_->FindFirstRootItem(2, &item), kSdkErrNotConnected);
}

// An SDK created on a folder that holds no player still initializes, but reports zero devices and
// refuses root listings. The player is written into the same folder afterwards, and the same SDK
// object then sees one device without being re-initialized.
TEST_F(SimSdkTest, FolderWithoutPlayerIsNoDeviceUntilOneAppears) {
  const std::string empty = FromPosixPath(dir_ + "/later");
  auto sdk = CreateVendorSdk(empty);
  ASSERT_NE(sdk, nullptr);
  ASSERT_EQ(sdk->Initialize(), kSdkOk);
  // Starting at -1 means a call that left count untouched would fail the check against 0.
  int count = -1;
  EXPECT_EQ(sdk->GetDeviceCount(&count), kSdkOk);
  EXPECT_EQ(count, 0);
  SdkItem item;
  EXPECT_EQ(sdk->FindFirstRootItem(kDev, &item), kSdkErrNotConnected);
  std::string error;
  ASSERT_TRUE(CreateSimPlayer(empty, {}, &error)) << error;
  EXPECT_EQ(sdk->GetDeviceCount(&count), kSdkOk);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(sdk->FindFirstRootItem(kDev, &item), kSdkOk);
}

// Flips the installed switch off and back on. It must be restored, because every other call to
// CreateVendorSdk depends on it.
TEST_F(SimSdkTest, NotInstalledGivesNoObject) {
  SetVendorSdkInstalled(false);
  EXPECT_EQ(CreateVendorSdk(folder_), nullptr);
  SetVendorSdkInstalled(true);
  EXPECT_NE(CreateVendorSdk(folder_), nullptr);
}

TEST_F(SimSdkTest, TrackUploadListAttributesAndByteIdenticalCopyOut) {
  // 3 MiB plus 17 bytes gives 3145745 bytes, so the content does not end on a round size.
  const std::vector<char> content = RandomBytes(3 * 1024 * 1024 + 17, 1);
  TrackTags tags;
  // The title is given as UTF-8 bytes with a non-ASCII character, so its round trip through
  // SdkString and back is checked as well.
  tags.title = "Caf\xC3\xA9 Song";
  tags.artist = "The Band";
  tags.codec = "mp3";
  tags.length = 215;
  tags.number = 7;
  tags.year = 1999;
  const std::uint32_t id = UploadTrack(MakeFile("in.mp3", content), tags);
  ASSERT_NE(id, 0u);
  ASSERT_NE(id, kSdkAllTracksId);

  // Progress ran up to 100 per cent before the end notice.
  std::vector<WPARAM> progress;
  // Progress notices carry a percentage in wParam, kept here in arrival order. They must never go
  // down and must end at exactly 100.
  for (const Notice& n : notices_) {
    if (n.message == kSdkUploadProgress) progress.push_back(n.wParam);
  }
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100u);

  const std::vector<SdkItem> tracks = Children(kAllTracks);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].id, id);
  EXPECT_EQ(tracks[0].type, kSdkTrack);
  EXPECT_EQ(SdkStringToUtf8(tracks[0].name), tags.title);

  // ALBUM and GENRE read back as "Album" and "Genre" although the tags never set them. CODEC,
  // given as "mp3", reads back upper-case.
  auto attrs = Attributes(Item(id, kSdkTrack));
  EXPECT_EQ(attrs["TITLE"].text, tags.title);
  EXPECT_EQ(attrs["ARTIST"].text, "The Band");
  EXPECT_EQ(attrs["ALBUM"].text, "Album");
  EXPECT_EQ(attrs["GENRE"].text, "Genre");
  EXPECT_EQ(attrs["CODEC"].text, "MP3");
  EXPECT_EQ(attrs["FILE SIZE"].number, content.size());  // the real size, not the block's 0
  EXPECT_EQ(attrs["LENGTH"].number, 215u);
  EXPECT_EQ(attrs["TRACK NUM"].number, 7u);
  EXPECT_EQ(attrs["YEAR"].number, 1999u);
  EXPECT_EQ(attrs["PLAYONLY"].number, 0u);

  const std::string out = dir_ + "/out.mp3";
  EXPECT_EQ(Download(Item(id, kSdkTrack), out), kSdkOk);
  // A byte-for-byte comparison of the whole 3145745-byte file, not just its size.
  EXPECT_TRUE(ReadFile(out) == content);
  Notice n{};
  // The copy out must have sent at least one progress notice besides its result.
  EXPECT_TRUE(Take(kSdkDownloadProgress, &n));
}

TEST_F(SimSdkTest, CopyOutTargetExistsWhenTheCallReturns) {
  // An 8 MiB track keeps the copy running for a while after StartDownload returns.
  const std::vector<char> content = RandomBytes(8 * 1024 * 1024, 2);
  const std::uint32_t id = UploadTrack(MakeFile("big.mp3", content));
  const std::string out = dir_ + "/stream.mp3";
  ASSERT_EQ(StartDownload(Item(id, kSdkTrack), out), kSdkOk);
  struct stat st;
  // stat is called right after StartDownload returns, before any done notice is taken. So the
  // target file must be created within the call itself.
  EXPECT_EQ(::stat(out.c_str(), &st), 0);  // a reader may open it at once
  Notice done{};
  // The done notice's wParam carries the copy's SdkResult.
  ASSERT_TRUE(Take(kSdkDownloadDone, &done));
  EXPECT_EQ(done.wParam, kSdkOk);
  EXPECT_TRUE(ReadFile(out) == content);
}

// A copy out is a file of its own at its name: another name of a file it replaces keeps
// that file's bytes, and a copy that fails takes away only its own file, never the one a
// later copy of the same name put there meanwhile.
TEST_F(SimSdkTest, ACopyOutWritesAndRemovesOnlyItsOwnFile) {
  // 16 MiB keeps the copy lane busy while the two small copies queue behind it. The 5000-byte
  // track gives copies that finish quickly.
  const std::vector<char> big = RandomBytes(16 * 1024 * 1024, 21);
  const std::vector<char> small = RandomBytes(5000, 22);
  const std::uint32_t bigId = UploadTrack(MakeFile("big.mp3", big));
  const std::uint32_t smallId = UploadTrack(MakeFile("small.mp3", small));

  const std::string out = dir_ + "/same.out", other = dir_ + "/other name";
  std::ofstream(out) << "the person's own file";
  // The hard link gives the same file a second name. A copy that wrote into the existing file
  // would change what "other name" reads, so the copy must put a new file at out instead.
  ASSERT_EQ(::link(out.c_str(), other.c_str()), 0);
  EXPECT_EQ(Download(Item(smallId, kSdkTrack), out), kSdkOk);
  EXPECT_TRUE(ReadFile(out) == small);
  const std::string own = "the person's own file";
  EXPECT_TRUE(ReadFile(other) == std::vector<char>(own.begin(), own.end())) << "the other name's file was written over";

  // The lane busy with a big copy while two copies to one name wait; the first of them
  // finds the disk full. (The progress taken must be the big copy's own, not one left by
  // the copy above: the fault must find the big copy begun.)
  notices_.clear();
  // notices_ was just cleared, so the progress notice taken next can only come from this big copy.
  // That means the copy has begun before the fault is armed.
  ASSERT_EQ(StartDownload(Item(bigId, kSdkTrack), dir_ + "/big.out"), kSdkOk);
  Notice n{};
  ASSERT_TRUE(Take(kSdkDownloadProgress, &n));
  // Armed with a count of 1, so only the first of the two queued copies to out meets the full
  // disk.
  player_->InjectFault(SimFault::kDiskFull, 1);
  ASSERT_EQ(StartDownload(Item(smallId, kSdkTrack), out), kSdkOk);
  ASSERT_EQ(StartDownload(Item(smallId, kSdkTrack), out), kSdkOk);
  // Three done notices are expected: the big copy and the two copies to out. They are sorted so
  // the comparison does not depend on which copy ended first.
  std::vector<SdkResult> ends;
  for (int i = 0; i < 3; ++i) {
    Notice done{};
    ASSERT_TRUE(Take(kSdkDownloadDone, &done));
    ends.push_back(SdkResult(done.wParam));
  }
  std::sort(ends.begin(), ends.end());
  EXPECT_EQ(ends, (std::vector<SdkResult>{kSdkOk, kSdkOk, kSdkErrDownloadDiskFull}));
  // The failed copy removed its own partial file but not the file its successful twin put at the
  // same name.
  EXPECT_TRUE(ReadFile(out) == small) << "the complete copy's file is gone";
}

// A copy out whose file was deleted (the browser that wanted it went away) has nobody to
// read it: it stops, says so, and the lane goes on with the copies waiting behind it.
TEST_F(SimSdkTest, ACopyOutWhoseFileWasDeletedStopsAndTheLaneGoesOn) {
  // The same 16 MiB / 5000-byte pair as above: the big copy occupies the lane, and the small one
  // follows the deleted copy.
  const std::vector<char> big = RandomBytes(16 * 1024 * 1024, 31);
  const std::vector<char> small = RandomBytes(5000, 32);
  const std::uint32_t bigId = UploadTrack(MakeFile("big.mp3", big));
  const std::uint32_t smallId = UploadTrack(MakeFile("small.mp3", small));
  // Set once a round sees the deleted copy stopped; it ends the loop, which runs for at most 20
  // rounds.
  bool stopped = false;
  // The lane is busy with the big copy while the deleted one waits behind it, mostly; a
  // round where the lane was quicker than the delete is tried again.
  for (int round = 0; round < 20 && !stopped; ++round) {
    const std::string gone = dir_ + "/gone.out", kept = dir_ + "/kept.out";
    ASSERT_EQ(StartDownload(Item(bigId, kSdkTrack), dir_ + "/big.out"), kSdkOk);
    ASSERT_EQ(StartDownload(Item(bigId, kSdkTrack), gone), kSdkOk);
    // The unlink can succeed only because the target exists as soon as StartDownload returns.
    ASSERT_EQ(::unlink(gone.c_str()), 0);
    ASSERT_EQ(StartDownload(Item(smallId, kSdkTrack), kept), kSdkOk);
    std::vector<SdkResult> ends;
    for (int i = 0; i < 3; ++i) {
      Notice done{};
      ASSERT_TRUE(Take(kSdkDownloadDone, &done)) << "round " << round << ", copy " << i;
      ends.push_back(SdkResult(done.wParam));
    }
    // Done notices come in lane order: the big copy, then the deleted one, then kept. Only ends[1]
    // may be either OK (the lane got there before the unlink) or CannotContinueCopy.
    EXPECT_EQ(ends[0], kSdkOk);
    EXPECT_TRUE(ends[1] == kSdkOk || ends[1] == kSdkErrCannotContinueCopy) << ends[1];
    EXPECT_EQ(ends[2], kSdkOk);
    EXPECT_TRUE(ReadFile(kept) == small);
    struct stat st;
    // Whichever way the deleted copy ended, it must not have recreated its file.
    EXPECT_NE(::stat(gone.c_str(), &st), 0) << "a deleted copy came back";
    stopped = ends[1] == kSdkErrCannotContinueCopy;
  }
  // Fails only if all 20 rounds had the lane outrun the unlink.
  EXPECT_TRUE(stopped) << "the copy of a deleted file always ran to its end";
}

TEST_F(SimSdkTest, CopyOutRefusals) {
  const std::uint32_t id = UploadTrack(MakeFile("a.mp3", RandomBytes(1000, 3)));
  const std::uint32_t folder = MakeFolder("F");
  SimItem track;
  ASSERT_TRUE(player_->GetItem(id, &track));
  struct Case {
    const char* what;
    SdkItem item;
    std::string dest;
    SdkResult expected;
  };
  // A track id asked for as a data file gets InvalidId, while a real folder gets UnsupportedType.
  // A destination in a missing folder, or the player's own content file, gets BadPath.
  const Case cases[] = {
      {"unknown id", Item(9999, kSdkTrack), dir_ + "/x", kSdkErrInvalidId},
      {"a folder", Item(folder, kSdkDataFolder), dir_ + "/x", kSdkErrUnsupportedType},
      {"a track named as a data file", Item(id, kSdkDataFile), dir_ + "/x", kSdkErrInvalidId},
      {"a folder that does not exist", Item(id, kSdkTrack), dir_ + "/no/x", kSdkErrBadPath},
      {"the player's own file", Item(id, kSdkTrack), player_->ContentPath(track), kSdkErrBadPath},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartDownload(c.item, c.dest), c.expected) << c.what;
  }
  // The refused case that aimed at the player's content file left it untouched, still 1000 bytes.
  EXPECT_EQ(ReadFile(player_->ContentPath(track)).size(), 1000u);
  // A null destination is refused before anything else is looked at.
  EXPECT_EQ(sdk_->GetItemToFile(kDev, nullptr, Item(id, kSdkTrack)), kSdkErrInvalidArg);
}

TEST_F(SimSdkTest, AttributeSizeProbeAndShortBuffer) {
  const std::uint32_t id = UploadTrack(MakeFile("a.mp3", RandomBytes(10, 4)));
  std::uint32_t size = 0;
  // The first call passes length 0 and a null buffer, and learns the block size through size.
  ASSERT_EQ(sdk_->GetItemAttributes(kDev, Item(id, kSdkTrack), 0, &size, nullptr), kSdkOk);
  ASSERT_GT(size, 2u);
  std::vector<std::uint8_t> buffer(size);
  std::uint32_t got = 0;
  // One byte short is refused, yet got is still set to the full size needed.
  EXPECT_EQ(sdk_->GetItemAttributes(kDev, Item(id, kSdkTrack), size - 1, &got, buffer.data()),
            kSdkErrInvalidArg);
  EXPECT_EQ(got, size);  // the caller learns what it needs
  // With the exact size the call succeeds, and the filled block must parse as an attribute list.
  EXPECT_EQ(sdk_->GetItemAttributes(kDev, Item(id, kSdkTrack), size, &got, buffer.data()), kSdkOk);
  std::vector<SdkAttribute> attrs;
  EXPECT_TRUE(ParseAttributeBlock(buffer.data(), got, &attrs));
  // The probe is the existence test.
  EXPECT_EQ(sdk_->GetItemAttributes(kDev, Item(id + 100, kSdkTrack), 0, &size, nullptr),
            kSdkErrInvalidId);
  // An existing id asked for with the wrong type answers InvalidId, just as a missing id does.
  EXPECT_EQ(sdk_->GetItemAttributes(kDev, Item(id, kSdkDataFile), 0, &size, nullptr),
            kSdkErrInvalidId);
}

TEST_F(SimSdkTest, SettingTrackAttributes) {
  const std::uint32_t id = UploadTrack(MakeFile("a.mp3", RandomBytes(10, 5)));
  const SdkItem track = Item(id, kSdkTrack);
  const std::uint32_t three = 3;
  // Three UTF-16 code units of two bytes each make 6 bytes, with no terminator; the case passes
  // length 6 to match.
  const std::string wide = std::string("N\0e\0w\0", 6);  // UTF-16 "New"
  struct Case {
    const char* what;
    const char16_t* name;
    std::uint16_t type;
    std::uint32_t length;
    const void* value;
    SdkResult expected;
  };
  // The cases are applied in order. A number must be exactly 4 bytes, and a UTF-16 value an even
  // number of bytes. CODEC and FILE SIZE cannot be written. A value type that does not fit the
  // attribute, or an unknown type 9, is UnsupportedType. A null name or value is InvalidArg.
  const Case cases[] = {
      {"title as text", u"TITLE", kSdkAttrText, 5, "Hello", kSdkOk},
      {"artist as UTF-16", u"ARTIST", kSdkAttrUtf16, 6, wide.data(), kSdkOk},
      {"year as number", u"YEAR", kSdkAttrNumber, 4, &three, kSdkOk},
      {"track number", u"TRACK NUM", kSdkAttrNumber, 4, &three, kSdkOk},
      {"codec is read-only", u"CODEC", kSdkAttrText, 3, "WMA", kSdkErrUnsupportedType},
      {"file size is read-only", u"FILE SIZE", kSdkAttrNumber, 4, &three, kSdkErrUnsupportedType},
      {"title given as number", u"TITLE", kSdkAttrNumber, 4, &three, kSdkErrUnsupportedType},
      {"number of 3 bytes", u"YEAR", kSdkAttrNumber, 3, &three, kSdkErrInvalidArg},
      {"odd UTF-16 length", u"ALBUM", kSdkAttrUtf16, 3, "abc", kSdkErrInvalidArg},
      {"unknown value type", u"ALBUM", 9, 1, "a", kSdkErrUnsupportedType},
      {"no name", nullptr, kSdkAttrText, 1, "a", kSdkErrInvalidArg},
      {"no value", u"ALBUM", kSdkAttrText, 4, nullptr, kSdkErrInvalidArg},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sdk_->SetItemAttribute(kDev, track, c.name, c.type, c.length, c.value), c.expected)
        << c.what;
  }
  // Only the accepted cases changed anything: the title is "Hello", the artist "New", and both
  // numbers 3.
  auto attrs = Attributes(track);
  EXPECT_EQ(attrs["TITLE"].text, "Hello");
  EXPECT_EQ(attrs["ARTIST"].text, "New");
  EXPECT_EQ(attrs["YEAR"].number, 3u);
  EXPECT_EQ(attrs["TRACK NUM"].number, 3u);
  // The refused write of "WMA" left CODEC as it was.
  EXPECT_EQ(attrs["CODEC"].text, "MP3");
  // Setting an attribute on an id that does not exist is InvalidId.
  EXPECT_EQ(SetText(Item(id + 50, kSdkTrack), u"TITLE", "x"), kSdkErrInvalidId);
}

TEST_F(SimSdkTest, DataFilesAndFolders) {
  const std::vector<char> content = RandomBytes(5000, 6);
  const std::uint32_t docs = MakeFolder("Docs");
  // UploadData takes the local file, the parent folder id and the name the item gets on the
  // player.
  const std::uint32_t file = UploadData(MakeFile("note.txt", content), docs, "note.txt");
  ASSERT_NE(docs, 0u);
  ASSERT_NE(file, 0u);

  const std::vector<SdkItem> top = Children(kDataRoot);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].type, kSdkDataFolder);
  EXPECT_EQ(SdkStringToUtf8(top[0].name), "Docs");
  const std::vector<SdkItem> inside = Children(Item(docs, kSdkDataFolder));
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].id, file);
  EXPECT_EQ(inside[0].type, kSdkDataFile);
  // The data root answers to both data types.
  EXPECT_EQ(ChildIds(Item(kSdkDataRootId, kSdkDataFolder)), std::vector<std::uint32_t>{docs});

  auto fileAttrs = Attributes(Item(file, kSdkDataFile));
  EXPECT_EQ(fileAttrs["FILE NAME"].text, "note.txt");
  EXPECT_EQ(fileAttrs["FILE SIZE"].number, 5000u);
  EXPECT_EQ(fileAttrs["PARENT FOLDER"].number, docs);
  // The data file reads back fixed values for MODIFIED FILETIME and FILE ATTRIB, which the test
  // pins. It has no FOLDER NAME attribute.
  EXPECT_EQ(fileAttrs["MODIFIED FILETIME"].number, 1100000000u);
  EXPECT_EQ(fileAttrs["FILE ATTRIB"].number, 0x20u);
  EXPECT_EQ(fileAttrs.count("FOLDER NAME"), 0u);
  auto folderAttrs = Attributes(Item(docs, kSdkDataFolder));
  EXPECT_EQ(folderAttrs["FOLDER NAME"].text, "Docs");
  // A folder created at the top reports the data root's id as its parent.
  EXPECT_EQ(folderAttrs["PARENT FOLDER"].number, kSdkDataRootId);

  EXPECT_EQ(Download(Item(file, kSdkDataFile), dir_ + "/back.txt"), kSdkOk);
  EXPECT_TRUE(ReadFile(dir_ + "/back.txt") == content);

  // Renames, with names taken in the same folder refused (without regard to case).
  const std::uint32_t other = UploadData(MakeFile("b.txt", {'b'}), docs, "b.txt");
  // "NOTE.TXT" collides with "note.txt" in the same folder, because names are compared without
  // regard to case.
  EXPECT_EQ(SetText(Item(other, kSdkDataFile), u"FILE NAME", "NOTE.TXT"), kSdkErrFileExists);
  EXPECT_EQ(SetText(Item(other, kSdkDataFile), u"FILE NAME", "c.txt"), kSdkOk);
  // A name containing a backslash is refused as an invalid argument.
  EXPECT_EQ(SetText(Item(other, kSdkDataFile), u"FILE NAME", "a\\b"), kSdkErrInvalidArg);
  // A file has no FOLDER NAME attribute to set. A folder does accept FILE NAME as a rename, shown
  // next, and its collision with the file c.txt is reported as FolderExists.
  EXPECT_EQ(SetText(Item(other, kSdkDataFile), u"FOLDER NAME", "x"), kSdkErrUnsupportedType);
  const std::uint32_t sub = MakeFolder("Sub", docs);
  EXPECT_EQ(SetText(Item(sub, kSdkDataFolder), u"FOLDER NAME", "Docs2"), kSdkOk);
  EXPECT_EQ(SetText(Item(sub, kSdkDataFolder), u"FILE NAME", "c.txt"), kSdkErrFolderExists);
  EXPECT_EQ(Attributes(Item(sub, kSdkDataFolder))["FOLDER NAME"].text, "Docs2");
  // StartFolder also checks the name case-insensitively: "DOCS2" collides with the folder renamed
  // to "Docs2" in docs.
  EXPECT_EQ(StartFolder("DOCS2", docs), kSdkErrFolderExists);
  // A new upload's name must also be free; "c.TXT" collides with "c.txt".
  EXPECT_EQ(StartDataUpload(MakeFile("dup", {'x'}), docs, "c.TXT"), kSdkErrFileExists);
  // 4242 is not the id of any folder, so the upload is refused.
  EXPECT_EQ(StartDataUpload(MakeFile("dup2", {'x'}), 4242, "z"), kSdkErrInvalidId);
}

// Moves are done by setting PARENT FOLDER. The cases run in order, so each one sees the tree the
// earlier ones left: b goes into a and then back to the root, f goes into c, and then a still may
// not go below its own child c.
TEST_F(SimSdkTest, MovingDataItemsRefusesCycles) {
  const std::uint32_t a = MakeFolder("A");
  const std::uint32_t b = MakeFolder("B");
  const std::uint32_t c = MakeFolder("C", a);
  const std::uint32_t f = UploadData(MakeFile("f", {'f'}), kSdkDataRootId, "f");
  struct Case {
    const char* what;
    std::uint32_t item, type, target;
    SdkResult expected;
  };
  const Case cases[] = {
      {"folder into itself", a, kSdkDataFolder, a, kSdkErrInvalidArg},
      {"folder below itself", a, kSdkDataFolder, c, kSdkErrInvalidArg},
      {"into a file", b, kSdkDataFolder, f, kSdkErrInvalidId},
      {"into nothing", b, kSdkDataFolder, 777, kSdkErrInvalidId},
      {"folder into a sibling", b, kSdkDataFolder, a, kSdkOk},
      {"file named as type 3, into a folder", f, kSdkDataFile, c, kSdkOk},
      {"folder named as type 3 (as the driver deletes)", b, kSdkDataFile, kSdkDataRootId, kSdkOk},
      {"back below its own child", a, kSdkDataFolder, c, kSdkErrInvalidArg},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(SetNumber(Item(k.item, k.type), u"PARENT FOLDER", k.target), k.expected) << k.what;
  }
  // The root lists a before b, because b came back after leaving. f has moved into c.
  EXPECT_EQ(ChildIds(kDataRoot), (std::vector<std::uint32_t>{a, b}));
  EXPECT_EQ(ChildIds(Item(a, kSdkDataFolder)), std::vector<std::uint32_t>{c});
  EXPECT_EQ(ChildIds(Item(c, kSdkDataFolder)), std::vector<std::uint32_t>{f});
  EXPECT_EQ(Attributes(Item(f, kSdkDataFile))["PARENT FOLDER"].number, c);

  // A name taken in the target folder is refused and nothing moves.
  const std::uint32_t f2 = UploadData(MakeFile("f2", {'g'}), kSdkDataRootId, "F");
  // f2's name "F" matches f, now in c, without regard to case, so the move is refused with
  // FileExists.
  EXPECT_EQ(SetNumber(Item(f2, kSdkDataFile), u"PARENT FOLDER", c), kSdkErrFileExists);
  const std::uint32_t c2 = MakeFolder("c");
  // Folder "c" would collide with C inside a, so the move gets FolderExists.
  EXPECT_EQ(SetNumber(Item(c2, kSdkDataFolder), u"PARENT FOLDER", a), kSdkErrFolderExists);
  // Neither refused move changed anything: the root lists its four items in the order they
  // arrived.
  EXPECT_EQ(ChildIds(kDataRoot), (std::vector<std::uint32_t>{a, b, f2, c2}));
}

TEST_F(SimSdkTest, DeletingItems) {
  const std::uint32_t t1 = UploadTrack(MakeFile("1.mp3", {'1'}));
  const std::uint32_t t2 = UploadTrack(MakeFile("2.mp3", {'2'}));
  // The playlist holds t1 twice. Deleting t1 must remove both entries, leaving only t2.
  const SdkItem pl = MakePlaylist(u"Mix", {t1, t2, t1});
  const std::uint32_t folder = MakeFolder("Full");
  const std::uint32_t file = UploadData(MakeFile("d", {'d'}), folder, "d");

  // A folder that still holds a file cannot be deleted, and its contents stay as they were.
  EXPECT_EQ(sdk_->DeleteItem(kDev, Item(folder, kSdkDataFolder)), kSdkErrFail);  // not empty
  EXPECT_EQ(ChildIds(Item(folder, kSdkDataFolder)), std::vector<std::uint32_t>{file});
  EXPECT_EQ(sdk_->DeleteItem(kDev, Item(file, kSdkDataFile)), kSdkOk);
  // A folder id deleted under the data-file type is accepted.
  EXPECT_EQ(sdk_->DeleteItem(kDev, Item(folder, kSdkDataFile)), kSdkOk);  // type 3 for a folder
  EXPECT_TRUE(Children(kDataRoot).empty());
  // The data root itself cannot be deleted.
  EXPECT_EQ(sdk_->DeleteItem(kDev, Item(kSdkDataRootId, kSdkDataFolder)), kSdkErrInvalidArg);

  // A deleted track leaves every playlist.
  EXPECT_EQ(sdk_->DeleteItem(kDev, Item(t1, kSdkTrack)), kSdkOk);
  EXPECT_EQ(ChildIds(pl), std::vector<std::uint32_t>{t2});
  EXPECT_EQ(ChildIds(kAllTracks), std::vector<std::uint32_t>{t2});
  // Deleting an id a second time is InvalidId.
  EXPECT_EQ(sdk_->DeleteItem(kDev, Item(t1, kSdkTrack)), kSdkErrInvalidId);

  // Ids are never given out again.
  const std::uint32_t t3 = UploadTrack(MakeFile("3.mp3", {'3'}));
  // t3 is larger than every id handed out so far, including the deleted ones. So the ids are not
  // reused.
  EXPECT_GT(t3, std::max({t1, t2, folder, file, pl.id}));
}

TEST_F(SimSdkTest, Playlists) {
  const std::uint32_t a = UploadTrack(MakeFile("a.mp3", {'a'}));
  const std::uint32_t b = UploadTrack(MakeFile("b.mp3", {'b'}));
  SdkItem rock, jazz;
  rock.type = jazz.type = kSdkPlaylist;
  rock.name = u"Rock";
  jazz.name = u"Rock";  // names need not be unique
  // CreatePlaylist fills in the new id on the SdkItem passed to it.
  ASSERT_EQ(sdk_->CreatePlaylist(kDev, kPlaylistRoot, &rock), kSdkOk);
  ASSERT_EQ(sdk_->CreatePlaylist(kDev, kPlaylistRoot, &jazz), kSdkOk);
  // Both playlists were created named "Rock", yet they get different ids.
  EXPECT_NE(rock.id, jazz.id);
  EXPECT_EQ(sdk_->RenamePlaylist(kDev, jazz, u"Jazz"), kSdkOk);
  // An empty new name is refused.
  EXPECT_EQ(sdk_->RenamePlaylist(kDev, jazz, u""), kSdkErrInvalidArg);

  std::vector<std::pair<std::uint32_t, std::string>> listed;
  SdkItem p;
  // Playlists are listed in the order they were created, with the rename already in effect.
  for (SdkResult r = sdk_->FindFirstPlaylist(kDev, kPlaylistRoot, &p); r == kSdkOk;
       r = sdk_->FindNextPlaylist(kDev, kPlaylistRoot, &p)) {
    EXPECT_EQ(p.type, kSdkPlaylist);
    listed.emplace_back(p.id, SdkStringToUtf8(p.name));
  }
  EXPECT_EQ(listed, (std::vector<std::pair<std::uint32_t, std::string>>{{rock.id, "Rock"},
                                                                        {jazz.id, "Jazz"}}));

  const SdkItem first[] = {Item(b, kSdkTrack), Item(a, kSdkTrack)};
  EXPECT_EQ(sdk_->AddTracksToPlaylist(kDev, rock, 2, first), kSdkOk);
  const SdkItem more[] = {Item(b, kSdkTrack), Item(999, kSdkTrack)};
  // b is valid but 999 is not, and the whole batch is refused. Only the first batch and the single
  // b appear below.
  EXPECT_EQ(sdk_->AddTracksToPlaylist(kDev, rock, 2, more), kSdkErrInvalidId);  // none added
  const SdkItem again[] = {Item(b, kSdkTrack)};
  EXPECT_EQ(sdk_->AddTracksToPlaylist(kDev, rock, 1, again), kSdkOk);
  // A track may appear more than once, and the order tracks were added is kept.
  EXPECT_EQ(ChildIds(rock), (std::vector<std::uint32_t>{b, a, b}));
  EXPECT_TRUE(Children(jazz).empty());

  EXPECT_EQ(sdk_->DeletePlaylist(kDev, rock), kSdkOk);
  EXPECT_EQ(sdk_->DeletePlaylist(kDev, rock), kSdkErrInvalidId);
  ASSERT_EQ(sdk_->FindFirstPlaylist(kDev, kPlaylistRoot, &p), kSdkOk);
  EXPECT_EQ(p.id, jazz.id);
  EXPECT_EQ(sdk_->FindNextPlaylist(kDev, kPlaylistRoot, &p), kSdkErrNoMoreItems);
  // Deleting a playlist does not delete its tracks; all tracks are still listed in upload order.
  EXPECT_EQ(ChildIds(kAllTracks), (std::vector<std::uint32_t>{a, b}));  // tracks stay
  SdkItem wrongRoot = Item(kSdkDataRootId, kSdkDataFolder);
  // The data root is not a playlist root, so it is InvalidId.
  EXPECT_EQ(sdk_->FindFirstPlaylist(kDev, wrongRoot, &p), kSdkErrInvalidId);
}

// Each parent keeps its own cursor. The interleaved walks over A, B and all tracks below must not
// disturb each other.
TEST_F(SimSdkTest, EachParentKeepsItsOwnCursor) {
  const std::uint32_t a = MakeFolder("A");
  const std::uint32_t b = MakeFolder("B");
  std::vector<std::uint32_t> inA, inB;
  for (int i = 0; i < 3; ++i) {
    inA.push_back(UploadData(MakeFile("a" + std::to_string(i), {'a'}), a, "a" + std::to_string(i)));
    inB.push_back(UploadData(MakeFile("b" + std::to_string(i), {'b'}), b, "b" + std::to_string(i)));
  }
  const std::uint32_t t = UploadTrack(MakeFile("t.mp3", {'t'}));
  const SdkItem A = Item(a, kSdkDataFolder), B = Item(b, kSdkDataFolder);

  SdkItem x;
  // Next, asked before any First for this parent, has no walk to continue.
  EXPECT_EQ(sdk_->FindNextChild(kDev, A, &x), kSdkErrNoMoreItems);  // no walk begun yet
  ASSERT_EQ(sdk_->FindFirstChild(kDev, A, &x), kSdkOk);
  EXPECT_EQ(x.id, inA[0]);
  ASSERT_EQ(sdk_->FindFirstChild(kDev, B, &x), kSdkOk);
  EXPECT_EQ(x.id, inB[0]);
  ASSERT_EQ(sdk_->FindFirstChild(kDev, kAllTracks, &x), kSdkOk);
  EXPECT_EQ(x.id, t);
  ASSERT_EQ(sdk_->FindNextChild(kDev, A, &x), kSdkOk);
  EXPECT_EQ(x.id, inA[1]);
  // Removing the next entry of a walk neither stops it nor repeats an entry.
  ASSERT_EQ(sdk_->DeleteItem(kDev, Item(inB[1], kSdkDataFile)), kSdkOk);
  // inB[1] would have been B's next entry. After its deletion, Next returns inB[2] rather than
  // stopping or repeating inB[0].
  ASSERT_EQ(sdk_->FindNextChild(kDev, B, &x), kSdkOk);
  EXPECT_EQ(x.id, inB[2]);
  EXPECT_EQ(sdk_->FindNextChild(kDev, B, &x), kSdkErrNoMoreItems);
  // All tracks holds only t, which First already returned.
  EXPECT_EQ(sdk_->FindNextChild(kDev, kAllTracks, &x), kSdkErrNoMoreItems);
  ASSERT_EQ(sdk_->FindNextChild(kDev, A, &x), kSdkOk);
  EXPECT_EQ(x.id, inA[2]);
  EXPECT_EQ(sdk_->FindNextChild(kDev, A, &x), kSdkErrNoMoreItems);

  // Parents that cannot have children.
  EXPECT_EQ(sdk_->FindFirstChild(kDev, Item(inA[0], kSdkDataFile), &x), kSdkErrUnsupportedType);
  EXPECT_EQ(sdk_->FindFirstChild(kDev, Item(t, kSdkTrack), &x), kSdkErrUnsupportedType);
  EXPECT_EQ(sdk_->FindFirstChild(kDev, Item(5555, kSdkDataFolder), &x), kSdkErrInvalidId);
}

TEST_F(SimSdkTest, NoticesArriveAfterTheCallReturns) {
  // Call runs the lambda and returns its result. Every notice taken afterwards must have
  // duringCall false, so none arrived while a call was still running.
  ASSERT_EQ(Call([&] { return StartFolder("New", kSdkDataRootId); }), kSdkOk);
  Notice done{};
  ASSERT_TRUE(Take(kSdkUploadDone, &done));
  EXPECT_FALSE(done.duringCall);
  EXPECT_EQ(done.wParam, kSdkOk);
  // The upload-done notice's lParam is the id of the new item, here the only child of the data
  // root.
  EXPECT_EQ(ChildIds(kDataRoot), std::vector<std::uint32_t>{std::uint32_t(done.lParam)});

  const std::uint32_t id = UploadTrack(MakeFile("t.mp3", RandomBytes(100000, 9)));
  ASSERT_EQ(Call([&] { return StartDownload(Item(id, kSdkTrack), dir_ + "/t.out"); }), kSdkOk);
  ASSERT_TRUE(Take(kSdkDownloadDone, &done));
  // Checks every notice gathered by the folder, the track upload and the copy out.
  for (const Notice& n : notices_) EXPECT_FALSE(n.duringCall) << n.message;
}

TEST_F(SimSdkTest, NoticesFromAnotherThreadsCallsReachTheWindow) {
  // The driver's window thread pumps while a worker thread calls.
  std::uint32_t id = 0;
  // AddItem is called from a worker thread, and the thread is joined before any pumping. The done
  // notice is taken on this thread, so notices reach the test's window rather than the thread that
  // called.
  std::thread worker([&] {
    // TrackBlock({}) builds the attribute block for default tags.
    const auto block = TrackBlock({});
    const SdkString source = Utf8ToSdkString(MakeFile("w.mp3", RandomBytes(1000, 10)));
    EXPECT_EQ(sdk_->AddItem(kDev, kSdkTrack, source.c_str(), std::uint32_t(block.size()),
                            block.data()),
              kSdkOk);
  });
  worker.join();
  Notice done{};
  ASSERT_TRUE(Take(kSdkUploadDone, &done));
  id = std::uint32_t(done.lParam);
  EXPECT_EQ(ChildIds(kAllTracks), std::vector<std::uint32_t>{id});
}

TEST_F(SimSdkTest, PlaybackEndsOnItsTimer) {
  TrackTags oneSecond;
  oneSecond.length = 1;
  const std::uint32_t id = UploadTrack(MakeFile("p.mp3", {'p'}), oneSecond);
  SdkItem track = Item(id, kSdkTrack);
  // Timing starts before Play, so elapsed covers the whole one-second track. 950 to 3000 ms allows
  // for timer slack but not for an early or missed end.
  const auto start = Clock::now();
  ASSERT_EQ(sdk_->PlaybackControl(kDev, kSdkPlay, &track), kSdkOk);
  Notice n{};
  ASSERT_TRUE(Take(kSdkTrackStarted, &n));
  // The started notice's wParam is the id of the track that plays.
  EXPECT_EQ(n.wParam, id);
  // A 5000 ms limit leaves room for the one-second track to end on its own.
  ASSERT_TRUE(Take(kSdkPlaybackStopped, &n, 5000));
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(950));
  EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
}

TEST_F(SimSdkTest, PlaybackCommands) {
  TrackTags longer;
  longer.length = 1;
  const std::uint32_t id = UploadTrack(MakeFile("p.mp3", {'p'}), longer);
  // The same tags are reused: the first track is 1 s long, and the second 60 s, so it will not end
  // during the test.
  longer.length = 60;
  const std::uint32_t other = UploadTrack(MakeFile("q.mp3", {'q'}), longer);
  SdkItem track = Item(id, kSdkTrack), second = Item(other, kSdkTrack);
  int resume = 0;

  // Pause and Resume fail while nothing plays. Resume is given an int to fill in.
  EXPECT_EQ(sdk_->PlaybackControl(kDev, kSdkPause, nullptr), kSdkErrFail);  // nothing plays
  EXPECT_EQ(sdk_->PlaybackControl(kDev, kSdkResume, &resume), kSdkErrFail);
  SdkItem missing = Item(id + 99, kSdkTrack);
  EXPECT_EQ(sdk_->PlaybackControl(kDev, kSdkPlay, &missing), kSdkErrInvalidId);
  EXPECT_EQ(sdk_->PlaybackControl(kDev, kSdkPlay, nullptr), kSdkErrInvalidArg);
  // 9 is not a playback command.
  EXPECT_EQ(sdk_->PlaybackControl(kDev, 9, nullptr), kSdkErrInvalidArg);

  // Paused time does not count: a 1-second track paused for 1.5 s is still playing.
  ASSERT_EQ(sdk_->PlaybackControl(kDev, kSdkPlay, &track), kSdkOk);
  ASSERT_EQ(sdk_->PlaybackControl(kDev, kSdkPause, nullptr), kSdkOk);
  // A predicate that is always false makes PumpUntil just pump for the full 1500 ms.
  PumpUntil([] { return false; }, 1500);
  EXPECT_EQ(Count(kSdkPlaybackStopped), 0u);
  ASSERT_EQ(sdk_->PlaybackControl(kDev, kSdkResume, &resume), kSdkOk);
  Notice n{};
  ASSERT_TRUE(Take(kSdkPlaybackStopped, &n, 5000));

  // Another track replaces the one playing without a stopped notice; stop gives one.
  ASSERT_EQ(sdk_->PlaybackControl(kDev, kSdkPlay, &second), kSdkOk);
  ASSERT_EQ(sdk_->PlaybackControl(kDev, kSdkPlay, &track), kSdkOk);
  ASSERT_EQ(sdk_->PlaybackControl(kDev, kSdkPlay, &second), kSdkOk);
  EXPECT_EQ(sdk_->PlaybackControl(kDev, kSdkStop, nullptr), kSdkOk);
  ASSERT_TRUE(Take(kSdkPlaybackStopped, &n));
  // The track played and then replaced in the sequence above had a 1-second timer. It must not
  // fire a stopped notice during these 1300 ms.
  PumpUntil([] { return false; }, 1300);  // the replaced 1-second track does not end either
  EXPECT_EQ(Count(kSdkTrackStarted), 4u);
  EXPECT_EQ(Count(kSdkPlaybackStopped), 2u);
  EXPECT_EQ(sdk_->PlaybackControl(kDev, kSdkStop, nullptr), kSdkOk);  // stopping twice: no notice

  // Deleting the track that plays stops it.
  ASSERT_EQ(sdk_->PlaybackControl(kDev, kSdkPlay, &second), kSdkOk);
  // Deleting the playing track stops it. Because the second Stop above posted nothing, this makes
  // exactly 3 stopped notices.
  ASSERT_EQ(sdk_->DeleteItem(kDev, second), kSdkOk);
  ASSERT_TRUE(Take(kSdkPlaybackStopped, &n));
  EXPECT_EQ(Count(kSdkPlaybackStopped), 3u);
}

TEST_F(SimSdkTest, DeviceProperties) {
  std::uint8_t id[20] = {};
  // The unique id needs 16 bytes, with at least one non-zero. A 15-byte buffer is refused.
  EXPECT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropUniqueId, id, sizeof id), kSdkOk);
  EXPECT_TRUE(std::any_of(id, id + 16, [](std::uint8_t b) { return b != 0; }));
  EXPECT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropUniqueId, id, 15), kSdkErrInvalidArg);

  std::uint16_t version[4] = {};
  EXPECT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropFirmwareVersion, version, sizeof version), kSdkOk);
  // Firmware and hardware versions report 1 and 2 as their first parts.
  EXPECT_EQ(version[0], 1);
  EXPECT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropHardwareVersion, version, sizeof version), kSdkOk);
  EXPECT_EQ(version[0], 2);

  char16_t name[256] = {};
  EXPECT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropModelName, name, sizeof name), kSdkOk);
  EXPECT_EQ(std::u16string(name), u"Dozi Jukebox");
  // An 8-byte buffer is too short for the model name.
  EXPECT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropModelName, name, 8), kSdkErrInvalidArg);
  const std::u16string owner = u"Ann \u00C9";
  // The length is in bytes and includes the terminator. The owner name has 5 units, so (5 + 1) * 2
  // = 12.
  EXPECT_EQ(sdk_->SetDeviceProperty(kDev, kSdkPropOwnerName, owner.c_str(),
                                    std::uint32_t((owner.size() + 1) * 2)),
            kSdkOk);
  EXPECT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropOwnerName, name, sizeof name), kSdkOk);
  EXPECT_EQ(std::u16string(name), owner);
  // 256 units without a terminator is 512 bytes, and is refused as too long.
  const std::u16string tooLong(256, u'x');
  EXPECT_EQ(sdk_->SetDeviceProperty(kDev, kSdkPropOwnerName, tooLong.c_str(),
                                    std::uint32_t(tooLong.size() * 2)),
            kSdkErrInvalidArg);

  std::int32_t v = 0;
  // 0 and 100 are the accepted bounds, while -1 and 101 are refused. The last accepted value, 37,
  // is what reads back.
  for (std::int32_t set : {0, 100, 37}) {
    EXPECT_EQ(sdk_->SetDeviceProperty(kDev, kSdkPropVolume, &set, 4), kSdkOk);
  }
  for (std::int32_t bad : {-1, 101}) {
    EXPECT_EQ(sdk_->SetDeviceProperty(kDev, kSdkPropVolume, &bad, 4), kSdkErrInvalidArg);
  }
  EXPECT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropVolume, &v, 4), kSdkOk);
  EXPECT_EQ(v, 37);
  v = 5;
  // Mute set to 5 reads back as 1, so any non-zero value counts as on.
  EXPECT_EQ(sdk_->SetDeviceProperty(kDev, kSdkPropMute, &v, 4), kSdkOk);
  EXPECT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropMute, &v, 4), kSdkOk);
  EXPECT_EQ(v, 1);
  // kSdkPropProperty4 must be readable; its value is not checked.
  EXPECT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropProperty4, &v, 4), kSdkOk);

  // Space: the capacity, less what the content takes.
  std::uint32_t space[4] = {};
  ASSERT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropSpace, space, sizeof space), kSdkOk);
  // The space property is four 32-bit words. Total and free are each split into a low word and a
  // high word, and are joined here into 64-bit values.
  const std::uint64_t total = space[0] | (std::uint64_t(space[1]) << 32);
  const std::uint64_t free = space[2] | (std::uint64_t(space[3]) << 32);
  EXPECT_EQ(total, options_.capacityBytes);
  EXPECT_EQ(free, total);
  UploadTrack(MakeFile("s.mp3", RandomBytes(4096, 11)));
  ASSERT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropSpace, space, sizeof space), kSdkOk);
  // Free space drops by exactly the 4096 bytes of the uploaded track.
  EXPECT_EQ(space[2] | (std::uint64_t(space[3]) << 32), total - 4096);

  // The clock: what was set is read back (give or take the seconds the test takes).
  const std::int16_t set[8] = {2031, 2, 28, 0, 23, 59, 30, 0};
  // Eight 16-bit fields. The first five must read back exactly, index 5 must still be 59, and
  // index 6 may be at most 2 past the 30 that was set.
  EXPECT_EQ(sdk_->SetDeviceProperty(kDev, kSdkPropClock, set, sizeof set), kSdkOk);
  std::int16_t clock[8] = {};
  ASSERT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropClock, clock, sizeof clock), kSdkOk);
  EXPECT_EQ(std::vector<std::int16_t>(clock, clock + 5), std::vector<std::int16_t>(set, set + 5));
  EXPECT_EQ(clock[5], 59);
  EXPECT_LE(clock[6] - 30, 2);
  // Refused: day 29 in the second month of 2031, a thirteenth month, and zero or negative fields.
  const std::int16_t invalid[][8] = {{2031, 2, 29, 0, 1, 1, 1, 0},
                                     {2031, 13, 1, 0, 1, 1, 1, 0},
                                     {2031, 0, 0, 0, -1, -1, -1, 0}};
  for (const auto& c : invalid) {
    // 16 bytes is the size of the eight 16-bit fields.
    EXPECT_EQ(sdk_->SetDeviceProperty(kDev, kSdkPropClock, c, 16), kSdkErrInvalidArg);
  }

  // The model name cannot be written, and property 99 is not supported.
  EXPECT_EQ(sdk_->SetDeviceProperty(kDev, kSdkPropModelName, name, sizeof name), kSdkErrWriteProtected);
  EXPECT_EQ(sdk_->GetDeviceProperty(kDev, 99, &v, 4), kSdkErrUnsupportedType);

  // They last.
  Reconnect();
  // After Reconnect, the owner name, the volume and the unique id are what they were before.
  EXPECT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropOwnerName, name, sizeof name), kSdkOk);
  EXPECT_EQ(std::u16string(name), owner);
  EXPECT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropVolume, &v, 4), kSdkOk);
  EXPECT_EQ(v, 37);
  std::uint8_t again[16] = {};
  EXPECT_EQ(sdk_->GetDeviceProperty(kDev, kSdkPropUniqueId, again, sizeof again), kSdkOk);
  EXPECT_EQ(std::memcmp(again, id, 16), 0);
}

TEST_F(SimSdkTest, StorageFillsUp) {
  // A player with a capacity of 10000 bytes is written to a new folder, and folder_ is pointed at
  // it so that Reconnect attaches there.
  options_.capacityBytes = 10000;
  std::string error;
  const std::string small = FromPosixPath(dir_ + "/small");
  ASSERT_TRUE(CreateSimPlayer(small, options_, &error));
  folder_ = small;
  Reconnect();
  const auto block = TrackBlock({});
  const SdkString big = Utf8ToSdkString(MakeFile("big.mp3", RandomBytes(6000, 12)));
  ASSERT_EQ(sdk_->AddItem(kDev, kSdkTrack, big.c_str(), std::uint32_t(block.size()), block.data()),
            kSdkOk);
  // The first upload's space is taken from the moment it is accepted.
  EXPECT_EQ(sdk_->AddItem(kDev, kSdkTrack, big.c_str(), std::uint32_t(block.size()), block.data()),
            kSdkErrStorageFull);
  // The second 6000-byte upload is refused while the first is still running, because 6000 + 6000
  // exceeds 10000. Only the first finishes.
  Notice done{};
  ASSERT_TRUE(Take(kSdkUploadDone, &done));
  EXPECT_EQ(done.wParam, kSdkOk);
  EXPECT_EQ(ChildIds(kAllTracks).size(), 1u);
}

TEST_F(SimSdkTest, RefusedUploads) {
  const std::string file = MakeFile("x.mp3", {'x'});
  struct Case {
    const char* what;
    std::uint32_t type;
    std::string source;
    std::vector<std::uint8_t> block;
    SdkResult expected;
  };
  TrackTags flac;
  flac.codec = "FLAC";
  const std::vector<std::uint8_t> good = TrackBlock({});
  std::vector<std::uint8_t> cut = good;
  // Three bytes are cut from a valid block, so it holds less than it claims.
  cut.resize(cut.size() - 3);
  const Case cases[] = {
      {"missing file", kSdkTrack, FromPosixPath(dir_ + "/none.mp3"), good, kSdkErrBadPath},
      {"a folder as the file", kSdkTrack, FromPosixPath(dir_), good, kSdkErrBadPath},
      {"unknown codec", kSdkTrack, file, TrackBlock(flac), kSdkErrInvalidFileType},
      {"block shorter than it says", kSdkTrack, file, cut, kSdkErrInvalidArg},
      {"playlist type", kSdkPlaylist, file, good, kSdkErrUnsupportedType},
      {"folder without a name", kSdkDataFolder, "", {0, 0}, kSdkErrInvalidArg},
  };
  for (const Case& c : cases) {
    const SdkString source = Utf8ToSdkString(c.source);
    EXPECT_EQ(sdk_->AddItem(kDev, c.type, source.c_str(), std::uint32_t(c.block.size()),
                            c.block.data()),
              c.expected)
        << c.what;
  }
  // A null source path is refused as well.
  EXPECT_EQ(sdk_->AddItem(kDev, kSdkTrack, nullptr, std::uint32_t(good.size()), good.data()),
            kSdkErrInvalidArg);
  // After 200 ms of pumping, no upload-done notice has come and both roots are empty. So every
  // refusal happened inside the call, and nothing was left queued.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(Count(kSdkUploadDone), 0u);
  EXPECT_TRUE(Children(kAllTracks).empty());
  EXPECT_TRUE(Children(kDataRoot).empty());
}

// Each injected failure: the call that meets it and the answer it gets.
TEST_F(SimSdkTest, InjectedFailures) {
  const std::string file = MakeFile("f.mp3", RandomBytes(100, 13));
  const std::uint32_t track = UploadTrack(file);
  const auto trackBlock = TrackBlock({});
  const SdkString source = Utf8ToSdkString(file);
  auto addTrack = [&] {
    return sdk_->AddItem(kDev, kSdkTrack, source.c_str(), std::uint32_t(trackBlock.size()),
                         trackBlock.data());
  };
  auto addData = [&] { return StartDataUpload(file, kSdkDataRootId, "new.bin"); };
  auto addFolder = [&] { return StartFolder("Brand New", kSdkDataRootId); };
  auto copyOut = [&] { return StartDownload(Item(track, kSdkTrack), dir_ + "/out"); };
  // The device count is returned as an SdkResult so it fits the case table. A missing device gives
  // 0.
  auto count = [&] {
    int n = -1;
    sdk_->GetDeviceCount(&n);
    return SdkResult(n);
  };
  struct Case {
    const char* what;
    SimFault fault;
    std::function<SdkResult()> call;
    SdkResult expected;
  };
  const Case cases[] = {
      {"busy: upload", SimFault::kBusy, addTrack, kSdkErrBusy},
      {"busy: listing", SimFault::kBusy, [&] { SdkItem i; return sdk_->FindFirstChild(kDev, kAllTracks, &i); }, kSdkErrBusy},
      {"no device", SimFault::kNoDevice, count, 0},
      {"storage full: track", SimFault::kStorageFull, addTrack, kSdkErrStorageFull},
      {"storage full: data file", SimFault::kStorageFull, addData, kSdkErrStorageFull},
      {"file exists: track", SimFault::kFileExists, addTrack, kSdkErrFileExists},
      {"file exists: data file", SimFault::kFileExists, addData, kSdkErrFileExists},
      {"folder exists", SimFault::kFolderExists, addFolder, kSdkErrFolderExists},
      {"protected: upload", SimFault::kProtected, addTrack, kSdkErrCopyProtected},
      {"protected: copy out", SimFault::kProtected, copyOut, kSdkErrCopyProtected},
  };
  for (const Case& c : cases) {
    // Armed with a count of 1, so the call right after it meets the fault and uses it up.
    player_->InjectFault(c.fault, 1);
    EXPECT_EQ(c.call(), c.expected) << c.what;
  }
  // Each was armed once: nothing was lost and everything works again.
  EXPECT_EQ(count(), 1u);
  // After all the cases, there is one device and still only the original track. No data item was
  // added, and a copy out works again.
  EXPECT_EQ(ChildIds(kAllTracks), std::vector<std::uint32_t>{track});
  EXPECT_TRUE(Children(kDataRoot).empty());
  EXPECT_EQ(Download(Item(track, kSdkTrack), dir_ + "/out"), kSdkOk);
  EXPECT_EQ(ReadFile(dir_ + "/out").size(), 100u);

  // Armed until cleared.
  player_->InjectFault(SimFault::kBusy);
  // kBusy was armed just above without a count, so it holds for both root listings until
  // ClearFaults.
  SdkItem i;
  EXPECT_EQ(sdk_->FindFirstRootItem(kDev, &i), kSdkErrBusy);
  EXPECT_EQ(sdk_->FindFirstRootItem(kDev, &i), kSdkErrBusy);
  player_->ClearFaults();
  EXPECT_EQ(sdk_->FindFirstRootItem(kDev, &i), kSdkOk);
}

TEST_F(SimSdkTest, PlayOnlyTracksCannotBeCopiedOut) {
  const std::uint32_t id = UploadTrack(MakeFile("l.mp3", {'l'}));
  // A play-only track reports PLAYONLY 1. Its copy out is refused without creating a file, yet it
  // still plays.
  ASSERT_EQ(player_->SetPlayOnly(id, true), kSdkOk);
  EXPECT_EQ(Attributes(Item(id, kSdkTrack))["PLAYONLY"].number, 1u);
  EXPECT_EQ(StartDownload(Item(id, kSdkTrack), dir_ + "/l.out"), kSdkErrCopyProtected);
  struct stat st;
  EXPECT_NE(::stat((dir_ + "/l.out").c_str(), &st), 0);
  SdkItem track = Item(id, kSdkTrack);
  EXPECT_EQ(sdk_->PlaybackControl(kDev, kSdkPlay, &track), kSdkOk);  // it still plays
}

TEST_F(SimSdkTest, InitialisationFailureAndNoDevice) {
  // The fixture's SDK is released first, and a new object is created with initialization armed to
  // fail once.
  sdk_.reset();
  player_->InjectFault(SimFault::kInitializeFails, 1);
  auto sdk = CreateVendorSdk(folder_);
  // The failed Initialize leaves the object not connected. A second Initialize succeeds.
  EXPECT_EQ(sdk->Initialize(), kSdkErrDriverLoad);
  int count = -1;
  EXPECT_EQ(sdk->GetDeviceCount(&count), kSdkErrNotConnected);
  EXPECT_EQ(sdk->Initialize(), kSdkOk);
  // kNoDevice is armed without a count, so the device count stays 0.
  player_->InjectFault(SimFault::kNoDevice);
  EXPECT_EQ(sdk->GetDeviceCount(&count), kSdkOk);
  EXPECT_EQ(count, 0);
}

TEST_F(SimSdkTest, NoticesThatNeverCome) {
  // With notices suppressed, the folder and the upload still happen. The test waits for both items
  // to appear, then pumps 200 ms more to be sure no notice follows.
  player_->InjectFault(SimFault::kEventsNeverCome);
  ASSERT_EQ(StartFolder("Silent", kSdkDataRootId), kSdkOk);
  ASSERT_EQ(StartDataUpload(MakeFile("s", RandomBytes(1000, 14)), kSdkDataRootId, "s"), kSdkOk);
  PumpUntil([&] { return Children(kDataRoot).size() == 2; }, 5000);
  PumpUntil([] { return false; }, 200);
  EXPECT_TRUE(notices_.empty());
  // The work was done all the same.
  EXPECT_EQ(Children(kDataRoot).size(), 2u);
  // After ClearFaults, a new folder gets its notice again: the one upload-done counted is this
  // folder's.
  player_->ClearFaults();
  MakeFolder("Heard");
  EXPECT_EQ(Count(kSdkUploadDone), 1u);
}

TEST_F(SimSdkTest, UnplugEndsEverythingAndReplugComesBack) {
  // 32 MiB keeps the copy running when Unplug comes.
  const std::vector<char> content = RandomBytes(32 * 1024 * 1024, 15);
  const std::uint32_t id = UploadTrack(MakeFile("u.mp3", content));
  const std::string out = dir_ + "/u.out";
  ASSERT_EQ(StartDownload(Item(id, kSdkTrack), out), kSdkOk);
  player_->Unplug();
  Notice n{};
  ASSERT_TRUE(Take(kSdkDeviceRemoved, &n));
  PumpUntil([] { return false; }, 300);
  // Either the copy finished first and is whole, or it ended without a trace.
  struct stat st;
  // If the copy's done notice came before the unplug, the file must be complete; if not, the file
  // must not exist at all.
  if (Count(kSdkDownloadDone) == 1) {
    EXPECT_TRUE(ReadFile(out) == content);
  } else {
    EXPECT_NE(::stat(out.c_str(), &st), 0);
  }
  SdkItem item;
  // While unplugged, listings are NotConnected and the device count is 0.
  EXPECT_EQ(sdk_->FindFirstRootItem(kDev, &item), kSdkErrNotConnected);
  int count = -1;
  EXPECT_EQ(sdk_->GetDeviceCount(&count), kSdkOk);
  EXPECT_EQ(count, 0);

  // After Replug, the test runs Shutdown and Initialize before counting devices. The track
  // uploaded earlier is still there.
  player_->Replug();
  EXPECT_EQ(sdk_->Shutdown(), kSdkOk);
  EXPECT_EQ(sdk_->Initialize(), kSdkOk);
  EXPECT_EQ(sdk_->GetDeviceCount(&count), kSdkOk);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ChildIds(kAllTracks), std::vector<std::uint32_t>{id});
}

TEST_F(SimSdkTest, APlayerPulledOutMidUploadKeepsNoPartOfIt) {
  const std::vector<char> content = RandomBytes(20 * 1024 * 1024, 17);
  const std::string file = MakeFile("half.mp3", content);
  const auto block = TrackBlock({});
  const SdkString source = Utf8ToSdkString(file);
  // Armed once, so this 20 MiB upload is accepted and then cut off by an unplug while it runs.
  player_->InjectFault(SimFault::kUnplugMidUpload, 1);
  ASSERT_EQ(sdk_->AddItem(kDev, kSdkTrack, source.c_str(), std::uint32_t(block.size()),
                          block.data()),
            kSdkOk);
  Notice n{};
  ASSERT_TRUE(Take(kSdkDeviceRemoved, &n));
  // Waits up to 5 s for the cut-off upload to wind down. No upload-done notice may come, and the
  // player stays unplugged until Replug.
  PumpUntil([&] { return player_->UploadsInProgress() == 0; }, 5000);
  EXPECT_EQ(player_->UploadsInProgress(), 0u);
  EXPECT_EQ(Count(kSdkUploadDone), 0u);
  EXPECT_FALSE(player_->IsPlugged());
  player_->Replug();
  // After Replug, the player lists no items, and its files folder holds no leftover part of the
  // upload.
  EXPECT_TRUE(player_->TakeSnapshot().items.empty());
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/player/files")) {
    files.push_back(e.path().filename());
  }
  EXPECT_EQ(files, std::vector<std::string>{});
}

TEST_F(SimSdkTest, ShutdownStopsTransfersWithoutTrace) {
  const std::vector<char> content = RandomBytes(32 * 1024 * 1024, 16);
  const std::string file = MakeFile("big.mp3", content);
  const std::uint32_t id = UploadTrack(file);
  TrackTags second;
  second.title = "Second Copy";  // the same song file again would be refused
  const auto block = TrackBlock(second);
  const SdkString source = Utf8ToSdkString(file);
  // A second upload of the same 32 MiB file is started, along with a copy out of the first.
  // Shutdown comes while both may still be running.
  ASSERT_EQ(sdk_->AddItem(kDev, kSdkTrack, source.c_str(), std::uint32_t(block.size()),
                          block.data()),
            kSdkOk);
  const std::string out = dir_ + "/big.out";
  ASSERT_EQ(StartDownload(Item(id, kSdkTrack), out), kSdkOk);
  ASSERT_EQ(sdk_->Shutdown(), kSdkOk);
  // Notices posted before Shutdown returned may still wait in the queue: take them first.
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  // Notices already posted have been drained above; from here on, pumping must bring no more.
  const std::size_t after = notices_.size();
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(notices_.size(), after);  // nothing is posted after the shutdown
  struct stat st;
  // A copy-out file left behind must be complete.
  if (::stat(out.c_str(), &st) == 0) {
    EXPECT_TRUE(ReadFile(out) == content);
  }

  // The player holds one or two whole copies, never a part of one.
  Reconnect();
  // After Reconnect, every listed track has the full content size, and the files folder holds
  // exactly one .mp3 per track. So an unfinished upload left no file and no item.
  const std::vector<std::uint32_t> tracks = ChildIds(kAllTracks);
  ASSERT_GE(tracks.size(), 1u);
  for (std::uint32_t t : tracks) {
    EXPECT_EQ(Attributes(Item(t, kSdkTrack))["FILE SIZE"].number, content.size());
  }
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/player/files")) {
    EXPECT_EQ(e.path().extension(), ".mp3");
    ++files;
  }
  EXPECT_EQ(files, tracks.size());
}

}  // namespace
}  // namespace testing_sim
}  // namespace platform
