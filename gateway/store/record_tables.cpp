#include "gateway/store/record_tables.h"

#include <filesystem>
#include <mutex>
#include <type_traits>
#include <vector>

#include "gateway/store/code_key.h"
#include "gateway/store/file_replace.h"
#include "gateway/store/store_texts.h"
#include "platform/logsink.h"
#include "platform/path.h"
#include "protocol/comfmt.h"

namespace tevo::gateway::store {
namespace {

// What distinguishes one enciphered table from another.
struct TableKind {
  const char* fileFormat;
  int recordLen;
  const protocol::struct_comfmt* unpack;  // disk record -> structure
  const protocol::struct_comfmt* pack;    // structure -> disk record
  const char* decryptFailLine;            // nullptr: a deciphering failure ends silently
  // Passed to LogRaw without a null check, unlike decryptFailLine, so each kind sets it.
  const char* encryptFailLine;
};

constexpr TableKind kUsers{text::kUserTableFile,         USER_TABLE_LEN, protocol::comfmt_OperInfo,
                           protocol::comfmt_OperInfoOut, nullptr,        text::kEncryptUserTable};
constexpr TableKind kUserRights{text::kUserRightTableFile,
                                USERRIGHTTABLE_LEN,
                                protocol::comfmt_UserRight,
                                protocol::comfmt_UserRightOut,
                                nullptr,
                                text::kEncryptUserRight};
constexpr TableKind kGroups{text::kGroupTableFile,    GROUPTABLE_LEN,
                            protocol::comfmt_Group,   protocol::comfmt_GroupOut,
                            text::kDecryptGroupTable, text::kEncryptGroupTable};
constexpr TableKind kGroupRights{text::kGroupRightFile,       GROUPRIGHTTABLE_LEN,
                                 protocol::comfmt_GroupRight, protocol::comfmt_GroupRightOut,
                                 text::kDecryptGroupRight,    text::kEncryptGroupRight};
constexpr TableKind kUserFileRights{text::kUserFtpRightFile,
                                    FTP_RIGHT_TABLE_LEN,
                                    protocol::comfmt_FileRight,
                                    protocol::comfmt_FileRightOut,
                                    nullptr,
                                    text::kEncryptUserFtpRight};
constexpr TableKind kGroupFileRights{text::kGroupFtpRightFile,
                                     FTP_RIGHT_TABLE_LEN,
                                     protocol::comfmt_FileRight,
                                     protocol::comfmt_FileRightOut,
                                     nullptr,
                                     text::kEncryptGroupFtpRight};

const RecordCipher& CipherOf(const TableFiles& files) {
  return files.cipher != nullptr ? *files.cipher : AsipRecordCipher();
}

const unsigned char* Bytes(const std::string& s, std::size_t at = 0) {
  return reinterpret_cast<const unsigned char*>(s.data()) + at;
}

template <typename T>
int LoadTable(const TableKind& kind, RecordList<T>& list, std::string_view pin,
              const TableFiles& files) {
  static_assert(std::is_trivially_copyable_v<T>);
  const std::string windowsName = TableFilePath(kind.fileFormat, files.gatePath);
  const std::filesystem::path file = platform::NativePath(windowsName);

  return list.WithLock([&](typename RecordList<T>::Locked& locked) {
    locked.RemoveAll();
    std::string bytes;
    if (!ReadWholeFile(file, &bytes)) return -1;

    // The backup holds exactly what this load read.
    const std::filesystem::path backup = platform::NativePath(windowsName + text::kBackupSuffix);
    std::string error;
    if (!ReplaceFile(backup, bytes, &error))
      platform::LogText(text::kSaveFailed, backup.c_str(), error.c_str());

    const RecordCipher& cipher = CipherOf(files);
    const std::size_t len = static_cast<std::size_t>(kind.recordLen);
    const std::size_t count = bytes.size() / len;  // a trailing partial record is ignored
    std::string plain(len, '\0');
    int loaded = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!cipher.Decipher(pin, Bytes(bytes, i * len), reinterpret_cast<unsigned char*>(plain.data()),
                           kind.recordLen)) {
        if (kind.decryptFailLine != nullptr) platform::LogRaw(kind.decryptFailLine);
        break;
      }
      T record{};
      protocol::Convert(&record, plain.data(), kind.unpack);
      locked.AddHead(record);
      ++loaded;
    }
    return loaded;
  });
}

