/*
 * Encodes a 16-bit PCM WAV job to MP3, first through the BladeEnc-style library and, when that
 * fails, through an ACM stream to the fixed Layer-3 format Mp3Format builds. The BladeEnc path
 * owns its stream through BladeEncStream and writes each chunk's output as it comes; the ACM path
 * hands the whole conversion to ConvertWithAcm.
 */
#include "formats/mp3/mp3_encoder.h"

#include <cstring>
#include <new>
#include <vector>

#include "formats/wav/pcm_convert.h"
#include "platform/paths/paths.h"
#include "standins/media/acm.h"
#include "standins/media/be_encoder.h"

namespace formats {

namespace {

// Always 44,100 Hz stereo; only the byte rate follows the bitrate, 128 kbit/s giving 128 / 8 *
// 1000 = 16000 bytes per second.
platform::MPEGLAYER3WAVEFORMAT Mp3Format(int kbps) {
  platform::MPEGLAYER3WAVEFORMAT f;
  f.wfx.wFormatTag = platform::WAVE_FORMAT_MPEGLAYER3;
  f.wfx.nChannels = 2;
  f.wfx.nSamplesPerSec = 44100;
  f.wfx.nAvgBytesPerSec = static_cast<std::uint32_t>(kbps / 8 * 1000);
  f.wfx.nBlockAlign = 1;
  f.wfx.wBitsPerSample = 0;
  f.wfx.cbSize = 12;
  f.wID = 1;  // MPEG
  f.fdwFlags = 0;
  f.nBlockSize = 1;
  f.nFramesPerBlock = 0;
  f.nCodecDelay = 1000;
  return f;
}

// Closes an open stream on every way out that did not close it.
struct BladeEncStream {
  const platform::BeEncoderExports* be = nullptr;
  platform::HBE_STREAM handle = 0;
  bool open = false;
  ~BladeEncStream() { Close(); }
  // Clears open, so the destructor's call after an explicit Close does nothing; open is set only
  // once beInitStream has succeeded.
  void Close() {
    if (open) be->beCloseStream(handle);
    open = false;
  }
};

}  // namespace

int EncodeMp3WithBladeEnc(const ConversionJob& job, const std::string& destination, bool vbr, int value,
                          ProgressReporter& progress) {
  const platform::BeEncoderExports* be = platform::LoadBeEncoder();
  if (!be) return kBladeEncMissing;
  if (!be->beInitStream || !be->beEncodeChunk || !be->beDeinitStream || !be->beCloseStream || !be->beWriteVBRHeader)
    return kBladeEncNoExport;

  platform::BE_CONFIG config;
  // Zeroed first so every field not set below, such as the VBR ones in a CBR encode, reaches the
  // library as 0.
  std::memset(&config, 0, sizeof config);
  config.dwConfig = platform::BE_CONFIG_LAME;
  platform::BE_CONFIG::LHV1& c = config.lhv1;
  c.dwStructVersion = 1;
  c.dwStructSize = sizeof config;
  c.dwSampleRate = 44100;
  c.dwReSampleRate = 0;
  c.nMode = platform::BE_MP3_MODE_JSTEREO;
  c.dwBitrate = static_cast<std::uint32_t>(value);
  c.nPreset = platform::LQP_NOPRESET;
  c.dwMpegVersion = platform::MPEG1;
  // In VBR, value is the quality, and the bitrate fields become the 32 to 320 kbit/s range.
  if (vbr) {
    c.dwBitrate = 32;
    c.dwMaxBitrate = 320;
    c.bWriteVBRHeader = 1;
    c.bEnableVBR = 1;
    c.nVBRQuality = value;
    c.nVbrMethod = platform::VBR_METHOD_NEW;
  }
  BladeEncStream stream;
  stream.be = be;
  std::uint32_t samplesPerChunk = 0, outputSize = 0;
  if (be->beInitStream(&config, &samplesPerChunk, &outputSize, &stream.handle) != platform::BE_ERR_SUCCESSFUL)
    return kBladeEncInitFailed;
  stream.open = true;

  std::vector<std::int16_t> input;
  std::vector<std::uint8_t> output;
  try {
    input.resize(samplesPerChunk);
    output.resize(outputSize);
  } catch (const std::bad_alloc&) {
    return kBladeEncNoExport;
  }
  WavInput source;
  if (!source.Open(job.source)) return kBladeEncNoSource;
  OutputFile file;
  if (!file.Create(destination, false)) return kBladeEncFileError;
  for (;;) {
    if (job.Cancelled()) return kConversionCancelled;
    // Read counts bytes, so a chunk of samplesPerChunk 16-bit samples asks for twice that many
    // bytes; zero samples ends the input.
    const std::size_t samples = source.Read(input.data(), input.size() * sizeof(std::int16_t)) / sizeof(std::int16_t);
    if (samples == 0) break;
    std::uint32_t bytes = 0;
    if (be->beEncodeChunk(stream.handle, static_cast<std::uint32_t>(samples), input.data(), output.data(), &bytes) !=
        platform::BE_ERR_SUCCESSFUL)
      return kBladeEncChunkFailed;
    if (!file.Write(output.data(), bytes)) return kBladeEncFileError;
    progress.Report(source.FilePosition(), source.FileLength());
  }
  std::uint32_t bytes = 0;
  // Deinit hands back the frames the encoder still holds, written before the file is finished.
  if (be->beDeinitStream(stream.handle, output.data(), &bytes) != platform::BE_ERR_SUCCESSFUL)
    return kBladeEncDeinitFailed;
  if (!file.Write(output.data(), bytes)) return kBladeEncFileError;
  stream.Close();
  if (!file.Finish()) return kBladeEncFileError;
  // The library writes the VBR header into the finished file, reopened by its POSIX path, so this
  // comes after Close and Finish.
  if (vbr) be->beWriteVBRHeader(platform::ToPosixPath(destination).c_str());
  return 0;
}

int EncodeMp3WithAcm(const ConversionJob& job, const std::string& destination, bool qualityIndex, int value,
                     ProgressReporter& progress) {
  WavInput source;
  if (!source.Open(job.source)) return kAcmFileError;
  int kbps = value;
  if (qualityIndex) {
    // The index is held to 0..13: 5 gives 128 kbit/s, 20 gives the last entry, 32.
    const int last = static_cast<int>(std::size(kMp3QualityBitrates)) - 1;
    kbps = kMp3QualityBitrates[value < 0 ? 0 : value > last ? last : value];
  }
  const platform::MPEGLAYER3WAVEFORMAT mp3 = Mp3Format(kbps);
  return ConvertWithAcm(job, destination, source.Format(), mp3.wfx, progress);
}

bool Mp3Encoder::Available(std::string& libraryName) const {
  if (platform::LoadBeEncoder()) {
    libraryName = "BE Compatible Library";
    return true;
  }
  // Probes the ACM with a 128 kbit/s target and closes the stream once the driver's name is read.
  platform::HACMSTREAM stream = nullptr;
  const platform::MPEGLAYER3WAVEFORMAT mp3 = Mp3Format(128);
  if (platform::acmStreamOpen(&stream, FixedPcmFormat(), mp3.wfx, platform::ACM_STREAMOPENF_NONREALTIME) !=
      platform::MMSYSERR_NOERROR)
    return false;
  libraryName = platform::acmStreamDriverName(stream);
  platform::acmStreamClose(stream);
  return true;
}

int Mp3Encoder::Encode(const ConversionJob& job, const std::string& destination, ProgressReporter& progress) const {
  // Any BladeEnc failure but a cancel retries through the ACM, with job.vbr taken as the
  // quality-index flag, so a VBR quality value picks a constant bitrate from the table.
  const int result = EncodeMp3WithBladeEnc(job, destination, job.vbr, job.value, progress);
  if (result == 0 || result == kConversionCancelled) return result;
  return EncodeMp3WithAcm(job, destination, job.vbr, job.value, progress);
}

}  // namespace formats
