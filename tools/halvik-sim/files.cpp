#include "tools/halvik-sim/files.h"

#include <fnmatch.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <fstream>
#include <map>
#include <vector>

#include "protocol/ftp_records.h"
#include "tools/halvik-sim/business.h"
#include "tools/halvik-sim/faults.h"
#include "tools/halvik-sim/ini.h"
#include "tools/halvik-sim/texts.h"
#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {

namespace fs = std::filesystem;

namespace {

// In the block field this value asks for a digest instead of a transfer.
constexpr std::uint32_t kDigestRequest = 0xFFFFFFFFu;  // block length -1

constexpr const char* kAreas[] = {"FTP_A_QS", "FTP_B_QS",      "FTP_A_BULLET",
                                  "FTP_SG",   "FTP_SG_BULLET", "FTP_B_BULLET"};

// The transfer header with its three numbers taken as unsigned.
struct FtpHead {
  std::uint8_t name1 = 0, name2 = 0;
  std::uint32_t total = 0, offset = 0, block = 0;
};

FtpHead DecodeHead(const unsigned char* p) {
  const protocol::FtpHeader h = protocol::DecodeFtpHeader(p);
  return {h.nameLen1, h.nameLen2, static_cast<std::uint32_t>(h.fileSize),
          static_cast<std::uint32_t>(h.offset), static_cast<std::uint32_t>(h.blockSize)};
}

std::string EncodeHead(const FtpHead& h) {
  const protocol::FtpHeader wire{h.name1, h.name2, static_cast<std::int32_t>(h.total),
                                 static_cast<std::int32_t>(h.offset),
                                 static_cast<std::int32_t>(h.block)};
  std::string s(kFtpHeadLen, '\0');
  protocol::EncodeFtpHeader(wire, reinterpret_cast<unsigned char*>(s.data()));
  return s;
}

// UTF-16LE to UTF-8; false on a broken surrogate pair or an odd length.
bool Utf16ToUtf8(std::string_view in, std::string& out) {
  if (in.size() % 2 != 0) return false;
  out.clear();
  auto unit = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8);
  };
  for (std::size_t i = 0; i < in.size(); i += 2) {
    std::uint32_t c = unit(i);
    // A high surrogate needs a low one right after it. D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600; the extra step of i skips the second unit.
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 3 >= in.size()) return false;
      std::uint32_t d = unit(i + 2);
      if (d < 0xDC00 || d >= 0xE000) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
      i += 2;
    } else if (c >= 0xDC00 && c < 0xE000) {
      return false;
    }
    // A zero unit is refused because the name becomes a path, and the C calls that take paths
    // would end it there.
    if (c == 0) return false;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4 + 6 + 6 bits: 0x20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

