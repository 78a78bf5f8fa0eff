// The player's refusals in a command that asks it for many changes (tag writes, deletes):
// each answer is counted, and the refusals are told once at the end with the first
// refusal's status and the player's reason. A refusal is never a silent success; what the
// player took stays.
#pragma once

#include <string>

#include "device/kernel_device.h"

namespace shellext {

class Refusals {
 public:
  // Counts one answer of the player (0: taken).
  void Count(device::KernelDevice& device, int status);
  // Tells the refusals, if any: `one` when a single change was asked, else `severalLead`
  // followed by "2 of 5 <noun>s"; then " (error N)." and the player's reason below.
  void Report(const std::string& one, const std::string& severalLead, const std::string& noun) const;
  int Refused() const { return refused_; }
  int Tried() const { return tried_; }

 private:
  int tried_ = 0;
  int refused_ = 0;
  int first_ = 0;
  std::string reason_;
};

}  // namespace shellext
