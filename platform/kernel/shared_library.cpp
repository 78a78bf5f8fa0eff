/*
 * Loads libraries by path and keeps each for the process's life, in a map keyed by the path after
 * redirection. One mutex guards both that map and the redirect table. Load returns the kept entry
 * or calls dlopen with RTLD_LOCAL, and it stores only successes, so a library that failed to load
 * is tried again. FindSymbol wraps dlsym and clears the thread's error record when a look-up
 * fails; Symbol applies it to a loaded library's handle.
 */
#include "platform/kernel/shared_library.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace platform {

namespace {

std::mutex& Lock() {
  static auto* m = new std::mutex;
  return *m;
}

// Never destroyed: the libraries stay loaded to the end of the process.
std::map<std::string, std::unique_ptr<SharedLibrary>>& Loaded() {
  static auto* loaded = new std::map<std::string, std::unique_ptr<SharedLibrary>>();
  return *loaded;
}

std::map<std::string, std::string>& Redirects() {
  static auto* redirects = new std::map<std::string, std::string>();
  return *redirects;
}

// The caller must hold Lock(); a name with no redirect comes back unchanged.
std::string RedirectedLocked(const std::string& name) {
  auto it = Redirects().find(name);
  return it != Redirects().end() ? it->second : name;
}

}  // namespace

const SharedLibrary* SharedLibrary::Load(const std::string& name, std::string* error) {
  if (name.empty()) {
    if (error != nullptr) *error = "no library named";
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(Lock());
  const std::string path = RedirectedLocked(name);
  auto& loaded = Loaded();
  // The key is the redirected path, so two names pointed at one file share an entry, and a name
  // redirected elsewhere loads the new file.
  if (auto it = loaded.find(path); it != loaded.end()) return it->second.get();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror's text is per thread and read at once, under the lock.
    const char* reason = ::dlerror();
    if (error != nullptr) *error = reason != nullptr ? reason : path + ": cannot be loaded";
    return nullptr;
  }
  // Only a successful load is stored; a failure leaves no entry.
  auto& slot = loaded[path];
  slot = std::make_unique<SharedLibrary>(handle);
  return slot.get();
}

void SharedLibrary::Redirect(const std::string& name, std::string to) {
  std::lock_guard<std::mutex> lock(Lock());
  // An empty `to` removes the redirect, so the name loads as itself again.
  if (to.empty()) {
    Redirects().erase(name);
  } else {
    Redirects()[name] = std::move(to);
  }
}

std::string SharedLibrary::Redirected(const std::string& name) {
  std::lock_guard<std::mutex> lock(Lock());
  return RedirectedLocked(name);
}

void* FindSymbol(void* handle, const char* name) {
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) {
    // The first read hands the record out, the second frees it.
    ::dlerror();
    ::dlerror();
  }
  return symbol;
}

// Goes through FindSymbol, so a missing symbol leaves no error record in the calling thread.
void* SharedLibrary::Symbol(const char* name) const { return FindSymbol(handle_, name); }

}  // namespace platform