// The file content of the records (head first) under pin: their count, or -1 when a
// record fails to encipher.
template <typename T>
int EncipherRecords(const TableKind& kind, const std::vector<std::shared_ptr<const T>>& records,
                    std::string_view pin, const TableFiles& files, std::string& out) {
  const std::size_t len = static_cast<std::size_t>(kind.recordLen);
  out.assign(records.size() * len, '\0');
  std::string plain(len, ' ');
  const RecordCipher& cipher = CipherOf(files);
  for (std::size_t i = 0; i < records.size(); ++i) {
    protocol::Convert(plain.data(), records[i].get(), kind.pack);
    if (!cipher.Encipher(pin, Bytes(plain), reinterpret_cast<unsigned char*>(out.data() + i * len),
                         kind.recordLen)) {
      platform::LogRaw(kind.encryptFailLine);
      return -1;
    }
  }
  return static_cast<int>(records.size());
}

template <typename T>
TableImage ImageOf(const TableKind& kind, const RecordList<T>& list, std::string_view pin,
                   const TableFiles& files) {
  TableImage image;
  image.path = platform::NativePath(TableFilePath(kind.fileFormat, files.gatePath));
  image.records = EncipherRecords(kind, list.Snapshot(), pin, files, image.bytes);
  return image;
}

template <typename T>
int SaveTable(const TableKind& kind, const RecordList<T>& list, std::string_view pin,
              const TableFiles& files) {
  const std::filesystem::path file =
      platform::NativePath(TableFilePath(kind.fileFormat, files.gatePath));
  const int written = list.WithLock([&](const typename RecordList<T>::Locked& locked) {
    // The whole file is made in memory first, so a record that fails leaves the old one.
    std::string out;
    const int records = EncipherRecords(kind, locked.Snapshot(), pin, files, out);
    if (records < 0) return -1;
    std::string error;
    if (!ReplaceFile(file, out, &error)) {
      platform::LogText(text::kSaveFailed, file.c_str(), error.c_str());
      return -1;
    }
    return records;
  });
  if (written > 0 && files.serial != nullptr) files.serial->Increment();
  return written;
}

// key points to a char-array member, so one search serves the different tables and code columns.
// The scan starts at the head: among records with equal codes the one nearest the head wins. Gives
// nullptr when none matches.
template <typename T, typename Key>
typename RecordList<T>::Ptr FindByKey(const RecordList<T>& list, std::string_view code, Key key) {
  return list.FindFirst([&](const T& r) { return SameCode(FieldText(r.*key), code); });
}

}  // namespace

std::string TableFilePath(const char* format, std::string_view gatePath) {
  // Every format holds one "%s", at its start.
  std::string path(format);
  // Plain text substitution, so a percent sign in gatePath has no special meaning.
  // "%sData\ExtRightTable.dat" with "C:\gate\" gives "C:\gate\Data\ExtRightTable.dat"; gatePath
  // has to bring its own trailing separator.
  const std::size_t at = path.find("%s");
  if (at != std::string::npos) path.replace(at, 2, gatePath);
  return path;
}

int LoadUserTable(UserTable& list, std::string_view pin, const TableFiles& files) {
  return LoadTable(kUsers, list, pin, files);
}
int LoadUserRightTable(UserRightTable& list, std::string_view pin, const TableFiles& files) {
  return LoadTable(kUserRights, list, pin, files);
}
int LoadGroupTable(GroupTable& list, std::string_view pin, const TableFiles& files) {
  return LoadTable(kGroups, list, pin, files);
}
int LoadGroupRightTable(GroupRightTable& list, std::string_view pin, const TableFiles& files) {
  return LoadTable(kGroupRights, list, pin, files);
}
int LoadUserFtpRightTable(FileRightTable& list, std::string_view pin, const TableFiles& files) {
  return LoadTable(kUserFileRights, list, pin, files);
}
int LoadGroupFtpRightTable(FileRightTable& list, std::string_view pin, const TableFiles& files) {
  return LoadTable(kGroupFileRights, list, pin, files);
}

