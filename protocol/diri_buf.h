#pragma once
// DiriBuf, the spill buffer that holds every packet and frame: contents below 2 MiB live
// in a zero-filled memory block, contents of 2 MiB and more in a temporary file
// "diri%09d.tmp" of the current directory. One copy-in and one copy-out operation work
// the same way in both cases. Results follow the system: -1 is failure.

#include <memory>
#include <string>

namespace tevo::protocol {

class DiriBuf {
 public:
  // Contents of this many bytes and more spill to the temporary file.
  static constexpr int kSpillSize = 2097152;

  DiriBuf();  // initialised (Init), empty, in memory
  ~DiriBuf();
  DiriBuf(DiriBuf&& other) noexcept;
  DiriBuf& operator=(DiriBuf&& other) noexcept;
  DiriBuf(const DiriBuf&) = delete;
  DiriBuf& operator=(const DiriBuf&) = delete;
  void swap(DiriBuf& other) noexcept;

  // Empties the buffer (releasing what it held), marks it valid and gives it a temporary
  // file name unique among the live buffers of the process. 1.
  int Init();
  // Number of content bytes, -1 when the buffer is not valid (moved from).
  int GetSize() const;
  // Discards the contents (memory freed; an earlier temporary file stays until Release)
  // and prepares n zero bytes in memory, or creates the empty temporary file for
  // n >= 2 MiB. n, or -1.
  int SetSize(int n);
  // Size 0, memory freed, temporary file deleted whether or not it exists. 1.
  int Release();
  // Copies n bytes from src to position pos: n, or -1 (contents unchanged). A file-backed
  // buffer is only appended to, so callers fill it strictly in order from position 0.
  int MemcpyToDiri(int pos, const void* src, int n);
  // Writes n bytes over contents already written at pos (a header filled in once the
  // length behind it is known): n, or -1 (a range beyond what was written).
  int RewriteAt(int pos, const void* src, int n);
  // Cuts the size to n (at most the size), dropping what a file-backed buffer holds
  // beyond it: for contents whose length is known only once they are written. n, or -1.
  int CutTo(int n);
  // Copies n bytes at position pos to dst: the number copied, or -1. On a file-backed
  // buffer a range past the size is cut to the size.
  int DiriToMemcpy(void* dst, int pos, int n) const;
  // The memory block when the buffer is valid and in memory, else nullptr.
  unsigned char* GetData();
  const unsigned char* GetData() const;

  bool InMemory() const { return m_inMemory; }
  // Name of the temporary file, and its native path once the buffer has spilled (taken
  // against the current directory at that moment; empty before).
  const std::string& FileName() const { return m_fileName; }
  const std::string& FilePath() const { return m_filePath; }

 private:
  int PutInMemory(int pos, const void* src, int n);
  int PutInFile(int pos, const void* src, int n);
  int GetFromMemory(void* dst, int pos, int n) const;
  int GetFromFile(void* dst, int pos, int n) const;
  bool ClaimFile();

  std::unique_ptr<unsigned char[]> m_data;  // size + 10 bytes, or null
  int m_Size = 0;
  bool m_valid = false;
  bool m_inMemory = true;
  std::string m_fileName;  // "diri%09d.tmp", as the system names it
  std::string m_filePath;  // that name in the current directory, once spilled
};

inline void swap(DiriBuf& a, DiriBuf& b) noexcept { a.swap(b); }

}  // namespace tevo::protocol
