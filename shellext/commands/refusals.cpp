/*
 * Tallies the answers to a batch of changes, then reports any refusals once, with the first
 * refusal's status and the device's last error text.
 */
#include "shellext/commands/refusals.h"

#include "device/device_client_error.h"
#include "platform/text/text.h"

namespace shellext {

void Refusals::Count(device::KernelDevice& device, int status) {
  ++tried_;
  if (status == 0) return;
  // Only the first refusal records a status and reason; later ones only raise the count.
  if (refused_++ == 0) {
    first_ = status;
    int code = 0;
    device::LastDeviceError(device, code, reason_);
  }
}

void Refusals::Report(const std::string& one, const std::string& severalLead, const std::string& noun) const {
  if (refused_ == 0) return;
  std::string text = tried_ > 1 ? severalLead + platform::Printf("%d of %d ", refused_, tried_) + noun + "s" : one;
  text += platform::Printf(" (error %d).", first_);
  if (!reason_.empty()) text += "\n" + reason_;
  device::ShowInformation(text);
}

}  // namespace shellext
