/*
 * Builds the exceptions that a forwarded device call throws, and turns any error into the
 * message-box text the user sees. The three error builders each fill a code, source and detail,
 * DeviceErrorReportText picks one of three layouts by the error's type and code, and ReportError
 * shows that text. LastDeviceError and AskDevicePresence handle a KernelDeviceClient apart from a
 * device in this process: the first is read through its kept reply and manager window, the second
 * through its own request block or connection state.
 */
#include "device/device_client_error.h"

#include <cstdio>
#include <vector>

#include "common/identity.h"
#include "device/kernel_device_client.h"
#include "platform/text/text.h"
#include "platform/window/message_box.h"

namespace device {

namespace {

// Compared with an exception's code to choose the report that points the user to the driver-mode
// option.
constexpr int kCodeUnexpected = static_cast<int>(0x8000FFFFu);

}  // namespace

KernelDeviceClientException ManagerNotRunningError() {
  // Code 0, since no request, and so no opcode, was involved.
  return KernelDeviceClientException(0, "Device Connection", g_ProductIdentity.managerName + " is not running.");
}

KernelDeviceClientException ManagerTimeoutError(int opcode) {
  return KernelDeviceClientException(
      opcode, "Device Timeout",
      "Your device did not complete an operation within 60 seconds.\n"
      "This is not a crash.  Contact Quorvane for help with this issue.");
}

KernelDeviceClientException DeviceBusyError(int opcode) {
  return KernelDeviceClientException(opcode, "Device Busy",
                                     "The device is still busy with an operation of this program.");
}

int ShowMessageBox(std::string_view text, platform::UINT type) {
  return platform::ShowProcessMessageBox(std::string(text), g_ProductIdentity.productName, type);
}

void ShowInformation(std::string_view text) { ShowMessageBox(text, platform::MB_OK | platform::MB_ICONINFORMATION); }

std::string DeviceErrorReportText(const char* context, const std::exception* error) {
  const ProductIdentity& id = g_ProductIdentity;
  const char* ctx = context != nullptr ? context : "";
  // Three layouts: a KernelDeviceClientException with the code above, any other
  // KernelDeviceClientException (code, source and detail, then a restart hint), and any other
  // error or none (its message only).
  if (const auto* e = dynamic_cast<const KernelDeviceClientException*>(error)) {
    if (e->code() == kCodeUnexpected) {
      return platform::Printf(
          "%s\n\nCode: 0x%X\nSource: %s\nDetail: %s\n\nIf this problem persists, try switching driver modes.\n"
          "Select '%s Options' from the systray\nicon to access this option.  See our Known Issues page for more "
          "details.",
          ctx, static_cast<unsigned>(e->code()), e->source().c_str(), e->detail().c_str(), id.managerName.c_str());
    }
    return platform::Printf("%s\n\nCode: 0x%X\nSource: %s\nDetail: %s\n\nYou may need to terminate and restart %s (%s).", ctx,
                  static_cast<unsigned>(e->code()), e->source().c_str(), e->detail().c_str(),
                  id.managerName.c_str(), id.managerExeName.c_str());
  }
  // Any other error: its message, cut as the report's buffer of 256 characters cuts it.
  std::string message = error != nullptr ? error->what() : "";
  message.resize(platform::Utf8PrefixLength(message, 255));
  return platform::Printf("%s\n\nDetail: %s\n\nYou may need to terminate and restart %s (%s).", ctx, message.c_str(),
                id.managerName.c_str(), id.managerExeName.c_str());
}

void LastDeviceError(KernelDevice& device, int& code, std::string& text) {
  // A client answers from its copy of the last reply; any other device answers from its current
  // request block, which must not be null.
  if (auto* client = dynamic_cast<KernelDeviceClient*>(&device)) {
    code = client->GetLastErrorCode();
    client->GetLastErrorText(text);
    return;
  }
  const DeviceRequestBlock* block = device.GetCurrentBlock();
  code = block->replyCode;
  text = block->replyText.Str();
}

bool DeviceStillThere(KernelDevice& device) { return AskDevicePresence(device) == DevicePresence::kThere; }

DevicePresence AskDevicePresence(KernelDevice& device) {
  // A client whose manager window is gone counts as kManagerGone without the device being asked;
  // otherwise IsConnected decides, and an error thrown while asking also counts as the manager
  // gone.
  if (auto* client = dynamic_cast<KernelDeviceClient*>(&device)) {
    if (!platform::IsWindow(client->GetManagerWindow())) return DevicePresence::kManagerGone;
  }
  try {
    return device.IsConnected() != 0 ? DevicePresence::kThere : DevicePresence::kPlayerGone;
  } catch (const std::exception&) {
    return DevicePresence::kManagerGone;
  }
}

void KernelDeviceClient::ReportError(const char* context, const std::exception& error) {
  ShowMessageBox(DeviceErrorReportText(context, &error), platform::MB_ICONINFORMATION);
}

void KernelDeviceClient::ReportError(const char* context, std::exception_ptr error) {
  // Rethrown to recover its type: a std::exception gets the full report, while anything else, or a
  // null pointer, gets the report with an empty detail.
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    ReportError(context, e);
    return;
  } catch (...) {
    // Not an exception of ours: the report below says only what failed.
  }
  ShowMessageBox(DeviceErrorReportText(context, nullptr), platform::MB_ICONINFORMATION);
}

}  // namespace device
