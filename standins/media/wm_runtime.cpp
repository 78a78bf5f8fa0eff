/*
 * Implements an audio reader, a codec and profile catalogue, and an audio writer over FFmpeg. The
 * reader demuxes one local file, decodes its best audio stream and resamples each frame to the
 * chosen PCM output; callers Open, may SetOutputProps, then call GetNextSample until it answers
 * NS_E_NO_MORE_SAMPLES. The catalogue lists fixed WMA formats from two tables, switched by the VBR
 * setting. The writer takes a one-stream profile, optional input props and a path before
 * BeginWriting, then turns each WriteSample's PCM into planar float and encodes WMA v2 into an ASF
 * file until EndWriting flushes and closes it. LoadWmRuntime exports each factory only when FFmpeg
 * has the codecs it needs.
 */
#include "standins/media/wm_runtime.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "standins/media/ffmpeg_api.h"
#include "standins/media/pcm.h"

namespace platform {

namespace {

// Ticks of 100 nanoseconds per second, the unit of every time and duration answered here.
constexpr std::uint64_t kHundredNanoseconds = 10000000;

// The demuxers the reader may use (FFmpeg's names; "mov" is the MP4 family's).
constexpr const char* kLocalAudioFormats = "mp3,asf,wav,w64,aiff,aac,flac,ogg,mov,matroska";

// One format of the codec's list.
struct FormatRow {
  std::uint32_t rate;
  std::uint16_t channels;
  // Kilobits per second; GetCodecFormat multiplies it by 1000.
  std::uint32_t kbps;
  // Zero in every constant-bitrate row.
  std::uint32_t quality;  // VBR formats only
};

// Quality-based formats, best first. The encoder at hand has no VBR mode of its own, so a
// quality is encoded at a constant bitrate that matches it.
constexpr FormatRow kVbrFormats[] = {
    {44100, 2, 256, 98}, {44100, 2, 192, 90}, {44100, 2, 160, 75},
    {44100, 2, 128, 50}, {44100, 2, 96, 25},  {44100, 2, 64, 10},
};

// Constant-bitrate formats in the runtime's order: by rate and channels, highest bitrate
// first; 44.1 kHz stereo at 24 to 33.
constexpr FormatRow kCbrFormats[] = {
    {48000, 2, 320, 0}, {48000, 2, 256, 0}, {48000, 2, 192, 0}, {48000, 2, 160, 0}, {48000, 2, 128, 0},
    {48000, 2, 96, 0},  {48000, 2, 80, 0},  {48000, 2, 64, 0},  {48000, 2, 48, 0},  {48000, 2, 32, 0},
    {32000, 2, 128, 0}, {32000, 2, 96, 0},  {32000, 2, 80, 0},  {32000, 2, 64, 0},  {32000, 2, 48, 0},
    {32000, 2, 40, 0},  {32000, 2, 32, 0},  {32000, 2, 24, 0},  {22050, 1, 64, 0},  {22050, 1, 48, 0},
    {22050, 1, 40, 0},  {22050, 1, 32, 0},  {22050, 1, 24, 0},  {22050, 1, 20, 0},  {44100, 2, 320, 0},
    {44100, 2, 256, 0}, {44100, 2, 192, 0}, {44100, 2, 160, 0}, {44100, 2, 128, 0}, {44100, 2, 96, 0},
    {44100, 2, 80, 0},  {44100, 2, 64, 0},  {44100, 2, 48, 0},  {44100, 2, 32, 0},  {44100, 1, 64, 0},
    {44100, 1, 48, 0},  {44100, 1, 32, 0},
};

// Block align is 2 bytes per channel and the byte rate is rate times align: 44100 Hz stereo gives
// 4 and 176,400; cbSize stays 0.
WAVEFORMATEX Pcm16(std::uint32_t rate, std::uint16_t channels) {
  WAVEFORMATEX f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<std::uint16_t>(2 * channels);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

WmMediaType PcmType(const WAVEFORMATEX& format) {
  WmMediaType t;
  t.format = format;
  // The sample size is one frame's bytes, the block align.
  t.sampleSize = format.nBlockAlign;
  return t;
}

}  // namespace

// A type that is not audio, not PCM or not accepted by PcmShapeOf is refused and the previous type
// is kept.
bool WmMediaProps::SetMediaType(const WmMediaType& type) {
  PcmShape shape;
  if (!type.audio || !type.pcm || !PcmShapeOf(type.format, shape)) return false;
  type_ = type;
  return true;
}

// ----- reader -----

struct WmSyncReader::State {
  const FfmpegApi* api = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // Stays -1 until a stream is found; GetOutputProps, SetOutputProps and GetNextSample treat -1 as
  // not open.
  int streamIndex = -1;
  WmMediaProps output;
  PcmShape outShape;
  std::unique_ptr<Resampler> resampler;
  // Each decoded frame is compared against these, so a change of sample format, channel count or
  // rate within the stream reopens the resampler.
  int inFormat = -1, inChannels = 0, inRate = 0;  // what the resampler was opened for
  // packetsDone is set when the demuxer runs out, decoderDone on the decoder's EOF, drained after
  // the resampler's last flush.
  bool packetsDone = false, decoderDone = false, drained = false;
  // The running count of output frames, from which every sample time is computed.
  std::uint64_t framesOut = 0;
  // Consecutive failures of decoding or sending; a good frame resets it to 0.
  int errors = 0;

