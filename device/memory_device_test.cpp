/*
 * Tests MemoryDevice through the operations of KernelDevice: walks of tracks, data items,
 * contacts, FM presets and storages, edits of folders and playlists, file transfers against a
 * temporary directory, and injected failures. Every walk follows a first/next pattern in which
 * each call returns how many items remain counting the one it just wrote, so a walk of two answers
 * 2, then 1, then 0. The transfer tests share a fixture that gives each test its own directory and
 * its own device. Injected failures are armed per operation and last for a set number of calls or
 * until ClearFailures.
 */
#include "device/memory_device.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/sortable.h"
#include "platform/paths/paths.h"

namespace device {

namespace {

// Collects the names of a folder's children with any first/next/name triple of member functions,
// so one loop serves data items and contacts alike.
std::vector<std::string> Children(KernelDevice& d, const KernelId& folder,
                                  int (KernelDevice::*first)(const KernelId&, KernelId&),
                                  int (KernelDevice::*next)(const KernelId&, KernelId&),
                                  std::string (KernelDevice::*name)(const KernelId&)) {
  std::vector<std::string> names;
  KernelId item;
  // The walk ends when a call answers 0 or less; the item id is both the cursor handed back to
  // next and the item whose name is read.
  for (int r = (d.*first)(folder, item); r > 0; r = (d.*next)(folder, item)) {
    names.push_back((d.*name)(item));
  }
  return names;
}

TEST(MemoryDeviceTest, TracksAreWalkedInTheOrderAdded) {
  MemoryDevice d;
  // Two tracks with different fields set, so the file name can be built from artist, album and a
  // zero-padded number while the size comes from content.
  const KernelId a = d.AddTrack({.artist = "A", .album = "L", .title = "T", .number = 2});
  const KernelId b = d.AddTrack({.title = "U", .content = "1234"});
  KernelId t;
  // The walk answers the count left including the current track: 2 for a, then 1 for b, then 0
  // when nothing follows.
  EXPECT_EQ(d.GetFirstAudioTrack(t), 2);
  EXPECT_EQ(t, a);
  EXPECT_EQ(d.GetNextAudioTrack(t), 1);
  EXPECT_EQ(t, b);
  EXPECT_EQ(d.GetNextAudioTrack(t), 0);
  // The padded track number 2 becomes "02" in the name built from the tags.
  EXPECT_EQ(d.GetTrackFileName(a), "A - L - 02 - T.mp3");
  // The size is the length of the content, "1234", so 4.
  EXPECT_EQ(d.GetTrackSize(b), 4);
  EXPECT_EQ(d.TrackExists(a), 1);
  EXPECT_EQ(d.DeleteAudioTrack(a), 0);
  EXPECT_EQ(d.TrackExists(a), 0);
  // Once a track is deleted, reading its fields throws instead of returning an empty title.
  EXPECT_THROW(d.GetTrackTitle(a), DeviceError);
}

TEST(MemoryDeviceTest, DataFolders) {
  MemoryDevice d;
  KernelId root;
  EXPECT_EQ(d.GetDataRootFolder(root), 1);
  EXPECT_EQ(root.word[1], 1u);  // folders carry word 1 = 1
  KernelId docs;
  EXPECT_EQ(d.CreateDataFolder("Docs", root, docs), 0);
  KernelId again;
  // The name is matched without regard to case, so "docs" finds "Docs": the status is 11 and the
  // existing id is handed back.
  EXPECT_EQ(d.CreateDataFolder("docs", root, again), 11);
  EXPECT_EQ(again, docs);
  const KernelId file = d.AddDataFile(docs, "a.txt", "hello");
  EXPECT_EQ(file.word[1], 0u);
  // A default KernelId places the file in the root, as the root listing below shows.
  d.AddDataFile(KernelId(), "top.bin", "x");

  auto names = [&](const KernelId& f) {
    return Children(d, f, &KernelDevice::GetFirstDataItem, &KernelDevice::GetNextDataItem,
                    &KernelDevice::GetDataItemName);
  };
  EXPECT_EQ(names(root), (std::vector<std::string>{"Docs", "top.bin"}));
  EXPECT_EQ(names(docs), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(d.GetDataFileSize(file), 5);
  EXPECT_EQ(d.IsDataFolder(docs), 1);
  EXPECT_EQ(d.IsDataFolder(file), 0);
  EXPECT_EQ(d.GetDataFileCount(), 2);

  // Nested walks keep a cursor per folder.
  KernelId outer, inner;
  // Root has two children (Docs and top.bin), so the first call answers 2; docs has one child, so
  // its walk answers 1.
  ASSERT_EQ(d.GetFirstDataItem(root, outer), 2);
  ASSERT_EQ(d.GetFirstDataItem(docs, inner), 1);
  // Starting the walk of docs did not reset the walk of root, which moves on to its second child.
  EXPECT_EQ(d.GetNextDataItem(root, outer), 1);
  EXPECT_EQ(d.GetDataItemName(outer), "top.bin");

  KernelId parent;
  EXPECT_EQ(d.GetDataItemParent(file, parent), 1);
  EXPECT_EQ(parent, docs);
  EXPECT_EQ(d.MoveDataItem(file, root), 0);
  // A moved item is appended after the children the target already has.
  EXPECT_EQ(names(root), (std::vector<std::string>{"Docs", "top.bin", "a.txt"}));
  // The root itself cannot be moved into one of its own folders.
  EXPECT_THROW(d.MoveDataItem(root, docs), DeviceError);
  // The new name collides with top.bin without regard to case, so the rename is refused with
  // status 7.
  EXPECT_EQ(d.RenameDataFile(file, "TOP.BIN"), 7);
  EXPECT_EQ(d.RenameDataFile(file, "b.txt"), 0);
  EXPECT_EQ(d.GetDataItemName(file), "b.txt");
  // Docs is empty by now, since a.txt (renamed b.txt) was moved out of it.
  EXPECT_EQ(d.DeleteDataFolder(docs), 0);
  EXPECT_EQ(names(root), (std::vector<std::string>{"top.bin", "b.txt"}));
  // The root folder cannot be deleted.
  EXPECT_THROW(d.DeleteDataFolder(root), DeviceError);
}

TEST(MemoryDeviceTest, NotesContactsPresetsAndStorage) {
  MemoryDevice d;
  KernelId notes;
  d.GetNotesRootFolder(notes);
  KernelId note;
  EXPECT_EQ(d.CreateNote("Todo", notes, note), 0);
  EXPECT_EQ(d.SetNoteText(note, "milk"), 0);
  EXPECT_EQ(d.GetNoteText(note), "milk");
  EXPECT_EQ(d.GetNoteName(note), "Todo");
  EXPECT_EQ(d.IsNoteFolder(notes), 1);

  ContactRecord card;
  card.field[kContactFirstName].Set("Ann");
  KernelId contact;
  EXPECT_EQ(d.CreateContact("Ann", card, d.ContactsRoot(), contact), 0);
  // A contact name that differs only in case from an existing one is refused with status 7.
  EXPECT_EQ(d.CreateContact("ann", card, d.ContactsRoot(), contact), 7);
  ContactRecord back;
  EXPECT_EQ(d.GetContactRecord(contact, back), 0);
  EXPECT_EQ(back.field[kContactFirstName].GetText(), "Ann");
  EXPECT_EQ(Children(d, d.ContactsRoot(), &KernelDevice::GetFirstContact,
                     &KernelDevice::GetNextContact, &KernelDevice::GetContactName),
            (std::vector<std::string>{"Ann"}));

  const KernelId preset = d.AddFMPreset("Radio", 10110);
  KernelId p;
  EXPECT_EQ(d.GetFirstFMPreset(p), 1);
  EXPECT_EQ(p, preset);
  EXPECT_EQ(d.GetFMPresetFrequency(p), 10110);
  EXPECT_EQ(d.GetNextFMPreset(p), 0);

  d.AddStorage("Internal", 100, 50);
  d.AddStorage("Card", 200, 10);
  KernelId s;
  // Two storages, so the first call answers 2 and gives the one added first.
  EXPECT_EQ(d.GetFirstStorage(s), 2);
  EXPECT_EQ(d.GetStorageName(s), "Internal");
  EXPECT_EQ(d.GetNextStorage(s), 1);
  // After GetNextStorage the cursor is on "Card", whose free space is 10.
  EXPECT_EQ(d.GetStorageFreeKB(s), 10);
}

TEST(MemoryDeviceTest, PlaylistOperations) {
  MemoryDevice d;
  const KernelId a = d.AddTrack({.title = "a", .number = 2});
  const KernelId b = d.AddTrack({.title = "b", .number = 1});
  const KernelId c = d.AddTrack({.title = "c", .number = 3});
  KernelId rock;
  EXPECT_EQ(d.CreatePlaylist("Rock", rock), 0);
  EXPECT_EQ(rock.GetName(), "Rock");
  KernelId same;
  // Surrounding spaces are trimmed before matching, so " Rock " finds the existing playlist:
  // status 4 and its id.
  EXPECT_EQ(d.CreatePlaylist(" Rock ", same), 4);
  EXPECT_EQ(same, rock);
  KernelId lower;
  EXPECT_EQ(d.CreatePlaylist("rock", lower), 0);  // case-sensitive

  d.ClearPendingIds();
  // The pending list keeps duplicates and order, so a appears twice in the playlist.
  for (const KernelId& t : {a, b, c, a}) d.AddPendingId(t);
  EXPECT_EQ(d.AddPendingToPlaylist(rock), 0);
  auto titles = [&] {
    std::string s;
    for (const KernelId& t : d.PlaylistItems(rock)) s += d.GetTrackTitle(t);
    return s;
  };
  EXPECT_EQ(titles(), "abca");
  // Moves index 0 to index 3: "abca" without its first a is "bca", and inserting a at 3 gives
  // "bcaa".
  EXPECT_EQ(d.MovePlaylistItem(rock, 0, 3), 0);
  EXPECT_EQ(titles(), "bcaa");
  // The reverse move takes the last a and puts it first again, giving "abca".
  EXPECT_EQ(d.MovePlaylistItem(rock, 3, 0), 0);
  EXPECT_EQ(titles(), "abca");
  // With four items index 4 is out of range, and the move throws.
  EXPECT_THROW(d.MovePlaylistItem(rock, 4, 0), DeviceError);
  EXPECT_EQ(d.SortPlaylist(rock, kSortTitle), 0);
  EXPECT_EQ(titles(), "aabc");
  d.ClearPendingIds();
  d.AddPendingId(a);
  // Removing pending id a removes every occurrence of it, so "aabc" becomes "bc".
  EXPECT_EQ(d.RemovePendingFromPlaylist(rock), 0);
  EXPECT_EQ(titles(), "bc");
  EXPECT_EQ(d.ShufflePlaylist(rock), 0);
  EXPECT_EQ(d.PlaylistItems(rock).size(), 2u);
  // The new name is trimmed as well, so it is stored as "Stone".
  EXPECT_EQ(d.RenamePlaylist(rock, "  Stone "), 0);
  EXPECT_EQ(d.GetPlaylistName(rock), "Stone");
  EXPECT_EQ(d.DeletePlaylist(rock), 0);
  EXPECT_THROW(d.GetPlaylistName(rock), DeviceError);
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name joins the process id and the test name, so tests run side by side do not
    // share files.
    dir = std::filesystem::temp_directory_path() /
          ("device_transfer_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Local(const std::string& name) {
    // Tests hand the device paths in the platform's form, converted from the POSIX path of the
    // temporary directory.
    return platform::FromPosixPath((dir / name).string());
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Write(const std::string& name, const std::string& content) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // device reads them.
    std::ofstream(dir / name, std::ios::binary) << content;
  }
  std::filesystem::path dir;
  MemoryDevice d;
};

TEST_F(TransferTest, UploadAndDownloadCarryTheBytes) {
  Write("song.mp3", "ID3 bytes");
  TrackRecord r;
  r.artist.Set("A");
  r.title.Set("T");
  KernelId track;
  // An upload taken as a new track answers 9; the size check below is 9 as well because "ID3
  // bytes" is nine bytes long.
  EXPECT_EQ(d.UploadTrack(Local("song.mp3"), r, track), 9);
  EXPECT_EQ(d.GetTrackSize(track), 9);
  // The track's file name comes from the uploaded file, not from its tags.
  EXPECT_EQ(d.GetTrackFileName(track), "song.mp3");
  KernelId again;
  // The same file with the same tags is refused with 7, and the existing track's id is handed
  // back.
  EXPECT_EQ(d.UploadTrack(Local("song.mp3"), r, again), 7);
  EXPECT_EQ(again, track);
  EXPECT_EQ(d.DownloadTrack(track, Local("copy.mp3"), 1), 0);
  EXPECT_EQ(Read("copy.mp3"), "ID3 bytes");

  d.RecordOf(track).playOnly = 1;
  // Setting playOnly on the stored record makes the download refuse with status 6.
  EXPECT_EQ(d.DownloadTrack(track, Local("locked.mp3"), 1), 6);

  KernelId missing;
  // A local file that does not exist makes the upload answer 1.
  EXPECT_EQ(d.UploadTrack(Local("nothing.mp3"), r, missing), 1);

  Write("doc.txt", "data");
  KernelId item;
  // The empty final text argument is passed as an empty view.
  EXPECT_EQ(d.UploadDataFile(Local("doc.txt"), d.DataRoot(), item, {}), 9);
  EXPECT_EQ(d.GetDataItemName(item), "doc.txt");
  EXPECT_EQ(d.DownloadDataFile(item, Local("doc2.txt")), 0);
  EXPECT_EQ(Read("doc2.txt"), "data");
}

// As the player: the same song file sent again is refused as existing; a file of other
// bytes, or other tags, is another track.
TEST_F(TransferTest, TheSameSongFileSentAgainIsRefusedAndAnyOtherTaken) {
  Write("song.mp3", "bytes");
  Write("other.mp3", "other bytes");
  const auto record = [](const char* artist, const char* album, const char* title, int year = 2001, int number = 3) {
    TrackRecord r;
    r.artist.Set(artist);
    r.album.Set(album);
    r.title.Set(title);
    r.year = year;
    r.trackNumber = number;
    return r;
  };
  KernelId held;
  ASSERT_EQ(d.UploadTrack(Local("song.mp3"), record("Artist", "Album", "Title"), held), 9);
  const struct {
    const char* what;
    const char* file;
    TrackRecord record;
    int status;
  } cases[] = {
      {"the same file and tags", "song.mp3", record("Artist", "Album", "Title"), 7},
      {"the same tags, other bytes", "other.mp3", record("Artist", "Album", "Title"), 9},
      {"another title", "song.mp3", record("Artist", "Album", "Title 2"), 9},
      {"another album", "song.mp3", record("Artist", "Album 2", "Title"), 9},
      {"another artist", "song.mp3", record("Artist 2", "Album", "Title"), 9},
      {"other capitals", "song.mp3", record("artist", "album", "title"), 9},
      {"another year", "song.mp3", record("Artist", "Album", "Title", 2002), 9},
      {"another track number", "song.mp3", record("Artist", "Album", "Title", 2001, 4), 9},
  };
  // For each case the track count grows by one exactly when the upload is taken (9) and stays the
  // same when it is refused (7).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = d.TrackCount();
    KernelId track;
    EXPECT_EQ(d.UploadTrack(Local(c.file), c.record, track), c.status);
    EXPECT_EQ(d.TrackCount(), before + (c.status == 9 ? 1 : 0));
    if (c.status == 7) {
      EXPECT_EQ(track, held);
    }
  }
}

TEST_F(TransferTest, FullStorageRefusesTheUpload) {
  Write("big.mp3", std::string(4096, 'b'));
  // The file is 4096 bytes, 4 KB, more than the 3 KB of total space set here, so the upload
  // answers 8 and stores nothing.
  d.Info().totalKB = 3;
  TrackRecord r;
  KernelId track;
  EXPECT_EQ(d.UploadTrack(Local("big.mp3"), r, track), 8);
  EXPECT_EQ(d.TrackCount(), 0u);
}

TEST(FailureInjectionTest, StatusAndErrorsForAGivenNumberOfCalls) {
  MemoryDevice d;
  // SetVolume answers status 2 with the given reply text for the next two calls, then runs
  // normally.
  d.FailWithStatus(DeviceOp::SetVolume, 2, "Device busy.", 2);
  EXPECT_EQ(d.SetVolume(10), 2);
  EXPECT_EQ(d.GetCurrentBlock()->replyText.GetText(), "Device busy.");
  EXPECT_EQ(d.SetVolume(10), 2);
  EXPECT_EQ(d.SetVolume(10), 0);  // the third call goes through
  EXPECT_EQ(d.GetVolume(), 10);

  d.FailWithStatus(DeviceOp::GetModelName, 1);
  // GetModelName, armed with status 1 and no text, returns an empty name instead of the model
  // name.
  EXPECT_EQ(d.GetModelName(), "");
  d.ClearFailures();
  EXPECT_EQ(d.GetModelName(), "Memory Player");

  // Operations of the base class fail too, and so do the calls the base makes itself.
  d.AddTrack({.artist = "A", .title = "T"});
  // An error armed on GetTrackArtist surfaces through GetFirstArtist, which calls it, with its
  // code, source and detail intact.
  d.FailWithError(DeviceOp::GetTrackArtist, platform::E_UNEXPECTED, "Device", "lost");
  FixedString256 name;
  try {
    d.GetFirstArtist(name);
    FAIL() << "no error";
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code(), platform::E_UNEXPECTED);
    EXPECT_EQ(e.source(), "Device");
    EXPECT_EQ(e.detail(), "lost");
  }
  d.ClearFailures();
  EXPECT_EQ(d.GetFirstArtist(name), 1);  // the failed rebuild is run again

  d.FailWithError(DeviceOp::ClearQueue);
  // An error armed with no details still throws DeviceError.
  EXPECT_THROW(d.ClearQueue(), DeviceError);
}

TEST(FailureInjectionTest, CapabilitiesAnswerAsSet) {
  MemoryDevice d;
  EXPECT_EQ(d.SupportsPlaylists(), 1);
  // By default the device answers 1 for playlist support and 0 for the storage list.
  EXPECT_EQ(d.SupportsStorageList(), 0);
  d.SetCapability(DeviceOp::SupportsPlaylists, 0);
  EXPECT_EQ(d.SupportsPlaylists(), 0);
  DeviceRequestBlock block;
  block.opcode = OpCode(DeviceOp::SupportsPlaylists);
  // The result field is preset to 5 so the check proves Dispatch writes the set capability, 0,
  // over it.
  block.intResult = 5;
  d.Dispatch(&block);
  EXPECT_EQ(block.intResult, 0);
}

}  // namespace

}  // namespace device
