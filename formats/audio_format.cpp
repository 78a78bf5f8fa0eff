/*
 * Maps each kind of file (Codec) to the AudioFormat that serves it: its reader, writer, decoder
 * and encoder. These are built once as function-local statics and handed out by pointer, so every
 * caller shares the same objects for the program's life. WAV uses one object as both decoder and
 * encoder, and MP3 and WMA share one decoder. Only MP3 and WMA have writers.
 */
#include "formats/audio_format.h"

#include "formats/audible/audible_reader.h"
#include "formats/flac/flac_decoder.h"
#include "formats/flac/flac_reader.h"
#include "formats/mp3/mp3_encoder.h"
#include "formats/mp3/mp3_reader.h"
#include "formats/mp3/mp3_writer.h"
#include "formats/mp4/mp4_reader.h"
#include "formats/ogg/ogg_decoder.h"
#include "formats/ogg/ogg_reader.h"
#include "formats/wav/pcm_convert.h"
#include "formats/wav/wav_reader.h"
#include "formats/wma/wm_decoder.h"
#include "formats/wma/wma_encoder.h"
#include "formats/wma/wma_reader.h"

namespace formats {

// The statics are built on the first call, so each call returns the same addresses. kNone, and any
// value the switch does not list, falls through to null.
const AudioFormat* FindAudioFormat(Codec codec) {
  static const WavReader wavReader;
  static const Mp3Reader mp3Reader;
  static const Mp3Writer mp3Writer;
  static const WmaReader wmaReader;
  static const WmaWriter wmaWriter;
  static const FlacReader flacReader;
  static const OggReader oggReader;
  static const Mp4Reader m4aReader(Codec::kM4a);
  static const Mp4Reader m4pReader(Codec::kM4p);
  static const Mp4Reader m4bReader(Codec::kM4b);
  static const Mp4Reader mp4Reader(Codec::kMp4);
  static const AudibleReader audibleReader;
  static const WavCodec wavCodec;
  static const WmDecoder wmDecoder;  // MP3 and WMA alike
  static const Mp3Encoder mp3Encoder;
  static const WmaEncoder wmaEncoder;
  static const FlacDecoder flacDecoder;
  static const OggDecoder oggDecoder;
  // Each row fills name, reader, writer, decoder and encoder, in that order. Every row has a
  // reader, as AudioFormat requires.
  static const AudioFormat kWav{"wav", &wavReader, nullptr, &wavCodec, &wavCodec};
  static const AudioFormat kMp3{"mp3", &mp3Reader, &mp3Writer, &wmDecoder, &mp3Encoder};
  static const AudioFormat kWma{"wma", &wmaReader, &wmaWriter, &wmDecoder, &wmaEncoder};
  static const AudioFormat kFlac{"flac", &flacReader, nullptr, &flacDecoder, nullptr};
  static const AudioFormat kOgg{"ogg", &oggReader, nullptr, &oggDecoder, nullptr};
  // The four MP4-family kinds share the name "mp4" and have no decoder or encoder. They differ
  // only in the Codec their own reader was built with.
  static const AudioFormat kM4a{"mp4", &m4aReader, nullptr, nullptr, nullptr};
  static const AudioFormat kM4p{"mp4", &m4pReader, nullptr, nullptr, nullptr};
  static const AudioFormat kM4b{"mp4", &m4bReader, nullptr, nullptr, nullptr};
  static const AudioFormat kMp4{"mp4", &mp4Reader, nullptr, nullptr, nullptr};
  static const AudioFormat kAudible{"audible", &audibleReader, nullptr, nullptr, nullptr};
  switch (codec) {
    case Codec::kWav: return &kWav;
    case Codec::kMp3: return &kMp3;
    case Codec::kWma: return &kWma;
    case Codec::kM4a: return &kM4a;
    case Codec::kAudible: return &kAudible;
    case Codec::kM4p: return &kM4p;
    case Codec::kM4b: return &kM4b;
    case Codec::kMp4: return &kMp4;
    case Codec::kOgg: return &kOgg;
    case Codec::kFlac: return &kFlac;
    case Codec::kNone: break;
  }
  return nullptr;
}

}  // namespace formats