  ~State() { Close(); }
  // The FFmpeg free calls set the pointers to null, so the destructor's Close after an explicit
  // Close frees nothing twice.
  void Close() {
    // A null api means FFmpeg never loaded, so nothing was allocated.
    if (!api) return;
    api->av_frame_free(&frame);
    api->av_packet_free(&packet);
    api->avcodec_free_context(&decoder);
    if (format) api->avformat_close_input(&format);
    resampler.reset();
    streamIndex = -1;
  }

  // Converts a decoded frame (null: what the resampler holds) into `out`; false on error.
  bool Convert(const AVFrame* f, std::vector<std::uint8_t>& out) {
    if (f && (!resampler || inFormat != f->format || inChannels != f->ch_layout.nb_channels ||
              inRate != f->sample_rate)) {
      resampler = std::make_unique<Resampler>(*api);
      inFormat = f->format;
      inChannels = f->ch_layout.nb_channels;
      inRate = f->sample_rate;
      // On failure the resampler is dropped and GetNextSample answers -1.
      if (!resampler->Open(static_cast<AVSampleFormat>(inFormat), inChannels, inRate, outShape.format,
                           outShape.channels, outShape.rate)) {
        resampler.reset();
        return false;
      }
    }
    // Draining before any frame was decoded leaves no resampler and answers an empty output
    // without error.
    if (!resampler) return true;
    // At least one frame of room, since MaxOut of no input may answer 0 while a drain still has
    // frames to give.
    const int capacity = std::max(resampler->MaxOut(f ? f->nb_samples : 0), 1);
    // Bytes are frames times the output frame size: 1000 frames of 16-bit stereo take 4000 bytes.
    out.resize(std::size_t(capacity) * outShape.FrameBytes());
    std::uint8_t* plane = out.data();
    // The output is packed, so one plane pointer carries every channel.
    const int n = resampler->Convert(f ? f->extended_data : nullptr, f ? f->nb_samples : 0, &plane, capacity);
    if (n < 0) return false;
    // Shrinks to the frames the resampler wrote.
    out.resize(std::size_t(n) * outShape.FrameBytes());
    return true;
  }
};

WmSyncReader::WmSyncReader() : state_(std::make_unique<State>()) {}
WmSyncReader::~WmSyncReader() = default;

bool WmSyncReader::Open(const std::string& posixPath) {
  // A fresh State frees the contexts of any file opened before, through the old State's
  // destructor.
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.api = LoadFfmpeg();
  if (!s.api) return false;
  const FfmpegApi& api = *s.api;
  // One local file of one of the audio containers a file of the collection may be, even
  // misnamed: a playlist of streams (HLS, concat ...) named "song.mp3" would otherwise
  // have the demuxer read other files of the computer, or addresses of the network,
  // into the track sent to the player.
  AVDictionary* options = nullptr;
  api.av_dict_set(&options, "format_whitelist", kLocalAudioFormats, 0);
  api.av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int opened = api.avformat_open_input(&s.format, posixPath.c_str(), nullptr, &options);
  // Frees the options, including any that avformat_open_input left unconsumed.
  api.av_dict_free(&options);
  if (opened < 0) return false;
  if (api.avformat_find_stream_info(s.format, nullptr) < 0) return false;
  const AVCodec* codec = nullptr;
  // Picks the best audio stream and writes its decoder into codec.
  s.streamIndex = api.av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (s.streamIndex < 0 || !codec) return false;
  s.decoder = api.avcodec_alloc_context3(codec);
  s.packet = api.av_packet_alloc();
  s.frame = api.av_frame_alloc();
  if (!s.decoder || !s.packet || !s.frame) return false;
  // The stream's parameters must reach the context before avcodec_open2 so the decoder knows the
  // rate, channels and extra data.
  if (api.avcodec_parameters_to_context(s.decoder, s.format->streams[s.streamIndex]->codecpar) < 0) return false;
  if (api.avcodec_open2(s.decoder, codec, nullptr) < 0) return false;
  const int rate = s.decoder->sample_rate;
  const int channels = s.decoder->ch_layout.nb_channels;
  // Eight channels at most, the range PcmShapeOf accepts.
  if (rate <= 0 || channels <= 0 || channels > 8) return false;
  // The default output is 16-bit PCM at the source's own rate and channel count, so the resampler
  // changes only the sample layout.
  s.output.SetMediaType(PcmType(Pcm16(static_cast<std::uint32_t>(rate), static_cast<std::uint16_t>(channels))));
  PcmShapeOf(s.output.MediaType().format, s.outShape);
  return true;
}

bool WmSyncReader::GetOutputProps(std::uint32_t output, WmMediaProps& props) const {
  if (output != 0 || state_->streamIndex < 0) return false;
  props = state_->output;
  return true;
}

// Only output 0 exists; a refused format leaves the previous output untouched.
bool WmSyncReader::SetOutputProps(std::uint32_t output, const WmMediaProps& props) {
  State& s = *state_;
  if (output != 0 || s.streamIndex < 0) return false;
  PcmShape shape;
  // The reader gives whole samples of 1, 2, 4 or 8 bytes.
  if (!PcmShapeOf(props.MediaType().format, shape) || shape.fileBytes == 3) return false;
  s.output = props;
  s.outShape = shape;
  // With no resampler, the next decoded frame reopens one for the new output shape.
  s.resampler.reset();
  return true;
}

bool WmSyncReader::GetDuration(std::uint64_t& duration) const {
  const State& s = *state_;
  if (!s.format || s.format->duration == AV_NOPTS_VALUE || s.format->duration <= 0) return false;
  // AV_TIME_BASE counts microseconds, so each is 10 ticks: 180,000,000 microseconds become
  // 1,800,000,000.
  duration = static_cast<std::uint64_t>(s.format->duration) * (kHundredNanoseconds / AV_TIME_BASE);
  return true;
}

// Loops until some bytes come out, answering 0, -1 on failure, or NS_E_NO_MORE_SAMPLES once the
// decoder and the resampler are both drained.
int WmSyncReader::GetNextSample(std::uint16_t /*stream*/, std::vector<std::uint8_t>& sample,
                                std::uint64_t& sampleTime, std::uint64_t& duration) {
  State& s = *state_;
  if (s.streamIndex < 0) return -1;
  const FfmpegApi& api = *s.api;
  sample.clear();
  while (sample.empty()) {
    if (!s.decoderDone) {
      // Frames are taken before packets are fed; EAGAIN means the decoder needs another packet.
      const int r = api.avcodec_receive_frame(s.decoder, s.frame);
      if (r == 0) {
        const bool ok = s.Convert(s.frame, sample);
        api.av_frame_unref(s.frame);
        if (!ok) return -1;
        s.errors = 0;
      } else if (r == AVERROR(EAGAIN)) {
        // At the demuxer's end a null packet puts the decoder into draining, after which it gives
        // its remaining frames and then EOF.
        if (api.av_read_frame(s.format, s.packet) < 0) {
          s.packetsDone = true;
          api.avcodec_send_packet(s.decoder, nullptr);
        } else {
          // A damaged packet is skipped, as players do; only a long run of them ends the read.
          if (s.packet->stream_index == s.streamIndex && api.avcodec_send_packet(s.decoder, s.packet) < 0 &&
              ++s.errors > 1000) {
            api.av_packet_unref(s.packet);
            return -1;
          }
          api.av_packet_unref(s.packet);
        }
      } else if (r == AVERROR_EOF) {
        s.decoderDone = true;
      } else if (++s.errors > 1000) {
        return -1;
      }
    } else if (!s.drained) {
      // One drain of the resampler; if it gives nothing, the next pass answers
      // NS_E_NO_MORE_SAMPLES.
      s.drained = true;
      if (!s.Convert(nullptr, sample)) return -1;
    } else {
      return NS_E_NO_MORE_SAMPLES;
    }
  }
  // Times come from the frame count: at 44100 Hz, 1152 frames end at 261224 ticks, the next 1152
  // at 522448, so each duration is the difference of truncated ends and the durations add up
  // without drift.
  const std::uint64_t frames = sample.size() / static_cast<std::size_t>(s.outShape.FrameBytes());
  const auto rate = static_cast<std::uint64_t>(s.outShape.rate);
  sampleTime = s.framesOut * kHundredNanoseconds / rate;
  s.framesOut += frames;
  duration = s.framesOut * kHundredNanoseconds / rate - sampleTime;
  return 0;
}

void WmSyncReader::Close() { state_->Close(); }

// ----- profiles -----

bool WmStreamConfig::SetStreamName(const std::string& name) {
  streamName = name;
  return true;
}

bool WmStreamConfig::SetConnectionName(const std::string& name) {
  connectionName = name;
  return true;
}

bool WmStreamConfig::SetStreamNumber(std::uint16_t number) {
  // Stream numbers run from 1 to 63.
  if (number < 1 || number > 63) return false;
  streamNumber = number;
  return true;
}

bool WmProfile::AddStream(const WmStreamConfig& config) {
  // A stream number left at 0 or already in the profile is refused.
  if (config.streamNumber == 0) return false;
  for (const WmStreamConfig& s : streams_)
    if (s.streamNumber == config.streamNumber) return false;
  streams_.push_back(config);
  return true;
}

bool WmCodecInfo::SetCodecEnumerationSetting(std::uint32_t codecIndex, const std::string& name, std::uint32_t value) {
  // Only codec 0 exists; "_VBRENABLED" picks the table, "_PASSESUSED" is accepted only for one
  // pass and changes nothing, and any other name is refused.
  if (codecIndex != 0) return false;
  if (name == "_VBRENABLED") {
    vbr_ = value != 0;
    return true;
  }
  if (name == "_PASSESUSED") return value == 1;
  return false;
}

std::uint32_t WmCodecInfo::GetCodecFormatCount(std::uint32_t codecIndex) const {
  if (codecIndex != 0) return 0;
  // 6 quality formats or 37 constant-bitrate formats.
  return static_cast<std::uint32_t>(vbr_ ? std::size(kVbrFormats) : std::size(kCbrFormats));
}

std::unique_ptr<WmStreamConfig> WmCodecInfo::GetCodecFormat(std::uint32_t codecIndex, std::uint32_t formatIndex) const {
  // The count is 0 for any codec index but 0, so this also refuses other codecs.
  if (formatIndex >= GetCodecFormatCount(codecIndex)) return nullptr;
  const FormatRow& row = vbr_ ? kVbrFormats[formatIndex] : kCbrFormats[formatIndex];
  auto config = std::make_unique<WmStreamConfig>();
  // 128 kbps becomes 128,000 bits per second.
  config->bitrate = row.kbps * 1000;
  config->vbr = vbr_;
  config->vbrQuality = row.quality;
  config->sampleRate = row.rate;
  config->channels = row.channels;
  return config;
}

std::unique_ptr<WmProfile> WmProfileManager::CreateEmptyProfile(std::uint32_t version) const {
  // Only these profile versions give a profile; any other answers null.
  switch (version) {
    case 0x00040000:
    case 0x00070000:
    case 0x00080000:
    case WMT_VER_9_0: return std::make_unique<WmProfile>(version);
    default: return nullptr;
  }
}

bool WmBuffer::SetLength(std::uint32_t length) {
  // The length may not exceed the bytes the buffer holds.
  if (length > bytes_.size()) return false;
  length_ = length;
  return true;
}

// ----- writer -----

struct WmWriter::State {
  const FfmpegApi* api = nullptr;
  bool haveProfile = false;
  WmStreamConfig stream;
  WmMediaProps input;
  std::string path;
  AVFormatContext* format = nullptr;
  AVCodecContext* encoder = nullptr;
  AVStream* avStream = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::unique_ptr<PcmConverter> converter;  // input format to float at the codec's rate
  std::vector<std::uint8_t> carry;           // the start of a frame split between samples
  std::vector<std::uint8_t> converted;
  std::vector<std::vector<float>> planes;   // converted samples waiting for a whole frame
  // Samples per channel of one encoder frame; 2048 when the codec names none.
  int frameSize = 0;
  // Counts samples, since the encoder's time base is one over the rate.
  std::int64_t pts = 0;
  // fileOpen makes Release close the output only when avio_open succeeded.
  bool writing = false, fileOpen = false;

