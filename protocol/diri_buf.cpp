#include "protocol/diri_buf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/logsink.h"
#include "platform/path.h"
#include "protocol/texts.h"

namespace tevo::protocol {
namespace {

using platform::LogText;

// Process-wide: the number that makes each buffer's temporary file name unique among the
// live buffers (an object address does not fit nine digits on a 64-bit machine).
std::atomic<std::uint32_t> g_nextFileNumber{1};

int NextFileNumber() {
  // The remainder keeps the number within nine digits; a count of 1000000000 gives 0.
  return static_cast<int>(g_nextFileNumber.fetch_add(1, std::memory_order_relaxed) %
                          1000000000u);
}

// A memory block of n zero bytes, or null when it cannot be had.
std::unique_ptr<unsigned char[]> AllocZeroed(std::size_t n) {
  try {
    return std::make_unique<unsigned char[]>(n);
  } catch (const std::bad_alloc&) {
    // Turned into null so that SetSize can report the failure as -1 instead of throwing.
    return nullptr;
  }
}

// Closes a stdio file when the scope ends.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

DiriBuf::DiriBuf() { Init(); }

DiriBuf::~DiriBuf() { Release(); }

// The swap hands other this object's member defaults: m_valid false and an empty path. The
// moved-from buffer thus reports size -1, refuses SetSize until Init, and deletes no file when
// destroyed.
DiriBuf::DiriBuf(DiriBuf&& other) noexcept { swap(other); }

DiriBuf& DiriBuf::operator=(DiriBuf&& other) noexcept {
  if (this != &other) {
    DiriBuf taken(std::move(other));
    swap(taken);  // the old contents go with taken
  }
  return *this;
}

void DiriBuf::swap(DiriBuf& other) noexcept {
  std::swap(m_data, other.m_data);
  std::swap(m_Size, other.m_Size);
  std::swap(m_valid, other.m_valid);
  std::swap(m_inMemory, other.m_inMemory);
  std::swap(m_fileName, other.m_fileName);
  std::swap(m_filePath, other.m_filePath);
}

int DiriBuf::Init() {
  // Has to run before m_filePath is cleared below, or the old temporary file could no longer be
  // found and deleted.
  Release();
  m_Size = 0;
  m_data.reset();
  m_inMemory = true;
  m_valid = true;
  char name[32];
  std::snprintf(name, sizeof name, text::kTempNameFormat, text::kTempNamePrefix,
                NextFileNumber(), text::kTempNameSuffix);
  m_fileName = name;
  m_filePath.clear();  // resolved when the buffer first spills
  return 1;
}

int DiriBuf::GetSize() const { return m_valid ? m_Size : -1; }

int DiriBuf::SetSize(int n) {
  if (!m_valid || n < 0) return -1;
  m_Size = 0;
  m_data.reset();
  m_inMemory = true;
  if (n < kSpillSize) {
    m_data = AllocZeroed(static_cast<std::size_t>(n) + 10);
    if (!m_data) return -1;
    m_Size = n;
    return n;
  }
  if (m_filePath.empty() && !ClaimFile()) return -1;
  FilePtr file(std::fopen(m_filePath.c_str(), "wb"));
  if (!file) {
    LogText(text::kLogCannotCreate, m_filePath.c_str(), errno);
    return -1;
  }
  file.reset();
  m_Size = n;
  m_inMemory = false;
  return n;
}

// Creates the temporary file exclusively: other processes with the same current folder
// (client programs, a second gateway) count their own names, so a name taken there moves
// this buffer to the next number instead of sharing the file. Owner-only: it holds the
// clear packet.
bool DiriBuf::ClaimFile() {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string path = platform::NativePathString(m_fileName);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      m_filePath = path;
      return true;
    }
    if (errno != EEXIST) {
      LogText(text::kLogCannotCreate, path.c_str(), errno);
      return false;
    }
    char name[32];
    std::snprintf(name, sizeof name, text::kTempNameFormat, text::kTempNamePrefix, NextFileNumber(),
                  text::kTempNameSuffix);
    m_fileName = name;
  }
  LogText(text::kLogCannotCreate, m_fileName.c_str(), EEXIST);
  return false;
}

int DiriBuf::Release() {
  m_Size = 0;
  if (!m_filePath.empty()) std::remove(m_filePath.c_str());
  m_filePath.clear();  // claimed again on the next spill
  m_data.reset();
  m_inMemory = true;
  return 1;
}

int DiriBuf::MemcpyToDiri(int pos, const void* src, int n) {
  if (n < 0) {
    std::printf("%s", text::kConSizeNegative);
    return -1;
  }
  return m_inMemory ? PutInMemory(pos, src, n) : PutInFile(pos, src, n);
}

int DiriBuf::PutInMemory(int pos, const void* src, int n) {
  // The sum is taken in 64 bits because pos + n could overflow an int and slip under m_Size.
  if (pos < 0 || static_cast<std::int64_t>(pos) + n > m_Size) {
    std::printf(text::kConMemOutOfRange, m_Size, pos, n);
    LogText(text::kLogPutMemOutOfRange, m_Size, pos, n);
    return -1;
  }
  if (!m_data) {
    std::printf("%s", text::kConNoData);
    LogText("%s", text::kLogPutNoData);
    return -1;
  }
  if (n > 0) std::memcpy(m_data.get() + pos, src, static_cast<std::size_t>(n));
  return n;
}