// Encodes file names from disk for the listing. The lead byte gives the sequence length n and the
// mask for its payload bits; a sequence cut off by the end of the text is decoded from the bytes
// that are there.
std::string Utf8ToUtf16(std::string_view in) {
  std::string out;
  auto put = [&](std::uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (std::size_t i = 0; i < in.size();) {
    auto b = static_cast<unsigned char>(in[i]);
    std::uint32_t c = b;
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (n > 1) {
      c = b & (0xFF >> (n + 1));
      for (std::size_t k = 1; k < n && i + k < in.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
    }
    i += n;
    if (c >= 0x10000) {
      // The reverse of the pair arithmetic in Utf16ToUtf8: 0x1F600 less 0x10000 is 0xF600, which
      // splits into D83D and DE00.
      c -= 0x10000;
      put(0xD800 + (c >> 10));
      put(0xDC00 + (c & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

// The relative path of a remote name ('\' or '/' separated); empty when it leaves the area.
fs::path RelativePath(const std::string& name) {
  fs::path rel;
  std::string part;
  // Ends one path part. Any ".." is refused, even one that would stay inside the area such as
  // "a/../b". Empty parts and "." are dropped, so a leading separator can't make the path
  // absolute: "\a\.\b" becomes "a/b".
  auto flush = [&]() -> bool {
    if (part == "..") return false;
    if (!part.empty() && part != ".") rel /= part;
    part.clear();
    return true;
  };
  for (char c : name) {
    if (c == '\\' || c == '/') {
      if (!flush()) return {};
    } else {
      part += c;
    }
  }
  // The last part has no separator after it and needs its own flush. A name made up of nothing but
  // separators and "." also gives an empty path, which callers treat as a bad name.
  if (!flush()) return {};
  return rel;
}

std::string DirEntry(const fs::directory_entry& e) {
  std::string name16 = Utf8ToUtf16(e.path().filename().string());
  if (name16.size() > 254) return {};
  std::error_code ec;
  bool dir = e.is_directory(ec);
  struct stat st {};
  if (::stat(e.path().c_str(), &st) != 0) return {};
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  char date[48], time[48];
  std::snprintf(date, sizeof date, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  protocol::FtpDirEntry entry;
  entry.attributes = dir ? "D  " : "   ";
  entry.size = dir ? 0u : static_cast<std::uint32_t>(st.st_size);
  entry.date.assign(date, 8);
  entry.time.assign(time, 8);
  unsigned char fixed[protocol::kDirEntryFixedLen];
  if (!protocol::EncodeDirEntryFixed(entry, name16.size(), fixed)) return {};
  return std::string(reinterpret_cast<const char*>(fixed), sizeof fixed) + name16;
}

// MD5 of the first `length` bytes of in (fewer when the file is shorter).
bool Md5Prefix(std::ifstream& in, std::uint32_t length, std::string& digest, std::uint32_t& n) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_md5(), nullptr) != 1) return false;
  char buf[65536];
  // n counts the bytes really hashed, so the caller can tell a short file from a full prefix. For
  // length 100000 the reads ask for 65536 and then 34464 bytes.
  n = 0;
  while (n < length) {
    std::size_t want = std::min<std::size_t>(sizeof buf, length - n);
    in.read(buf, static_cast<std::streamsize>(want));
    // A read that hits the end of the file sets the fail state but still delivers its bytes, so
    // gcount decides and not the stream state.
    auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    if (EVP_DigestUpdate(md.get(), buf, got) != 1) return false;
    n += static_cast<std::uint32_t>(got);
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(md.get(), out, &len) != 1) return false;
  digest.assign(reinterpret_cast<char*>(out), len);
  return true;
}

}  // namespace

fs::path LocateAreaFile(const ConnContext& ctx, const std::string& area,
                        std::string_view utf16Name, bool forWrite) {
  std::string name;
  if (!Utf16ToUtf8(utf16Name, name)) return {};
  fs::path rel = RelativePath(name);
  if (rel.empty()) return {};
  fs::path site = layout::SiteDir(ctx.run.cfg.dir, ctx.session.siteCode) / "files" / area / rel;
  std::error_code ec;
  // For writing, the site path is returned even when nothing is there yet. For reading, the common
  // path is a fallback that isn't checked, so callers must handle a missing file.
  if (forWrite || fs::exists(site, ec)) return site;
  return ctx.run.cfg.dir / "files" / area / rel;
}

std::string EncodeFtpHead(std::uint8_t name1, std::uint8_t name2, std::uint32_t total,
                          std::uint32_t offset, std::uint32_t block) {
  return EncodeHead(FtpHead{name1, name2, total, offset, block});
}

bool IsFileArea(std::string_view serviceName) {
  for (const char* a : kAreas)
    if (serviceName == a) return true;
  return false;
}

Outcome HandleFiles(ConnContext& ctx, std::string_view request, std::string_view data) {
  Outcome o;
  const std::string& sid = ctx.server.serverConf.id;
  std::string area = TrimmedField(request, req::kName, 16);
  std::string fn = Field(request, req::kType, 2);
  auto refuse = [&](const char* code, const char* note, const std::string& why) {
    ctx.run.journal.Event(sid, area + " " + fn + " refused " + code + ": " + why);
    o.replies.push_back(BusinessReply(request, code, note, ""));
    return o;
  };
  if (fn == "06") {  // the site's mailboxes of this area: 8 characters each
    IniFile ini;
    ini.Load(layout::SiteDir(ctx.run.cfg.dir, ctx.session.siteCode) / "site.ini");
    std::string list = ini.GetOr("mailboxes", area, ""), out;
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t comma = list.find(',', start);
      std::string box = Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (!box.empty()) {
        box.resize(8, ' ');
        out += box.substr(0, 8);
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    o.replies.push_back(BusinessReply(request, texts::kOk, texts::kOkNote, out));
    return o;
  }
  if (data.size() < kFtpHeadLen)
    return refuse(texts::kBadDataSize, texts::kBadDataSizeNote, "no transfer header");
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  FtpHead h = DecodeHead(p);
  if (kFtpHeadLen + h.name1 + h.name2 > data.size())
    return refuse(texts::kBadDataSize, texts::kBadDataSizeNote, "names beyond the data");
  std::string_view names = data.substr(kFtpHeadLen, h.name1 + h.name2);
  std::string first, second;
  if (!Utf16ToUtf8(names.substr(0, h.name1), first) ||
      !Utf16ToUtf8(names.substr(h.name1), second))
    return refuse(texts::kBadFileName, texts::kBadFileNameNote, "names not UTF-16LE");
  fs::path siteRoot = layout::SiteDir(ctx.run.cfg.dir, ctx.session.siteCode) / "files" / area;
  fs::path commonRoot = ctx.run.cfg.dir / "files" / area;
  // The site's own copy of a file wins over the common one.
  auto locate = [&](const std::string& name, bool forWrite) -> fs::path {
    fs::path rel = RelativePath(name);
    if (rel.empty()) return {};
    std::error_code ec;
    if (forWrite || fs::exists(siteRoot / rel, ec)) return siteRoot / rel;
    return commonRoot / rel;
  };
  std::error_code ec;
  std::string reply = EncodeHead(h);
  reply.append(names);
  if (ctx.run.faults.Take(sid, FaultKind::kRefuseName, "40"))
    return refuse(texts::kBadFileName, texts::kBadFileNameNote, "fault refuse-name");

  if ((fn == "03" || fn == "04") && h.block == kDigestRequest) {
    // MD5 of the first `total` bytes of the remote file (resumed transfers check their part).
    const std::string& name = fn == "03" && !second.empty() ? second : first;
    fs::path file = locate(name, false);
    if (file.empty()) return refuse(texts::kBadFileName, texts::kBadFileNameNote, name);
    std::ifstream in(file, std::ios::binary);
    if (!in || fs::is_directory(file, ec)) return refuse(texts::kNoFile, texts::kNoFileNote, name);
    std::string digest;
    std::uint32_t n = 0;
    if (!Md5Prefix(in, h.total, digest, n))
      return refuse(texts::kFileFailed, texts::kFileFailedNote, "digest of " + name);
    FtpHead out = h;
    out.block = n;
    if (!digest.empty() && ctx.run.faults.Take(sid, FaultKind::kBadDigest, "40")) digest[0] = static_cast<char>(~digest[0]);
    reply = EncodeHead(out) + std::string(names) + digest;
    ctx.run.journal.Event(sid, area + " digest of " + name + " over " + std::to_string(n) + " bytes");
  } else if (fn == "04") {  // download one block
    fs::path file = locate(first, false);
    if (file.empty()) return refuse(texts::kBadFileName, texts::kBadFileNameNote, first);
    std::ifstream in(file, std::ios::binary);
    if (!in || fs::is_directory(file, ec))
      return refuse(texts::kNoFile, texts::kNoFileNote, first);
    auto size = static_cast<std::uint64_t>(fs::file_size(file, ec));
    std::uint32_t want = h.block > kMaxFtpBlock ? kMaxFtpBlock : h.block;
    std::uint64_t avail = h.offset >= size ? 0 : size - h.offset;
    auto n = static_cast<std::uint32_t>(avail < want ? avail : want);
    std::string block(n, '\0');
    in.seekg(h.offset);
    if (n > 0 && !in.read(block.data(), n))
      return refuse(texts::kFileFailed, texts::kFileFailedNote, "read " + first);
    FtpHead out = h;
    out.total = static_cast<std::uint32_t>(size);
    out.block = n;
    reply = EncodeHead(out) + std::string(names) + block;
    ctx.run.journal.Event(sid, area + " download " + first + " at " + std::to_string(h.offset) +
                                   ": " + std::to_string(n) + " bytes");
  } else if (fn == "03") {  // upload one block
    std::string_view block = data.substr(kFtpHeadLen + h.name1 + h.name2);
    if (block.size() != h.block)
      return refuse(texts::kBadDataSize, texts::kBadDataSizeNote, "block length");
    fs::path file = locate(second, true);
    if (file.empty()) return refuse(texts::kBadFileName, texts::kBadFileNameNote, second);
    fs::create_directories(file.parent_path(), ec);
    if (!fs::exists(file, ec)) std::ofstream(file, std::ios::binary);
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out |
                             (h.offset == 0 ? std::ios::trunc : std::ios::openmode{}));
    if (!f) return refuse(texts::kFileFailed, texts::kFileFailedNote, "open " + second);
    f.seekp(h.offset);
    if (!f.write(block.data(), static_cast<std::streamsize>(block.size())) || !f.flush())
      return refuse(texts::kFileFailed, texts::kFileFailedNote, "write " + second);
    FtpHead out = h;
    out.block = 0;
    reply = EncodeHead(out) + std::string(names);
  } else if (fn == "00") {  // list a directory, or the files of a pattern
    fs::path rel = first.empty() ? fs::path(".") : RelativePath(first);
    if (rel.empty()) return refuse(texts::kBadFileName, texts::kBadFileNameNote, first);
    std::map<std::string, fs::directory_entry> entries;  // the site's copy wins
    for (const auto& root : {commonRoot, siteRoot}) {
      fs::path dir = root / rel;
      std::string pattern = "*";
      if (!fs::is_directory(dir, ec)) {
        pattern = rel.filename().string();
        dir = dir.parent_path();
      }
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (fnmatch(pattern.c_str(), it->path().filename().c_str(), 0) == 0)
          entries[it->path().filename().string()] = *it;
    }
    for (const auto& [name, e] : entries) reply += DirEntry(e);
    if (ctx.run.faults.Take(sid, FaultKind::kBadListing, "40")) {
      // An entry whose name length runs past the end of the data.
      protocol::FtpDirEntry entry;
      entry.attributes = "   ";
      entry.size = 1;
      entry.date = "20240101";
      entry.time = "00:00:00";
      unsigned char fixed[protocol::kDirEntryFixedLen];
      if (protocol::EncodeDirEntryFixed(entry, 200, fixed))
        reply += std::string(reinterpret_cast<const char*>(fixed), sizeof fixed) + "ab";
    }
  } else if (fn == "01") {  // delete
    fs::path file = locate(first, true);
    if (file.empty() || !fs::remove(file, ec))
      return refuse(texts::kNoFile, texts::kNoFileNote, first);
  } else if (fn == "02") {  // rename
    fs::path from = locate(first, true), to = locate(second, true);
    if (from.empty() || to.empty()) return refuse(texts::kBadFileName, texts::kBadFileNameNote, first);
    fs::rename(from, to, ec);
    if (ec) return refuse(texts::kNoFile, texts::kNoFileNote, first);
  } else {
    return refuse(texts::kBadFileOp, texts::kBadFileOpNote, "function " + fn);
  }
  o.replies.push_back(BusinessReply(request, texts::kOk, texts::kOkNote, reply));
  return o;
}

}  // namespace tevo::tools::halvik
