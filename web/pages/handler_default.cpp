#include "web/pages/handler_default.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <optional>

#include "common/escape.h"
#include "common/identity.h"
#include "common/settings.h"
#include "common/version.h"
#include "device/device_client_error.h"
#include "device/device_error.h"
#include "device/kernel_device.h"
#include "device/track_cache.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "web/pages/handler_files.h"
#include "web/pages/page_buffer.h"
#include "web/http/http_exception.h"
#include "web/http/http_request.h"
#include "web/http/http_tables.h"
#include "web/http/response.h"
#include "web/pages/skin_files.h"
#include "web/pages/template_loop.h"

namespace web {

using namespace device;

namespace {

constexpr std::size_t kFileBlock = 4096;
constexpr std::size_t kMaxErrorDetail = 255;

std::string Number(int value) { return std::to_string(value); }

std::string DateText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[128];
  const std::size_t n = std::strftime(text, sizeof text, "%A, %B %d, %Y", &tm);
  return std::string(text, n);
}

const std::string& VersionText() {
  static const std::string version = [] {
    std::string v;
    GetModuleVersion(v);
    return v;
  }();
  return version;
}

// Splits the query as sent, then decodes each name and value, so an "&", "=" or "+"
// typed into a form field stays part of its value.
void SetQueryVariables(std::string_view rawQuery, PageVariables& variables) {
  std::string query(rawQuery);
  for (char& c : query) {
    if (c == '+') c = ' ';
  }
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string_view piece = std::string_view(query).substr(start, end - start);
    const std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      const std::string name = PercentDecode(piece.substr(0, eq));
      const std::string value = DecodeUrlTokens(PercentDecode(piece.substr(eq + 1)));
      variables[name] = HtmlEscape(value);
      variables[name + "_passable"] = EncodeUrlTokens(value);
    }
    start = end + 1;
  }
}

void SetSearchMemory(PageVariables& variables) {
  const std::string kind = GetPageVariable(variables, "larg1");
  auto copy = [&](const char* target, const char* source) { variables[target] = GetPageVariable(variables, source); };
  if (kind == "quick") {
    copy("slast_quick", "larg2");
  } else if (kind == "simple") {
    copy("slast_simple_artist", "larg2");
    copy("slast_simple_album", "larg3");
    copy("slast_simple_title", "larg4");
    copy("slast_simple_genre", "larg5");
  } else if (kind == "advanced") {
    copy("slast_advanced", "larg2");
  }
}

// Whether the query names a search type for the pages' search loop (loop(SEARCH,from_url...)).
bool AsksForSearch(const PageVariables& variables) {
  const std::string type = platform::Trim(HtmlUnescape(GetPageVariable(variables, "larg1")));
  return type == "quick" || type == "simple" || type == "advanced";
}

// The message of a skin file that cannot be found.
std::string SkinMissingText() {
  return g_ProductIdentity.webServerName +
         " could not load the main <code>index.html</code> page of the currently selected skin.<br>Please check "
         "your skin setting in the " +
         g_ProductIdentity.managerName + " options dialog.";
}

// The message of a page the skin does not have, naming it as the request did.
std::string PageMissingText(std::string_view urlPath) {
  return "The page <code>" + HtmlEscape(urlPath) + "</code> is not in the selected skin.";
}

std::string ExtensionOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

// Sends `size` bytes of the open file and closes it.
void SendPlainFile(Connection& connection, int fd, std::uint64_t size) {
  char buffer[kFileBlock];
  std::uint64_t sent = 0;
  try {
    while (sent < size) {
      const ssize_t n = read(fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, size - sent)));
      if (n <= 0) break;
      connection.Write(std::string_view(buffer, static_cast<std::size_t>(n)));
      sent += static_cast<std::uint64_t>(n);
    }
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
}

}  // namespace

void SetPageVariables(KernelDevice& device, const HttpRequest& request, PageVariables& variables) {
  const std::string* host = request.Header("host");
  std::string hostName = host ? platform::Trim(*host) : std::string();
  if (hostName.empty()) hostName = request.localAddress() + ":" + Number(request.localPort());
  variables["hostname"] = HtmlEscape(hostName);
  variables["devname"] = HtmlEscape(device.GetModelName());
  variables["devowner"] = HtmlEscape(device.GetOwnerName());
  variables["devhw"] = HtmlEscape(device.GetHardwareVersion());
  variables["devfw"] = HtmlEscape(device.GetFirmwareVersion());
  const int totalKB = device.GetTotalSpaceKB();
  const int freeKB = device.GetFreeSpaceKB();
  variables["stortotal"] = Number(totalKB / 1024);
  variables["storfree"] = Number(freeKB / 1024);
  // The used share, for a meter (pages cannot subtract).
  variables["storused"] = Number(std::max(totalKB - freeKB, 0) / 1024);
  variables["date"] = HtmlEscape(DateText());
  variables["vexhalver"] = VersionText();
  variables["volume"] = Number(device.GetVolume());
  variables["paused"] = device.IsPaused() ? "Paused" : "Not Paused";
  variables["pausedcode"] = device.IsPaused() ? "q_paused" : "q_notpaused";
  SetQueryVariables(request.rawQuery(), variables);
  SetSearchMemory(variables);
}

