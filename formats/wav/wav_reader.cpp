#include "formats/wav/wav_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/text/text.h"

namespace formats {

namespace {

void PutLittleEndian32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

void PutLittleEndian16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// A LIST INFO chunk larger than this is not read.
constexpr std::uint32_t kMaxInfoBytes = 1u << 20;

// An INFO item's text: up to its first NUL, trimmed; UTF-8 as it is, other bytes in the
// Western Windows code page, as WAV taggers write it.
std::string InfoText(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  return platform::Trim(platform::IsValidUtf8(bytes) ? std::string(bytes) : platform::WesternCodePageToUtf8(bytes));
}

// The items of a LIST INFO chunk's body (after "INFO") that the record keeps.
void ReadInfoItems(std::string_view body, AudioRecord& record) {
  const auto set = [](TagText& field, const std::string& text) {
    if (!text.empty()) field.Set(text);
  };
  for (std::size_t at = 0; at + 8 <= body.size();) {
    const std::string_view id = body.substr(at, 4);
    const std::uint32_t size = LittleEndian32(reinterpret_cast<const unsigned char*>(body.data() + at + 4));
    at += 8;
    if (size > body.size() - at) break;  // runs past its list
    const std::string text = InfoText(body.substr(at, size));
    if (id == "INAM") set(record.title, text);
    if (id == "IART") set(record.artist, text);
    if (id == "IPRD") set(record.album, text);
    if (id == "IGNR") set(record.genre, text);
    if (id == "ICMT") set(record.comment, text);
    if (id == "ICRD" && !text.empty()) record.year = platform::ParseInt32(text);
    if ((id == "ITRK" || id == "IPRT") && !text.empty()) record.trackNumber = platform::ParseInt32(text);
    at += std::size_t(size) + (size & 1);
  }
}

// A chunk's id is four printable characters: zeros (a sparse or damaged file) end a walk.
bool IsChunkId(const unsigned char* id) {
  return std::all_of(id, id + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
}

// Every chunk after the RIFF header, the samples too (a tagger puts its LIST after them),
// up to a few thousand: the tags of a LIST INFO chunk.
void ReadWavTags(ByteSource& source, AudioRecord& record) {
  unsigned char header[12];
  std::uint64_t pos = 12;
  for (int chunks = 0; chunks < 4096 && source.ReadExact(pos, header, sizeof header) && IsChunkId(header); ++chunks) {
    const std::uint32_t size = LittleEndian32(header + 4);
    if (std::memcmp(header, "LIST", 4) == 0 && std::memcmp(header + 8, "INFO", 4) == 0 && size >= 4 &&
        size <= kMaxInfoBytes) {
      std::string body(size - 4, '\0');
      if (source.ReadAt(pos + 12, body.data(), body.size()) == body.size()) ReadInfoItems(body, record);
    }
    pos += 8 + std::uint64_t(size) + (size & 1);
  }
}

}  // namespace

bool ReadWavChunks(ByteSource& source, platform::WAVEFORMATEX& format, std::uint32_t& dataOffset,
                   std::uint32_t* dataBytes) {
  // The RIFF header is not checked: a file that only looks like WAV still gives its chunks.
  std::uint64_t pos = 12;
  if (source.Size() < pos) {
    dataOffset = static_cast<std::uint32_t>(source.Size());
    return false;
  }
  unsigned char header[8];
  while (source.ReadExact(pos, header, sizeof header)) {
    const std::uint32_t size = LittleEndian32(header + 4);
    pos += sizeof header;
    if (std::memcmp(header, "data", 4) == 0) {
      dataOffset = static_cast<std::uint32_t>(pos);
      if (dataBytes) *dataBytes = size;
      return true;
    }
    if (std::memcmp(header, "fmt ", 4) == 0 && size >= 16) {
      unsigned char f[16];
      if (!source.ReadExact(pos, f, sizeof f)) break;
      format.wFormatTag = LittleEndian16(f);
      format.nChannels = LittleEndian16(f + 2);
      format.nSamplesPerSec = LittleEndian32(f + 4);
      format.nAvgBytesPerSec = LittleEndian32(f + 8);
      format.nBlockAlign = LittleEndian16(f + 12);
      format.wBitsPerSample = LittleEndian16(f + 14);
      format.cbSize = 0;
    }
    // Chunks are word-aligned: an odd size is followed by a pad byte.
    pos += std::uint64_t(size) + (size & 1);
  }
  dataOffset = static_cast<std::uint32_t>(pos < source.Size() ? pos : source.Size());
  return false;
}

void ReadWavChunks(std::string_view path, platform::WAVEFORMATEX* format, std::uint32_t* dataOffset) {
  if (!format || !dataOffset) return;
  FileSource source;
  if (!source.Open(path)) return;
  ReadWavChunks(source, *format, *dataOffset);
}

void WriteWavHeader(unsigned char* header, const platform::WAVEFORMATEX& format, std::uint32_t dataBytes) {
  if (!header) return;
  const std::uint32_t riffSize = dataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : dataBytes + 36;
  std::memcpy(header, "RIFF", 4);
  PutLittleEndian32(header + 4, riffSize);
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  PutLittleEndian32(header + 16, 16);
  PutLittleEndian16(header + 20, format.wFormatTag);
  PutLittleEndian16(header + 22, format.nChannels);
  PutLittleEndian32(header + 24, format.nSamplesPerSec);
  PutLittleEndian32(header + 28, format.nAvgBytesPerSec);
  PutLittleEndian16(header + 32, format.nBlockAlign);
  PutLittleEndian16(header + 34, format.wBitsPerSample);
  std::memcpy(header + 36, "data", 4);
  PutLittleEndian32(header + 40, dataBytes);
}

int WavReader::Read(ByteSource& source, AudioRecord& record) const {
  platform::WAVEFORMATEX format;
  std::uint32_t dataOffset = 0;
  const bool hasData = ReadWavChunks(source, format, dataOffset);
  // Without a whole sample frame after the data chunk's header the file holds no sound:
  // no bitrate or playing time, so that it is not sent (or converted) as a silent track.
  const std::uint64_t rest = source.Size() - std::min<std::uint64_t>(dataOffset, source.Size());
  const std::uint32_t avg = hasData && rest >= std::max<std::uint16_t>(format.nBlockAlign, 1) ? format.nAvgBytesPerSec : 0;
  record.bitrate = SaturateInt32(std::uint64_t(avg) * 8 / 1000);
  record.sampleRate = static_cast<std::int32_t>(format.nSamplesPerSec);
  record.length = avg ? SaturateInt32(source.Size() / avg) : 0;
  ReadWavTags(source, record);
  return 1;
}

int ReadWavInfo(std::string_view path, AudioRecord& record) {
  return ReadFileWith(WavReader(), path, record);
}

}  // namespace formats
