// A batch of tracks as the request block carries it, from any bytes: no crash, no read
// outside the batch, no text longer than its field, never more tracks than it counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "device/track_batch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<char> bytes(data, data + size);  // exactly the input: a read past it is caught
  device::TrackBatchReader reader(bytes);
  device::KernelId track;
  device::TrackRecord record;
  std::uint32_t read = 0;
  while (reader.Next(track, record)) {
    if (++read > reader.Count()) std::abort();
    if (track.GetName().size() > 256 || record.path.GetText().size() > 260 || record.title.GetText().size() > 256) {
      std::abort();
    }
  }
  return 0;
}
