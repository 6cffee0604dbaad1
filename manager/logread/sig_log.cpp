/*
 * Reads a day's signature log, which is an index of fixed-length records pointing into a separate
 * data file. ReadSigIndex lists the index alone, while ExportSignature searches it for one
 * transaction and copies the bytes its record points to. Both build their file names from GatePath
 * and the day, and cut records with the same Parse. Errors come back as text, with an empty string
 * for success.
 */
#include "manager/logread/sig_log.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "manager/logread/gate_dir.h"
#include "manager/logread/logread_texts.h"
#include "platform/path.h"
#include "protocol/log_files.h"

namespace tevo::manager::logread {
namespace {

using protocol::sigindex::kLengthAt;
using protocol::sigindex::kNumberLen;
using protocol::sigindex::kOffsetAt;
using protocol::sigindex::kTimeLen;
using protocol::sigindex::kTransIdLen;
constexpr std::size_t kCopyPiece = 65536;

// The nine digits of a number field; nullopt when they are not all digits.
std::optional<std::int64_t> Number(std::string_view raw) {
  // Nine digits reach 999999999 at most, far from overflowing 64 bits. "000000128" gives 128,
  // while a blank or a sign anywhere makes the field unreadable.
  std::int64_t n = 0;
  for (char c : raw) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// raw must be a whole index record, because the fields are cut at fixed positions.
std::optional<SigIndexEntry> Parse(std::string_view raw) {
  SigIndexEntry e;
  e.time = std::string(raw.substr(0, kTimeLen));
  e.transId = std::string(raw.substr(kTimeLen, kTransIdLen));
  const auto offset = Number(raw.substr(kOffsetAt, kNumberLen));
  const auto length = Number(raw.substr(kLengthAt, kNumberLen));
  if (!offset || !length) return std::nullopt;
  e.offset = *offset;
  e.length = *length;
  return e;
}

// Index records hold blank-padded ids, so "A12" has to get 13 blanks before it can match. An id
// longer than 16 bytes is compared by its first 16.
std::string Padded16(std::string_view id) {
  std::string s(id.substr(0, std::min(id.size(), kTransIdLen)));
  s.resize(kTransIdLen, ' ');
  return s;
}

}  // namespace

std::string SigIndexFile(std::string_view gatePath, std::string_view day) {
  return WithBackslash(gatePath) + "Log\\" + std::string(day) + "SigIndex.dat";
}

std::string SigDataFile(std::string_view gatePath, std::string_view day) {
  return WithBackslash(gatePath) + "Log\\" + std::string(day) + "SigData.dat";
}

SigIndexResult ReadSigIndex(std::string_view gatePath, std::string_view day) {
  SigIndexResult result;
  std::ifstream index(platform::NativePath(SigIndexFile(gatePath, day)), std::ios::binary);
  if (!index) {
    result.error = text::kNoSigLog;
    return result;
  }
  std::string raw(kSigIndexLen, '\0');
  // A last record that is only partly there fails the read and ends the loop without being listed.
  while (index.read(raw.data(), kSigIndexLen)) {
    // A record whose numbers are damaged is listed without a place in the data file.
    std::optional<SigIndexEntry> e = Parse(raw);
    if (!e) {
      // -1 cannot come out of Number, so it marks an unreadable place unmistakably.
      e = SigIndexEntry{std::string(raw.substr(0, kTimeLen)), std::string(raw.substr(kTimeLen, kTransIdLen)), -1, -1};
    }
    result.entries.push_back(std::move(*e));
  }
  return result;
}

std::string ExportSignature(std::string_view gatePath, std::string_view transId, std::string_view dateTime,
                            const std::function<std::string()>& chooseOutput, std::int64_t* written) {
  if (written != nullptr) *written = 0;
  const std::string day(dateTime.substr(0, std::min<std::size_t>(dateTime.size(), 8)));
  std::ifstream index(platform::NativePath(SigIndexFile(gatePath, day)), std::ios::binary);
  std::ifstream data(platform::NativePath(SigDataFile(gatePath, day)), std::ios::binary);
  if (!index || !data) return text::kNoSigLog;

  const std::string wanted = Padded16(transId);
  std::optional<SigIndexEntry> found;
  std::string raw(kSigIndexLen, '\0');
  // found is tested before the next read, so the first match wins when an id occurs twice.
  while (!found && index.read(raw.data(), kSigIndexLen)) {
    if (std::string_view(raw).substr(kTimeLen, kTransIdLen) != wanted) continue;
    found = Parse(raw);
    if (!found) return text::kSigDamaged;  // the entry is there, its place is not readable
  }
  if (!found) return text::kSigNotFound;

  data.seekg(0, std::ios::end);
  const std::int64_t dataSize = static_cast<std::int64_t>(data.tellg());
  // An offset equal to the size passes and gives an empty output file. The length is not compared
  // here, since the copy loop stops at the end of the data.
  if (found->offset > dataSize) return text::kSigDamaged;
  data.seekg(found->offset);
  if (!data) return text::kSigDamaged;

  // Asked only once the entry and its place are known, so a failed search never brings up the
  // question.
  const std::string target = chooseOutput();
  if (target.empty()) return {};
  // Written next to the target and renamed over it, so a failed copy leaves no torn file.
  const std::filesystem::path path(target);
  const std::filesystem::path temp = path.string() + ".part";
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  if (!out) return text::kCannotOpenOutput;
  std::vector<char> piece(kCopyPiece);
  std::int64_t left = found->length;
  std::int64_t copied = 0;
  while (left > 0) {
    const std::streamsize want = static_cast<std::streamsize>(std::min<std::int64_t>(left, kCopyPiece));
    data.read(piece.data(), want);
    // The last piece may be short, so the count really read is written: a length of 70000 is
    // copied as 65536 and then 4464 bytes.
    const std::streamsize got = data.gcount();
    if (got <= 0) break;
    out.write(piece.data(), got);
    copied += got;
    left -= got;
  }
  // Closing flushes the buffer, so a late write error shows in the test of out below, before the
  // rename replaces the target.
  out.close();
  std::error_code ec;
  if (!out) {
    std::filesystem::remove(temp, ec);
    return text::kCannotOpenOutput;
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return text::kCannotOpenOutput;
  }
  if (written != nullptr) *written = copied;
  return {};
}

}  // namespace tevo::manager::logread
