/*
 * Reads audiobook facts by handing the file to the runtime named by the AudibleRuntime setting,
 * which fills a fixed-size information block. Read then picks numbers and texts out of that block
 * at the header's offsets. Without a setting, or when the call does not report kFilled, Read
 * writes nothing to the record and answers 0.
 */
#include "formats/audible/audible_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "standins/media/audible.h"

namespace formats {

namespace {

// A zero-terminated text of at most `size` bytes at `offset`.
std::string_view Text(const unsigned char* info, std::size_t offset, std::size_t size) {
  return platform::ReadField(reinterpret_cast<const char*>(info + offset), size);
}

}  // namespace

int GetAudibleFileInfo(std::string_view path, unsigned char* info) {
  const std::string runtime = ReadSetting(setting::AudibleRuntime);
  if (runtime.empty()) return 0;
  const platform::AudibleInfoResult result =
      platform::CallAudibleFileInfo(platform::ToPosixPath(runtime), platform::ToPosixPath(path), info);
  return result == platform::AudibleInfoResult::kFilled ? 1 : 0;
}

int AudibleReader::Read(ByteSource& source, AudioRecord& record) const {
  // One byte more than the runtime fills, so the description always ends.
  std::vector<unsigned char> info(platform::kAudibleInfoSize + 1, 0);
  if (!GetAudibleFileInfo(source.Path(), info.data())) return 0;
  // The last byte is forced to 0 after the fill, so the description stops inside the vector even
  // when the runtime leaves no terminator.
  info.back() = 0;
  // Integer division by 1000 turns 3,723,000 milliseconds into a length of 3723, and the bitrate
  // is divided the same way.
  record.length = SaturateInt32(LittleEndian32(&info[kAudibleMillisecondsOffset]) / 1000);
  record.bitrate = SaturateInt32(LittleEndian32(&info[kAudibleBitrateOffset]) / 1000);
  record.sampleRate = SaturateInt32(LittleEndian32(&info[kAudibleSampleRateOffset]));
  record.title.Set(Text(info.data(), kAudibleTitleOffset, kAudibleTitleSize));
  record.artist.Set(Text(info.data(), kAudibleAuthorOffset, kAudibleAuthorSize));
  record.album.Set("Audio Book");
  const std::string_view description =
      Text(info.data(), kAudibleDescriptionOffset, info.size() - kAudibleDescriptionOffset);
  // The comment keeps the prefix whose byte length Utf8PrefixLength gives for 200, so the test's
  // longer description of d's comes out as 200 of them.
  record.comment.Set(description.substr(0, platform::Utf8PrefixLength(description, 200)));
  record.genre.Set("Spoken Word");
  return 1;
}

int ReadAudibleTags(std::string_view path, AudioRecord& record) {
  return ReadFileWith(AudibleReader(), path, record);
}

}  // namespace formats