int SaveUserTable(const UserTable& list, std::string_view pin, const TableFiles& files) {
  return SaveTable(kUsers, list, pin, files);
}
int SaveUserRightTable(const UserRightTable& list, std::string_view pin, const TableFiles& files) {
  return SaveTable(kUserRights, list, pin, files);
}
int SaveGroupTable(const GroupTable& list, std::string_view pin, const TableFiles& files) {
  return SaveTable(kGroups, list, pin, files);
}
int SaveGroupRightTable(const GroupRightTable& list, std::string_view pin,
                        const TableFiles& files) {
  return SaveTable(kGroupRights, list, pin, files);
}
int SaveUserFtpRightTable(const FileRightTable& list, std::string_view pin,
                          const TableFiles& files) {
  return SaveTable(kUserFileRights, list, pin, files);
}
int SaveGroupFtpRightTable(const FileRightTable& list, std::string_view pin,
                           const TableFiles& files) {
  return SaveTable(kGroupFileRights, list, pin, files);
}

// Returns how many of the six files could be read. Each comparison adds 1 or 0, and a failed table
// does not stop the rest. An empty file, or a load cut short by a deciphering failure, still
// counts as 1.
int LoadAllTables(TableSet& tables, std::string_view pin, const TableFiles& files) {
  int loaded = 0;
  loaded += LoadUserTable(tables.users, pin, files) >= 0;
  loaded += LoadUserRightTable(tables.userRights, pin, files) >= 0;
  loaded += LoadGroupTable(tables.groups, pin, files) >= 0;
  loaded += LoadGroupRightTable(tables.groupRights, pin, files) >= 0;
  loaded += LoadUserFtpRightTable(tables.userFileRights, pin, files) >= 0;
  loaded += LoadGroupFtpRightTable(tables.groupFileRights, pin, files) >= 0;
  return loaded;
}

UserTable::Ptr FindUser(const UserTable& list, std::string_view operatorCode) {
  return FindByKey(list, operatorCode, &USER_TABLE::OperatorId);
}
// Compares UserId with the group code and returns just the first such user from the head, even if
// the group has more.
UserTable::Ptr FindUserByGroup(const UserTable& list, std::string_view groupCode) {
  return FindByKey(list, groupCode, &USER_TABLE::UserId);
}
UserRightTable::Ptr FindUserRight(const UserRightTable& list, std::string_view operatorCode) {
  return FindByKey(list, operatorCode, &USERRIGHTTABLE::OperatorId);
}
UserRightTable::Ptr FindUserRightByGroup(const UserRightTable& list, std::string_view groupCode) {
  return FindByKey(list, groupCode, &USERRIGHTTABLE::UserId);
}
GroupTable::Ptr FindGroup(const GroupTable& list, std::string_view groupCode) {
  return FindByKey(list, groupCode, &GROUPTABLE::GroupId);
}
GroupRightTable::Ptr FindGroupRight(const GroupRightTable& list, std::string_view groupCode) {
  return FindByKey(list, groupCode, &GROUPRIGHTTABLE::GroupId);
}
// OwnerId is matched against an operator code here and a group code in FindGroupFtpRight. Both
// lists have the same type, so the compiler does not notice a mix-up.
FileRightTable::Ptr FindUserFtpRight(const FileRightTable& list, std::string_view operatorCode) {
  return FindByKey(list, operatorCode, &FTP_RIGHT_TABLE::OwnerId);
}
FileRightTable::Ptr FindGroupFtpRight(const FileRightTable& list, std::string_view groupCode) {
  return FindByKey(list, groupCode, &FTP_RIGHT_TABLE::OwnerId);
}

// Changes memory alone; the file follows with SaveUserTable. There is no check for duplicates: the
// new record goes to the head and hides an older one with the same code from FindUser.
int AddUser(UserTable& list, const USER_TABLE& record) { return list.AddHead(record); }
int AddGroup(GroupTable& list, const GROUPTABLE& record) { return list.AddHead(record); }

std::vector<TableImage> EncipherAllTables(const TableSet& t, std::string_view pin, const TableFiles& files) {
  return {ImageOf(kUsers, t.users, pin, files),
          ImageOf(kUserRights, t.userRights, pin, files),
          ImageOf(kUserFileRights, t.userFileRights, pin, files),
          ImageOf(kGroups, t.groups, pin, files),
          ImageOf(kGroupRights, t.groupRights, pin, files),
          ImageOf(kGroupFileRights, t.groupFileRights, pin, files)};
}

}  // namespace tevo::gateway::store
