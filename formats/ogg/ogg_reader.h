// Ogg Vorbis files: comments and playing time through libogg and libvorbis, or vorbisfile
// where the page walk declines; the three are loaded at the first read (ogg_library.h).
// An Opus stream in an Ogg file is read through libopusfile (opus_stream.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "formats/audio_format.h"

namespace formats {

class OggReader final : public TagReader {
 public:
  // Bitrate (the stream's average) and whole seconds; title, album, track number, artist
  // (performer over artist), composer (artist unless a composer is named), comment
  // (description over comment), genre and year. 0 when the stream cannot be opened, as
  // when one of the libraries cannot be loaded.
  int Read(ByteSource& source, AudioRecord& record) const override;
};

int ReadOggTags(std::string_view path, AudioRecord& record);

// The codec of an Ogg file's first stream by its first packet ("Vorbis", "Opus", "FLAC",
// "Speex", "Theora"), for saying what a file the readers did not decode holds; empty for
// a file that is no Ogg file or a stream of another kind.
std::string OggStreamCodec(ByteSource& source);

// The record's tags from Vorbis-style comments, `first` giving a key's first value (null
// when absent): TITLE, ALBUM, TRACKNUMBER, ARTIST (PERFORMER without one), COMPOSER,
// COMMENT, DESCRIPTION over it, GENRE and DATE's year.
void FillVorbisComments(const std::function<const char*(const char* key)>& first, AudioRecord& record);

}  // namespace formats
