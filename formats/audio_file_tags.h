// The formats' entry points: read an audio file's tags and facts into a record, and write
// a record's tags back into its file.
#pragma once

#include <memory>
#include <string_view>

#include "formats/audio_record.h"
#include "formats/byte_source.h"

namespace formats {

// Reads the open file `source` into `record`, whose path and codec (the kind the file's
// name says) the caller has stored: stores the file size, resets the numbers (year, track
// number and count, length, bitrate, disc number and count, tempo; sample rate 44,100)
// and leaves the texts as the caller set them; then the reader of the codec fills the
// record, or the reader of what the content plainly is (a FLAC file named ".mp3"; the
// codec stays the name's). Answers the reader's result; 0 when the kind has no reader.
int ReadAudioFileTags(ByteSource& source, AudioRecord& record);
// The same on the file at `path` (Windows form), of the kind `codec`: stores the path,
// and when the file opens, the codec, and reads it. 0 when it cannot be opened.
int ReadAudioFileTags(std::string_view path, Codec codec, AudioRecord& record);

// Writes the record's tags into the file its path names, as a file of the record's codec
// (MP3 and WMA; other kinds are left alone and answer 1). The file is changed all at
// once: the tags are written into a copy beside it, which then replaces it, so a failure
// leaves it as it was. 1 written (or nothing to write), 0 failed, also for a file that
// may not be written.
int WriteAudioFileTags(const AudioRecord& record);

// The same write in two steps, for a caller that waits with a time limit: making the
// object does what takes long (it plans the change and, where the file must be rewritten,
// writes the copy); Commit changes the file, and is short. Left uncommitted, the file
// stays as it was and the copy goes.
class PreparedTagWrite {
 public:
  explicit PreparedTagWrite(const AudioRecord& record);
  ~PreparedTagWrite();
  PreparedTagWrite(const PreparedTagWrite&) = delete;
  PreparedTagWrite& operator=(const PreparedTagWrite&) = delete;

  // WriteAudioFileTags's answer.
  int Commit();

  struct Parts;  // the file, the planned change, the copy (audio_file_tags.cpp)

 private:
  std::unique_ptr<Parts> parts_;
};

}  // namespace formats
