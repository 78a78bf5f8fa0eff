/*
 * Reads and decodes Opus audio held in an Ogg file through libopusfile, whose functions are
 * resolved from a shared library at the first use and then kept for the life of the process.
 * ReadOpusStream and DecodeOpusStream both open the stream through an OpusFile, which hands
 * libopusfile's reads, seeks and tells to a SourceCursor over the ByteSource and frees the handle
 * when it leaves scope. Reading fills the record from the tags, the total sample count and the
 * mean bitrate. Decoding pulls 16-bit stereo blocks in a loop, writing each to the output and
 * reporting progress by byte position.
 */
#include "formats/ogg/opus_stream.h"

#include <opusfile.h>

#include <climits>
#include <vector>

#include "formats/ogg/ogg_decoder.h"
#include "formats/ogg/ogg_reader.h"
#include "platform/kernel/shared_library.h"

namespace formats {

namespace {

#define TOVARIN_OPUSFILE_FUNCTIONS(X) \
  X(op_open_callbacks)                \
  X(op_free)                          \
  X(op_tags)                          \
  X(op_pcm_total)                     \
  X(op_bitrate)                       \
  X(op_read_stereo)                   \
  X(op_raw_tell)                      \
  X(opus_tags_query)

struct OpusFileFunctions {
  TOVARIN_OPUSFILE_FUNCTIONS(TOVARIN_LIBRARY_MEMBER)
};

bool ResolveOpusFileFunctions(const platform::SharedLibrary& library, OpusFileFunctions& api) {
  bool ok = true;
  TOVARIN_OPUSFILE_FUNCTIONS(TOVARIN_LIBRARY_RESOLVE)
  return ok;
}

// The table is made once and never freed; callers take a null result as the library being
// unavailable and answer 0 or kOggLibraryMissing.
const OpusFileFunctions* OpusFileApi() {
  static auto* functions = new platform::LibraryFunctions<OpusFileFunctions>(kOpusFileLibraryName, "Opus file library",
                                                                             &ResolveOpusFileFunctions);
  return functions->Get();
}

// libopusfile decodes at 48 kHz whatever rate the encoder was given, so lengths divide sample
// counts by this; 96,000 samples make 2 seconds.
constexpr int kOpusRate = 48000;

// libopusfile takes the returned count as the bytes read, and 0 as the end of the stream, so a
// request of no bytes reads nothing.
int ReadCallback(void* stream, unsigned char* buffer, int bytes) {
  if (bytes <= 0) return 0;
  return static_cast<int>(static_cast<SourceCursor*>(stream)->Read(buffer, static_cast<std::size_t>(bytes)));
}

int SeekCallback(void* stream, opus_int64 offset, int whence) {
  return static_cast<SourceCursor*>(stream)->Seek(offset, whence);
}

opus_int64 TellCallback(void* stream) { return static_cast<opus_int64>(static_cast<SourceCursor*>(stream)->position); }

// An open stream, freed on every way out.
class OpusFile {
 public:
  // file_ stays null when the open fails, and every caller checks get() before use; cursor_ is
  // declared before file_, so it exists when the open runs its callbacks.
  OpusFile(const OpusFileFunctions& api, ByteSource& source) : api_(api), cursor_(source) {
    const OpusFileCallbacks callbacks{ReadCallback, SeekCallback, TellCallback, nullptr};
    file_ = api_.op_open_callbacks(&cursor_, &callbacks, nullptr, 0, nullptr);
  }
  ~OpusFile() {
    if (file_ != nullptr) api_.op_free(file_);
  }
  // Copying is deleted because two copies would both free the same handle.
  OpusFile(const OpusFile&) = delete;
  OpusFile& operator=(const OpusFile&) = delete;

  OggOpusFile* get() const { return file_; }

 private:
  const OpusFileFunctions& api_;
  SourceCursor cursor_;
  OggOpusFile* file_ = nullptr;
};

}  // namespace

bool IsOpusStream(ByteSource& source) { return OggStreamCodec(source) == "Opus"; }

int ReadOpusStream(ByteSource& source, AudioRecord& record) {
  const OpusFileFunctions* api = OpusFileApi();
  if (api == nullptr) return 0;
  const OpusFile file(*api, source);
  if (file.get() == nullptr) return 0;
  // A missing tags block only leaves the record's text fields as they were; the rate, length and
  // bitrate are still filled.
  if (const OpusTags* tags = api->op_tags(file.get(), 0)) {
    FillVorbisComments([&](const char* key) { return api->opus_tags_query(tags, key, 0); }, record);
  }
  record.sampleRate = kOpusRate;
  const ogg_int64_t samples = api->op_pcm_total(file.get(), -1);
  // Whole seconds, truncated; the bound keeps the cast to a 32-bit length from overflowing.
  if (samples > 0 && samples / kOpusRate <= INT_MAX) record.length = static_cast<std::int32_t>(samples / kOpusRate);
  const opus_int32 bitsPerSecond = api->op_bitrate(file.get(), -1);
  // Kilobits per second, truncated: 96,500 bits per second gives 96.
  if (bitsPerSecond > 0) record.bitrate = bitsPerSecond / 1000;
  return 1;
}

int DecodeOpusStream(ByteSource& source, OutputFile& output, platform::WAVEFORMATEX& format,
                     const ConversionJob* job, ProgressReporter& progress) {
  const OpusFileFunctions* api = OpusFileApi();
  if (api == nullptr) return kOggLibraryMissing;
  const OpusFile file(*api, source);
  if (file.get() == nullptr) return kOggOpusDamaged;
  format.wFormatTag = platform::WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = kOpusRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = kOpusRate * 4;
  format.cbSize = 0;
  // 120 ms at 48 kHz, the longest an Opus packet holds, in both channels.
  std::vector<opus_int16> pcm(2 * 5760);
  for (;;) {
    if (job != nullptr && job->Cancelled()) return kConversionCancelled;
    // The count asked for is in samples over both channels, and the count returned is per channel,
    // so each one takes two int16 values in the write.
    const int samples = api->op_read_stereo(file.get(), pcm.data(), static_cast<int>(pcm.size()));
    if (samples == OP_HOLE) continue;  // a gap in the data: the stream goes on after it
    if (samples < 0) return kOggOpusDamaged;
    if (samples == 0) break;
    if (!output.Write(pcm.data(), static_cast<std::size_t>(samples) * 2 * sizeof(opus_int16))) return kOggFileError;
    const opus_int64 at = api->op_raw_tell(file.get());
    // Progress is the raw byte offset in the file against the source's size, not a share of the
    // samples.
    progress.Report(at > 0 ? static_cast<std::uint64_t>(at) : 0, source.Size());
  }
  return 0;
}

}  // namespace formats
