// Paths the manager's requests cannot carry. A request's text holds 256 bytes (some 85
// Japanese characters); a file or folder of a longer path is handed over as a short link
// to it, in a work folder of its own under "links" (so that two files of one name may be
// under way), which its maker removes when the file is done.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace transfer {

// The longest path (bytes) a request to the manager carries.
constexpr std::size_t kMaxRequestPathBytes = 256;

struct ShortLink {
  std::string path;    // the link (Windows form); empty when none could be made
  std::string folder;  // the folder that holds it, to remove (DeleteFolderTree) when done
};

// A link to `target` (a file or a folder, Windows form) named `name`, or `shortName`
// when the link's path with `name` and `tailBytes` more (what the caller appends to it)
// would pass kMaxRequestPathBytes. The links folders of processes that ended are swept
// before the first.
ShortLink MakeShortLink(const std::string& target, const std::string& name, const std::string& shortName,
                        std::size_t tailBytes = 0);

// The short name of a link that stands for a file: "f" and the file's extension (what
// says the file's kind), or "f" alone when its extension is long.
std::string ShortLinkName(std::string_view fileName);

}  // namespace transfer
