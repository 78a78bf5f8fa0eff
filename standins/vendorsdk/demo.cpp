// The demo player a new user gets: short tracks synthesised here (WAV and MP3), tags,
// playlists, a data folder with a file and an owner name.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "standins/vendorsdk/sim_content.h"
#include "standins/vendorsdk/simplayer.h"

namespace platform {
namespace {

// Every track is mono PCM at this rate, and the same rate is passed to the WAV and MP3 builders.
constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

enum class Style { kAmbient, kJazz, kFolk, kElectronic };

struct DemoTrack {
  const char* title;
  const char* artist;
  const char* album;
  const char* genre;
  int year;
  int number;
  bool mp3;
  int seconds;
  Style style;
  int key;  // MIDI note of the key's root
};

// Twelve tracks, alternating WAV and MP3. Their order fixes the seed of each track and the indices
// that kPlaylists refers to.
const DemoTrack kTracks[] = {
    {"Low Tide", "Harbor Lights", "Tidewater Sketches", "Ambient", 2003, 1, false, 5, Style::kAmbient, 57},
    {"Salt and Glass", "Harbor Lights", "Tidewater Sketches", "Ambient", 2003, 2, true, 4, Style::kAmbient, 62},
    {"Fog Bell", "Harbor Lights", "Tidewater Sketches", "Ambient", 2003, 3, false, 6, Style::kAmbient, 55},
    {"Midnight Stroll", "Northwind Brass", "Small Hours", "Jazz", 2001, 1, true, 5, Style::kJazz, 53},
    {"Blue Lantern", "Northwind Brass", "Small Hours", "Jazz", 2001, 2, false, 4, Style::kJazz, 58},
    {"Last Tram Home", "Northwind Brass", "Small Hours", "Jazz", 2001, 3, true, 6, Style::kJazz, 55},
    {"Orchard Song", "Mira Solenne", "Paper Lanterns", "Folk", 2004, 1, false, 5, Style::kFolk, 60},
    {"River Road", "Mira Solenne", "Paper Lanterns", "Folk", 2004, 2, true, 4, Style::kFolk, 62},
    {"Winter Wheat", "Mira Solenne", "Paper Lanterns", "Folk", 2004, 3, false, 5, Style::kFolk, 57},
    {"Pulse", "The Glass Ferns", "Signals", "Electronic", 2005, 1, true, 4, Style::kElectronic, 57},
    {"Circuit Garden", "The Glass Ferns", "Signals", "Electronic", 2005, 2, false, 5, Style::kElectronic, 60},
    {"Neon Rain", "The Glass Ferns", "Afterglow", "Electronic", 2006, 1, true, 6, Style::kElectronic, 55},
};

// Playlists by track index.
const struct {
  // The indices are positions in kTracks, mapped through the ids FillDemo collects in that same
  // order.
  const char* name;
  std::vector<int> tracks;
} kPlaylists[] = {
    {"Evening Mix", {0, 3, 6, 11, 4}},
    {"Road Trip", {9, 7, 5, 10, 1, 8}},
};

const char kWelcome[] =
    "Welcome to your demo player.\r\n"
    "\r\n"
    "It holds a dozen short tracks, two playlists and this folder of data files.\r\n"
    "Play the tracks, make playlists, and copy files to and from the player as you\r\n"
    "would with a real one.\r\n";

// Equal temperament with note 69 at 440 Hz. For example, 57 gives 440 × 2^(-12/12) = 220 Hz.
double Midi(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// ---- synthesis ------------------------------------------------------------------------------

// Adds one note of an instrument into the buffer.
void AddNote(std::vector<float>& out, Style instrument, bool bass, double freq, double start,
             double length, double amp) {
  const std::size_t first = std::size_t(start * kRate);
  // The note sounds for its length plus a tail of 0.6 s (ambient) or 0.5 s (the rest), so that its
  // decay is not cut off. The loop also stops at the end of the buffer.
  const std::size_t count = std::size_t((length + (instrument == Style::kAmbient ? 0.6 : 0.5)) * kRate);
  const std::size_t fade = kRate / 30;  // the note's end fades out instead of clicking
  for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
    const double t = double(i) / kRate;
    const double ph = 2 * kPi * freq * t;
    double v = 0;
    double env = 0;
    // For the bass the instrument matters only to the tail length. The attack t × 200 reaches full
    // level after 5 ms, and then the note decays.
    if (bass) {
      v = std::sin(ph) + 0.25 * std::sin(2 * ph);
      env = std::exp(-2.5 * t) * std::min(1.0, t * 200);
    } else {
      switch (instrument) {
        case Style::kAmbient:  // a soft pad: slow swell, gentle release
          v = std::sin(ph) + 0.3 * std::sin(2 * ph + 0.5) + 0.12 * std::sin(3 * ph);
          // The pad swells for 0.35 s, holds until length, and then decays with exp(-6 s⁻¹ × the
          // time past length).
          env = std::min(1.0, t / 0.35) * (t < length ? 1.0 : std::exp(-(t - length) * 6));
          break;
        case Style::kJazz:  // an electric-piano-like tone with a little bell
          // The sine's own phase modulates it with a depth that dies away, so the attack is
          // brighter than the sustain.
          v = std::sin(ph + 0.8 * std::sin(ph) * std::exp(-3 * t)) + 0.2 * std::sin(4 * ph) * std::exp(-8 * t);
          env = std::exp(-2.2 * t) * std::min(1.0, t * 300);
          break;
        case Style::kFolk:  // a plucked string
          v = std::sin(ph) + 0.5 * std::sin(2 * ph) * std::exp(-2 * t) + 0.3 * std::sin(3 * ph) * std::exp(-4 * t);
          env = std::exp(-3.5 * t) * std::min(1.0, t * 500);
          break;
        case Style::kElectronic:  // a bright square-ish lead
          // Odd harmonics 1, 3, 5, 7 and 9 at 1/k amplitude approximate a square wave.
          for (int k = 1; k <= 9; k += 2) v += std::sin(k * ph) / k;
          env = std::exp(-5.0 * t) * std::min(1.0, t * 400);
          break;
      }
    }
    // The last 735 samples (22050 / 30) ramp linearly to zero.
    if (count - i < fade) env *= double(count - i) / fade;
    out[first + i] += float(amp * env * v);
  }
}

void AddKick(std::vector<float>& out, double start) {
  const std::size_t first = std::size_t(start * kRate);
  double phase = 0;
  for (std::size_t i = 0; i < std::size_t(0.25 * kRate) && first + i < out.size(); ++i) {
    const double t = double(i) / kRate;
    // The frequency falls from 135 Hz toward 45 Hz. The phase is accumulated step by step rather
    // than computed from t, so the sweep stays continuous.
    phase += 2 * kPi * (45 + 90 * std::exp(-25 * t)) / kRate;
    out[first + i] += float(0.7 * std::exp(-14 * t) * std::sin(phase));
  }
}

std::vector<std::int16_t> Synthesise(const DemoTrack& track, unsigned seed) {
  // For example, a 5-second track has 110250 samples, summed in float before normalising.
  std::vector<float> mix(std::size_t(track.seconds) * kRate, 0.0f);
  std::mt19937 rng(seed);
  static const int kMajor[] = {0, 2, 4, 5, 7, 9, 11};
  static const int kProgressions[][4] = {{0, 5, 3, 4}, {0, 3, 4, 0}, {5, 3, 0, 4}, {1, 4, 0, 0}};
  // The seed picks both the chord progression and the random chord tones, so a given seed always
  // yields the same track.
  const int* progression = kProgressions[seed % 4];
  const double beat = track.style == Style::kAmbient ? 0.75
                      : track.style == Style::kElectronic ? 0.25
                                                          : 0.4;
  // Electronic bars have 8 beats, so they are 2.0 s long; ambient bars are 3.0 s and jazz and folk
  // bars 1.6 s.
  const double bar = 4 * beat * (track.style == Style::kElectronic ? 2 : 1);
  for (double start = 0; start < track.seconds; start += bar) {
    const int chordIndex = int(start / bar) % 4;
    const int degree = progression[chordIndex];
    auto scaleNote = [&](int step) {
      const int d = degree + step;
      // Degrees run 0 to 5 and steps 0 to 4, so d stays between 0 and 9. For example, d = 9 gives
      // key + 4 + 12.
      return track.key + kMajor[((d % 7) + 7) % 7] + 12 * (d >= 0 ? d / 7 : -1);
    };
    // Bass on the chord's root, chord tones on the instrument.
    AddNote(mix, track.style, true, Midi(scaleNote(0) - 24), start, bar, 0.35);
    if (track.style == Style::kAmbient) {
      for (int s : {0, 2, 4}) AddNote(mix, track.style, false, Midi(scaleNote(s)), start, bar, 0.16);
    }
    // lround keeps floating-point error out of the count: 4 beats per bar, or 8 for electronic.
    const int steps = int(std::lround(bar / beat));
    for (int b = 0; b < steps; ++b) {
      double at = start + b * beat;
      if (track.style == Style::kJazz && b % 2 == 1) at += beat * 0.18;  // swing
      if (track.style == Style::kElectronic && b % 4 == 0) AddKick(mix, at);
      // The chord tone is drawn before the ambient skip below, so every beat takes one number from
      // rng.
      const int chordTone = std::uniform_int_distribution<int>(0, 2)(rng) * 2;
      const int octave = track.style == Style::kAmbient ? 12 : 0;
      const double amp = track.style == Style::kAmbient ? 0.12 : 0.28;
      // The ambient melody plays only on even beats, an octave up, over the pad.
      if (track.style == Style::kAmbient && b % 2 == 1) continue;
      AddNote(mix, track.style, false, Midi(scaleNote(chordTone) + octave), at, beat * 0.9, amp);
    }
  }
  // Normalise, with a short fade at both ends so that nothing clicks.
  float peak = 1e-6f;
  // Starting at 1e-6 keeps a silent mix from dividing by zero.
  for (float v : mix) peak = std::max(peak, std::fabs(v));
  std::vector<std::int16_t> pcm(mix.size());
  // The fade-in is 441 samples (20 ms) and the fade-out 5512 samples (about 0.25 s). The peak
  // lands at 0.85 of full scale.
  const std::size_t fadeIn = kRate / 50, fadeOut = kRate / 4;
  for (std::size_t i = 0; i < mix.size(); ++i) {
    double g = 0.85 / peak;
    if (i < fadeIn) g *= double(i) / fadeIn;
    if (mix.size() - i < fadeOut) g *= double(mix.size() - i) / fadeOut;
    pcm[i] = std::int16_t(std::lround(std::clamp(mix[i] * g, -1.0, 1.0) * 32767));
  }
  return pcm;
}

SimTrackTags TagsOf(const DemoTrack& t) {
  return {.title = t.title,
          .artist = t.artist,
          .album = t.album,
          .genre = t.genre,
          .codec = t.mp3 ? "MP3" : "WAV",
          .seconds = std::uint32_t(t.seconds),
          .number = std::uint32_t(t.number),
          .year = std::uint32_t(t.year)};
}

bool FillDemo(SimPlayer& player, std::string* error) {
  std::vector<std::uint32_t> ids;
  // The seed rises by one per track, so every track differs but each run produces the same audio.
  unsigned seed = 7;
  for (const DemoTrack& t : kTracks) {
    const SimTrackTags tags = TagsOf(t);
    const std::vector<std::int16_t> pcm = Synthesise(t, seed++);
    std::string bytes;
    if (t.mp3) {
      if (!MakeMp3File(pcm, kRate, tags, &bytes, error)) return false;
    } else {
      bytes = MakeWavFile(pcm, kRate, tags);
    }
    std::uint32_t id = 0;
    if (AddSimContent(player, kSdkTrack, SimTrackAttributes(tags), bytes, &id) != kSdkOk) {
      *error = std::string("The demo track \"") + t.title + "\" could not be stored.";
      return false;
    }
    ids.push_back(id);
  }
  for (const auto& pl : kPlaylists) {
    std::uint32_t id = 0;
    std::vector<std::uint32_t> tracks;
    // ids is in kTracks order, so each playlist index selects the id stored for that track.
    for (int i : pl.tracks) tracks.push_back(ids[std::size_t(i)]);
    if (player.CreatePlaylist(pl.name, &id) != kSdkOk ||
        player.AddTracksToPlaylist(id, tracks) != kSdkOk) {
      *error = std::string("The demo playlist \"") + pl.name + "\" could not be stored.";
      return false;
    }
  }
  const std::uint32_t now = std::uint32_t(std::time(nullptr));
  std::uint32_t folder = 0;
  std::uint32_t file = 0;
  // The folder and Welcome.txt carry the same modified time. The file is created inside the new
  // folder, so the folder must be stored first.
  if (player.CreateFolder("Documents", {SimNumber(kAttrModifiedTime, now)}, &folder) != kSdkOk ||
      AddSimContent(player, kSdkDataFile, SimDataFileAttributes("Welcome.txt", folder, now), kWelcome, &file) !=
          kSdkOk) {
    *error = "The demo data folder could not be stored.";
    return false;
  }
  return true;
}

}  // namespace

bool CreateDemoPlayer(std::string_view folder, std::string* error) {
  SimPlayerOptions options;
  options.ownerName = "Demo User";
  // The owner name and FillDemo are handed to CreateFilledSimPlayer, which is given the player
  // folder and receives any error message.
  return CreateFilledSimPlayer(folder, options, "demo", FillDemo, error);
}

}  // namespace platform
