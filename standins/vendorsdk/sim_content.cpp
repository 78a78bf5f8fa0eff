/*
 * Makes the content of simulated players: tagged audio bytes (WAV written by hand, MP3 through
 * LAME), the attribute lists an upload of a track or data file carries, and the step that stores
 * bytes as a new item. AddSimContent runs the player's upload sequence directly: prepare, open the
 * target, write, then commit, or abandon on failure. CreateFilledSimPlayer builds a new player in
 * a sibling folder, opens it, lets the caller's `fill` callback add content (usually through
 * AddSimContent), and renames the folder into place only if filling succeeded. On any failure it
 * removes the sibling folder.
 */
#include "standins/vendorsdk/sim_content.h"

#include <lame/lame.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/paths/paths.h"
#include "platform/text/little_endian.h"
#include "standins/vendorsdk/file_copy.h"

namespace platform {

SdkAttribute SimText(std::string_view name, std::string value) {
  SdkAttribute a;
  a.type = kSdkAttrText;
  a.name.assign(name);
  a.text = std::move(value);
  return a;
}

SdkAttribute SimNumber(std::string_view name, std::uint32_t value) {
  SdkAttribute a;
  a.type = kSdkAttrNumber;
  a.name.assign(name);
  a.number = value;
  return a;
}

std::vector<SdkAttribute> SimTrackAttributes(const SimTrackTags& t) {
  return {SimText(kAttrTitle, t.title),         SimText(kAttrAlbum, t.album),        SimText(kAttrArtist, t.artist),
          SimText(kAttrGenre, t.genre),         SimText(kAttrCodec, t.codec),        SimNumber(kAttrLength, t.seconds),
          SimNumber(kAttrTrackNumber, t.number),  SimNumber(kAttrYear, t.year)};
}

std::vector<SdkAttribute> SimDataFileAttributes(std::string_view name, std::uint32_t folder,
                                                std::uint32_t modified) {
  return {SimText(kAttrFileName, std::string(name)), SimNumber(kAttrParentFolder, folder),
          SimNumber(kAttrModifiedTime, modified), SimNumber(kAttrFileAttributes, 0x20)};
}

std::string MakeWavFile(const std::vector<std::int16_t>& pcm, int rate, const SimTrackTags& t) {
  std::string info = "INFO";
  // Each INFO entry is a 4-byte id, a little-endian size, then the text with a NUL terminator,
  // padded to an even length that the size includes. "Hi" becomes "Hi\0\0" with size 4.
  auto tag = [&info](const char* id, const std::string& text) {
    std::string v = text;
    v.push_back('\0');
    if (v.size() % 2) v.push_back('\0');
    info.append(id, 4);
    AppendLe32(info, std::uint32_t(v.size()));
    info += v;
  };
  tag("INAM", t.title);
  tag("IART", t.artist);
  tag("IPRD", t.album);
  tag("IGNR", t.genre);
  tag("ICRD", std::to_string(t.year));
  tag("ITRK", std::to_string(t.number));

  const std::uint32_t dataBytes = std::uint32_t(pcm.size() * 2);
  std::string out = "RIFF";
  // The RIFF size counts everything after its own field: "WAVE", the fmt chunk (8 + 16), the data
  // chunk (8 + samples) and the LIST chunk (8 + info). For 1000 samples and 40 bytes of info, that
  // is 4 + 24 + 2008 + 48 = 2084.
  AppendLe32(out, 4 + (8 + 16) + (8 + dataBytes) + (8 + std::uint32_t(info.size())));
  out += "WAVEfmt ";
  AppendLe32(out, 16);
  AppendLe16(out, 1);  // PCM
  AppendLe16(out, 1);  // mono
  AppendLe32(out, std::uint32_t(rate));
  // Byte rate and block alignment follow from one 16-bit channel: 2 bytes per frame.
  AppendLe32(out, std::uint32_t(rate) * 2);
  AppendLe16(out, 2);
  AppendLe16(out, 16);
  out += "data";
  AppendLe32(out, dataBytes);
  for (std::int16_t s : pcm) AppendLe16(out, std::uint16_t(s));
  out += "LIST";
  AppendLe32(out, std::uint32_t(info.size()));
  out += info;
  return out;
}

bool MakeMp3File(const std::vector<std::int16_t>& pcmIn, int rate, const SimTrackTags& t, std::string* out,
                 std::string* error) {
  std::vector<std::int16_t> pcm = pcmIn;  // the encoder's input is not const
  lame_global_flags* gf = lame_init();
  if (gf == nullptr) {
    *error = "The MP3 encoder could not be started.";
    return false;
  }
  lame_set_in_samplerate(gf, rate);
  lame_set_out_samplerate(gf, rate);
  lame_set_num_channels(gf, 1);
  lame_set_mode(gf, MONO);
  lame_set_brate(gf, 64);
  lame_set_quality(gf, 5);
  // No VBR header frame is written, and id3tag_add_v2 forces the ID3v2 tag.
  lame_set_bWriteVbrTag(gf, 0);
  id3tag_init(gf);
  id3tag_add_v2(gf);
  id3tag_set_title(gf, t.title.c_str());
  id3tag_set_artist(gf, t.artist.c_str());
  id3tag_set_album(gf, t.album.c_str());
  id3tag_set_year(gf, std::to_string(t.year).c_str());
  id3tag_set_genre(gf, t.genre.c_str());
  id3tag_set_track(gf, std::to_string(t.number).c_str());
  if (lame_init_params(gf) < 0) {
    lame_close(gf);
    *error = "The MP3 encoder refused its settings.";
    return false;
  }
  // One buffer serves both the encode and the flush. For 8000 samples it holds 10000 + 7200 +
  // 65536 = 82736 bytes.
  std::vector<unsigned char> buffer(pcm.size() * 5 / 4 + 7200 + 65536);
  // Mono input passes the same samples as both channels.
  const int n = lame_encode_buffer(gf, pcm.data(), pcm.data(), int(pcm.size()), buffer.data(), int(buffer.size()));
  if (n < 0) {
    lame_close(gf);
    *error = "The MP3 encoder failed (" + std::to_string(n) + ").";
    return false;
  }
  // The first part is copied out before the flush reuses the buffer.
  out->assign(reinterpret_cast<const char*>(buffer.data()), std::size_t(n));
  const int tail = lame_encode_flush(gf, buffer.data(), int(buffer.size()));
  // The encoder is closed before the flush result is checked, so both paths free it.
  lame_close(gf);
  if (tail < 0) {
    *error = "The MP3 encoder failed at the end (" + std::to_string(tail) + ").";
    return false;
  }
  out->append(reinterpret_cast<const char*>(buffer.data()), std::size_t(tail));
  return true;
}

SdkResult AddSimContent(SimPlayer& player, std::uint32_t type, const std::vector<SdkAttribute>& attrs,
                        const std::string& bytes, std::uint32_t* id) {
  SimPlayer::PendingUpload pending;
  const std::uint32_t now = std::uint32_t(std::time(nullptr));
  // An empty source name and the current time stand in for the path and modification time a real
  // upload would pass. Any nonzero result is returned unchanged.
  if (SdkResult r = player.PrepareUpload(type, attrs, "", bytes.size(), now, &pending)) return r;
  const int fd = player.OpenUploadTarget(&pending);
  // If opening or writing fails, the pending upload is abandoned and the caller gets the generic
  // failure, whatever the cause.
  if (fd < 0 || WriteFully(fd, bytes.data(), bytes.size()) != 0) {
    player.AbandonUpload(pending);
    return kSdkErrFail;
  }
  // A failed commit returns without setting *id.
  if (SdkResult r = player.CommitUpload(pending)) return r;
  *id = pending.item.id;
  return kSdkOk;
}

bool CreateFilledSimPlayer(std::string_view folder, const SimPlayerOptions& options, std::string_view what,
                           const std::function<bool(SimPlayer&, std::string*)>& fill, std::string* error) {
  namespace fs = std::filesystem;
  // Trailing slashes are removed so the temporary folder is a sibling: "/a/b/" becomes "/a/b",
  // which gives "/a/b.demo-1234".
  std::string dir = ToPosixPath(folder);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::error_code ec;
  // The error_code overloads keep filesystem errors from throwing. A folder that cannot be checked
  // counts as absent.
  if (fs::exists(dir, ec) && (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec))) {
    *error = "The folder " + dir + " is not empty; the " + std::string(what) + " player needs an empty folder.";
    return false;
  }
  // Made and filled beside its place, then renamed into it, as CreateSimPlayer makes a
  // player (a folder, where FileReplacement writes one file).
  const std::string tmp = dir + "." + std::string(what) + "-" + std::to_string(::getpid());
  // Clears a folder left by an earlier run with the same process id.
  fs::remove_all(tmp, ec);
  if (!CreateSimPlayer(FromPosixPath(tmp), options, error)) return false;
  bool filled = false;
  {
    SdkResult code = kSdkOk;
    std::shared_ptr<SimPlayer> player = SimPlayer::Open(FromPosixPath(tmp), &code, error);
    // If Open fails, filling is skipped and `filled` stays false. The inner scope releases the
    // player before the folder is renamed.
    filled = player && fill(*player, error);
  }
  if (filled) {
    // Only an empty folder can be removed here; it was found empty above.
    if (fs::exists(dir, ec)) fs::remove(dir, ec);  // the empty folder it replaces
    if (::rename(tmp.c_str(), dir.c_str()) == 0) return true;
    *error = "Cannot create the " + std::string(what) + " player in " + dir + ": " + std::strerror(errno);
  }
  // Every failure after creation removes the partly made player.
  fs::remove_all(tmp, ec);
  return false;
}

}  // namespace platform
