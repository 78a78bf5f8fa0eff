// Window messages of the device notices. A transfer's progress is sent to the progress
// window its caller named (its answer -1 asks the device to stop the file); playback
// notices are posted to every registered notify window.
#pragma once

#include "platform/window/window.h"

namespace device {

constexpr platform::UINT WM_UPLOADPROGRESS = 0x7E8;
constexpr platform::UINT WM_UPLOADDONE = 0x7E9;
constexpr platform::UINT WM_DOWNLOADPROGRESS = 0x7EA;
constexpr platform::UINT WM_DOWNLOADDONE = 0x7EB;
constexpr platform::UINT WM_NOWPLAYING = 0x7ED;       // wParam: word 0 of the track's id
constexpr platform::UINT WM_PLAYBACKSTOPPED = 0x7EE;

// How long the manager waits for the progress window's answer to a notice. It sends from
// the thread that serves every request, so a window that does not answer must not hold
// the road past the proxies' 7,000 ms limit for taking a request; the notice still
// arrives, later.
constexpr platform::DWORD kNoticeAnswerLimitMs = 5000;

// How long a transfer may go without a notice before it counts as stalled: the manager's
// device gives up waiting for the player then, and a progress window gives up waiting for
// the transfer's done notice (none when the setting Gen_DisableManagerTimeout is
// non-zero).
constexpr platform::DWORD kTransferIdleLimitMs = 60000;

}  // namespace device
