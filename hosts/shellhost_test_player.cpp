// Test helper: trayhub's start-up and window around an in-memory player, for the tests
// that run shellhost against kinds of content and trouble the demo player lacks.
//   $SHELLHOST_TEST_PLAYER  "full" (default): the in-memory demo catalogue with its
//                           storage medium listed; "disconnected": a player that never
//                           connects
//   $SHELLHOST_TEST_FAIL    the name of an operation that always fails ("GetFirstArtist")
//   $SHELLHOST_TEST_TRACKS  a number: a player of that many tracks and nothing else
//   $SHELLHOST_TEST_ODD_NAMES  set: the demo catalogue with a track and a playlist whose
//                           names hold line breaks and a tab, as tags and players may
//   $SHELLHOST_TEST_TIMES   set: the demo catalogue's tracks added, changed and played at
//                           times of three years, mornings and afternoons, at sample rates
//                           from 8 to 48 kHz, on a player without storage media
// Started like trayhub; its variant is trayhub's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "device/operations.h"
#include "manager/hosted_device.h"
#include "manager/manager_app.h"

using namespace manager;

using namespace device;

namespace {

class NeverConnected : public MemoryDeviceBase {
 public:
  NeverConnected() { SetConnected(false); }
  void Connect() override {}
};

std::unique_ptr<KernelDevice> MakePlayer() {
  const char* kind = std::getenv("SHELLHOST_TEST_PLAYER");
  if (kind != nullptr && std::strcmp(kind, "disconnected") == 0) return std::make_unique<NeverConnected>();
  auto device = std::make_unique<MemoryDevice>();
  if (const char* tracks = std::getenv("SHELLHOST_TEST_TRACKS"); tracks != nullptr && *tracks != '\0') {
    const int count = std::atoi(tracks);
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      device->AddTrack({.artist = "Artist " + std::to_string(i % 97), .album = "Album " + std::to_string(i % 389),
                        .title = "Title " + n, .genre = "Genre " + std::to_string(i % 13), .number = i % 20 + 1,
                        .year = 1990 + i % 30, .length = 180 + i % 120, .fileSize = 4000000});
    }
    return device;
  }
  SeedDemoCatalogue(*device);
  if (std::getenv("SHELLHOST_TEST_ODD_NAMES") != nullptr) {
    const KernelId odd = device->AddTrack({.artist = "Line", .album = "Break", .title = "Two\r\nLines", .genre = "Tab\tGenre",
                                           .number = 1, .length = 200});
    device->AddPlaylist("Late\r\nNight\tMix", {odd});
  }
  if (std::getenv("SHELLHOST_TEST_TIMES") != nullptr) {
    static const int kRates[] = {8000, 48000, 44100, 22050, 11025, 32000};
    KernelId track;
    int i = 0;
    for (int n = device->GetFirstAudioTrack(track); n != 0; n = device->GetNextAudioTrack(track), ++i) {
      std::tm tm{};
      tm.tm_year = 124 + i % 3, tm.tm_mon = i % 12, tm.tm_mday = 5 + i % 7, tm.tm_hour = i % 2 != 0 ? 13 : 9;
      TrackRecord& r = device->RecordOf(track);
      r.addedTime = r.modifiedTime = r.lastPlayed = static_cast<std::uint32_t>(timegm(&tm));
      r.sampleRate = kRates[i % 6];
    }
    device->InvalidateTrackIndex();
    return device;  // a jukebox: its tracks show every column
  }
  device->SetCapability(DeviceOp::SupportsStorageList, 1);
  if (const char* fail = std::getenv("SHELLHOST_TEST_FAIL"); fail != nullptr && *fail != '\0') {
#define SHELLHOST_FAIL_ROW(code, Name, ...) \
  if (std::strcmp(fail, #Name) == 0) device->FailWithError(DeviceOp::Name, platform::E_FAIL, "Test Player", "It failed on purpose.");
    KERNEL_DEVICE_OPERATIONS(SHELLHOST_FAIL_ROW)
#undef SHELLHOST_FAIL_ROW
  }
  return device;
}

}  // namespace

int main(int argc, char** argv) {
  ManagerStartup startup;
  for (int i = 1; i < argc; ++i) startup.arguments.emplace_back(argv[i]);
  startup.identityPath = "trayhub";
  startup.makeDevice = MakePlayer;
  OmbrixManagerApp app(std::move(startup));
  if (!app.InitInstance()) return 0;
  return app.Run();
}
