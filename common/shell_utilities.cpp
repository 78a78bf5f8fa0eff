/*
 * Opens files and addresses through the desktop shell. On failure it shows a warning box,
 * captioned with the product name, whose text OpenFailureText builds. The refresh routines walk
 * the top-level windows and enter only those of the two Explorer classes. There they post a view
 * command to folder-view children and an F5 press and release to tree-pane children. SplitString
 * wraps the platform splitter into a vector.
 */
#include "common/shell_utilities.h"

#include "common/identity.h"
#include "platform/paths/paths.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "platform/window/message_box.h"

namespace {

// Addresses go out as they are; paths cross to the file system's form.
std::string ShellTarget(std::string_view file) {
  // Any "://" marks an address, which is passed on unchanged; everything else is taken as a
  // Windows-form path.
  if (file.find("://") != std::string_view::npos) return std::string(file);
  return platform::ToPosixPath(file);
}

bool IsExplorerWindow(platform::HWND window) {
  const std::string cls = platform::GetClassName(window);
  return cls == kExplorerClass || cls == kExploringClass;
}

// Every child of the class inside the Explorer windows.
template <class F>
void ForEachExplorerChild(std::string_view className, F f) {
  platform::EnumWindows([&](platform::HWND top) {
    if (IsExplorerWindow(top)) {
      platform::EnumChildWindows(top, [&](platform::HWND child) {
        if (platform::GetClassName(child) == className) f(child);
        // Answering true keeps enumeration going after a match, so every matching child of every
        // Explorer window is reached.
        return true;
      });
    }
    return true;
  });
}

void RefreshWith(platform::WPARAM code) {
  PostToFolderViews(code);
  ForEachExplorerChild(kTreePaneClass, [](platform::HWND tree) {
    // The key-down and key-up pair is posted rather than sent, so the call returns before any tree
    // reloads.
    platform::PostMessage(tree, platform::WM_KEYDOWN, platform::VK_F5, 0x003F0001);
    platform::PostMessage(tree, platform::WM_KEYUP, platform::VK_F5, static_cast<platform::LPARAM>(0xC03F0001u));
  });
}

}  // namespace

// ShellRun goes through ShellOpen, so it shares its failure box and its result.
bool ShellRun(std::string_view file, std::string_view parameters) { return ShellOpen(file, parameters); }

bool ShellOpen(std::string_view file, std::string_view parameters) {
  const platform::ShellOpenResult opened = platform::ShellOpen(ShellTarget(file), std::string(parameters));
  if (!opened) {
    platform::ShowProcessMessageBox(OpenFailureText(file, opened.error), g_ProductIdentity.productName,
                                    platform::MB_OK | platform::MB_ICONWARNING);
  }
  return opened.opened;
}

std::string OpenFailureText(std::string_view file, std::string_view reason) {
  const bool address = file.find("://") != std::string_view::npos;
  const std::string shown = address ? std::string(file) : platform::ShownPath(file);
  std::string extension;
  if (!address) {
    // Searching for the last dot or separator keeps a dot in a folder name from counting. For
    // "C:\\dir.x\\file" the last hit is a backslash, so there is no extension. For
    // "C:\\help\\index.html" the last hit is the dot, giving "html".
    const std::size_t dot = file.find_last_of(".\\/");
    if (dot != std::string_view::npos && file[dot] == '.') extension = platform::ToLowerAscii(file.substr(dot + 1));
  }
  std::string remedy;
  // The extension is lowercased first, so "LIST.M3U8" also gets the playlist remedy.
  if (extension == "m3u" || extension == "m3u8") {
    remedy = "Choose a player for M3U playlists on the \"Lumarest\" page of the player's options, which lists the "
             "desktop's players, or in the desktop's settings (its default applications).";
  } else if (address || extension == "html" || extension == "htm") {
    remedy = "Choose a web browser in the desktop's settings (its default applications).";
  } else {
    remedy = "Choose a program for this kind of file in the desktop's settings (its default applications).";
  }
  return "Could not open \"" + shown + "\": " + std::string(reason) + ".\n\n" + remedy;
}

void ShellOpenFile(std::string_view file) { ShellOpen(file, ""); }

void PostToFolderViews(platform::WPARAM code) {
  ForEachExplorerChild(kFolderViewClass, [code](platform::HWND view) {
    platform::PostMessage(view, WM_VIEWCOMMAND, 0, static_cast<platform::LPARAM>(code));
  });
}

void RefreshFolderViews() { RefreshWith(kViewCommandRefresh); }

void ReloadFolderViews() { RefreshWith(kViewCommandReload); }

void RefreshFolderViewsAfterDisconnect() { RefreshWith(kViewCommandDisconnected); }

int SplitString(std::string_view text, std::string_view delimiters, std::vector<std::string>& out) {
  // out is cleared first, so an empty text answers 0 with out empty rather than still holding
  // earlier pieces.
  out.clear();
  for (std::string_view piece : platform::SplitDroppingEmpty(text, delimiters)) out.emplace_back(piece);
  return static_cast<int>(out.size());
}
