/*
 * Converts PCM between sample formats, channel counts and rates over libswresample. PcmShapeOf
 * turns a wave format into the packed sample format the resampler uses, plus the bytes each sample
 * takes in the file. PcmConverter::Open builds shapes for both ends and opens its Resampler with
 * them. Convert feeds whole frames in once per call, or drains with null input, appending the
 * packed result to the caller's vector; FramesThatFit sizes input for a given output space. 24-bit
 * audio passes through the resampler as 32-bit, widened on the way in and narrowed on the way out.
 */
#include "standins/media/pcm.h"

#include <algorithm>
#include <cstring>

namespace platform {

bool PcmShapeOf(const WAVEFORMATEX& format, PcmShape& shape) {
  // Reset first, so a false answer leaves a default shape behind.
  shape = PcmShape();
  const int bits = format.wBitsPerSample;
  if (format.wFormatTag == WAVE_FORMAT_PCM || format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    switch (bits) {
      case 8: shape.format = AV_SAMPLE_FMT_U8; shape.fileBytes = 1; break;
      case 16: shape.format = AV_SAMPLE_FMT_S16; shape.fileBytes = 2; break;
      // FFmpeg has no 24-bit format: it travels as S32, and fileBytes 3 marks the repacking
      // Convert does.
      case 24: shape.format = AV_SAMPLE_FMT_S32; shape.fileBytes = 3; break;
      case 32: shape.format = AV_SAMPLE_FMT_S32; shape.fileBytes = 4; break;
      default: return false;
    }
  } else if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    switch (bits) {
      case 32: shape.format = AV_SAMPLE_FMT_FLT; shape.fileBytes = 4; break;
      case 64: shape.format = AV_SAMPLE_FMT_DBL; shape.fileBytes = 8; break;
      default: return false;
    }
  } else {
    return false;
  }
  shape.channels = format.nChannels;
  shape.rate = static_cast<int>(format.nSamplesPerSec);
  // No sound is recorded below 1 kHz: a header that says so is damaged or hostile, and
  // resampled to a common rate its few bytes would fill the disk.
  if (shape.channels < 1 || shape.channels > 8 || shape.rate < 1000 || shape.rate > 768000) return false;
  // The header's block size must match the frame size these fields give, or the format is refused.
  return format.nBlockAlign == shape.FrameBytes();
}

Resampler::~Resampler() {
  if (swr_) api_.swr_free(&swr_);
}

bool Resampler::Open(AVSampleFormat inFormat, int inChannels, int inRate, AVSampleFormat outFormat,
                     int outChannels, int outRate) {
  // Reopening frees the old context; after any failure swr_ stays null, so Convert answers -1 and
  // MaxOut 0.
  if (swr_) api_.swr_free(&swr_);
  AVChannelLayout inLayout, outLayout;
  api_.av_channel_layout_default(&inLayout, inChannels);
  api_.av_channel_layout_default(&outLayout, outChannels);
  const int r = api_.swr_alloc_set_opts2(&swr_, &outLayout, outFormat, outRate, &inLayout, inFormat, inRate, 0,
                                         nullptr);
  // Released on both paths, since swr_alloc_set_opts2 copies the layouts it needs.
  api_.av_channel_layout_uninit(&inLayout);
  api_.av_channel_layout_uninit(&outLayout);
  if (r < 0 || !swr_) return false;
  if (api_.swr_init(swr_) < 0) {
    api_.swr_free(&swr_);
    return false;
  }
  return true;
}

int Resampler::Convert(const std::uint8_t* const* in, int inFrames, std::uint8_t* const* out, int outCapacity) {
  if (!swr_) return -1;
  const std::uint8_t** input = const_cast<const std::uint8_t**>(in);
  // A null input asks the resampler to drain what it holds.
  const int n = api_.swr_convert(swr_, const_cast<std::uint8_t**>(out), outCapacity, input, in ? inFrames : 0);
  return n < 0 ? -1 : n;
}

int Resampler::MaxOut(int inFrames) const {
  if (!swr_) return 0;
  // With 0 input frames this is the output the resampler still holds back.
  const int n = api_.swr_get_out_samples(swr_, inFrames);
  return n < 0 ? 0 : n;
}

bool PcmConverter::Open(const WAVEFORMATEX& from, const WAVEFORMATEX& to) {
  if (!PcmShapeOf(from, from_) || !PcmShapeOf(to, to_)) return false;
  return resampler_.Open(from_.format, from_.channels, from_.rate, to_.format, to_.channels, to_.rate);
}

int PcmConverter::FramesThatFit(std::size_t outBytes) const {
  const std::size_t outFrames = outBytes / to_.FrameBytes();
  // Output frames per input frame, rounded up, plus what the resampler may hold back.
  const std::size_t held = static_cast<std::size_t>(resampler_.MaxOut(0));
  // With no room beyond the held-back output, one input frame is still allowed, or none when not a
  // single output frame fits.
  if (outFrames <= held + 1) return outFrames ? 1 : 0;
  // From 44100 to 22050 Hz with room for 1000 output frames and 10 held: (1000 − 10 − 1) · 44100 /
  // 22050 = 1978 input frames.
  const std::size_t frames = (outFrames - held - 1) * static_cast<std::size_t>(from_.rate) / to_.rate;
  return static_cast<int>(std::max<std::size_t>(frames, 1));
}

bool PcmConverter::Convert(const std::uint8_t* in, int frames, std::vector<std::uint8_t>& out) {
  const std::uint8_t* input = in;
  if (in && from_.fileBytes == 3) {
    // 24-bit samples enter as the high three bytes of 32-bit ones.
    const std::size_t samples = std::size_t(frames) * from_.channels;
    unpacked_.resize(samples * 4);
    for (std::size_t i = 0; i < samples; ++i) {
      unpacked_[i * 4] = 0;
      // Little-endian: byte 0 is zero and the three file bytes follow, so the sample sits in the
      // high 24 bits.
      std::memcpy(&unpacked_[i * 4 + 1], in + i * 3, 3);
    }
    input = unpacked_.data();
  }
  const int passBytes = to_.fileBytes == 3 ? 4 : to_.fileBytes;
  for (;;) {
    // At least 256 frames, so a drain that MaxOut underestimates still gets room.
    const int capacity = std::max(resampler_.MaxOut(in ? frames : 0), 256);
    converted_.resize(std::size_t(capacity) * to_.channels * passBytes);
    std::uint8_t* outPlane = converted_.data();
    const int n = resampler_.Convert(input ? &input : nullptr, input ? frames : 0, &outPlane, capacity);
    if (n < 0) return false;
    const std::size_t samples = std::size_t(n) * to_.channels;
    if (to_.fileBytes == 3) {
      const std::size_t at = out.size();
      out.resize(at + samples * 3);
      // Narrows back by keeping bytes 1 to 3 of each 32-bit sample.
      for (std::size_t i = 0; i < samples; ++i) std::memcpy(&out[at + i * 3], &converted_[i * 4 + 1], 3);
    } else {
      out.insert(out.end(), converted_.begin(), converted_.begin() + static_cast<std::ptrdiff_t>(samples * passBytes));
    }
    // Input goes in once; a drain repeats until the resampler is empty.
    if (input || n == 0) return true;
  }
}

}  // namespace platform
