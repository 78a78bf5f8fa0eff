/*
 * Chooses the process's host: the module's desktop host when there is a display and the module
 * opens, otherwise a console host.
 */
#include "ui/desktop_module.h"

#include <cstdio>

#include "platform/kernel/shared_library.h"

namespace platform {

std::unique_ptr<Host> LoadDesktopHost(const std::string& modulePath, const std::string& programName) {
  if (!HasDisplay()) return MakeConsoleHost();
  std::string error;
  const SharedLibrary* module = SharedLibrary::Load(modulePath, &error);
  decltype(&tovarin_open_desktop_host) open = nullptr;
  // A module that loads but lacks the entry point gets its own message in place of Load's error.
  if (module != nullptr && !module->Resolve("tovarin_open_desktop_host", open)) {
    error = modulePath + " has no entry tovarin_open_desktop_host";
  }
  if (open == nullptr) {
    std::fprintf(stderr, "%s: the windows module could not be loaded, going on without windows: %s\n",
                 programName.c_str(), error.c_str());
    return MakeConsoleHost();
  }
  // A null host means the module could not open the display, so the program still gets a console
  // host.
  if (Host* host = open(programName.c_str())) return std::unique_ptr<Host>(host);
  return MakeConsoleHost();
}

}  // namespace platform
