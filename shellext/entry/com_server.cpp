/*
 * Starts up one loaded copy of the library and answers its COM entry points. StartLibrary
 * registers the no-transfer format and then runs InitInstance on theApp. InitInstance records the
 * module path and identity, sets processor affinity and priority, and builds the icons. It then
 * looks up the variant row for the file name, and the row decides whether and how the device
 * client connects. GetClassObject hands out a factory only when start-up succeeded and the
 * requested class is the one the identity serves. That factory makes a context menu for the
 * shell-extension and context-menu interfaces and a folder for every other request. theApp and
 * every factory-made object share g_LiveObjectCount, which CanUnloadNow reads.
 */
#include "shellext/entry/com_server.h"

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <new>

#include "common/identity.h"
#include "common/settings.h"
#include "platform/shell/shell_interfaces.h"
#include "ui/host.h"
#include "shellext/folder/icons.h"
#include "shellext/commands/context_menu.h"
#include "shellext/folder/shell_folder.h"

using namespace device;

namespace shellext {

using platform::HRESULT;
using platform::S_OK;

// Constructed with counted_ true, so it adds 1 to g_LiveObjectCount and keeps CanUnloadNow at
// S_FALSE unless start-up refuses the name.
OmbrixApp theApp;

namespace {

// Pins every thread of the process to the processors of the mask (bit n: processor n);
// failures are ignored.
void SetProcessAffinity(std::uint32_t mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Only bits 0 to 31 are read: a mask of 5 (binary 101) sets processors 0 and 2.
  for (int cpu = 0; cpu < 32; ++cpu) {
    if ((mask & (1u << cpu)) != 0) CPU_SET(cpu, &set);
  }
  // sched_setaffinity acts on a single thread id, so each entry of /proc/self/task is set in turn;
  // if the directory cannot be opened, only the calling thread is set.
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) {
    ::sched_setaffinity(0, sizeof set, &set);
    return;
  }
  while (dirent* entry = ::readdir(tasks)) {
    // The "." and ".." entries parse to 0 with atoi and are skipped by the tid > 0 test.
    const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (tid > 0) ::sched_setaffinity(tid, sizeof set, &set);
  }
  ::closedir(tasks);
}

// A negative kind gives a default-constructed KernelId; any other kind gives the id of that
// number, so 2 gives KernelId(2).
KernelId IdOfKind(int kind) { return kind < 0 ? KernelId() : KernelId(static_cast<std::uint32_t>(kind)); }

}  // namespace

OmbrixApp::OmbrixApp() { g_LiveObjectCount.fetch_add(1); }

OmbrixApp::~OmbrixApp() {
  // Only subtracts while still counted: a refused start-up has already taken the count down, and a
  // second decrement would underflow the shared count.
  if (counted_) g_LiveObjectCount.fetch_sub(1);
}

bool OmbrixApp::InitInstance(const std::string& modulePath) {
  g_DllInstance = modulePath;
  g_ProductIdentity.InitFromPath(modulePath);

  // The stored value is used directly as the processor mask for SetProcessAffinity.
  std::uint32_t affinity = ReadSetting(setting::Kor_SMPAffinity);
  if (affinity == 0) affinity = 1;  // a stored 0 means the first processor too
  SetProcessAffinity(affinity);
  ::setpriority(PRIO_PROCESS, 0, 0);  // the normal priority class; may be refused

  BuildIconTable();

  const ModuleRow* row = FindModuleRow(g_ProductIdentity.moduleName);
  if (row == nullptr) {
    ShowMessageBox("You have a misnamed DLL file.  Please reinstall.", platform::MB_ICONINFORMATION);
    // A refused load: the library is no longer held by its application object.
    loaded_ = false;
    // counted_ is cleared so that a later refusal, or the destructor, does not take the count down
    // a second time.
    if (counted_) {
      counted_ = false;
      g_LiveObjectCount.fetch_sub(1);
    }
    return false;
  }
  loaded_ = true;
  // Rows of group 'A' connect nothing and leave g_cfKernelIdList at whatever it was.
  if (row->group == 'A') return true;

  int index = row->deviceIndex;
  KernelId storage = IdOfKind(row->storageKind);
  // A negative index in the row lets JB_UseCLDriver choose: nonzero gives index 0 and storage id
  // 1, while 0 gives index 1 and the default storage id.
  if (index < 0) {
    const std::uint32_t useDriver = ReadSetting(setting::JB_UseCLDriver);
    index = useDriver != 0 ? 0 : 1;
    storage = useDriver != 0 ? KernelId(1) : KernelId();
  }
  // The manager may not be running yet: device calls then report it themselves.
  g_DeviceClient.ConnectToManager(index, IdOfKind(row->deviceKind), storage, 0);
  g_cfKernelIdList = platform::RegisterClipboardFormat(kKernelIdListFormat);
  return true;
}

void StartLibrary() {
  // Registered before InitInstance, so even a copy whose name is refused has this format.
  g_cfNoTransferToSelf = platform::RegisterClipboardFormat(kNoTransferToSelfFormat);
  theApp.InitInstance(ModulePath());
}

// ---- The class factory ----

HRESULT OmbrixClassFactory::CreateInstance(platform::IUnknown* outer, platform::REFIID riid, void** ppv) {
  if (ppv == nullptr) return platform::E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return platform::CLASS_E_NOAGGREGATION;
  if (riid == platform::IID_IShellExtInit || riid == platform::IID_IContextMenu) {
    // A menu of no folder: it adds no entries.
    CContextMenu* menu = new (std::nothrow) CContextMenu(nullptr, 0, nullptr);
    if (menu == nullptr) return platform::E_OUTOFMEMORY;
    // QueryInterface adds the caller's reference and Release drops the one from creation, so a
    // failed query destroys the object at once.
    const HRESULT hr = menu->QueryInterface(riid, ppv);
    menu->Release();
    return hr;
  }
  CShellFolder* folder = new (std::nothrow) CShellFolder(nullptr, nullptr);
  if (folder == nullptr) return platform::E_OUTOFMEMORY;
  const HRESULT hr = folder->QueryInterface(riid, ppv);
  folder->Release();
  return hr;
}

HRESULT OmbrixClassFactory::LockServer(bool) { return platform::E_NOTIMPL; }

// ---- Entry points ----

HRESULT GetClassObject(platform::REFCLSID clsid, platform::REFIID riid, void** ppv) {
  if (ppv == nullptr) return platform::E_POINTER;
  *ppv = nullptr;
  // Any exception from the lookup or the factory becomes CLASS_E_CLASSNOTAVAILABLE instead of
  // reaching the host.
  try {
    if (!theApp.Loaded()) return platform::CLASS_E_CLASSNOTAVAILABLE;
    platform::CLSID served{};
    if (GetModuleClassId(&served) != S_OK || served != clsid) return platform::CLASS_E_CLASSNOTAVAILABLE;
    OmbrixClassFactory* factory = new (std::nothrow) OmbrixClassFactory;
    if (factory == nullptr) return platform::E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  } catch (...) {
    return platform::CLASS_E_CLASSNOTAVAILABLE;
  }
}

// While theApp still counts itself, this answers S_FALSE.
HRESULT CanUnloadNow() { return g_LiveObjectCount.load() == 0 ? S_OK : platform::S_FALSE; }

}  // namespace shellext
