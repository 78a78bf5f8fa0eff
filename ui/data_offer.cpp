/*
 * Gives the offers their bytes and converts between POSIX paths and text/uri-list with GLib's URI
 * helpers. FilesOffer and TextOffer each answer only their one format, matched without ASCII case.
 * DropOffer plays a whole drop against a DropHandler in the order enter, over, then drop or leave.
 */
#include "ui/data_offer.h"

#include <glib.h>

#include "platform/text/text.h"

namespace platform {

bool DataOffer::Offers(std::string_view format) {
  for (const std::string& f : Formats()) {
    if (EqualsNoCase(f, format)) return true;
  }
  return false;
}

std::string FormatUriList(const std::vector<std::string>& posixPaths) {
  std::string list;
  for (const std::string& path : posixPaths) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);  // null for a relative path
    if (uri == nullptr) continue;
    list += uri;
    list += "\r\n";
    g_free(uri);
  }
  return list;
}

std::vector<std::string> ParseUriList(std::string_view text) {
  std::vector<std::string> paths;
  const std::string copy(text);  // the parser wants a NUL; a NUL inside ends the list there
  gchar** uris = g_uri_list_extract_uris(copy.c_str());
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(*uri, &host, nullptr);  // null for anything but file:
    // A URI counts as local with no host, an empty one, "localhost" or this machine's own name; a
    // file URI naming any other host is dropped.
    const bool local = host == nullptr || *host == '\0' || std::string_view(host) == "localhost" ||
                       std::string_view(host) == g_get_host_name();
    if (path != nullptr && local) paths.emplace_back(path);
    // Both are freed on every pass, including passes where the URI was skipped.
    g_free(path);
    g_free(host);
  }
  g_strfreev(uris);
  return paths;
}

std::optional<std::string> FilesOffer::Data(std::string_view format) {
  if (!EqualsNoCase(format, kUriListFormat)) return std::nullopt;
  return FormatUriList(paths_);
}

std::string FilesOffer::Describe() {
  // Any count but one gives a number, as in "0 files" or "3 files".
  if (paths_.size() != 1) return std::to_string(paths_.size()) + " files";
  const std::size_t slash = paths_.front().find_last_of('/');
  // A single path shows its last component, so "/home/me/a.mp3" gives "a.mp3"; a path without a
  // slash shows whole.
  return slash == std::string::npos ? paths_.front() : paths_.front().substr(slash + 1);
}

std::optional<std::string> TextOffer::Data(std::string_view format) {
  if (!EqualsNoCase(format, kUtf8TextFormat)) return std::nullopt;
  return text_;
}

DWORD DropOffer(DropHandler& handler, const std::shared_ptr<DataOffer>& offer, const DragState& state) {
  // DragEnter's answer is not used; only the effect from DragOver decides between drop and leave.
  handler.DragEnter(offer, state);
  const DWORD effect = handler.DragOver(state);  // the pointer's last move decides, as in a real drag
  if (effect == DROPEFFECT_NONE) {
    handler.DragLeave();
    return DROPEFFECT_NONE;
  }
  return handler.Drop(offer, state);
}

}  // namespace platform
