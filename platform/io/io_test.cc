/*
 * Checks the two error text forms, exact reads that run out of input, and positioned reads on a
 * file written to a temporary folder.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "platform/io/byte_source.h"
#include "platform/io/file.h"
#include "testing/common/temp_folder.h"

namespace platform {
namespace {

TEST(IoError, MessagesAndDebugForms) {
  IoError missing = IoError::from_errno(ENOENT);
  // The expected text is the system's description of ENOENT, which is errno 2 here.
  EXPECT_EQ(missing.message(), "No such file or directory (os error 2)");
  EXPECT_EQ(missing.debug(), "Os { code: 2, message: \"No such file or directory\" }");
  EXPECT_EQ(IoError::unexpected_eof().message(), "failed to fill whole buffer");
}

TEST(ByteSource, ReadExactStopsShortWithUnexpectedEof) {
  const std::uint8_t bytes[] = {1, 2, 3};
  MemorySource source(bytes);
  std::uint8_t two[2];
  ASSERT_TRUE(read_exact(source, two).has_value());
  EXPECT_EQ(two[1], 2);
  // Only byte 3 remains for the two bytes wanted, so this read comes up short.
  auto short_read = read_exact(source, two);
  ASSERT_FALSE(short_read.has_value());
  EXPECT_EQ(short_read.error().message(), "failed to fill whole buffer");
}

TEST(ReadOnlyFile, PositionedReadsAndRangePastTheEnd) {
  testing_tools::TempFolder folder("io-test");
  const std::string path = folder.write_file("file", "abcdef");
  auto file = ReadOnlyFile::open(path);
  ASSERT_TRUE(file.has_value());
  std::uint8_t three[3];
  ASSERT_TRUE(file->read_exact_at(2, three).has_value());
  EXPECT_EQ(std::string(three, three + 3), "cde");
  // From offset 4 of the six bytes, only two of the three wanted remain.
  EXPECT_EQ(file->read_exact_at(4, three).error().message(), "failed to fill whole buffer");
  EXPECT_EQ(*file->size(), 6u);
  // The errno of the failed open reaches the caller through os_code().
  EXPECT_EQ(ReadOnlyFile::open(path + ".missing").error().os_code(), ENOENT);
  // read_whole_file reads until read_at returns 0, so all six bytes arrive.
  EXPECT_EQ(read_whole_file(path).value().size(), 6u);
}

}  // namespace
}  // namespace platform
