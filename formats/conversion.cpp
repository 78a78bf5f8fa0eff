/*
 * Implements the pieces every conversion shares: the fixed PCM format and a byte-for-byte format
 * comparison, percentage reports that are sent only when they change and fall on a step, reading
 * of a WAV file's data chunk in bounded pieces, and an output file. When asked for a WAV header,
 * the output file reserves 44 zero bytes in Create and fills them in Finish, once the data length
 * is known. OutputFile must be used as Create, then any number of Writes, then Finish. A failed
 * write sticks and makes Finish skip the header and return false.
 */
#include "formats/conversion.h"

#include <algorithm>
#include <cstring>

#include "common/settings.h"
#include "formats/wav/wav_reader.h"
#include "platform/paths/paths.h"

namespace formats {

platform::WAVEFORMATEX FixedPcmFormat() {
  platform::WAVEFORMATEX f;
  f.wFormatTag = platform::WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  // 44,100 frames a second times a 4-byte block (2 channels of 2 bytes) gives 176,400.
  f.nAvgBytesPerSec = 176400;
  f.nBlockAlign = 4;
  f.wBitsPerSample = 16;
  f.cbSize = 0;
  return f;
}

bool SameFormat(const platform::WAVEFORMATEX& a, const platform::WAVEFORMATEX& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void ProgressReporter::Report(std::uint64_t done, std::uint64_t total) {
  if (!progress_ || total == 0) return;
  // done is clamped to total, so an overshoot reports 100. For example, done 150 of 200 gives 75,
  // which is reported with step 5 but dropped with step 10.
  const std::uint64_t p = (done >= total ? total : done) * 100 / total;
  const int percent = static_cast<int>(p);
  if (percent == last_ || percent % step_ != 0) return;
  last_ = percent;
  progress_(user_, kConversionProgress, percent, 100);
}

bool WavInput::Open(std::string_view path) {
  if (!source_.Open(path)) return false;
  format_ = platform::WAVEFORMATEX();
  std::uint32_t offset = 0, declared = 0;
  const bool hasData = ReadWavChunks(source_, format_, offset, &declared);
  dataOffset_ = offset;
  // These are the bytes after the data offset, or 0 when the offset lies past the end; the min
  // keeps the subtraction from wrapping.
  const std::uint64_t rest = source_.Size() - std::min<std::uint64_t>(offset, source_.Size());
  // Past 4 GB a writer can only declare 0xFFFFFFFF (ours saturates there): the data is
  // the rest of the file, not its first 4 GB.
  const bool counted = hasData && declared != 0 && declared <= rest && !(declared == 0xFFFFFFFFu && rest > declared);
  // For example, a declared 1,000 with only 800 bytes left reads those 800, and a declared 0 reads
  // everything after the offset.
  dataBytes_ = counted ? declared : rest;
  position_ = 0;
  return true;
}

std::size_t WavInput::Read(void* buffer, std::size_t count) {
  const std::uint64_t left = dataBytes_ - position_;
  // Never reads past the bounded data; at its end count becomes 0 and no read is made.
  if (count > left) count = static_cast<std::size_t>(left);
  const std::size_t n = count ? source_.ReadAt(dataOffset_ + position_, buffer, count) : 0;
  position_ += n;
  return n;
}

// Clamped at zero, so stepping back more than was read returns to the start of the data instead of
// wrapping.
void WavInput::StepBack(std::size_t count) { position_ -= count > position_ ? position_ : count; }

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
}

bool OutputFile::Create(std::string_view path, bool wavHeader) {
  file_ = std::fopen(platform::ToPosixPath(path).c_str(), "wb");
  if (!file_) return false;
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 18);
  wavHeader_ = wavHeader;
  failed_ = false;
  dataBytes_ = 0;
  if (wavHeader_) {
    const unsigned char zeros[kWavHeaderSize] = {};
    // The zeros make the data start at byte 44; Finish seeks back and overwrites them.
    failed_ = std::fwrite(zeros, 1, sizeof zeros, file_) != sizeof zeros;
  }
  return !failed_;
}

bool OutputFile::Write(const void* data, std::size_t count) {
  if (!file_ || failed_) return false;
  if (count && std::fwrite(data, 1, count, file_) != count) failed_ = true;
  dataBytes_ += count;
  return !failed_;
}

bool OutputFile::Finish(const platform::WAVEFORMATEX* format) {
  if (!file_) return false;
  if (wavHeader_ && !failed_) {
    unsigned char header[kWavHeaderSize];
    // Saturates at 0xFFFFFFFF for data past 4 GB, the value WavInput::Open takes to mean the rest
    // of the file.
    const std::uint32_t bytes = dataBytes_ > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(dataBytes_);
    WriteWavHeader(header, format ? *format : FixedPcmFormat(), bytes);
    failed_ = std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file_) != sizeof header;
  }
  // fclose flushes the 256 KB buffer, so a late write error shows up here; file_ is nulled so the
  // destructor does not close it again.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

std::string CodecLibraryPath(const setting::SharedString& row, const char* systemLibrary) {
  const std::string path = ReadSetting(row);
  // A path is mapped like any other; a bare library name is searched by the loader.
  return path.empty() ? std::string(systemLibrary) : platform::ToPosixPath(path);
}

}  // namespace formats