int DiriBuf::PutInFile(int pos, const void* src, int n) {
  if (pos < 0 || static_cast<std::int64_t>(pos) + n > m_Size) {
    std::printf(text::kConFileOutOfRange, pos, n);
    LogText(text::kLogPutFileOutOfRange, pos, n);
    return -1;
  }
  // Append mode writes at the end of the file whatever pos says; pos serves the range check alone.
  // After 100 bytes have been put, the next call must pass 100.
  FilePtr file(std::fopen(m_filePath.c_str(), "ab+"));
  if (!file) {
    std::printf(text::kConCannotOpen, m_filePath.c_str());
    LogText(text::kLogPutCannotOpen, m_filePath.c_str());
    return -1;
  }
  // Where the file ended before, so a failed write can be taken back.
  std::fseek(file.get(), 0, SEEK_END);
  const long before = std::ftell(file.get());
  const auto* bytes = static_cast<const unsigned char*>(src);
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(n)) {
    const std::size_t wrote =
        std::fwrite(bytes + done, 1, static_cast<std::size_t>(n) - done, file.get());
    if (wrote == 0) {
      // Flushed before the cut, so that bytes still buffered by stdio do not land in the file
      // after it has been shortened.
      std::fflush(file.get());
      if (before >= 0 && ftruncate(fileno(file.get()), before) != 0) {
        // The file keeps the partial write; the size still bounds every read.
      }
      file.reset();
      std::printf(text::kConWriteFailed, 0);
      LogText(text::kLogPutWriteFailed, 0);
      return -1;
    }
    done += wrote;
  }
  // Closed by hand because FileCloser drops the result of fclose, and buffered bytes may first
  // fail to be written here.
  if (std::fclose(file.release()) != 0) {
    std::printf(text::kConWriteFailed, 0);
    LogText(text::kLogPutWriteFailed, 0);
    return -1;
  }
  return n;
}

int DiriBuf::RewriteAt(int pos, const void* src, int n) {
  if (!m_valid || pos < 0 || n < 0 || static_cast<std::int64_t>(pos) + n > m_Size) return -1;
  if (n == 0) return 0;
  if (m_inMemory) return PutInMemory(pos, src, n);
  const int fd = ::open(m_filePath.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    LogText(text::kLogRewriteFailed, m_filePath.c_str());
    return -1;
  }
  struct stat st {};
  const bool written = ::fstat(fd, &st) == 0 && static_cast<std::int64_t>(pos) + n <= st.st_size;
  const bool ok = written && ::pwrite(fd, src, static_cast<std::size_t>(n), pos) == n;
  const bool closed = ::close(fd) == 0;
  if (!ok || !closed) {
    LogText(text::kLogRewriteFailed, m_filePath.c_str());
    return -1;
  }
  return n;
}

int DiriBuf::CutTo(int n) {
  if (!m_valid || n < 0 || n > m_Size) return -1;
  if (!m_inMemory) {
    struct stat st {};
    if (::stat(m_filePath.c_str(), &st) == 0 && st.st_size > n && ::truncate(m_filePath.c_str(), n) != 0) {
      LogText(text::kLogCutFailed, m_filePath.c_str());
      return -1;
    }
  }
  m_Size = n;
  return n;
}

int DiriBuf::DiriToMemcpy(void* dst, int pos, int n) const {
  if (n < 0) {
    std::printf("%s", text::kConSizeNegative);
    return -1;
  }
  if (pos < 0) {
    std::printf("%s", text::kConOffsetNegative);
    return -1;
  }
  return m_inMemory ? GetFromMemory(dst, pos, n) : GetFromFile(dst, pos, n);
}

int DiriBuf::GetFromMemory(void* dst, int pos, int n) const {
  if (static_cast<std::int64_t>(pos) + n > m_Size) {
    LogText(text::kLogGetOutOfRange, pos, n, m_Size);
    return -1;
  }
  if (!m_data) {
    std::printf("%s", text::kConNoData);
    return -1;
  }
  if (n > 0) std::memcpy(dst, m_data.get() + pos, static_cast<std::size_t>(n));
  return n;
}

int DiriBuf::GetFromFile(void* dst, int pos, int n) const {
  if (static_cast<std::int64_t>(pos) + n > m_Size) {
    std::printf(text::kConFileOutOfRange, pos, n);
    LogText(text::kLogGetOutOfRange, pos, n, m_Size);
    // With size 3000000, pos 2999000 and n 4096, the copy is cut to 1000 bytes. A pos equal to the
    // size is accepted and gives 0.
    if (pos > m_Size) return -1;
    n = m_Size - pos;  // the range is cut to the size
  }
  if (n == 0) return 0;
  FilePtr file(std::fopen(m_filePath.c_str(), "rb"));
  if (!file) {
    // Saved first, since the printf below may change errno.
    const int err = errno;
    std::printf(text::kConCannotOpen, m_filePath.c_str());
    LogText(text::kLogGetCannotOpen, m_filePath.c_str(), err);
    return -1;
  }
  auto* bytes = static_cast<unsigned char*>(dst);
  std::size_t done = 0;
  if (std::fseek(file.get(), pos, SEEK_SET) == 0) {
    while (done < static_cast<std::size_t>(n)) {
      const std::size_t got =
          std::fread(bytes + done, 1, static_cast<std::size_t>(n) - done, file.get());
      if (got == 0) break;
      done += got;
    }
  }
  // A short read counts as failure, though dst may already hold the bytes that did arrive.
  if (done < static_cast<std::size_t>(n)) {
    const int err = errno;
    std::printf(text::kConReadFailed, 0);
    LogText(text::kLogGetReadFailed, 0, err);
    return -1;
  }
  return n;
}

// The pointer is good until the next SetSize, Init or Release, each of which frees the block.
unsigned char* DiriBuf::GetData() { return m_valid && m_inMemory ? m_data.get() : nullptr; }

const unsigned char* DiriBuf::GetData() const {
  return m_valid && m_inMemory ? m_data.get() : nullptr;
}

}  // namespace tevo::protocol
