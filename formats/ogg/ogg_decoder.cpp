/*
 * Decodes Ogg Vorbis to 16-bit PCM through libogg and libvorbis functions resolved at run time,
 * while Opus streams go to DecodeOpusStream before any library loads. Decode feeds the source into
 * one sync state in 4,096-byte pieces and takes logical streams one after another: three header
 * packets, then synthesis until an end-of-stream page or the end of input. The first stream fixes
 * the output format; a later one with other rate or channels goes through an ACM StreamConverter.
 * LogicalStream and SyncState release the library state on every return, and DecodeOggVorbis
 * finishes the WAV file with the format only after a 0.
 */
#include "formats/ogg/ogg_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/ogg/ogg_library.h"
#include "formats/ogg/opus_stream.h"
#include "standins/media/acm.h"

namespace formats {

namespace {

// What the decoding loop calls, from both libraries.
struct OggApi : OggFunctions, VorbisFunctions {};

// Both libraries must load and every listed function resolve; the paths come from the settings
// with the default names as fallback.
bool LoadOgg(OggApi& api) {
  const platform::SharedLibrary* ogg =
      platform::SharedLibrary::Load(CodecLibraryPath(setting::OggLibrary, kOggLibraryName));
  if (!ogg) return false;
  const platform::SharedLibrary* vorbis =
      platform::SharedLibrary::Load(CodecLibraryPath(setting::VorbisLibrary, kVorbisLibraryName));
  if (!vorbis) return false;
  return ResolveOggFunctions(*ogg, api) && ResolveVorbisFunctions(*vorbis, api);
}

// Bytes read per Feed, and, divided by the channel count, the samples per channel converted per
// pass.
constexpr int kPiece = 4096;

// The state of one logical stream, cleared on every way out.
struct LogicalStream {
  const OggApi& api;
  ogg_stream_state stream;
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  // The dsp and block state exist only once vorbis_synthesis_init succeeded; returns taken before
  // that, such as a corrupt header, leave them uninitialised, so the destructor clears them only
  // when this is set.
  bool dspReady = false;

  LogicalStream(const OggApi& a, int serial) : api(a) {
    api.ogg_stream_init(&stream, serial);
    api.vorbis_info_init(&info);
    api.vorbis_comment_init(&comment);
  }
  // Clears in reverse order of setup: block and dsp depend on info.
  ~LogicalStream() {
    if (dspReady) {
      api.vorbis_block_clear(&block);
      api.vorbis_dsp_clear(&dsp);
    }
    api.ogg_stream_clear(&stream);
    api.vorbis_comment_clear(&comment);
    api.vorbis_info_clear(&info);
  }
};

// One sync layer for the whole input, kept across logical streams, since pages of the next chained
// stream may already be buffered in it.
struct SyncState {
  const OggApi& api;
  ogg_sync_state sync;
  explicit SyncState(const OggApi& a) : api(a) { api.ogg_sync_init(&sync); }
  ~SyncState() { api.ogg_sync_clear(&sync); }
};

// Converts a later stream of a chained file to the format of the first one, which the
// output's one header declares.
class StreamConverter {
 public:
  StreamConverter() : buffer_(1 << 16) {}
  ~StreamConverter() {
    if (stream_) {
      platform::acmStreamUnprepareHeader(stream_, &header_);
      platform::acmStreamClose(stream_);
    }
  }
  StreamConverter(const StreamConverter&) = delete;
  StreamConverter& operator=(const StreamConverter&) = delete;

  // On failure stream_ is reset to null so the destructor does not close or unprepare it; the
  // header is prepared once and repointed by every Convert.
  bool Open(const platform::WAVEFORMATEX& from, const platform::WAVEFORMATEX& to) {
    if (platform::acmStreamOpen(&stream_, from, to, platform::ACM_STREAMOPENF_NONREALTIME) !=
        platform::MMSYSERR_NOERROR) {
      stream_ = nullptr;
      return false;
    }
    header_.pbSrc = header_.pbDst = buffer_.data();
    return platform::acmStreamPrepareHeader(stream_, &header_) == platform::MMSYSERR_NOERROR;
  }
  // Converts the bytes (whole sample frames) and writes what comes out.
  bool Write(const std::uint8_t* data, std::size_t bytes, OutputFile& output) {
    // Repeats until every source byte is consumed; when a call takes no input and gives no output
    // the loop stops rather than spinning.
    while (bytes > 0) {
      if (!Convert(data, bytes, 0, output)) return false;
      if (header_.cbSrcLengthUsed == 0 && header_.cbDstLengthUsed == 0) break;
      data += header_.cbSrcLengthUsed;
      bytes -= header_.cbSrcLengthUsed;
    }
    return true;
  }
  // The samples the converter still holds, at the end of the stream.
  bool Finish(OutputFile& output) {
    // The end flag is repeated until a call yields nothing, since one call may not empty the
    // converter's held samples.
    do {
      if (!Convert(buffer_.data(), 0, platform::ACM_STREAMCONVERTF_END, output)) return false;
    } while (header_.cbDstLengthUsed > 0);
    return true;
  }

