// Opus audio in an Ogg file: its tags, playing time and mean bitrate, and its decoding for
// the conversion, through libopusfile, loaded at the first use (not linked, as the Vorbis
// libraries are not). The Ogg reader and decoder hand such a stream here.
#pragma once

#include "formats/audio_record.h"
#include "formats/byte_source.h"
#include "formats/conversion.h"

namespace formats {

inline constexpr char kOpusFileLibraryName[] = "libopusfile.so.0";

// An Opus stream that libopusfile could not open or read to its end.
constexpr int kOggOpusDamaged = -900;

// Whether the source's first page begins an Opus stream (its first packet "OpusHead").
bool IsOpusStream(ByteSource& source);

// The stream's comments as the Vorbis reader takes them, its whole seconds, its mean
// bitrate and 48,000 Hz, the rate it decodes at. 1 read; 0 when the library cannot be
// loaded or the stream cannot be opened.
int ReadOpusStream(ByteSource& source, AudioRecord& record);

// Decodes the stream into `output` as 16-bit stereo at 48,000 Hz (`format`); every link of
// a chained file alike. 0, kConversionCancelled, kOggLibraryMissing or kOggOpusDamaged;
// null `job` never cancels.
int DecodeOpusStream(ByteSource& source, OutputFile& output, platform::WAVEFORMATEX& format,
                     const ConversionJob* job, ProgressReporter& progress);

}  // namespace formats
