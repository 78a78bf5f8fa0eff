// A page made under the page lock and sent once the lock is let go (page_lock.h). Its
// first bytes stay in memory; past `memoryBytes` the rest goes to an unnamed file in the
// work folder, so that many large pages waiting for slow readers at once stay small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "web/template/template.h"

namespace web {

class Connection;

class PageBuffer final : public TemplateOutput {
 public:
  static constexpr std::size_t kMemoryBytes = 1 << 20;

  explicit PageBuffer(std::size_t memoryBytes = kMemoryBytes) : memoryBytes_(memoryBytes) {}
  ~PageBuffer() override;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  // FileException (Generic) when the file cannot be made or written, saying why.
  void Write(std::string_view text) override;
  // Sends everything written, in order (FileException PeerGone as Connection::Write).
  void SendTo(Connection& connection) const;

  std::uint64_t size() const { return memory_.size() + fileBytes_ + staged_.size(); }
  // What it holds in memory: at most `memoryBytes` and one block for the file.
  std::size_t memoryHeld() const { return memory_.capacity() + staged_.capacity(); }
  bool spilled() const { return fd_ >= 0; }

 private:
  void WriteStaged();

  std::size_t memoryBytes_;
  std::string memory_;
  std::string staged_;  // the file's next block
  int fd_ = -1;
  std::uint64_t fileBytes_ = 0;
};

}  // namespace web
