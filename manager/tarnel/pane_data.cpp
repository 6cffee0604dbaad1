/*
 * Turns records of the gateway session into rows of text for the list panes, in the column order
 * the panes expect. Most builders go through one template that fetches a handle, asks for the
 * count and reads record by record. A result has ok set only after the last record was read; on
 * failure it carries the session's error text and no rows. Rights are matched against the
 * session's right table to find their descriptions.
 */
#include "manager/tarnel/pane_data.h"

#include "manager/tarnel/pane_texts.h"
#include "manager/tarnel/qt_text.h"

namespace tevo::manager {
namespace {

using client::ListHandle;
using client::ShareClass;

// ok is left at its default and the last error is fetched at once, before another call on the
// session could replace it.
Rows Failed(ShareClass& s) {
  Rows r;
  s.SC_GetLastError(&r.error);
  return r;
}

// A zero byte means no value and gives an empty cell; std::string(1, c) alone would make a
// one-character string holding a NUL.
std::string Kind(char c) { return c == '\0' ? std::string() : std::string(1, c); }

// Runs a list request: handle, count and one call per record.
template <typename Record, typename Get, typename Num, typename Info, typename Make>
Rows List(ShareClass& s, Get get, Num num, Info info, Make make) {
  // A handle of 0 means the request failed, whereas a valid handle with a count of 0 gives an
  // empty list with ok set.
  const ListHandle h = get();
  if (h == 0) return Failed(s);
  Rows r;
  const int n = (s.*num)(h);
  for (int i = 0; i < n; ++i) {
    // Zeroed on each pass, so nothing from the previous record can show through in the next.
    Record rec{};
    // One unreadable record discards the rows gathered so far: a failure at the third of five
    // returns the error and not two rows.
    if ((s.*info)(h, i, &rec) < 0) return Failed(s);
    r.rows.push_back(make(rec));
  }
  r.ok = true;
  return r;
}

// The description of a right by CRightTable::GetRightInfo (with the looked-up record).
std::shared_ptr<client::tagRightTable> Describe(ShareClass& s, const char* domain, const char* name, const char* type) {
  // Takes the first match, or null when there is none, so callers must test the result. The shared
  // pointer keeps the record alive after the local list is gone.
  client::CRightList list;
  s.m_RightTable.GetRightInfo(domain, name, type, list);
  return list.empty() ? nullptr : list.front();
}

}  // namespace

// The order of the cells is a contract with the main window, which reads the user from column 0
// and the session id from column 5.
Rows OnlineRows(ShareClass& s) {
  return List<client::tagManagerOnLine>(
      s, [&] { return s.GetOnLineUser(); }, &ShareClass::GetOnLineNums, &ShareClass::GetOnLineUserInfo,
      [](const client::tagManagerOnLine& u) {
        return Row{Trimmed(u.UserId),     Trimmed(u.ConnectTime), Trimmed(u.LastTime),
                   Trimmed(u.ClientAddr), Trimmed(u.ClientPort),  Trimmed(u.SessionId)};
      });
}

Rows GroupRows(ShareClass& s) {
  return List<client::tagGroupTable>(
      s, [&] { return s.GetGroupList(); }, &ShareClass::GetGroupListNum, &ShareClass::GetGroupListInfo,
      [](const client::tagGroupTable& g) {
        return Row{Trimmed(g.GroupId), Trimmed(g.LeaderName), Trimmed(g.UnitName), Trimmed(g.IpAddress)};
      });
}

Rows SiteInfoRows(ShareClass& s) {
  client::GetUserInfo u{};
  // Here success is exactly 1, unlike the record calls, where only a negative result is a failure.
  if (s.GetUserInfo(&u) != 1) return Failed(s);
  Rows r;
  r.ok = true;
  const std::string values[] = {Trimmed(u.UserId),  Trimmed(u.ShortName), Trimmed(u.FullName), Trimmed(u.Address),
                                Trimmed(u.PostCode), Trimmed(u.UserType), Trimmed(u.Email),   Trimmed(u.MailBox),
                                Trimmed(u.CertDate), Trimmed(u.Contact),  Trimmed(u.Phone),   Kind(u.Status),
                                Kind(u.CertType)};
  // Values and labels are paired by index. The assertion catches a missing or extra entry but not
  // two in the wrong order.
  static_assert(std::size(values) == std::size(text::kSiteInfoLabels));
  for (std::size_t i = 0; i < std::size(values); ++i) r.rows.push_back(Row{text::kSiteInfoLabels[i], values[i]});
  return r;
}

Rows SiteRightRows(ShareClass& s) {
  return List<client::TevoHaveRightReply>(
      s, [&] { return s.GetUserHaveRight(); }, &ShareClass::GetUserHaveRightNum, &ShareClass::GetUserHaveRightInfo,
      [&](const client::TevoHaveRightReply& h) {
        // A right absent from the table still gets its row, with an empty description.
        auto d = Describe(s, h.ServiceDomain, h.ServiceName, h.ServiceType);
        return Row{d ? Trimmed(d->RightDesc) : std::string(), Trimmed(h.ServiceDomain), Trimmed(h.ServiceName),
                   Trimmed(h.ServiceType), Kind(h.RightKind)};
      });
}

Rows PlatformRightRows(ShareClass& s) {
  return List<client::TevoAllRightReply>(
      s, [&] { return s.GetAllRight(); }, &ShareClass::GetAllRightNum, &ShareClass::GetAllRightInfo,
      [](const client::TevoAllRightReply& a) {
        return Row{Trimmed(a.ServiceDomain), Trimmed(a.ServiceName), Trimmed(a.ServiceType), Trimmed(a.Description),
                   Kind(a.OpenFlag),         Kind(a.SecurityLevel), Trimmed(a.StartDate)};
      });
}

Rows GroupOperatorRows(ShareClass& s, const std::string& group) {
  return List<client::CliOperInfo>(
      s, [&] { return s.CliGetUserList(group.c_str()); }, &ShareClass::CliGetUserListNum,
      &ShareClass::CliGetUserListInfo, [](const client::CliOperInfo& o) {
        return Row{Trimmed(o.OperatorId), Trimmed(o.OperName), Trimmed(o.UserId), Trimmed(o.UnitName)};
      });
}

Rows GroupRightRows(ShareClass& s, const std::string& group) {
  return List<client::tagGroupRightTable>(
      s, [&] { return s.GetGroupRight(group.c_str()); }, &ShareClass::GetGroupRightNum, &ShareClass::GetGroupRightInfo,
      [&](const client::tagGroupRightTable& g) {
        auto d = Describe(s, g.ServiceDomain, g.ServiceName, g.ServiceType);
        std::string desc = d ? Trimmed(d->RightDesc) : std::string();
        // Falls back to the entry of the same name and type under the domain "*ALL", for its
        // description only. If the exact lookup found nothing, the other cells keep the group
        // record's own values, not "*ALL".
        if (desc.empty()) {
          if (auto all = Describe(s, "*ALL", g.ServiceName, g.ServiceType)) desc = Trimmed(all->RightDesc);
        }
        return Row{desc, d ? Trimmed(d->ServiceDomain) : Trimmed(g.ServiceDomain),
                   d ? Trimmed(d->ServiceName) : Trimmed(g.ServiceName),
                   d ? Trimmed(d->ServiceType) : Trimmed(g.ServiceType), Kind(g.RightKind)};
      });
}

// Differs from GroupRightRows in keeping domain, name and type just as the group record has them,
// and in leaving the description empty without trying "*ALL".
Rows OwnedRightRows(ShareClass& s, const std::string& group) {
  return List<client::tagGroupRightTable>(
      s, [&] { return s.GetGroupRight(group.c_str()); }, &ShareClass::GetGroupRightNum, &ShareClass::GetGroupRightInfo,
      [&](const client::tagGroupRightTable& g) {
        auto d = Describe(s, g.ServiceDomain, g.ServiceName, g.ServiceType);
        return Row{d ? Trimmed(d->RightDesc) : std::string(), Trimmed(g.ServiceDomain), Trimmed(g.ServiceName),
                   Trimmed(g.ServiceType), Kind(g.RightKind)};
      });
}

Rows GrantableRightRows(ShareClass& s) {
  // Written out instead of using List because one site right can expand to several rows: a right
  // matching three table entries gives three, and one matching none gives none.
  const ListHandle h = s.GetUserHaveRight();
  if (h == 0) return Failed(s);
  Rows r;
  const int n = s.GetUserHaveRightNum(h);
  for (int i = 0; i < n; ++i) {
    client::TevoHaveRightReply site{};
    if (s.GetUserHaveRightInfo(h, i, &site) < 0) return Failed(s);
    client::CRightList list;
    s.m_RightTable.GetRightList(site.ServiceDomain, site.ServiceName, site.ServiceType, list);
    // Texts come from the table entry, but the kind comes from the site's right, so all rows
    // expanded from it share that kind.
    for (const auto& e : list)
      r.rows.push_back(Row{Trimmed(e->RightDesc), Trimmed(e->ServiceDomain), Trimmed(e->ServiceName),
                           Trimmed(e->ServiceType), Kind(site.RightKind)});
  }
  r.ok = true;
  return r;
}

// When the list cannot be had, false comes with error filled; when no code matches, error is left
// untouched. out is written only on a match.
bool FindGroup(ShareClass& s, const std::string& group, client::tagGroupTable& out, std::string& error) {
  const ListHandle h = s.GetGroupList();
  if (h == 0) {
    s.SC_GetLastError(&error);
    return false;
  }
  const int n = s.GetGroupListNum(h);
  for (int i = 0; i < n; ++i) {
    client::tagGroupTable g{};
    if (s.GetGroupListInfo(h, i, &g) < 0) break;
    // The stored code is trimmed before comparing, so group must come without padding. Codes taken
    // from GroupRows fit, as they pass through the same trimming.
    if (Trimmed(g.GroupId) == group) {
      out = g;
      return true;
    }
  }
  return false;
}

}  // namespace tevo::manager