void SetPlayStateVariables(bool stopped, PageVariables& variables) {
  const bool paused = GetPageVariable(variables, "pausedcode") == "q_paused";
  variables["playstate"] = stopped ? "Stopped" : paused ? "Paused" : "Playing";
  variables["playstatecode"] = stopped ? "q_stopped" : paused ? "q_paused" : "q_playing";
}

HandlerDefault::HandlerDefault(HttpServer* server, KernelDevice* device)
    : Handler(server), device_(device) {
  if (device_ != nullptr) pageLock_ = std::make_unique<PageLock>(device_->GetLock());
}

HandlerDefault::~HandlerDefault() = default;

void HandlerDefault::Handle(const HttpRequest& request, Connection& connection) {
  if (!device_ || device_->IsConnected() == 0) throw HttpException(200, {}, NotConnectedText());
  KernelDevice& device = *device_;
  const KernelDevice& player = player_ != nullptr ? *player_ : device;
  const bool stopped = player.PlaybackStoppedNow().value_or(false);
  PageVariables variables;
  SetPageVariables(device, request, variables);
  SetPlayStateVariables(stopped, variables);
  // A command, a skin chosen and a search (it stores the query and replaces the results)
  // change the player or the settings: only the server's own pages and the person's
  // programs may ask for them.
  const bool mayChange = request.MayChange(connection.peerAddress());
  if (!mayChange && (variables.count("qcmd") || variables.count("newskin") || AsksForSearch(variables))) {
    throw HttpException(403, {}, std::string(kRefusedCommandText));
  }

  const std::string& url = request.url();
  const std::string_view urlPath = std::string_view(url).substr(0, url.find('?'));
  std::string path = SanitizeSkinPath(urlPath);
  if (path.empty() || urlPath.ends_with('/')) path += path.empty() ? "index.html" : "\\index.html";

  if (variables.count("newskin")) {
    // Only a skin of the skins folder may be selected; the variable holds escaped text.
    const std::string skin = HtmlUnescape(variables["newskin"]);
    if (IsInstalledSkin(skin)) {
      WriteSetting(setting::VX_Skin, skin);
      SetPageVariables(device, request, variables);
      SetPlayStateVariables(stopped, variables);
    }
  }

  std::string full;
  if (!ResolveSkinFile(path, full)) throw HttpException(404, {}, full);
  // The skin's own start page missing says the skin is broken; any other page is only not there.
  std::string asked(urlPath);
  if (asked.ends_with('/')) asked += "index.html";
  const auto missing = [&] {
    return HttpException(404, {}, path == "index.html" ? SkinMissingText() : PageMissingText(asked));
  };
  platform::FileInfo info = platform::QueryFile(full);
  if (!info.exists) throw missing();
  if (info.directory) {
    full += "\\index.html";
    asked += "/index.html";
    info = platform::QueryFile(full);
    if (!info.exists || info.directory) throw missing();
  }
  // A FIFO or a device would hold the worker (and a page the page lock) in its open.
  if (!info.regular) throw FileException(FileException::Cause::FileNotFound, full + " is not a regular file");

  const std::string extension = ExtensionOf(full);
  const int method = request.method();
  if (method != kHttpGet && method != kHttpHead && method != kHttpTrace) {
    throw HttpException(500, {}, "Invalid HTTP method.");
  }
  if (method == kHttpTrace) return WriteTraceEcho(request, connection);

  const bool isPage = extension == ".html" || extension == ".htm" || extension == ".m3u";
  const int contentCode = ContentCodeForExtension(extension);
  if (!isPage) {
    // Opened before the head: a file that cannot be opened is a plain 404.
    platform::OpenFileError openError = platform::OpenFileError::kNone;
    std::uint64_t size = 0;
    const int fd = platform::OpenRegularFile(platform::ToPosixPath(full), openError, &size);
    if (fd < 0) throw FileException(FileException::Cause::FileNotFound, "cannot open " + full);
    try {
      WriteResponseHeaders(connection, 200, static_cast<std::int64_t>(size), contentCode);
    } catch (...) {
      close(fd);
      throw;
    }
    if (method != kHttpGet) {
      close(fd);
      return;
    }
    SendPlainFile(connection, fd, size);
    return;
  }

  // Read before the page lock, so that a page that cannot be read is a plain error page.
  std::string pageText;
  try {
    pageText = ReadTemplateFile(full);
  } catch (const FileException& e) {
    throw HttpException(500, {}, "Could not process tags embedded in the page.<br>" + HtmlEscape(e.what()));
  }
  if (method != kHttpGet) {
    WriteResponseHeaders(connection, 200, 0, contentCode);
    return;
  }
  // Made under the page lock, sent after it: a reader that stalls holds no other page up.
  // Turns go by address and user agent: a program beside the person's browser on one
  // computer then puts one page, not its whole queue, before each of the browser's.
  const std::string* agent = request.Header("user-agent");
  const std::string client = connection.peerAddress() + "\n" + (agent != nullptr ? *agent : std::string());
  std::optional<PageBuffer> page;
  // A page that asks for no change is first made beside other such pages; one that turns
  // out to need more is made again alone.
  if (sharedPages_ && !variables.count("qcmd") && !variables.count("newskin") && !AsksForSearch(variables)) {
    page.emplace();
    if (!MakeSharedPage(full, pageText, variables, mayChange, client, connection.peerIsLocal(), *page)) page.reset();
  }
  if (!page) {
    page.emplace();
    PageLockHold hold;
    if (!hold.Take(*pageLock_, client, connection.peerIsLocal(), lockWait_)) {
      throw HttpException(503, {}, "Thread timed out.");
    }
    if (pageHook_) pageHook_(false);
    try {
      MakePage(full, pageText, variables, mayChange, *page);
    } catch (const HttpException&) {
      // What was made before the failure goes out first, as it would have been sent by then.
      hold.Release();
      SendPage(connection, contentCode, *page);
      throw;
    }
  }
  SendPage(connection, contentCode, *page);
}

