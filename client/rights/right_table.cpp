// The rights description file Right.Conf and its lookups.
#include "tobrin/right_table.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "client/rights/texts.h"
#include "platform/path.h"
#include "protocol/msg_head.h"
#include "tobrin/message_box.h"
#include "tobrin/session_services.h"

namespace tevo::client {
namespace {

// Loads a rights file into a table of shared records and looks rights up in it. LoadRightList
// cleans each line and has GetLineInfo split it into five columns. New records go to the front, so
// lookups meet the last line of the file first. GetRightList collects all matches, while
// GetRightInfo stops at the first. Both fall back on a made-up record built from the caller's own
// arguments.
constexpr std::size_t kMaxLine = 255;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Arg(const char* s) { return s == nullptr ? std::string_view() : std::string_view(s); }

using protocol::SetField;

template <std::size_t N>
std::string_view Field(const char (&field)[N]) {
  // The search for the terminator stops at the field's end.
  return std::string_view(field, strnlen(field, N));
}

std::shared_ptr<tagRightTable> MadeUp(std::string_view domain, std::string_view name, std::string_view type) {
  auto rec = std::make_shared<tagRightTable>();
  SetField(rec->ServiceDomain, domain);
  SetField(rec->ServiceName, name);
  SetField(rec->ServiceType, type);
  SetField(rec->RightFlag, rights::text::kMadeUpFlag);
  SetField(rec->RightDesc, "");
  return rec;
}

}  // namespace

CRightTable::CRightTable() = default;
CRightTable::~CRightTable() { FreeRightList(); }

int CRightTable::FreeRightList() {
  table_.clear();
  return 1;
}

int CRightTable::GetLineInfo(std::string line, tagRightTable* record) {
  if (record == nullptr) return 0;
  std::vector<std::string_view> columns;
  // The columns are views into line, which is this call's own copy; they are copied into the
  // record before it goes away.
  std::string_view rest(line);
  while (!rest.empty()) {
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !IsBlank(rest[end])) ++end;
    // Blanks at the end of a line leave an empty rest, which must not count as a column.
    if (end > 0) columns.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  auto column = [&columns](std::size_t i) { return i < columns.size() ? columns[i] : std::string_view(); };
  SetField(record->ServiceDomain, column(0));
  SetField(record->ServiceName, column(1));
  SetField(record->ServiceType, column(2));
  SetField(record->RightFlag, column(3));
  SetField(record->RightDesc, column(4));
  // The record is filled even when this returns 0, with empty text for missing columns. Columns
  // past the fifth are dropped: in "A B 01 1 View all" the description is "View".
  return columns.size() >= 5 ? 1 : 0;
}

int CRightTable::LoadRightList(std::string& fileName) {
  FreeRightList();
  std::ifstream in(platform::NativePath(fileName), std::ios::binary);
  if (!in) {
    // Until the central side has delivered the file every login meets its absence: that goes
    // to the library's log, not to the user on every command.
    SessionServices::WriteLog(rights::text::kLogName, rights::text::kCannotOpen, fileName.c_str());
    return 0;
  }
  std::string line;
  while (std::getline(in, line)) {
    // A line counts up to its 255th character; the rest of it is dropped.
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == '#') continue;
    auto rec = std::make_shared<tagRightTable>();
    if (GetLineInfo(std::string(text), rec.get()) != 1) {
      ShowMessageBox(rights::text::kInvalidFile);
      continue;
    }
    table_.push_front(std::move(rec));
  }
  return 0;
}

int CRightTable::GetRightList(const char* domain, const char* name, const char* type, CRightList& list) {
  const std::string_view d = Trim(Arg(domain));
  const std::string_view n = Trim(Arg(name));
  const std::string_view t = Trim(Arg(type));
  // Only the first two characters of the type decide whether it stands for every type.
  const bool everyType = t.substr(0, 2) == rights::text::kEveryType;
  for (const auto& rec : table_) {
    if (Trim(Field(rec->ServiceDomain)) == d && Trim(Field(rec->ServiceName)) == n &&
        (everyType || Trim(Field(rec->ServiceType)) == t)) {
      list.push_front(rec);
    }
  }
  if (list.empty()) list.push_front(MadeUp(Arg(domain), Arg(name), Arg(type)));
  // Tells whether the table has records at all, not whether one matched.
  return table_.empty() ? 0 : 1;
}

int CRightTable::GetRightInfo(const char* domain, const char* name, const char* type, CRightList& list) {
  const std::string_view d = Trim(Arg(domain));
  const std::string_view n = Trim(Arg(name));
  const std::string_view t = Arg(type);
  for (const auto& rec : table_) {
    const std::string_view recType = Field(rec->ServiceType);
    // The record's type needs only to be a prefix: "01" matches a wanted "0102", while "0102" does
    // not match "01". The wanted type is not trimmed, so a leading blank prevents a match.
    if ((Field(rec->ServiceDomain) == d || Field(rec->ServiceDomain) == rights::text::kAllDomains) &&
        Field(rec->ServiceName) == n && t.substr(0, recType.size()) == recType) {
      // Works on a copy because the domain is replaced by the caller's; an entry for all domains
      // must stay so in the table.
      auto found = std::make_shared<tagRightTable>(*rec);
      SetField(found->ServiceDomain, Arg(domain));
      list.push_front(std::move(found));
      return 1;
    }
  }
  list.push_front(MadeUp(Arg(domain), Arg(name), Arg(type)));
  return 1;
}

}  // namespace tevo::client
