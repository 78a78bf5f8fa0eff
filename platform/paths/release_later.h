// Freeing a removed or replaced file's blocks off the caller's thread.
//
// A file's blocks are freed when its last name and its last open descriptor are gone, in
// the system call that drops the last one. On ext4 without a journal mounted with
// `discard` (as the build machine's root is), that call also tells the disk that the
// blocks are free and waits for it, behind everything the disk is writing back: a
// rename over an old file or an unlink then takes milliseconds, and tens of them while
// the system writes back a few hundred megabytes. A hold taken on the old file before its
// name goes keeps the blocks until ReleaseLater drops the hold on a thread of its own;
// the name is gone at once, as before, and nothing else changes.
//
//   const int hold = platform::HoldFileAt(dir, "old.txt");  // -1 when there is none
//   ::unlinkat(dir, "old.txt", 0);                           // or a rename over it
//   platform::ReleaseLater(hold);
//
// RemoveFile and RemoveDirectory (paths.h) do so, as do CreatePrivateFile for the file it
// replaces, FileReplacement's commit (the settings store, the simulated player's
// records, ReplaceFile) and a tag write's commit of a copy over the file.
#pragma once

namespace platform {

// A hold on the file (or link) `name` in the folder `dir` (a descriptor, or AT_FDCWD for
// a path): a descriptor that neither reads nor writes it, or -1 when there is none.
int HoldFileAt(int dir, const char* name);

// Closes `hold` on the process's releasing thread (started on first use); does nothing
// for -1. When 64 holds already wait, it is closed here and now. Holds still open when
// the process ends are closed by the system.
void ReleaseLater(int hold);

}  // namespace platform
