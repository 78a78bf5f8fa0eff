// HandlerDefault (empty prefix): the selected web skin. Plain skin files are sent as
// they are; pages (".html", ".htm", ".m3u", extension case-sensitive) run through the
// page-template language with the page variables of the request, one page at a time
// under the page lock (page_lock.h: the device's lock, taken in fair turns, at most 5,000 ms
// of waiting, else 503 "Thread timed out."), and are sent once the lock is let go.
//
// A page whose request asks for no change (no "qcmd", "newskin" or search) is first made
// with the lock shared, beside other such pages, over a view of what the pages' track
// cache keeps (device::TrackCacheView), when the cache holds the player's tracks as they
// are now. Anything the view cannot answer, a queue command or a search met in the page,
// throws the attempt away whole, and the page is made again with the lock held alone.
//
// A query "newskin=<name>" selects another skin (VX_Skin) before the page is served,
// when <name> is a skin of the skins folder; any other name changes nothing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "web/http/handler.h"
#include "web/pages/page_lock.h"
#include "web/template/template.h"

namespace device {
class KernelDevice;
class TrackCacheDevice;
}  // namespace device

namespace web {

class PageBuffer;

class HandlerDefault : public Handler {
 public:
  // Answers from `device` (the manager passes its device client).
  HandlerDefault(HttpServer* server, device::KernelDevice* device);

  void Handle(const HttpRequest& request, Connection& connection) override;

  ~HandlerDefault() override;

  // How long a page waits for its turn at the page lock (5,000 ms).
  void SetPageLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }

  // The device object that holds the player when the handler's device is a proxy of it
  // (trayhub's own client): pages read only what it tells any thread, its
  // CatalogueVersion (the tracks that pages read are kept while it stays, see
  // device/track_cache.h) and PlaybackStoppedNow ("playstate"). Without it the handler's
  // own device tells them; a proxy cannot, so its pages read the tracks afresh and do
  // not tell a stopped player from a playing one.
  void SetPlayerDevice(const device::KernelDevice* player) { player_ = player; }

  // Whether pages that ask for no change are tried with the lock shared first (true).
  void SetSharedPages(bool shared) { sharedPages_ = shared; }
  // Called with each page's lock held, before the page is made; `shared` tells how it is
  // held (for tests).
  void SetPageHook(std::function<void(bool shared)> hook) { pageHook_ = std::move(hook); }
  const PageLock& pageLock() const { return *pageLock_; }

 private:
  void MakePage(const std::string& full, const std::string& pageText, PageVariables& variables, bool mayChange,
                PageBuffer& page);
  // Makes the page with the lock shared; false when it is to be made with the lock held
  // alone (nothing of the attempt then reached anything but `page`).
  bool MakeSharedPage(const std::string& full, const std::string& pageText, const PageVariables& variables,
                      bool mayChange, const std::string& client, bool local, PageBuffer& page);
  static void SendPage(Connection& connection, int contentCode, const PageBuffer& page);

  device::KernelDevice* device_;
  const device::KernelDevice* player_ = nullptr;
  std::chrono::milliseconds lockWait_{5000};
  std::unique_ptr<PageLock> pageLock_;                     // over the device's lock
  // Changed under the page lock held alone only; read through views with it shared.
  std::unique_ptr<device::TrackCacheDevice> pageDevice_;
  bool sharedPages_ = true;
  std::function<void(bool)> pageHook_;
};

// The page variables of a request, in this order: hostname (the Host header, or the
// local address and port), devname, devowner, devhw, devfw, stortotal, storfree,
// storused (MB; used = total - free),
// date, vexhalver, volume, paused, pausedcode; then one variable per "name=value" of the
// query ("+" read as a blank, the value through DecodeUrlTokens, stored HTML-escaped,
// with a "<name>_passable" twin in URL tokens); then the search memory
// (slast_quick, slast_simple_*, slast_advanced) by the variable larg1. Texts from the
// request and the device are HTML-escaped.
void SetPageVariables(device::KernelDevice& device, const HttpRequest& request, PageVariables& variables);

// "playstate" and "playstatecode": "Stopped" / "q_stopped" while nothing plays, else
// "Paused" / "q_paused" or "Playing" / "q_playing" by the variable pausedcode. The
// variables "paused" and "pausedcode" only tell a paused player from any other.
void SetPlayStateVariables(bool stopped, PageVariables& variables);

}  // namespace web
