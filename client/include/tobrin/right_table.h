#pragma once
// CRightTable: the descriptions of rights (service domain, name and type) read from the
// rights description file Right.Conf.

#include <list>
#include <memory>
#include <string>

#include "tobrin/export.h"

namespace tevo::client {

// One right; every field is NUL-terminated text (capacities include the terminator).
struct tagRightTable {
  char ServiceDomain[17];  // or "*ALL": valid in every domain
  char ServiceName[17];
  char ServiceType[3];
  char RightFlag[3];  // "0" in records made up for rights the file does not list
  char RightDesc[64];
};

// The list a caller passes in (CPtrList of the original interface). Records that come from
// the table are shared with it; records made up for the caller are the caller's alone.
// Either way a record stays valid as long as the caller holds it.
using CRightList = std::list<std::shared_ptr<tagRightTable>>;

class TOBRIN_API CRightTable {
 public:
  CRightTable();
  ~CRightTable();
  CRightTable(const CRightTable&) = delete;
  CRightTable& operator=(const CRightTable&) = delete;

  // Empties the table and loads the file (a Windows-form path). A file that cannot be
  // opened shows "打不开文件:%s"; a line with fewer than five columns shows
  // "无效的权限配置文件!" and is skipped. Always 0.
  int LoadRightList(std::string& fileName);
  // Splits one line (columns separated by blanks or tabs) into the record: domain, name,
  // type, flag and description; further columns are ignored, a column longer than its
  // field is cut to it. 1 when the line has five columns or more, 0 when fewer (the
  // record then holds the columns there were, the rest empty).
  int GetLineInfo(std::string line, tagRightTable* record);
  // Every right of domain and name whose type equals type ("**..." for every type),
  // inserted at the head of list so that the list ends in the order of the file; when the
  // list is still empty a made-up record (flag "0", no description) is added.
  // 1 when the table holds records, 0 when it is empty.
  int GetRightList(const char* domain, const char* name, const char* type, CRightList& list);
  // The one description of a right: the last line of the file whose domain equals domain
  // or is "*ALL", whose name equals name and whose type is a prefix of type; a new record
  // (the domain as given) at the head of list, made up when nothing matches. 1.
  int GetRightInfo(const char* domain, const char* name, const char* type, CRightList& list);
  // Empties the table. 1.
  int FreeRightList();

  // Number of records in the table.
  int Count() const { return static_cast<int>(table_.size()); }

 private:
  CRightList table_;  // the last line of the file first
};

}  // namespace tevo::client
