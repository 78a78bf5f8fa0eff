#include "transfer/audio_file_tags.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "device/codec.h"
#include "formats/audio_file_tags.h"
#include "formats/ogg/ogg_reader.h"
#include "transfer/timed_worker.h"

using namespace device;
using namespace formats;

namespace transfer {

namespace {

// Both records keep texts of the same length, so a text goes across whole.
static_assert(sizeof(FixedString256::text) == kTagTextBytes);

// The fields both records have, each with its place in either; a field goes across by the
// same row both ways. The numbers of other widths (tempo, compilation) are written out.
struct TextPlace {
  FixedString256 TrackRecord::*track;
  TagText AudioRecord::*file;
};
constexpr TextPlace kTexts[] = {
    {&TrackRecord::artist, &AudioRecord::artist},     {&TrackRecord::album, &AudioRecord::album},
    {&TrackRecord::title, &AudioRecord::title},       {&TrackRecord::genre, &AudioRecord::genre},
    {&TrackRecord::comment, &AudioRecord::comment},   {&TrackRecord::composer, &AudioRecord::composer},
    {&TrackRecord::grouping, &AudioRecord::grouping},
};
struct NumberPlace {
  std::int32_t TrackRecord::*track;
  std::int32_t AudioRecord::*file;
};
constexpr NumberPlace kNumbers[] = {
    {&TrackRecord::length, &AudioRecord::length},         {&TrackRecord::trackNumber, &AudioRecord::trackNumber},
    {&TrackRecord::trackCount, &AudioRecord::trackCount}, {&TrackRecord::year, &AudioRecord::year},
    {&TrackRecord::bitrate, &AudioRecord::bitrate},       {&TrackRecord::sampleRate, &AudioRecord::sampleRate},
    {&TrackRecord::discNumber, &AudioRecord::discNumber}, {&TrackRecord::discCount, &AudioRecord::discCount},
};

// The one worker of timed tag writes in this process. Never destroyed: a write that hangs
// must not hold up the end of the process.
TimedWorker& TagWriteWorker() {
  static TimedWorker* worker = new TimedWorker();
  return *worker;
}

}  // namespace

int GetAudioFileCodec(std::string_view path) { return GetCodecFromPath(path); }

Codec FormatsCodec(int codec) {
  switch (codec) {
    case kCodecWav: return Codec::kWav;
    case kCodecMp3: return Codec::kMp3;
    case kCodecWma: return Codec::kWma;
    case kCodecM4a: return Codec::kM4a;
    case kCodecAa: return Codec::kAudible;
    case kCodecM4p: return Codec::kM4p;
    case kCodecM4b: return Codec::kM4b;
    case kCodecMp4: return Codec::kMp4;
    case kCodecOgg: return Codec::kOgg;
    case kCodecFlac: return Codec::kFlac;
    default: return Codec::kNone;
  }
}

AudioRecord AudioRecordOf(const TrackRecord& record) {
  AudioRecord file;
  file.path = record.path.Str();
  file.codec = FormatsCodec(GetAudioFileCodec(file.path));
  for (const TextPlace& t : kTexts) (file.*t.file).Set((record.*t.track).GetText());
  for (const NumberPlace& n : kNumbers) file.*n.file = record.*n.track;
  file.tempo = record.tempo;
  file.compilation = record.compilation;
  return file;
}

void StoreAudioRecord(const AudioRecord& file, TrackRecord& record) {
  // The record's field holds 32 bits: a larger file reads as the largest size it holds,
  // never as a wrapped (negative or small) one.
  record.fileSize = static_cast<std::int32_t>(
      std::min<std::uint64_t>(file.fileSize, std::numeric_limits<std::int32_t>::max()));
  for (const TextPlace& t : kTexts) (record.*t.track).Set((file.*t.file).GetText());
  for (const NumberPlace& n : kNumbers) record.*n.track = file.*n.file;
  record.tempo = file.tempo;
  record.compilation = file.compilation;
}

int ReadAudioFileTags(std::string_view path, TrackRecord& record) {
  record.path.Set(path);
  FileSource source;
  if (!source.Open(path)) return 0;
  const int codec = GetAudioFileCodec(path);
  record.codec = static_cast<std::uint8_t>(codec);
  // The counters and the rating are the player's: a file read anew has none.
  record.extraNumber1 = 0;
  record.extraNumber2 = 0;
  record.extraNumber3 = 0;
  record.playCount = 0;
  record.rating = 0;
  AudioRecord file = AudioRecordOf(record);
  file.codec = FormatsCodec(codec);
  const int result = formats::ReadAudioFileTags(source, file);
  StoreAudioRecord(file, record);
  return result;
}

std::string UndecodedAudioOf(std::string_view path) {
  FileSource source;
  return source.Open(path) ? formats::OggStreamCodec(source) : std::string();
}

int WriteAudioFileTags(const TrackRecord& record) { return formats::WriteAudioFileTags(AudioRecordOf(record)); }

int WriteAudioFileTagsTimed(const TrackRecord& record, std::chrono::milliseconds limit) {
  // The worker keeps its own copy: it may outlive this call.
  auto parked = std::make_shared<const AudioRecord>(AudioRecordOf(record));
  return TagWriteWorker().Run(limit, [parked](TimedCall& call) {
    // Writes a copy, then replaces the file only while its caller waits.
    PreparedTagWrite write(*parked);
    call.Complete([&] { return write.Commit(); });
  });
}

}  // namespace transfer
