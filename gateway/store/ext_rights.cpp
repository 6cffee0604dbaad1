#include "gateway/store/ext_rights.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "gateway/store/file_replace.h"
#include "gateway/store/store_texts.h"
#include "platform/logsink.h"
#include "platform/path.h"

namespace tevo::gateway::store {
namespace {

constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kMaxDomain = 16;
constexpr std::size_t kMaxName = 16;
constexpr std::size_t kMaxType = 2;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Does no bounds check: ParseExtRightLine has to test the lengths before it calls.
void CopyField(char* dst, std::string_view src) {
  std::memcpy(dst, src.data(), src.size());
  dst[src.size()] = '\0';
}

}  // namespace

int ParseExtRightLine(std::string_view line, EXT_RIGHT* record) {
  line = Trim(line);
  if (line.empty() || line.front() == '#') return 0;

  // The first three fields each end at a run of tabs; the fourth is what follows.
  std::string_view fields[3];
  // Each of the three fields needs a tab after it. A line with just three fields fails even if it
  // ends in tabs, because Trim has already removed them. Blanks beside an inner tab stay part of
  // the field.
  for (std::string_view& field : fields) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return -1;
    field = line.substr(0, tab);
    line.remove_prefix(tab);
    while (!line.empty() && line.front() == '\t') line.remove_prefix(1);
  }
  if (fields[0].size() > kMaxDomain || fields[1].size() > kMaxName || fields[2].size() > kMaxType)
    return -1;
  if (line.empty() || line.front() < '0' || line.front() > '3') return -1;

  *record = EXT_RIGHT{};
  CopyField(record->ServiceDomain, fields[0]);
  CopyField(record->ServiceName, fields[1]);
  CopyField(record->ServiceType, fields[2]);
  record->FileOp = line.front();
  return 1;
}

int LoadExtRightTable(ExtRightList& list, const TableFiles& files) {
  return list.WithLock([&](ExtRightList::Locked& locked) {
    locked.RemoveAll();
    std::string bytes;
    if (!ReadWholeFile(platform::NativePath(TableFilePath(text::kExtRightFile, files.gatePath)),
                       &bytes))
      return -1;

    std::string_view rest(bytes);
    int lineNo = 0;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      ++lineNo;
      // A text file written on Windows ends its lines with CR LF.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      EXT_RIGHT record;
      const int rc = line.size() > kMaxLine ? -1 : ParseExtRightLine(line, &record);
      if (rc < 0) {
        platform::LogText(text::kExtRightBadLine, lineNo, std::string(line.substr(0, 64)).c_str());
        return -1;
      }
      if (rc > 0) locked.AddHead(record);
    }
    return locked.Count();
  });
}

}  // namespace tevo::gateway::store
