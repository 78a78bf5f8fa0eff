// Work folders, folder creation and deletion, and path clean-up, on Windows-form paths.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// The per-product work folder (+ sub-folder), always ending in "\" and created:
// `Gen_TempPath` when set and not an existing plain file, else the system temporary
// folder + "$" + productName + "$\". The work folder and each folder below it are
// private (platform::MakePrivateFolder): one that is not (another user's, a link) is
// refused, said once on the diagnostics stream, and files cannot be made in it
// (platform::CreatePrivateFile refuses).
std::string& GetWorkFolder(std::string& out, std::string_view subFolder);
// The same, answering whether every folder was private; `refusal` says which was not.
bool GetPrivateWorkFolder(std::string& out, std::string_view subFolder, std::string* refusal = nullptr);
// The work folder when `Gen_TempPath` names none: the system temporary folder + "$" +
// productName + "$\" (not created).
std::string DefaultWorkFolder();

// GetWorkFolder, then the folder deleted with its content and created again; a refused
// folder is left as it is.
std::string ResetWorkFolder(std::string_view subFolder);

// Creates every missing folder of the path, parents first; errors are ignored.
void CreateDirectoryPath(std::string_view path);

// Deletes everything below the folder, then the folder; answers whether the folder
// itself was removed. Symbolic links are removed as links, never followed.
bool DeleteFolderTree(std::string_view path);

// A folder of per-process work folders, each named "<process id>-<serial>" (`folder` ends
// in "\"): removes those of processes that ended and anything else found there. This
// process's own stay unless `keepOwn` (when given) says no for one.
void RemoveWorkFoldersOfEndedProcesses(const std::string& folder,
                                       const std::function<bool(const std::string& name)>& keepOwn = {});

// "/" -> "\", the characters ? < > * | " removed, runs of backslashes collapsed (a
// leading "\\" of a network path kept), and every ":" after the drive removed.
std::string& NormalisePath(std::string& out, std::string_view path);

// The text without any "/" or "\".
std::string& StripSlashes(std::string& out, std::string_view text);

// The path without one trailing backslash; an empty path gives an empty path.
std::string& StripTrailingBackslash(std::string& out, std::string_view path);

// A name that came from outside (the player, a playlist) as one safe file-name part:
// "/", "\\", ":", control characters and ? < > * | " become "_", and so do leading dots (no
// "." or "..", no hidden file); an empty name is "_". At most `maxBytes` bytes, cut on a
// character boundary before the extension, which stays.
std::string SafeFileNamePart(std::string_view name, std::size_t maxBytes = 255);

// A safe file name with a number before its extension ("Song (2).mp3") for a second file
// of one name, at most `maxBytes` bytes: the stem is cut, the number and extension stay.
std::string NumberedFileName(std::string_view name, int number, std::size_t maxBytes = 255);

// Makes `bytes` the file's whole content (mode 0644) as platform::ReplaceFile does: a
// write that fails leaves the old file as it was; false then.
bool ReplaceFileBytes(std::string_view path, std::string_view bytes);