  ~State() { Release(); }
  // Release writes no trailer; EndWriting writes it before calling this.
  void Release() {
    if (!api) return;
    if (format) {
      if (fileOpen) api->avio_closep(&format->pb);
      api->avformat_free_context(format);
      format = nullptr;
    }
    fileOpen = false;
    api->av_frame_free(&frame);
    api->av_packet_free(&packet);
    api->avcodec_free_context(&encoder);
    writing = false;
  }

  bool WritePackets() {
    for (;;) {
      // Takes every packet ready now; EAGAIN and EOF both mean none is left for the moment.
      const int r = api->avcodec_receive_packet(encoder, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      packet->stream_index = avStream->index;
      // Packets carry the encoder's time base and are rescaled to the stream's, which the muxer
      // may have changed in avformat_write_header.
      api->av_packet_rescale_ts(packet, encoder->time_base, avStream->time_base);
      if (api->av_interleaved_write_frame(format, packet) < 0) return false;
    }
  }

  // Encodes `count` frames from the front of the planes (zeros past what they hold).
  bool EncodeFrame(int count) {
    frame->nb_samples = count;
    frame->format = encoder->sample_fmt;
    frame->sample_rate = encoder->sample_rate;
    if (api->av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0) return false;
    // A fresh buffer of count samples per channel for each call, since the frame is unreferenced
    // after sending.
    if (api->av_frame_get_buffer(frame, 0) < 0) return false;
    for (std::size_t c = 0; c < planes.size(); ++c) {
      // The encoder takes planar floats, one plane per channel.
      auto* out = reinterpret_cast<float*>(frame->data[c]);
      // Only the final frame at EndWriting is short, so only it gets zeros.
      const std::size_t have = std::min<std::size_t>(planes[c].size(), std::size_t(count));
      std::copy_n(planes[c].begin(), have, out);
      std::fill(out + have, out + count, 0.0f);
      // Consumed samples leave the front of each plane.
      planes[c].erase(planes[c].begin(), planes[c].begin() + static_cast<std::ptrdiff_t>(have));
    }
    frame->pts = pts;
    // With frames of 2048, pts runs 0, 2048, 4096.
    pts += count;
    const int sent = api->avcodec_send_frame(encoder, frame);
    api->av_frame_unref(frame);
    return sent >= 0 && WritePackets();
  }

  // Splits interleaved float samples into the planes and encodes every whole frame.
  bool Queue(const std::vector<std::uint8_t>& interleaved) {
    const std::size_t channels = planes.size();
    const std::size_t samples = interleaved.size() / sizeof(float);
    const auto* f = reinterpret_cast<const float*>(interleaved.data());
    // Interleaved sample i goes to channel i modulo the channel count: L0 R0 L1 R1 fills left with
    // L0 L1 and right with R0 R1.
    for (std::size_t i = 0; i < samples; ++i) planes[i % channels].push_back(f[i]);
    // Only whole frames are encoded; the rest waits for the next call or EndWriting.
    while (planes[0].size() >= std::size_t(frameSize))
      if (!EncodeFrame(frameSize)) return false;
    return true;
  }
};

// A null api makes BeginWriting refuse.
WmWriter::WmWriter() : state_(std::make_unique<State>()) { state_->api = LoadFfmpeg(); }
WmWriter::~WmWriter() = default;

bool WmWriter::SetProfile(const WmProfile& profile) {
  State& s = *state_;
  // Exactly one stream, and no change while writing.
  if (s.writing || profile.Streams().size() != 1) return false;
  const WmStreamConfig& c = profile.Streams().front();
  if (c.sampleRate == 0 || c.channels == 0 || c.bitrate == 0) return false;
  s.stream = c;
  s.haveProfile = true;
  // The input defaults to 16-bit PCM at the profile's rate and channels.
  s.input.SetMediaType(PcmType(Pcm16(c.sampleRate, c.channels)));
  return true;
}

bool WmWriter::GetInputProps(std::uint32_t input, WmMediaProps& props) const {
  if (input != 0 || !state_->haveProfile) return false;
  props = state_->input;
  return true;
}

bool WmWriter::SetInputProps(std::uint32_t input, const WmMediaProps& props) {
  State& s = *state_;
  if (input != 0 || !s.haveProfile || s.writing) return false;
  PcmShape shape;
  // Only the shape is checked here; the converter for it is built in BeginWriting.
  if (!PcmShapeOf(props.MediaType().format, shape)) return false;
  s.input = props;
  return true;
}

bool WmWriter::SetOutputFilename(const std::string& posixPath) {
  if (posixPath.empty() || state_->writing) return false;
  state_->path = posixPath;
  return true;
}

// Each step depends on the one before: codec, output context, encoder and stream, opened encoder,
// converter, file, header; every failure releases what was built.
bool WmWriter::BeginWriting() {
  State& s = *state_;
  if (!s.api || !s.haveProfile || s.path.empty() || s.writing) return false;
  const FfmpegApi& api = *s.api;
  const AVCodec* codec = api.avcodec_find_encoder(AV_CODEC_ID_WMAV2);
  if (!codec) return false;
  if (api.avformat_alloc_output_context2(&s.format, nullptr, "asf", s.path.c_str()) < 0 || !s.format) {
    s.Release();
    return false;
  }
  s.encoder = api.avcodec_alloc_context3(codec);
  s.packet = api.av_packet_alloc();
  s.frame = api.av_frame_alloc();
  s.avStream = api.avformat_new_stream(s.format, nullptr);
  if (!s.encoder || !s.packet || !s.frame || !s.avStream) {
    s.Release();
    return false;
  }
  s.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  s.encoder->sample_rate = static_cast<int>(s.stream.sampleRate);
  s.encoder->bit_rate = s.stream.bitrate;
  // A time base of one over the rate makes pts count samples.
  s.encoder->time_base = AVRational{1, s.encoder->sample_rate};
  api.av_channel_layout_default(&s.encoder->ch_layout, s.stream.channels);
  // Some containers want the codec's setup data in the stream header rather than in the packets.
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (api.avcodec_open2(s.encoder, codec, nullptr) < 0 ||
      api.avcodec_parameters_from_context(s.avStream->codecpar, s.encoder) < 0) {
    s.Release();
    return false;
  }
  s.avStream->time_base = s.encoder->time_base;
  s.frameSize = s.encoder->frame_size > 0 ? s.encoder->frame_size : 2048;

  // The converter's target: interleaved 32-bit floats at the profile's rate and channel count,
  // which Queue splits into planes.
  WAVEFORMATEX floats;
  floats.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  floats.nChannels = s.stream.channels;
  floats.nSamplesPerSec = s.stream.sampleRate;
  floats.wBitsPerSample = 32;
  floats.nBlockAlign = static_cast<std::uint16_t>(4 * s.stream.channels);
  floats.nAvgBytesPerSec = floats.nSamplesPerSec * floats.nBlockAlign;
  s.converter = std::make_unique<PcmConverter>(api);
  // The input may differ from the profile in rate and channels; the converter resamples and
  // remixes it.
  if (!s.converter->Open(s.input.MediaType().format, floats)) {
    s.Release();
    return false;
  }
  s.planes.assign(s.stream.channels, {});
  s.carry.clear();
  s.pts = 0;
  if (api.avio_open(&s.format->pb, s.path.c_str(), AVIO_FLAG_WRITE) < 0) {
    s.Release();
    return false;
  }
  s.fileOpen = true;
  if (api.avformat_write_header(s.format, nullptr) < 0) {
    s.Release();
    return false;
  }
  s.writing = true;
  return true;
}

std::unique_ptr<WmBuffer> WmWriter::AllocateSample(std::uint32_t size) const {
  // A zero size gives no buffer.
  if (size == 0) return nullptr;
  return std::make_unique<WmBuffer>(size);
}

// The time and flags are ignored; samples are taken as one continuous byte stream in call order.
bool WmWriter::WriteSample(std::uint32_t input, std::uint64_t /*sampleTime*/, std::uint32_t /*flags*/,
                           const WmBuffer& sample) {
  State& s = *state_;
  if (input != 0 || !s.writing) return false;
  const std::uint8_t* bytes = const_cast<WmBuffer&>(sample).Buffer();
  s.carry.insert(s.carry.end(), bytes, bytes + sample.Length());
  // For 16-bit stereo a frame is 4 bytes: 4099 bytes in carry give 1024 frames and 3 bytes kept
  // for the next call.
  const std::size_t frameBytes = static_cast<std::size_t>(s.converter->From().FrameBytes());
  const std::size_t frames = s.carry.size() / frameBytes;
  // Less than one frame is kept without converting.
  if (frames == 0) return true;
  s.converted.clear();
  if (!s.converter->Convert(s.carry.data(), static_cast<int>(frames), s.converted)) return false;
  // The converted frames leave carry only after a successful conversion.
  s.carry.erase(s.carry.begin(), s.carry.begin() + static_cast<std::ptrdiff_t>(frames * frameBytes));
  return s.Queue(s.converted);
}

// Drains the converter, pads the last frame, flushes the encoder, writes the trailer and closes
// the file; Release runs even on failure, and bytes of a partial frame left in carry are dropped.
bool WmWriter::EndWriting() {
  State& s = *state_;
  if (!s.writing) return false;
  const FfmpegApi& api = *s.api;
  s.converted.clear();
  bool ok = s.converter->Convert(nullptr, 0, s.converted) && s.Queue(s.converted);
  // The encoder takes whole frames only: the last one is filled with silence.
  if (ok && !s.planes[0].empty()) ok = s.EncodeFrame(s.frameSize);
  // A null frame flushes the encoder so its last packets reach the file.
  ok = ok && api.avcodec_send_frame(s.encoder, nullptr) >= 0 && s.WritePackets();
  ok = ok && api.av_write_trailer(s.format) >= 0;
  // A failed close of the output counts as a failed write.
  if (s.fileOpen && api.avio_closep(&s.format->pb) < 0) ok = false;
  s.fileOpen = false;
  s.Release();
  return ok;
}

// ----- the runtime -----

namespace {

std::unique_ptr<WmSyncReader> CreateSyncReader() { return std::make_unique<WmSyncReader>(); }
std::unique_ptr<WmWriter> CreateWriter() { return std::make_unique<WmWriter>(); }
std::unique_ptr<WmProfileManager> CreateProfileManager() { return std::make_unique<WmProfileManager>(); }

}  // namespace

// Null when FFmpeg cannot load; otherwise the exports are computed on the first successful call
// and the same table is answered afterwards.
const WmRuntime* LoadWmRuntime() {
  const FfmpegApi* api = LoadFfmpeg();
  if (!api) return nullptr;
  // What this FFmpeg offers decides the exports; the answer for one build stays the same.
  static const WmRuntime runtime = [api] {
    WmRuntime r;
    // The reader is offered only when both the MP3 and the WMA v2 decoders exist.
    if (api->avcodec_find_decoder(AV_CODEC_ID_MP3) && api->avcodec_find_decoder(AV_CODEC_ID_WMAV2))
      r.WMCreateSyncReader = CreateSyncReader;
    // The writer and the profile manager need the WMA v2 encoder.
    if (api->avcodec_find_encoder(AV_CODEC_ID_WMAV2)) {
      r.WMCreateWriter = CreateWriter;
      r.WMCreateProfileManager = CreateProfileManager;
    }
    return r;
  }();
  return &runtime;
}

}  // namespace platform
