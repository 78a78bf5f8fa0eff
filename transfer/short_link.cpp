/*
 * Makes a symbolic link to a long path inside a fresh private work folder, so that a request path
 * stays within kMaxRequestPathBytes. The first call sweeps the links folders of ended processes.
 * Any failure deletes the new folder and returns an empty ShortLink.
 */
#include "transfer/short_link.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "common/folders.h"
#include "device/kernel_id.h"
#include "platform/paths/paths.h"
#include "transfer/file_path.h"

namespace transfer {

static_assert(kMaxRequestPathBytes == sizeof(device::FixedString256::text));

ShortLink MakeShortLink(const std::string& target, const std::string& name, const std::string& shortName,
                        std::size_t tailBytes) {
  static std::atomic<unsigned> next{0};
  // Links a run ended by a device error or a killed process left behind go first.
  static std::once_flag swept;
  std::call_once(swept, [] {
    std::string links;
    if (GetPrivateWorkFolder(links, "links")) RemoveWorkFoldersOfEndedProcesses(links);
  });
  ShortLink link;
  // The process id and a counter shared by all threads give each link its own folder, so two files
  // of one name never collide.
  if (!GetPrivateWorkFolder(link.folder, "links\\" + std::to_string(::getpid()) + "-" + std::to_string(++next))) {
    return {};
  }
  link.path = link.folder + name;
  // Falls back to shortName only when needed: for example, folder plus name of 250 bytes with
  // tailBytes 10 gives 260, which is over 256.
  if (link.path.size() + tailBytes > kMaxRequestPathBytes) link.path = link.folder + shortName;
  if (link.path.size() + tailBytes > kMaxRequestPathBytes ||
      ::symlink(platform::ToPosixPath(target).c_str(), platform::ToPosixPath(link.path).c_str()) != 0) {
    DeleteFolderTree(link.folder);
    return {};
  }
  return link;
}

std::string ShortLinkName(std::string_view fileName) {
  const std::string extension = SplitFilePath(fileName).extension;
  return extension.size() <= 16 ? "f" + extension : "f";
}

}  // namespace transfer
