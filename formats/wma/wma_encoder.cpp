/*
 * Encodes a PCM WAV source into WMA with the media runtime's writer. A codec-0 format is picked by
 * VBR quality or bitrate and wrapped in a one-stream profile. The writer's input is set to the
 * source's own format. The source is then fed in pieces with a running timestamp. Every setup step
 * must succeed in order before BeginWriting; each refusal has its own code.
 */
#include "formats/wma/wma_encoder.h"

#include "platform/paths/paths.h"
#include "standins/media/wm_runtime.h"

namespace formats {

// The same value is read as a quality when vbr is set and as a bitrate otherwise: 96 gives 3 with
// VBR but 29 without.
int WmaCodecFormatIndex(bool vbr, int value) {
  if (vbr) {
    switch (value) {
      case 98: return 0;
      case 90: return 1;
      case 75: return 2;
      case 25: return 4;
      case 10: return 5;
      default: return 3;
    }
  }
  switch (value) {
    case 320: return 24;
    case 256: return 25;
    case 192: return 26;
    case 160: return 27;
    case 96: return 29;
    case 80: return 30;
    case 64: return 31;
    case 48: return 32;
    case 32: return 33;
    default: return 28;
  }
}

int EncodeWma(const ConversionJob& job, const std::string& destination, bool vbr, int value,
              ProgressReporter& progress) {
  const platform::WmRuntime* runtime = platform::LoadWmRuntime();
  if (!runtime) return kWmaRuntimeMissing;
  if (!runtime->WMCreateWriter) return kWmaNoWriterExport;
  if (!runtime->WMCreateProfileManager) return kWmaNoProfileManagerExport;
  std::unique_ptr<platform::WmWriter> writer = runtime->WMCreateWriter();
  if (!writer) return kWmaWriterNotCreated;
  std::unique_ptr<platform::WmProfileManager> manager = runtime->WMCreateProfileManager();
  if (!manager) return kWmaProfileManagerNotCreated;
  platform::WmCodecInfo* codecs = manager->GetCodecInfo();
  if (!codecs) return kWmaNoCodecInfo;

  // VBR is switched on or off and one pass is asked for on codec 0 before the format at the chosen
  // index is fetched.
  if (!codecs->SetCodecEnumerationSetting(0, "_VBRENABLED", vbr ? 1 : 0) ||
      !codecs->SetCodecEnumerationSetting(0, "_PASSESUSED", 1))
    return kWmaCodecSettingRefused;
  std::unique_ptr<platform::WmStreamConfig> config = codecs->GetCodecFormat(0, WmaCodecFormatIndex(vbr, value));
  if (!config) return kWmaCodecFormatNotFound;
  config->SetStreamName("Audio Stream");
  config->SetConnectionName("Audio");
  if (!config->SetStreamNumber(1)) return kWmaStreamNumberRefused;
  // The profile is handed to the writer only after its single stream, numbered 1, has been added.
  std::unique_ptr<platform::WmProfile> profile = manager->CreateEmptyProfile(platform::WMT_VER_9_0);
  if (!profile) return kWmaEmptyProfileNotCreated;
  if (!profile->AddStream(*config)) return kWmaStreamNotAdded;
  if (!writer->SetProfile(*profile)) return kWmaProfileRefused;

  WavInput source;
  if (!source.Open(job.source)) return kWmaFileError;
  platform::WmMediaProps props;
  if (!writer->GetInputProps(0, props)) return kWmaInputPropsNotFound;
  platform::WmMediaType type;
  // The input type is the opened WAV source's own format, with one block (nBlockAlign bytes) as
  // the sample size.
  type.format = source.Format();
  type.sampleSize = type.format.nBlockAlign;
  if (!props.SetMediaType(type)) return kWmaInputTypeRefused;
  if (!writer->SetInputProps(0, props)) return kWmaInputPropsRefused;
  if (!writer->SetOutputFilename(platform::ToPosixPath(destination))) return kWmaOutputNameRefused;
  if (!writer->BeginWriting()) return kWmaWritingNotBegun;

  constexpr std::uint32_t kPiece = 20000;
  std::uint64_t time = 0;
  for (;;) {
    if (job.Cancelled()) return kConversionCancelled;
    // Each sample's buffer is allocated at 20000 bytes and the source is read straight into it. A
    // short last piece is written with its real length, and a read of 0 ends the loop.
    std::unique_ptr<platform::WmBuffer> sample = writer->AllocateSample(kPiece);
    if (!sample) return kWmaSampleNotAllocated;
    std::uint8_t* buffer = sample->Buffer();
    if (!buffer) return kWmaSampleBufferMissing;
    const std::size_t read = source.Read(buffer, kPiece);
    if (read == 0) break;
    if (!sample->SetLength(static_cast<std::uint32_t>(read))) return kWmaSampleLengthRefused;
    if (!writer->WriteSample(0, time, 0, *sample)) return kWmaSampleNotWritten;
    // 100-nanosecond units of 16-bit stereo at 44,100 Hz.
    time += static_cast<std::uint64_t>(double(read) * 56.69);
    // After one full 20000-byte piece the timestamp has moved by 1,133,800 units. Progress itself
    // follows the source's file position, not this time.
    progress.Report(source.FilePosition(), source.FileLength());
  }
  // A failed EndWriting shares the code of a failed sample write.
  return writer->EndWriting() ? 0 : kWmaSampleNotWritten;
}

// Checks both exports EncodeWma needs up front, without creating a writer or profile manager.
bool WmaEncoder::Available(std::string& libraryName) const {
  const platform::WmRuntime* runtime = platform::LoadWmRuntime();
  if (!runtime || !runtime->WMCreateWriter || !runtime->WMCreateProfileManager) return false;
  libraryName = "FFmpeg (libavcodec)";
  return true;
}

}  // namespace formats
