// The version table of the central side, read record by record with its fields trimmed.
#include "client/session/session_util.h"
#include "client/version/texts.h"
#include "client/version/version_util.h"
#include "tobrin/dbf_impl.h"

namespace tevo::client::version {

int ReadVersionTable(const ShareClass& s, std::vector<VersionRecord>& records) {
  records.clear();
  CDbfImpl table;
  if (table.Open(session::Format(text::kVersionTable, s.m_strHomePath.c_str()), kDbfReadOnly) != 1) return 0;
  for (long r = 0; r < table.RecNums(); ++r) {
    const auto field = [&](const char* name) {
      std::string v;
      table.GetFieldValue(r, name, v);
      return session::Trim(v);
    };
    records.push_back({field("PDTID"), field("PDTNAME"), field("NEWPDTFLAG"), field("VERSION"), field("PACKNO"),
                       field("PKGTYPE"), field("BVERSION"), field("BPACKNO"), field("UPDTYPE"), field("PKGFILE"),
                       field("BEGINDATE"), field("NOTE")});
  }
  return 1;
}

}  // namespace tevo::client::version