 private:
  // Each call points the source at the caller's bytes and the destination at the 256 KiB out_,
  // then writes exactly the bytes produced.
  bool Convert(const std::uint8_t* data, std::size_t bytes, std::uint32_t flags, OutputFile& output) {
    header_.pbSrc = const_cast<std::uint8_t*>(data);
    header_.cbSrcLength = static_cast<std::uint32_t>(bytes);
    header_.pbDst = out_.data();
    header_.cbDstLength = static_cast<std::uint32_t>(out_.size());
    return platform::acmStreamConvert(stream_, &header_, flags) == platform::MMSYSERR_NOERROR &&
           output.Write(out_.data(), header_.cbDstLengthUsed);
  }

  platform::HACMSTREAM stream_ = nullptr;
  platform::ACMSTREAMHEADER header_;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> out_ = std::vector<std::uint8_t>(1 << 18);
};

// For example 2 channels at 44,100 Hz give a block of 4 bytes and 176,400 bytes per second.
platform::WAVEFORMATEX Pcm16(int channels, long rate) {
  platform::WAVEFORMATEX f;
  f.wFormatTag = platform::WAVE_FORMAT_PCM;
  f.nChannels = static_cast<std::uint16_t>(channels);
  f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<std::uint16_t>(2 * channels);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  f.cbSize = 0;
  return f;
}

// Reads the next piece of the source into the sync layer; the bytes read.
long Feed(const OggApi& api, ogg_sync_state& sync, SourceCursor& cursor) {
  // Returns 0 when no buffer is given or the source is exhausted; callers take 0 as the end of
  // input.
  char* buffer = api.ogg_sync_buffer(&sync, kPiece);
  if (!buffer) return 0;
  const long bytes = static_cast<long>(cursor.Read(buffer, kPiece));
  api.ogg_sync_wrote(&sync, bytes);
  return bytes;
}

int Decode(const OggApi& api, ByteSource& source, OutputFile& output, platform::WAVEFORMATEX& format,
           const ConversionJob* job, ProgressReporter& progress) {
  SyncState s(api);
  SourceCursor cursor(source);
  std::vector<std::int16_t> converted;
  bool haveFormat = false;
  for (;;) {  // one logical stream after the other
    ogg_page page;
    const long bytes = Feed(api, s.sync, cursor);
    // If no page comes out: a short read means the input ended, and after a decoded stream any
    // leftover is ignored; a full 4,096-byte piece with no page before any stream yields
    // kOggNotOgg.
    if (api.ogg_sync_pageout(&s.sync, &page) != 1) {
      // The end of the input; what follows whole streams is not audio.
      if (bytes < kPiece || haveFormat) break;
      return kOggNotOgg;
    }
    // The new logical stream takes the serial number of its first page.
    LogicalStream ls(api, api.ogg_page_serialno(&page));
    if (api.ogg_stream_pagein(&ls.stream, &page) < 0) return kOggFirstPageUnreadable;
    ogg_packet packet;
    if (api.ogg_stream_packetout(&ls.stream, &packet) != 1) return kOggNoFirstHeader;
    if (api.vorbis_synthesis_headerin(&ls.info, &ls.comment, &packet) < 0) return kOggNotVorbis;

    // The comment and setup headers.
    int headers = 0;
    // Pages are drained until the comment and setup packets are in; only when the buffer holds no
    // whole page is more input fed, and an empty feed means the headers were cut short.
    while (headers < 2) {
      while (headers < 2) {
        const int r = api.ogg_sync_pageout(&s.sync, &page);
        if (r == 0) break;  // more data needed
        if (r == 1) {
          api.ogg_stream_pagein(&ls.stream, &page);
          while (headers < 2) {
            const int p = api.ogg_stream_packetout(&ls.stream, &packet);
            if (p == 0) break;
            if (p < 0 || api.vorbis_synthesis_headerin(&ls.info, &ls.comment, &packet) < 0) return kOggCorruptHeader;
            ++headers;
          }
        }
      }
      if (headers < 2 && Feed(api, s.sync, cursor) == 0) return kOggHeadersCutShort;
    }

    const int channels = ls.info.channels;
    const long rate = ls.info.rate;
    // Checked before channels divides kPiece and before both go into Pcm16's 16- and 32-bit
    // fields.
    if (channels < 1 || channels > 255 || rate < 1) return kOggCorruptHeader;
    // The first stream sets the output's format; a later one in another is converted to it.
    std::unique_ptr<StreamConverter> converter;
    // Only the first stream sets `format`; a later one needs a converter only when its rate or
    // channel count differ.
    if (!haveFormat) {
      format = Pcm16(channels, rate);
      haveFormat = true;
    } else if (format.nChannels != channels || format.nSamplesPerSec != static_cast<std::uint32_t>(rate)) {
      converter = std::make_unique<StreamConverter>();
      if (!converter->Open(Pcm16(channels, rate), format)) return kOggFormatChanged;
    }

    if (api.vorbis_synthesis_init(&ls.dsp, &ls.info) != 0) return kOggCorruptHeader;
    api.vorbis_block_init(&ls.dsp, &ls.block);
    ls.dspReady = true;
    // For example 2 channels give 2,048 samples per channel and a 4,096-sample buffer; 255
    // channels give 16.
    const int chunk = std::max(1, kPiece / channels);  // samples per channel written at once
    converted.resize(std::size_t(chunk) * channels);
    bool end = false;
    while (!end) {
      while (!end) {
        const int r = api.ogg_sync_pageout(&s.sync, &page);
        if (r == 0) break;  // more data needed
        // A negative result marks skipped bytes; the loop goes on to the next page instead of
        // failing.
        if (r < 0) continue;  // a gap in the data: go on with the next page
        api.ogg_stream_pagein(&ls.stream, &page);
        for (;;) {
          const int p = api.ogg_stream_packetout(&ls.stream, &packet);
          if (p == 0) break;
          if (p < 0) continue;
          // A packet that does not synthesise is skipped, but samples already in the dsp are still
          // drained.
          if (api.vorbis_synthesis(&ls.block, &packet) == 0) api.vorbis_synthesis_blockin(&ls.dsp, &ls.block);
          float** pcm;
          int samples;
          // Each pass writes at most `chunk` samples and tells vorbis how many it took, so a large
          // block is drained over several passes.
          while ((samples = api.vorbis_synthesis_pcmout(&ls.dsp, &pcm)) > 0) {
            if (job && job->Cancelled()) return kConversionCancelled;
            const int n = std::min(samples, chunk);
            for (int c = 0; c < channels; ++c) {
              const float* in = pcm[c];
              for (int i = 0; i < n; ++i) {
                // floor(x + .5) rounds half up: 1.0 gives 32,767.5, then 32,767; -1.0 gives
                // -32,767; 1.2 gives 39,320, clamped to 32,767.
                const long v = std::lround(std::floor(in[i] * 32767.f + .5f));
                // Interleaves the channels: sample i of channel c goes to i * channels + c.
                converted[std::size_t(i) * channels + c] = static_cast<std::int16_t>(std::clamp(v, -32768L, 32767L));
              }
            }
            const std::size_t bytes = std::size_t(n) * channels * sizeof(std::int16_t);
            const bool written =
                converter ? converter->Write(reinterpret_cast<const std::uint8_t*>(converted.data()), bytes, output)
                          : output.Write(converted.data(), bytes);
            if (!written) return kOggFileError;
            api.vorbis_synthesis_read(&ls.dsp, n);
          }
          // Reported after every packet, as the cursor's position against the source's size.
          progress.Report(cursor.position, source.Size());
        }
        // An end-of-stream page ends this stream; the outer loop then starts the next from the
        // pages still buffered.
        if (api.ogg_page_eos(&page)) end = true;
      }
      // Input running out also ends the stream, even without an end-of-stream page.
      if (!end && Feed(api, s.sync, cursor) == 0) end = true;
    }
    // Writes the samples the converter still holds before its destruction at the end of this
    // iteration.
    if (converter && !converter->Finish(output)) return kOggFileError;
  }
  // A source without a single stream gives no audio.
  return haveFormat ? 0 : kOggNotOgg;
}

}  // namespace

int DecodeOggStream(ByteSource& source, OutputFile& output, platform::WAVEFORMATEX& format,
                    const ConversionJob* job, ProgressReporter& progress) {
  // Opus is checked first, so Opus input needs neither Ogg library.
  if (IsOpusStream(source)) return DecodeOpusStream(source, output, format, job, progress);
  OggApi api;
  if (!LoadOgg(api)) return kOggLibraryMissing;
  return Decode(api, source, output, format, job, progress);
}

int DecodeOggVorbis(const ConversionJob& job, const std::string& destination, ProgressReporter& progress) {
  FileSource source;
  if (!source.Open(job.source)) return kOggSourceNotOpened;
  const bool opus = IsOpusStream(source);
  OggApi api;
  // Libraries are loaded before the destination is created, so a missing library leaves no output
  // file behind.
  if (!opus && !LoadOgg(api)) return kOggLibraryMissing;
  OutputFile output;
  if (!output.Create(destination, true)) return kOggDestinationNotOpened;
  platform::WAVEFORMATEX format;
  const int result = opus ? DecodeOpusStream(source, output, format, &job, progress)
                          : Decode(api, source, output, format, &job, progress);
  if (result != 0) return result;
  // The WAV header is written with the format only after a decode that returned 0.
  return output.Finish(&format) ? 0 : kOggFileError;
}

// Loads the libraries anew on each call; `libraryName` is set only when they load.
bool OggDecoder::Available(std::string& libraryName) const {
  OggApi api;
  if (!LoadOgg(api)) return false;
  libraryName = "Ogg Vorbis Dynamic Library";
  return true;
}

}  // namespace formats
