// The sources readers read through: the held tail, and the tag library's stream over a
// source, each answering exactly what the source under it holds.
#include "formats/byte_source.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/taglib_stream.h"

namespace formats {
namespace {

// A source that holds nothing in memory (a file's), optionally cut short after `cut`
// bytes while still telling its full size, and counting its reads.
class PlainSource : public ByteSource {
 public:
  explicit PlainSource(std::string bytes, std::uint64_t cut = UINT64_MAX) : bytes_(std::move(bytes)), cut_(cut) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
    ++reads;
    const std::uint64_t end = std::min<std::uint64_t>(bytes_.size(), cut_);
    MemorySource held(bytes_.data(), static_cast<std::size_t>(end));
    return held.ReadAt(offset, buffer, count);
  }
  const std::string& Path() const override { return path_; }
  int reads = 0;

 private:
  std::string bytes_;
  std::uint64_t cut_;
  std::string path_;
};

std::string Counting(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

TEST(TailHeldSource, AnswersWhatTheSourceHolds) {
  const std::string bytes = Counting(300000);
  PlainSource plain(bytes);
  TailHeldSource tail(plain, 200000);
  const struct {
    std::uint64_t offset;
    std::size_t count;
  } reads[] = {{0, 16}, {199990, 20}, {200000, 100}, {299990, 100}, {300000, 4}, {400000, 4}, {150000, 100000},
               {250000, 0}};
  for (const auto& r : reads) {
    SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.count));
    std::string want(r.count, '\0'), got(r.count, '\0');
    MemorySource whole(bytes.data(), bytes.size());
    const std::size_t n = whole.ReadAt(r.offset, want.data(), r.count);
    EXPECT_EQ(tail.ReadAt(r.offset, got.data(), r.count), n);
    EXPECT_EQ(got.substr(0, n), want.substr(0, n));
  }
  // The tail was read once; it is held in place, and nothing before it is.
  const int before = plain.reads;
  ASSERT_NE(tail.Held(200000, 100000), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tail.Held(250000, 10)), 10), bytes.substr(250000, 10));
  EXPECT_EQ(tail.Held(199999, 10), nullptr);
  EXPECT_EQ(tail.Held(299995, 10), nullptr);
  EXPECT_EQ(plain.reads, before);
}

TEST(TailHeldSource, ATailThatCannotBeReadWholeIsNotHeld) {
  const std::string bytes = Counting(5000);
  PlainSource cut(bytes, 4500);  // says 5,000 bytes, gives 4,500
  TailHeldSource tail(cut, 1000);
  char b[600];
  EXPECT_EQ(tail.ReadAt(4000, b, sizeof b), 500u);  // as the source answers
  EXPECT_EQ(tail.Held(1000, 100), nullptr);
  EXPECT_EQ(tail.ReadAt(4600, b, 10), 0u);
}

TEST(TagLibSourceStream, ReadsAndSeeksAsTheLibrarysFileStream) {
  const std::string bytes = Counting(1000);
  MemorySource source(bytes.data(), bytes.size());
  TagLibSourceStream stream(source);
  EXPECT_EQ(stream.length(), 1000);
  EXPECT_EQ(stream.readBlock(10), TagLib::ByteVector(bytes.data(), 10));
  EXPECT_EQ(stream.tell(), 10);
  // A place before the start leaves the position; one past the end reads nothing.
  stream.seek(-20, TagLib::IOStream::Current);
  EXPECT_EQ(stream.tell(), 10);
  stream.seek(-1, TagLib::IOStream::Beginning);
  EXPECT_EQ(stream.tell(), 10);
  stream.seek(-5, TagLib::IOStream::End);
  EXPECT_EQ(stream.readBlock(100), TagLib::ByteVector(bytes.data() + 995, 5));
  stream.seek(50, TagLib::IOStream::End);
  EXPECT_EQ(stream.tell(), 1050);
  EXPECT_TRUE(stream.readBlock(4).isEmpty());
  stream.seek(LONG_MAX, TagLib::IOStream::Current);
  EXPECT_EQ(stream.tell(), 1050);
  stream.seek(0);
  EXPECT_EQ(stream.readBlock(0xFFFFFFFFul).size(), 1000u);  // no more than there is
}

}  // namespace
}  // namespace formats