bool HandlerDefault::MakeSharedPage(const std::string& full, const std::string& pageText,
                                    const PageVariables& variables, bool mayChange, const std::string& client,
                                    bool local, PageBuffer& page) {
  PageLockHold hold;
  if (!hold.TakeShared(*pageLock_, client, local, lockWait_)) throw HttpException(503, {}, "Thread timed out.");
  // The pages' device changes only under the lock held alone: here it stands still. Only
  // what it kept for the player's tracks as they are now may be read.
  const KernelDevice& player = player_ != nullptr ? *player_ : *device_;
  const std::optional<std::uint64_t> version = player.CatalogueVersion();
  if (!pageDevice_ || !version || pageDevice_->CatalogueVersion() != version) return false;
  if (pageHook_) pageHook_(true);
  const std::unique_ptr<TrackCacheView> view = pageDevice_->ReaderView();
  DevicePageContext context(*view);
  context.SetMayChange(mayChange);
  context.SetShared(true);
  // The page runs over a copy of the variables: a page made again starts from them as
  // they were.
  PageVariables tried = variables;
  TemplatePage templatePage(full, page, ResolveSkinRequest);
  try {
    RunTemplateText(pageText, templatePage, tried, context);
  } catch (const NeedsExclusive&) {
    return false;
  } catch (...) {
    // Made again alone, where every failure is answered as it always is.
    return false;
  }
  // A refusal that a reader swallowed (a track that "did not read") counts as well.
  return !view->refused() && !context.refused();
}

void HandlerDefault::SendPage(Connection& connection, int contentCode, const PageBuffer& page) {
  WriteResponseHeaders(connection, 200, 0, contentCode);
  page.SendTo(connection);
}

void HandlerDefault::MakePage(const std::string& full, const std::string& pageText, PageVariables& variables,
                              bool mayChange, PageBuffer& page) {
  KernelDevice& device = *device_;
  const KernelDevice& player = player_ != nullptr ? *player_ : device;
  TemplatePage templatePage(full, page, ResolveSkinRequest);
  if (!pageDevice_) pageDevice_ = std::make_unique<TrackCacheDevice>(device);
  pageDevice_->Revalidate(player.CatalogueVersion());
  try {
    DevicePageContext context(*pageDevice_);
    context.SetMayChange(mayChange);
    RunTemplateText(pageText, templatePage, variables, context);
  } catch (const FileException& e) {
    throw HttpException(500, {}, "Could not process tags embedded in the page.<br>" + HtmlEscape(e.what()));
  } catch (const KernelDeviceClientException&) {
    // The device failed: the page ends where it is, what was made stays.
  } catch (const DeviceError&) {
    // The same for the hosted device's own errors.
  } catch (const HttpException&) {
    throw;
  } catch (const std::exception& e) {
    std::string detail = e.what();
    detail.resize(platform::Utf8PrefixLength(detail, kMaxErrorDetail));
    throw HttpException(500, {}, "Could not process tags embedded in the page.<br>" + HtmlEscape(detail));
  }
}

}  // namespace web
