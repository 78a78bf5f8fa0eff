// Services that the manager and the library share with the desktop: opening files and
// addresses with the shell, the broadcast that makes every open folder view of the player
// refresh itself, and string splitting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window.h"

// The folder view's command message and its codes.
constexpr platform::UINT WM_VIEWCOMMAND = 0x1FB0;
constexpr platform::WPARAM kViewCommandRefresh = 3005;
constexpr platform::WPARAM kViewCommandActivate = 3015;
constexpr platform::WPARAM kViewCommandReload = 3090;  // after a transfer or an edit
// After the person disconnected the player: the views show it without connecting again.
constexpr platform::WPARAM kViewCommandDisconnected = 3091;
constexpr platform::WPARAM kViewCommandBack = 4050;

// The window class of the folder views, and the classes of the windows that hold them.
inline constexpr std::string_view kFolderViewClass = "Quorvane NameSpace Extension_NSClass";
inline constexpr std::string_view kExplorerClass = "CabinetWClass";
inline constexpr std::string_view kExploringClass = "ExploreWClass";
inline constexpr std::string_view kTreePaneClass = "SysTreeView32";

// The file's default action (ShellRun) or "open" (ShellOpen): a program runs with the
// parameters, anything else opens in its desktop handler. `file` is a Windows-form path
// or an address ("http://..."). True when something was started; when nothing could open
// it, a box (captioned with the product) says what could not be opened, why, and what to
// do (OpenFailureText).
bool ShellRun(std::string_view file, std::string_view parameters);
bool ShellOpen(std::string_view file, std::string_view parameters);
void ShellOpenFile(std::string_view file);

// The box's text for a file or address (as ShellOpen takes it) that did not open: what,
// why (`reason`), and what the person can do: a player for playlists (the streaming page
// lists the desktop's players), a web browser for addresses and pages, else a program
// for the kind of file, chosen in the desktop's settings.
std::string OpenFailureText(std::string_view file, std::string_view reason);

// Posts WM_VIEWCOMMAND with the code to every folder view of the library inside an
// Explorer window.
void PostToFolderViews(platform::WPARAM code);
// Asks every folder view to refresh (3005), and every Explorer tree to reload (F5).
void RefreshFolderViews();
// The same with the code the views get after a transfer or an edit (3090).
void ReloadFolderViews();
inline void RefreshFolderViewsAfterEdit() { ReloadFolderViews(); }
// The same after the person disconnected the player (3091): the views and trees list the
// player as it is now, and none of their listings connects it again.
void RefreshFolderViewsAfterDisconnect();

// Empties `out` and appends every non-empty piece between delimiter characters (any of
// `delimiters`); answers the number of pieces.
int SplitString(std::string_view text, std::string_view delimiters, std::vector<std::string>& out);
