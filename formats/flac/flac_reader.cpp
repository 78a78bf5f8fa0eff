/*
 * Reads a FLAC file's tags, length, sample rate and bitrate through libFLAC's metadata chain, with
 * the library loaded once at run time. Before the library sees the source, BlockLengthsFit walks
 * the block headers itself and rejects any length the file cannot hold; it also finds where the
 * audio begins. The chain is then read through I/O callbacks over a SourceCursor, and an iterator
 * visits each block. STREAMINFO gives the length, rate and bitrate, and a Vorbis comment block
 * gives the text fields. Chain and iterator are freed by unique_ptr deleters through the same
 * function table.
 */
#include "formats/flac/flac_reader.h"

#include <FLAC/metadata.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/flac/flac_library.h"
#include "formats/mp3/mp3_reader.h"
#include "platform/kernel/shared_library.h"
#include "platform/text/text.h"

namespace formats {

namespace {

// Each name listed here becomes a FlacApi member through TOVARIN_LIBRARY_MEMBER and a lookup in
// ResolveFlac through TOVARIN_LIBRARY_RESOLVE, so the table and its resolution cannot drift apart.
#define TOVARIN_FLAC_METADATA_FUNCTIONS(X)              \
  X(FLAC__metadata_chain_new)                           \
  X(FLAC__metadata_chain_delete)                        \
  X(FLAC__metadata_chain_read_with_callbacks)           \
  X(FLAC__metadata_iterator_new)                        \
  X(FLAC__metadata_iterator_delete)                     \
  X(FLAC__metadata_iterator_init)                       \
  X(FLAC__metadata_iterator_get_block)                  \
  X(FLAC__metadata_iterator_next)                       \
  X(FLAC__metadata_object_vorbiscomment_find_entry_from)

struct FlacApi {
  TOVARIN_FLAC_METADATA_FUNCTIONS(TOVARIN_LIBRARY_MEMBER)
};

bool ResolveFlac(const platform::SharedLibrary& library, FlacApi& api) {
  bool ok = true;
  TOVARIN_FLAC_METADATA_FUNCTIONS(TOVARIN_LIBRARY_RESOLVE)
  return ok;
}

// The system's libFLAC, loaded at the first read; null when it cannot be loaded.
const FlacApi* LoadFlac() {
  // Built on the first call and never freed, so every later read goes through the same
  // LibraryFunctions object.
  static auto* functions = new platform::LibraryFunctions<FlacApi>(kFlacLibraryName, "FLAC library", &ResolveFlac);
  return functions->Get();
}

size_t ReadCallback(void* ptr, size_t size, size_t nmemb, FLAC__IOHandle handle) {
  // Guards the division below. The result counts whole items, so with size 4, nmemb 3 and 10 bytes
  // read, 2 is returned.
  if (size == 0) return 0;
  auto* cursor = static_cast<SourceCursor*>(handle);
  return cursor->Read(ptr, size * nmemb) / size;
}

int SeekCallback(FLAC__IOHandle handle, FLAC__int64 offset, int whence) {
  return static_cast<SourceCursor*>(handle)->Seek(offset, whence);
}

FLAC__int64 TellCallback(FLAC__IOHandle handle) {
  return static_cast<FLAC__int64>(static_cast<SourceCursor*>(handle)->position);
}

int EofCallback(FLAC__IOHandle handle) { return static_cast<SourceCursor*>(handle)->AtEnd() ? 1 : 0; }

struct ChainDeleter {
  const FlacApi* api;
  void operator()(FLAC__Metadata_Chain* c) const { api->FLAC__metadata_chain_delete(c); }
};
struct IteratorDeleter {
  const FlacApi* api;
  void operator()(FLAC__Metadata_Iterator* i) const { api->FLAC__metadata_iterator_delete(i); }
};

// Whether every metadata block header (after "fLaC", itself after any ID3v2 tag) gives a
// length that the file holds, so the library never allocates for bytes that are not there;
// `audioStart` is where the blocks end.
bool BlockLengthsFit(ByteSource& source, std::uint64_t& audioStart) {
  const std::uint64_t size = source.Size();
  // The blocks start after any ID3v2 tag at the front of the file.
  std::uint64_t pos = Id3v2TagBytes(source);
  unsigned char h[4];
  if (!source.ReadExact(pos, h, 4) || std::memcmp(h, "fLaC", 4) != 0) return false;
  pos += 4;
  for (;;) {
    if (!source.ReadExact(pos, h, 4)) return false;
    // The length is 24 bits, big-endian, in bytes 1 to 3; bit 7 of byte 0 marks the last block.
    // For example, 0x80 0x00 0x01 0x00 is a last block of 256 bytes.
    const std::uint64_t length = (std::uint64_t(h[1]) << 16) | (h[2] << 8) | h[3];
    pos += 4;
    // Checked against the bytes remaining rather than as pos + length, which cannot overflow.
    if (length > size - pos) return false;
    pos += length;
    if (h[0] & 0x80) {  // the last block
      audioStart = pos;
      return true;
    }
  }
}

int FindComment(const FlacApi& api, const FLAC__StreamMetadata* block, const char* name, std::string& value) {
  const int index = api.FLAC__metadata_object_vorbiscomment_find_entry_from(block, 0, name);
  if (index < 0) return 0;
  const FLAC__StreamMetadata_VorbisComment_Entry& entry = block->data.vorbis_comment.comments[index];
  // Entries are cut to 1,023 bytes before the name and '=' are skipped. For example, "title=Song"
  // has skip 6 and gives "Song"; "title=" gives an empty value but still counts as found.
  const std::size_t length = entry.length < 1023 ? entry.length : 1023;
  const std::string_view text(reinterpret_cast<const char*>(entry.entry), length);
  const std::size_t skip = std::strlen(name) + 1;
  value = skip < text.size() ? std::string(text.substr(skip)) : std::string();
  return 1;
}

void ReadComments(const FlacApi& api, const FLAC__StreamMetadata* block, AudioRecord& record) {
  std::string value;
  // In this order, each found value overwriting the one before.
  if (FindComment(api, block, "title", value)) record.title.Set(value);
  if (FindComment(api, block, "album", value)) record.album.Set(value);
  if (FindComment(api, block, "tracknumber", value)) record.trackNumber = platform::ParseInt32(value);
  // The performer names the artist only where the file has no artist.
  if (FindComment(api, block, "artist", value) || FindComment(api, block, "performer", value)) record.artist.Set(value);
  if (FindComment(api, block, "composer", value)) record.composer.Set(value);
  if (FindComment(api, block, "comment", value)) record.comment.Set(value);
  // Found later, description replaces comment when both exist.
  if (FindComment(api, block, "description", value)) record.comment.Set(value);
  if (FindComment(api, block, "genre", value)) record.genre.Set(value);
  if (FindComment(api, block, "date", value)) record.year = platform::ParseInt32(value);
}

}  // namespace

// Answers 0 both when the library cannot be loaded and when the name is absent.
int FindFlacComment(const FLAC__StreamMetadata* block, const char* name, std::string& value) {
  const FlacApi* api = LoadFlac();
  return api ? FindComment(*api, block, name, value) : 0;
}

// Answers 0 when the library, chain or iterator is unavailable, kFlacChainUnreadable when the
// block walk or the chain read fails, and 1 otherwise, even when no STREAMINFO was seen.
int FlacReader::Read(ByteSource& source, AudioRecord& record) const {
  const FlacApi* api = LoadFlac();
  if (!api) return 0;
  std::unique_ptr<FLAC__Metadata_Chain, ChainDeleter> chain(api->FLAC__metadata_chain_new(), ChainDeleter{api});
  if (!chain) return 0;
  std::uint64_t audioStart = 0;
  // The library is given the source only after every block length has proved to fit.
  if (!BlockLengthsFit(source, audioStart)) return kFlacChainUnreadable;
  SourceCursor cursor(source);
  // The write and close slots are null because the chain is only read here.
  const FLAC__IOCallbacks callbacks{ReadCallback, nullptr, SeekCallback, TellCallback, EofCallback, nullptr};
  if (!api->FLAC__metadata_chain_read_with_callbacks(chain.get(), &cursor, callbacks)) return kFlacChainUnreadable;
  std::unique_ptr<FLAC__Metadata_Iterator, IteratorDeleter> it(api->FLAC__metadata_iterator_new(),
                                                               IteratorDeleter{api});
  if (!it) return 0;
  api->FLAC__metadata_iterator_init(it.get(), chain.get());
  do {
    const FLAC__StreamMetadata* block = api->FLAC__metadata_iterator_get_block(it.get());
    if (!block) break;
    if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
      const FLAC__StreamMetadata_StreamInfo& info = block->data.stream_info;
      // Whole seconds, truncated: 441,000 samples at 44,100 Hz give 10.
      const std::uint64_t length = info.sample_rate ? info.total_samples / info.sample_rate : 0;
      record.length = SaturateInt32(length);
      record.sampleRate = static_cast<std::int32_t>(info.sample_rate);
      // The audio frames over the exact playing time: the metadata (pictures) and an
      // ID3v1 tag at the end are no audio.
      const std::uint64_t end = source.Size() - Id3v1TagBytes(source);
      const double seconds = info.sample_rate ? static_cast<double>(info.total_samples) / info.sample_rate : 0;
      // For example, 1,250,000 audio bytes over 10 seconds give 1,250,000 × 8 / 10 / 1000 = 1,000
      // kbit/s; the 0.5 rounds to the nearest whole value.
      record.bitrate = seconds > 0 && end > audioStart
                           ? SaturateInt32(static_cast<std::uint64_t>(
                                 static_cast<double>(end - audioStart) * 8 / seconds / 1000 + 0.5))
                           : 0;
    } else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      ReadComments(*api, block, record);
    }
  } while (api->FLAC__metadata_iterator_next(it.get()));
  return 1;
}

int ReadFlacTags(std::string_view path, AudioRecord& record) {
  return ReadFileWith(FlacReader(), path, record);
}

}  // namespace formats
