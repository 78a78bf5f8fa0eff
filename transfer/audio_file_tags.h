// The track records' road to the audio files: the transfer engine and the preparation
// sheet read a file's tags and facts into a track record, and write a record's tags back,
// through the formats (formats/audio_file_tags.h). Here is the one mapping between the
// player's record and codec codes and the formats' own.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "device/records.h"
#include "formats/audio_record.h"

namespace transfer {

// The codec code of the path's extension (device/codec.h), 0 when unknown.
int GetAudioFileCodec(std::string_view path);

// The formats' kind of a codec code; kNone for 0, for nvf (which has no reader) and for
// an unknown code.
formats::Codec FormatsCodec(int codec);

// The formats' record of a track record: its path, the kind its path's name says, its
// texts and numbers. The file size is the formats' to measure.
formats::AudioRecord AudioRecordOf(const device::TrackRecord& record);
// What a read put into the formats' record, back into the track record: the file size
// (a larger file reads as the largest size the record's 32 bits hold), the texts and the
// numbers. The path, the codec and what only the track record keeps stay as they were.
void StoreAudioRecord(const formats::AudioRecord& file, device::TrackRecord& record);

// Stores the path; when the file opens, the file size, the codec and the numbers as the
// formats' read does (formats/audio_file_tags.h), and resets what only the track record
// keeps (the counters, the rating); then the format's reader fills the record. Answers
// the reader's result; 0 when the file cannot be opened or its format has no reader.
int ReadAudioFileTags(std::string_view path, device::TrackRecord& record);
// The kind of audio a file holds that a read found none in, where the file's start tells
// it (the codec of an Ogg stream: "FLAC", "Opus" ...); empty otherwise.
std::string UndecodedAudioOf(std::string_view path);

// Writes the record's tags into the file its path names (MP3 and WMA; other formats are
// left alone and answer 1). The file is changed all at once: the tags are written into a
// copy beside it, which then replaces it, so a failure leaves it as it was. 1 written (or
// nothing to write), 0 failed, also for a file that may not be written.
int WriteAudioFileTags(const device::TrackRecord& record);

// The same on a worker thread, waiting at most `limit`; 0 on time-out, and then the file
// stays as it was even when the worker finishes later. A call made while an earlier
// overrunning write still runs waits for it within its own limit and does not start its
// write when that passes.
constexpr std::chrono::milliseconds kTagWriteLimit{5000};
int WriteAudioFileTagsTimed(const device::TrackRecord& record, std::chrono::milliseconds limit = kTagWriteLimit);

}  // namespace transfer
