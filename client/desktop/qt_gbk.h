#pragma once
// The desktop host's boundary between the system's GBK texts and Qt's strings.

#include <QString>
#include <string>

#include "platform/gbk.h"

namespace tevo::client::desktop {

inline QString ToQ(const char* gbk) {
  std::u16string u;
  if (gbk == nullptr || !platform::GbkToUtf16(gbk, u)) return QString::fromLatin1(gbk == nullptr ? "" : gbk);
  return QString::fromStdU16String(u);
}

inline QString ToQ(const std::string& gbk) { return ToQ(gbk.c_str()); }

inline std::string ToGbk(const QString& s) {
  std::string out;
  if (!platform::Utf16ToGbk(s.toStdU16String(), out)) out = s.toLatin1().toStdString();
  return out;
}

}  // namespace tevo::client::desktop
