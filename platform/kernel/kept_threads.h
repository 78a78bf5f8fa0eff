// Short jobs on threads kept for them, and the open of a file that may hang built on them.
//
// Starting a thread for each short job (a tag read or a file's open per file sent) costs
// more than the job: the thread's creation, and its stack's pages faulted in again each
// time. A kept thread waits for its next job and ends after two seconds without one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/paths/paths.h"

namespace platform {

// Runs `job` on a kept thread that waits for one, else on a new thread (which is kept
// afterwards). Each job has a thread to itself: a job that hangs holds up no other.
void RunOnKeptThread(std::function<void()> job);

// As OpenRegularFile, for a thread that must not hang: a file on a local disk opens at
// once (OpenRegularFileOnLocalDisk); any other open runs on a kept thread and is waited
// for at most `limitMs`. A file system that does not answer (a dead disk or
// share; a file whose read hangs may hold every later open of it) keeps only that thread,
// and the answer is -1 with kNotAnswering; what it opens after that is closed.
// How long the open of a file a person named may take before its disk or share counts as
// not answering: the manager's thread and the launcher's window wait no longer.
constexpr unsigned kNamedFileOpenLimitMs = 5000;

int OpenRegularFileWithin(const std::string& posixPath, OpenFileError& error, unsigned limitMs,
                          std::uint64_t* size = nullptr);

}  // namespace platform
