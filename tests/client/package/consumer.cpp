// Uses each exported class of the installed library once and prints "ok" when all worked.
#include <tobrin/dbf.h>
#include <tobrin/dbf_impl.h>
#include <tobrin/ic_card.h>
#include <tobrin/right_table.h>
#include <tobrin/session_services.h>
#include <tobrin/trans_id_manager.h>

#include <cstdio>
#include <string>

namespace tc = tevo::client;

// What the session class does: it derives from the services and the card access.
class Session : public tc::SessionServices, public tc::IcCardAccess {};

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string path = std::string(argv[1]) + "/consumer.dbf";
  tc::FieldsList field {};
  std::snprintf(field.name, sizeof field.name, "CODE");
  field.type = 'C';
  field.length = 6;
  field.offset = 1;
  tc::HeadInfo head {};
  head.recLength = 7;
  head.fieldNum = 1;
  head.fields = &field;
  if (tc::CreateDB(path.c_str(), &head) != 1 || tc::isDBF(path.c_str()) != 1) return 1;
  {
    tc::CDbfImpl impl;
    if (impl.Open(path, tc::kDbfReadWrite) != 1) return 1;
    impl.SetFieldValue(impl.AppendBlank(), "code", "600001");
  }
  tc::dbase db(path.c_str(), tc::kDbfReadOnly);
  if (!db.valid() || db.RecNum() != 1) return 1;

  tc::CTransIdManager ids;
  ids.AddTransId("HALVIK", "FTP_SG", "06", "0000000000000042");
  char id[17];
  if (ids.GetNextTransId("HALVIK", "FTP_SG", "06", id) != 1) return 1;

  tc::CRightTable rights;
  tc::CRightList list;
  rights.GetRightInfo("HALVIK", "TEVO_MANAGER", "01", list);
  if (list.size() != 1) return 1;

  Session session;
  float seconds = 0;
  session.TimeMinus(tc::_timeb {10, 900}, tc::_timeb {11, 400}, seconds);
  std::string text;
  if (seconds != 0.5f || Session::GetSysErrMsg(text, 10054) != 0) return 1;
  if (session.Read_IC(0, 4, id) != -1) return 1;  // card use is off
  std::printf("ok\n");
  return 0;
}
