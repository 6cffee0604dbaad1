/*
 * Exercises a packet buffer that keeps small contents in memory and moves to a temporary file from
 * a fixed size on. SetSize picks the storage, MemcpyToDiri and DiriToMemcpy move bytes in and out,
 * and Release or the destructor removes the file. The two kinds of storage differ in how they
 * treat offsets and reads past the end, so many cases run on both. Results are checked by return
 * value, by the files left in the temporary prefix and by the captured log lines.
 */
#include "protocol/diri_buf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "test_support.h"

namespace tevo::protocol {
namespace {

using testing::LogCapture;
using testing::Pattern;
using testing::TempPrefix;

constexpr int kMiB = 1048576;

// Gives each test its own folder for spill files and its own log capture. Buffers declared in a
// test body are destroyed before these members, so their files are removed while the folder still
// exists.
class DiriBufTest : public ::testing::Test {
 protected:
  TempPrefix prefix_;
  LogCapture log_;
};

TEST_F(DiriBufTest, SizeDecidesMemoryOrFile) {
  // The switch lies at 2 MiB: 2097151 bytes stay in memory, 2097152 go to a file.
  struct Case {
    int size;
    bool inMemory;
  } cases[] = {{0, true}, {1, true}, {2097151, true}, {2097152, false}, {3 * kMiB, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    DiriBuf buf;
    ASSERT_EQ(buf.SetSize(c.size), c.size);
    EXPECT_EQ(buf.GetSize(), c.size);
    EXPECT_EQ(buf.InMemory(), c.inMemory);
    EXPECT_EQ(buf.GetData() != nullptr, c.inMemory);
    EXPECT_EQ(prefix_.SpillFiles().size(), c.inMemory ? 0u : 1u);
    if (c.inMemory) {
      // Reads ten bytes past the size on purpose: a memory buffer keeps zeroed room behind its
      // data, and even size 0 gives a usable pointer.
      for (int i = 0; i < c.size + 10; ++i) ASSERT_EQ(buf.GetData()[i], 0) << i;
    } else {
      EXPECT_EQ(std::filesystem::file_size(buf.FilePath()), 0u);  // created empty
    }
  }
  EXPECT_TRUE(prefix_.SpillFiles().empty()) << "destructor leaves no file";
}

TEST_F(DiriBufTest, FileNamesAreUniqueAmongLiveBuffers) {
  DiriBuf a, b;
  // The name is settled when the buffer is constructed, before SetSize decides whether a file is
  // needed at all.
  const std::regex form("diri[0-9]{9}\\.tmp");
  EXPECT_TRUE(std::regex_match(a.FileName(), form)) << a.FileName();
  EXPECT_NE(a.FileName(), b.FileName());
  ASSERT_EQ(a.SetSize(DiriBuf::kSpillSize), DiriBuf::kSpillSize);
  ASSERT_EQ(b.SetSize(DiriBuf::kSpillSize), DiriBuf::kSpillSize);
  EXPECT_EQ(prefix_.SpillFiles().size(), 2u);
  EXPECT_EQ(std::filesystem::path(a.FilePath()).parent_path(), prefix_.dir());
}

// Another process in the same folder counts its own names: a file that exists already is
// never shared, the buffer takes the next free name, owner-only.
TEST_F(DiriBufTest, NameTakenByAnotherProcessIsNotShared) {
  DiriBuf taken;
  const std::string name = taken.FileName();
  // Putting a file under the buffer's announced name before SetSize forces the collision.
  const std::filesystem::path theirs = prefix_.dir() / name;
  { std::ofstream(theirs, std::ios::binary) << "their packet"; }
  ASSERT_EQ(taken.SetSize(DiriBuf::kSpillSize), DiriBuf::kSpillSize);
  EXPECT_NE(taken.FileName(), name);
  EXPECT_NE(std::filesystem::path(taken.FilePath()), theirs);
  // Masking with perms::all leaves the ordinary permission bits, which must be exactly 0600.
  EXPECT_EQ(std::filesystem::status(taken.FilePath()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const char data[] = "ours";
  ASSERT_EQ(taken.MemcpyToDiri(0, data, 4), 4);
  // Release must delete the buffer's own file and leave the other one, whose text is read back
  // below.
  taken.Release();
  std::ifstream in(theirs, std::ios::binary);
  std::string left((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(left, "their packet");
  std::filesystem::remove(theirs);
}

// Fills a buffer in pieces and reads it back in other pieces, in memory and in the file.
TEST_F(DiriBufTest, CopiesInAndOutInPieces) {
  // The first size stays in memory and is written in one piece. The second, 3145735 bytes, goes to
  // the file as four pieces of 777777 and one of 34627, and comes back as 48 pieces of 65536 and
  // one of 7.
  for (int size : {100000, 3 * kMiB + 7}) {
    SCOPED_TRACE(size);
    const auto data = Pattern(static_cast<std::size_t>(size));
    DiriBuf buf;
    ASSERT_EQ(buf.SetSize(size), size);
    for (int pos = 0; pos < size;) {
      const int n = std::min(size - pos, 777777);
      ASSERT_EQ(buf.MemcpyToDiri(pos, data.data() + pos, n), n);
      pos += n;
    }
    std::vector<unsigned char> back(static_cast<std::size_t>(size));
    for (int pos = 0; pos < size;) {
      const int n = std::min(size - pos, 65536);
      ASSERT_EQ(buf.DiriToMemcpy(back.data() + pos, pos, n), n);
      pos += n;
    }
    EXPECT_EQ(back, data);
    unsigned char mid[5];
    // The loop above ended at the last byte, so a file buffer has to go back to the asked offset
    // here.
    ASSERT_EQ(buf.DiriToMemcpy(mid, size / 2, 5), 5);
    EXPECT_TRUE(std::equal(mid, mid + 5, data.begin() + size / 2));
  }
}

TEST_F(DiriBufTest, FileBufferIsOnlyAppendedTo) {
  DiriBuf buf;
  ASSERT_EQ(buf.SetSize(DiriBuf::kSpillSize), DiriBuf::kSpillSize);
  const unsigned char first[3] = {1, 2, 3}, later[2] = {9, 8};
  ASSERT_EQ(buf.MemcpyToDiri(0, first, 3), 3);
  ASSERT_EQ(buf.MemcpyToDiri(1000, later, 2), 2);  // beyond what is written: still appended
  unsigned char back[5];
  ASSERT_EQ(buf.DiriToMemcpy(back, 0, 5), 5);
  const unsigned char want[5] = {1, 2, 3, 9, 8};
  EXPECT_TRUE(std::equal(back, back + 5, want));
  // Five bytes, not 1002: the offset 1000 left no gap in the file.
  EXPECT_EQ(std::filesystem::file_size(buf.FilePath()), 5u);
}

TEST_F(DiriBufTest, RangesPastTheSize) {
  const unsigned char src[8] = {};
  unsigned char dst[16];
  DiriBuf mem;
  ASSERT_EQ(mem.SetSize(10), 10);
  // 5 + 6 is 11, one past the size of 10. The write is refused whole, not shortened.
  EXPECT_EQ(mem.MemcpyToDiri(5, src, 6), -1);
  EXPECT_TRUE(log_.Has("DiriBuf:MemcpyToDiri()  out of range:bufsize=10,offset=5,size=6\r\n"));
  EXPECT_EQ(mem.MemcpyToDiri(-1, src, 2), -1);
  EXPECT_EQ(mem.DiriToMemcpy(dst, 8, 3), -1);
  EXPECT_TRUE(log_.Has(
      "DiriBuf:DiriToMemcpy() offset+size>m_Size outof range:offset=8,size=3,m_size=10\r\n"));
  EXPECT_EQ(mem.MemcpyToDiri(0, src, -1), -1);
  EXPECT_EQ(mem.DiriToMemcpy(dst, 0, -1), -1);
  EXPECT_EQ(mem.DiriToMemcpy(dst, -1, 1), -1);
  EXPECT_EQ(mem.DiriToMemcpy(dst, 2, 8), 8);  // exactly to the end

  // A file buffer cuts a read past its size to the size.
  const int size = DiriBuf::kSpillSize;
  const auto data = Pattern(static_cast<std::size_t>(size));
  DiriBuf file;
  ASSERT_EQ(file.SetSize(size), size);
  ASSERT_EQ(file.MemcpyToDiri(0, data.data(), size), size);
  // Of the 16 bytes asked for at 2097148 only 4 lie before the size, and that count is returned.
  // The same request on a memory buffer would give -1, so callers must compare the result with
  // what they asked for.
  EXPECT_EQ(file.DiriToMemcpy(dst, size - 4, 16), 4);
  EXPECT_TRUE(std::equal(dst, dst + 4, data.end() - 4));
  // Writes are not cut as reads are: 2097150 + 3 passes 2097152 by one byte and fails.
  EXPECT_EQ(file.MemcpyToDiri(size - 2, src, 3), -1);
  EXPECT_TRUE(log_.Has("DiriBuf:MemcpyToDiri()  outof range:offset=2097150,size=3\r\n"));
}

TEST_F(DiriBufTest, ReadOfUnwrittenFileRangeFails) {
  DiriBuf buf;
  ASSERT_EQ(buf.SetSize(DiriBuf::kSpillSize), DiriBuf::kSpillSize);
  unsigned char dst[4];
  EXPECT_EQ(buf.DiriToMemcpy(dst, 0, 4), -1);  // size says 2 MiB, the file holds nothing
  ASSERT_FALSE(log_.lines().empty());
  // rfind with position 0 tests for a prefix, so the rest of the log line is left open.
  EXPECT_EQ(log_.lines().back().rfind("DiriBuf:DiriToMemcpy() read file error!fread() return 0;", 0), 0u);
}

TEST_F(DiriBufTest, ReleaseAndResizeAndFileLifetime) {
  DiriBuf buf;
  ASSERT_EQ(buf.SetSize(DiriBuf::kSpillSize), DiriBuf::kSpillSize);
  const std::string path = buf.FilePath();
  ASSERT_TRUE(std::filesystem::exists(path));
  ASSERT_EQ(buf.SetSize(64), 64);  // back in memory; the file stays until Release
  EXPECT_TRUE(buf.InMemory());
  EXPECT_TRUE(std::filesystem::exists(path));
  // The file goes although the buffer is in memory by now: Release follows the file it created,
  // not the current storage.
  EXPECT_EQ(buf.Release(), 1);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(buf.GetSize(), 0);
  EXPECT_EQ(buf.Release(), 1);  // nothing to delete is no failure
  EXPECT_EQ(buf.SetSize(-1), -1);
}

TEST_F(DiriBufTest, MovedFromBufferIsNotValid) {
  DiriBuf a;
  ASSERT_EQ(a.SetSize(DiriBuf::kSpillSize), DiriBuf::kSpillSize);
  DiriBuf b(std::move(a));
  // A moved-from buffer reports -1, unlike an empty one, which reports 0, and it refuses SetSize
  // until something is assigned to it or it is initialised.
  EXPECT_EQ(a.GetSize(), -1);
  EXPECT_EQ(a.SetSize(4), -1);
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(b.GetSize(), DiriBuf::kSpillSize);
  a = std::move(b);  // a takes the file back; b no longer owns it
  b.Release();
  // Still one file: b gave up ownership in the move, so its Release could not delete what a now
  // holds.
  EXPECT_EQ(prefix_.SpillFiles().size(), 1u);
  EXPECT_EQ(a.Init(), 1);  // Init releases what the buffer held
  EXPECT_TRUE(prefix_.SpillFiles().empty());
  EXPECT_EQ(a.GetSize(), 0);
}

TEST_F(DiriBufTest, FileThatCannotBeCreated) {
  DiriBuf buf;
  // Every name the buffer may try is taken (numbers are handed out in order in a process).
  const int first = std::stoi(buf.FileName().substr(4, 9));
  // Directories block the names, since a file cannot be created where a directory stands. The loop
  // covers 1001 numbers, beginning with the buffer's own.
  for (int n = first; n <= first + 1000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "diri%09d.tmp", n);
    std::filesystem::create_directory(prefix_.dir() / name);
  }
  EXPECT_EQ(buf.SetSize(DiriBuf::kSpillSize), -1);
  // The failure leaves size 0 and not -1: the buffer is empty but still valid, which is why the
  // small SetSize at the end succeeds.
  EXPECT_EQ(buf.GetSize(), 0);
  EXPECT_EQ(buf.GetData(), nullptr);
  ASSERT_FALSE(log_.lines().empty());
  EXPECT_EQ(log_.lines().back().rfind("DiriBuf can not create file:", 0), 0u);
  EXPECT_EQ(buf.SetSize(16), 16) << "the buffer stays usable";
}

}  // namespace
}  // namespace tevo::protocol
