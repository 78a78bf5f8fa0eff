/*
 * Keeps one object per name for the whole process, so that the program and any library carrying
 * its own copy of this code share it. FindProcessObject asks SharedFinder, which prefers the
 * tovarin_process_object the program exports (found through ProgramSymbol) over this copy's own.
 * The registry builds an object with `make` on the first request for a name and records that
 * request's size. A later request with another size gets null, and the caller then builds a
 * private object.
 */
#include "platform/kernel/process_object.h"

#include "platform/kernel/shared_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct Entry {
  void* object;
  std::size_t size;
};

std::mutex& RegistryMutex() {
  // Never destroyed, so look-ups made while static objects are torn down still find it.
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::unordered_map<std::string, Entry>& Registry() {
  static auto* registry = new std::unordered_map<std::string, Entry>;
  return *registry;
}

using Finder = void* (*)(const char*, std::size_t, void* (*)());

// The registry the program exports, else this copy's own.
Finder SharedFinder() {
  // Resolved once, on the first call; a program that exports no such symbol falls back to this
  // copy's registry.
  static const Finder finder = [] {
    auto found = reinterpret_cast<Finder>(platform::ProgramSymbol("tovarin_process_object"));
    return found != nullptr ? found : &tovarin_process_object;
  }();
  return finder;
}

}  // namespace

extern "C" void* tovarin_process_object(const char* name, std::size_t size, void* (*make)()) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(name);
  // `make` runs under the lock and only for a name's first request, whose size is kept: asked
  // first with 8 and later with 16, the second caller gets null.
  if (it == Registry().end()) it = Registry().emplace(name, Entry{make(), size}).first;
  return it->second.size == size ? it->second.object : nullptr;
}

namespace platform {

void* ProgramSymbol(const char* name) {
  // dlopen of null gives the running program itself, opened once for all look-ups.
  static void* const program = ::dlopen(nullptr, RTLD_NOW);
  return program != nullptr ? FindSymbol(program, name) : nullptr;
}

}  // namespace platform

namespace platform::detail {

void* FindProcessObject(const char* name, std::size_t size, void* (*make)()) {
  if (void* shared = SharedFinder()(name, size, make)) return shared;
  // Another build of the code registered the name: keep to this copy's own object.
  std::fprintf(stderr, "tovarin: the process object \"%s\" differs between the program and a library\n", name);
  // The private object is not registered, so each such call builds another one.
  return make();
}

}  // namespace platform::detail
