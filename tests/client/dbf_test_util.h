/*
 * Lets the dBASE tests examine and alter files byte by byte, without the code under test. A test
 * gets bytes from HandMadeDbf or ReadBytes, changes header numbers with the little-endian put
 * functions and stores the result with WriteBytes. Shell commands go through RunCommand, with
 * Quote turning a path into one word. The functions share no state, and the byte accessors do no
 * range checks.
 */
#pragma once
// Helpers of the dBASE tests: raw header bytes, files made by hand, running shapelib's
// command-line tools.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace tevo::testing {

// A file that cannot be opened gives an empty vector, so callers check the size before indexing.
inline std::vector<unsigned char> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t U32At(const std::vector<unsigned char>& b, std::size_t at) {
  // The top byte is widened to unsigned before the shift; as an int, a value of 0x80 or more would
  // run into the sign bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint16_t U16At(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline void PutU16At(std::vector<unsigned char>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<unsigned char>(v & 0xFF);
  b[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
inline void PutU32At(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// A dBASE III file laid out by hand: fields of (name, type, length), records as text.
inline std::vector<unsigned char> HandMadeDbf(const std::vector<std::tuple<std::string, char, int>>& fields,
                                              const std::vector<std::string>& records, std::uint32_t headerCount) {
  const std::size_t h = 32 + 32 * fields.size() + 1;
  std::size_t r = 1;
  for (const auto& f : fields) r += static_cast<std::size_t>(std::get<2>(f));
  std::vector<unsigned char> b(h, 0);
  b[0] = 3;
  b[1] = 99;
  b[2] = 1;
  b[3] = 2;
  // The count is the caller's and need not match the records, so a test can give a wrong one.
  PutU32At(b, 4, headerCount);
  PutU16At(b, 8, static_cast<unsigned>(h));
  PutU16At(b, 10, static_cast<unsigned>(r));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& [name, type, len] = fields[i];
    std::copy(name.begin(), name.end(), b.begin() + static_cast<long>(32 + 32 * i));
    b[32 + 32 * i + 11] = static_cast<unsigned char>(type);
    b[32 + 32 * i + 16] = static_cast<unsigned char>(len);
  }
  b[h - 1] = 0x0D;
  for (const std::string& rec : records) {
    std::string padded = " " + rec;
    // Pads a short record with blanks and cuts a long one, so each takes exactly r bytes.
    padded.resize(r, ' ');
    b.insert(b.end(), padded.begin(), padded.end());
  }
  b.push_back(0x1A);
  return b;
}

// Runs a command line through the shell; its standard output, and the exit status in status.
inline std::string RunCommand(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int rc = ::pclose(pipe);
  // A command ended by a signal gives -1, the same as a pipe that could not be opened.
  status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline bool HaveProgram(const char* name) {
  int status = 0;
  RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1", status);
  return status == 0;
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: a'b becomes 'a'\''b'.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

}  // namespace tevo::testing
