// Tarnel's configuration, log and certificate windows on the files of a machine prefix,
// headless: what the configuration dialogs write (read back with tevoreg), the log
// viewer's filters and signature export, the certificate dialog and the reminders of the
// main frame's certificate check.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <map>
#include <regex>

#include "manager/logread/logread_texts.h"
#include "manager/tarnel/config_dialogs.h"
#include "manager/tarnel/device_password.h"
#include "manager/tarnel/file_rights_dialogs.h"
#include <QCheckBox>
#include "manager/tarnel/gate_tree.h"
#include "manager/tarnel/link_dialogs.h"
#include "manager/tarnel/login_dialog.h"
#include "platform/crypto/device_lib.h"
#include "manager/tarnel/list_pane.h"
#include "manager/tarnel/log_dialogs.h"
#include "manager/tarnel/main_frame.h"
#include "manager/tarnel/qt_text.h"
#include "manager/tarnel/tarnel_texts.h"
#include "platform/profile.h"
#include "tests/manager/manager_site_files.h"
#include "tests/manager/message_recorder.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"

namespace tevo::manager::testing {
namespace {

// The gateway key's values as tevoreg exports them: name -> the text after "=".
std::map<std::string, std::string> RegistryValues() {
  const std::string file = (std::filesystem::path(platform::MachinePrefix()) / "export.reg").string();
  const auto r = tevo::testing::RunProgram(std::string(TEVO_BIN_DIR) + "/tevoreg",
                                           {"export", "HKLM\\SOFTWARE\\TEVO2000", file}, "", std::chrono::seconds(30));
  std::map<std::string, std::string> values;
  // A failed export gives an empty map, so a caller's at() throws std::out_of_range and the test
  // fails there.
  if (r.status != 0) return values;
  const std::string all = tevo::testing::ReadAll(file);
  // The second group runs to the end of the line and keeps the quotes, which is why the
  // expectations for string values carry escaped quotes and those for numbers do not.
  const std::regex line("\"([^\"]+)\"=(.*)");
  for (auto it = std::sregex_iterator(all.begin(), all.end(), line); it != std::sregex_iterator(); ++it)
    values[(*it)[1]] = (*it)[2];
  return values;
}

// The names whose values differ between two exports.
std::set<std::string> Changed(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::set<std::string> names;
  // A name counts when b lacks it or holds another value for it; the second loop adds the names
  // that only b has.
  for (const auto& [k, v] : a)
    if (!b.count(k) || b.at(k) != v) names.insert(k);
  for (const auto& [k, v] : b)
    if (!a.count(k)) names.insert(k);
  return names;
}

// A number as the export writes it, padded to eight lower-case hexadecimal digits: 8021 becomes
// dword:00001f55 and 12 becomes dword:0000000c.
std::string Dword(int v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "dword:%08x", v);
  return buf;
}

// The members are built before SetUp runs, so its registry values land in the fresh prefix of
// files_, and messages_ already receives whatever boxes the dialogs raise.
class ConfigDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::registry::WriteDword("SOFTWARE\\TEVO2000", "NetType", 1);
    // Names that neither dial-up nor DDN sets, so a save that replaces them can be told from one
    // that keeps them.
    platform::registry::WriteString("SOFTWARE\\TEVO2000", "ConfigFile", "Mine.conf");
    platform::registry::WriteString("SOFTWARE\\TEVO2000", "ServiceFile", "MineService.conf");
    platform::registry::WriteDword("SOFTWARE\\TEVO2000", "FastFTPPort", 8021);
  }
  ManagerFiles files_;
  MessageRecorder messages_;
};

TEST_F(ConfigDialogs, NetworkSavesTheChosenLinkAndThePorts) {
  // The record's values that the save writes; FirstReq and the values outside the
  // record (FastFTPPort here) are never touched.
  const std::set<std::string> record = {
      "GatePath", "HalvikIp", "HalvikPort", "HalvikIp_Dialup", "HalvikIp_DDN", "HalvikIp_SDH", "HalvikIp_Internet",
      "HalvikPort_Dialup", "HalvikPort_DDN", "HalvikPort_SDH", "HalvikPort_Internet", "Tel", "UserName", "PassWord",
      "DialUpName", "DeviceName", "ConfigFile", "ServiceFile", "GatePort", "SslType", "DisConnectTime", "NetType"};
  // The radio index is not the stored number: index 0 is saved as NetType 1 and index 1 as 0,
  // while 2 stays 2. Dial-up and DDN replace both file names with their own; SDH keeps the names
  // found in the registry.
  struct Case {
    int type;  // radio index: dial-up, DDN, SDH, internet
    int netType;
    std::string configFile, serviceFile;
  } cases[] = {{2, 2, "\"Mine.conf\"", "\"MineService.conf\""},
               {0, 1, "\"DialClient.conf\"", "\"DialService.conf\""},
               {1, 0, "\"DDNClient.conf\"", "\"DDNService.conf\""}};
  for (const Case& c : cases) {
    const auto before = RegistryValues();
    NetworkDialog dlg;
    // The click comes before the typing because choosing a type loads its stored address and port
    // over what the fields hold. keyClicks adds to the existing text, hence the clear.
    dlg.types[c.type]->click();
    dlg.address->clear();
    QTest::keyClicks(dlg.address, "10.1.2.3");
    // The port differs by type, 30002, 30000 and 30001 in the order of the cases, so a value saved
    // under the wrong suffix shows up.
    dlg.port->setValue(30000 + c.type);
    dlg.gatePort->setValue(9100);
    ASSERT_TRUE(dlg.Save());
    EXPECT_EQ(messages_.last(), text::kRestartGate);
    const auto after = RegistryValues();
    const std::string suffix = LinkSuffix(c.type);
    // The save writes the pair twice, under the names with the link's suffix and under the plain
    // names, so both places are read.
    EXPECT_EQ(after.at("HalvikIp" + suffix), "\"10.1.2.3\"") << c.type;
    EXPECT_EQ(after.at("HalvikPort" + suffix), Dword(30000 + c.type)) << c.type;
    EXPECT_EQ(after.at("HalvikIp"), "\"10.1.2.3\"");
    EXPECT_EQ(after.at("HalvikPort"), Dword(30000 + c.type));
    EXPECT_EQ(after.at("NetType"), Dword(c.netType));
    EXPECT_EQ(after.at("GatePort"), Dword(9100));
    EXPECT_EQ(after.at("ConfigFile"), c.configFile) << c.type;
    EXPECT_EQ(after.at("ServiceFile"), c.serviceFile) << c.type;
    EXPECT_EQ(after.at("FastFTPPort"), Dword(8021));
    EXPECT_EQ(after.count("FirstReq"), 0u);
    // The check goes one way: a changed name must be in record, but a record name that kept its
    // value passes as well.
    for (const std::string& name : Changed(before, after)) EXPECT_TRUE(record.count(name)) << name;
    // Puts the names back so that the next case starts from Mine.conf and not from the files the
    // previous link type left behind.
    platform::registry::WriteString("SOFTWARE\\TEVO2000", "ConfigFile", "Mine.conf");
    platform::registry::WriteString("SOFTWARE\\TEVO2000", "ServiceFile", "MineService.conf");
  }
  // Choosing a type shows that type's stored pair.
  NetworkDialog dlg;
  // The last save was for DDN and left 30001 in the plain HalvikPort, so reading 30002 here proves
  // that the value comes from the SDH pair.
  dlg.types[2]->click();
  EXPECT_EQ(dlg.address->text().toStdString(), "10.1.2.3");
  EXPECT_EQ(dlg.port->value(), 30002);
}

TEST_F(ConfigDialogs, UnknownLinkTypeSelectsNone) {
  platform::registry::WriteDword("SOFTWARE\\TEVO2000", "NetType", 7);
  // The box is raised by the constructor, before any click, and no radio button is checked as a
  // fallback for the number 7.
  NetworkDialog dlg;
  EXPECT_EQ(messages_.last(), text::kNetTypeInvalid);
  for (QRadioButton* r : dlg.types) EXPECT_FALSE(r->isChecked());
}

// With no ExtFtpRight in the registry the dialog opens on stop. The switch is stored as a string,
// not a number, and each newly built dialog shows what the one before it saved.
TEST_F(ConfigDialogs, ExtendedFileRightsSwitch) {
  ExtFtpSwitchDialog off;
  EXPECT_TRUE(off.stop->isChecked());
  off.enable->click();
  ASSERT_TRUE(off.Save());
  EXPECT_EQ(RegistryValues().at("ExtFtpRight"), "\"1\"");
  ExtFtpSwitchDialog on;
  EXPECT_TRUE(on.enable->isChecked());
  on.stop->click();
  ASSERT_TRUE(on.Save());
  EXPECT_EQ(RegistryValues().at("ExtFtpRight"), "\"0\"");
}

TEST_F(ConfigDialogs, CryptoDeviceChoice) {
  const std::string file = "c:\\Tevo2000\\localpub\\cdip.conf";
  std::ofstream(platform::NativePath(file)) << "[Default]\ndevice=soft\n\n[device_qs]\nNUMBER=3\n0=soft\n1=usbkey\n2=nodesc\n\n"
                                            << "[soft]\nDevDesc=Software\nDevNum=1\n\n[usbkey]\nDevDesc=USB Key\nDevNum=2\n\n[nodesc]\nDevNum=5\n";
  {
    DeviceDialog dlg;
    ASSERT_EQ(dlg.devices->count(), 2);  // a section without a description is not listed
    EXPECT_EQ(dlg.devices->currentText().toStdString(), "Software[soft]");
    EXPECT_EQ(dlg.count->text().toStdString(), "1");
    // Index 1 is usbkey, whose DevNum of 2 replaces the 1 shown for soft. Saving then asks one
    // question, which the recorder answers with true; a false answer is not tried here.
    dlg.devices->setCurrentIndex(1);
    EXPECT_EQ(dlg.count->text().toStdString(), "2");
    ASSERT_TRUE(dlg.Save());
    EXPECT_EQ(messages_.asked.size(), 1u);
    EXPECT_EQ(messages_.last(), text::kDeviceChanged);
  }
  EXPECT_EQ(platform::profile::ReadString(file, "Default", "device").value_or(""), "usbkey");
  EXPECT_EQ(platform::profile::ReadString(file, "usbkey", "DevNum").value_or(""), "2");
  // A current device that the list does not offer.
  platform::profile::WritePrivateProfileString("Default", "device", "other", file.c_str());
  // After the clear, last() is empty unless the next constructor raises a box itself, so the
  // kDeviceChanged of the earlier save cannot be mistaken for it.
  messages_.clear();
  DeviceDialog unknown;
  EXPECT_EQ(messages_.last(), text::kDeviceUnsupported);
  // An index of -1 means that nothing is selected. Save refuses in that state instead of falling
  // back to the first device.
  EXPECT_EQ(unknown.devices->currentIndex(), -1);
  EXPECT_FALSE(unknown.Save());
  EXPECT_EQ(messages_.last(), text::kSelectDevice);
}

class LogViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    const QDate today = QDate::currentDate();
    day_ = today.toString("yyyyMMdd").toStdString();
    // Three rows one second apart: the first and third are signed and belong to OPER01, the second
    // is unsigned and belongs to OPER02. All lie just after midnight, inside any range that starts
    // at 00:00:00.
    ASSERT_TRUE(files_.WriteTransLog(day_, {{"T000000000000001", "OPER01", day_ + "000001", "40", "1"},
                                            {"T000000000000002", "OPER02", day_ + "000002", "41", "0"},
                                            {"T000000000000003", "OPER01", day_ + "000003", "41", "1", "SVC", "0000", "成功"}}));
    // Time and transaction id are those of the third row. The first row is signed too but gets no
    // entry, which gives the export its not-found case.
    files_.AppendSig(day_, day_ + "000003", "T000000000000003", std::string(300, 'q'));
  }
  std::string day_;
  ManagerFiles files_;
  MessageRecorder messages_;
};

TEST_F(LogViewer, PresetRangeFiltersAndSignatureExport) {
  // The constructor runs the first query from its arguments. Both operator bounds are OPER01 and
  // both are inclusive, so two of the three rows remain. Of the columns read below, 0 is the
  // message type, 1 the transaction id, 2 the operator and 11 the note.
  TransLogDialog dlg(QDate::currentDate(), QTime(23, 59, 59), "OPER01", "OPER01");
  ASSERT_EQ(dlg.list->RowCount(), 2);
  EXPECT_EQ(dlg.list->Cell(0, 1), "T000000000000001");
  EXPECT_EQ(dlg.list->Cell(1, 11), "成功");
  EXPECT_EQ(dlg.list->Cell(1, 0), "41");
  EXPECT_EQ(dlg.rows->value(), 100);
  EXPECT_EQ(dlg.startTime->time(), QTime(0, 0, 0));

  // The widened range and the row count.
  dlg.operFrom->setText("00000000");
  dlg.operTo->setText("zzzzzzzz");
  // The operator bounds now take in all three rows, as O sorts between 0 and z, and the limit of 2
  // cuts the list after the second row, the one of OPER02.
  dlg.rows->setValue(2);
  ASSERT_TRUE(dlg.Query());
  EXPECT_EQ(dlg.list->RowCount(), 2);
  EXPECT_EQ(dlg.list->Cell(1, 2), "OPER02");

  // Refused bounds leave the list as it was.
  dlg.startTime->setTime(QTime(12, 0, 0));
  dlg.endTime->setTime(QTime(11, 0, 0));
  // 12:00 lies after 11:00, so Query returns false before it touches the list, and the two rows of
  // the previous query stay.
  EXPECT_FALSE(dlg.Query());
  EXPECT_EQ(messages_.last(), logread::text::kStartAfterEnd);
  EXPECT_EQ(dlg.list->RowCount(), 2);

  // A double click exports the signed row's entry; an unsigned row opens nothing.
  dlg.startTime->setTime(QTime(0, 0, 0));
  dlg.endTime->setTime(QTime(23, 59, 59));
  // The higher limit brings the third row back. List indexes 0, 1 and 2 are then the signed row
  // without an entry, the unsigned row, and the signed row with its entry.
  dlg.rows->setValue(100);
  ASSERT_TRUE(dlg.Query());
  const std::string out = (std::filesystem::path(platform::MachinePrefix()) / "sig.bin").string();
  int asked = 0;
  // Supplies the output path without a file dialog, which nobody could answer in a headless run.
  // The counter tells whether OpenSignature got as far as asking for a path.
  dlg.chooseOutput = [&] {
    ++asked;
    return out;
  };
  dlg.OpenSignature(1);
  EXPECT_EQ(asked, 0);
  dlg.OpenSignature(2);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(tevo::testing::ReadAll(out), std::string(300, 'q'));
  messages_.clear();
  dlg.OpenSignature(0);  // signed, but not in the signature log
  EXPECT_EQ(messages_.last(), logread::text::kSigNotFound);
}

TEST_F(LogViewer, MissingDay) {
  // SetUp wrote a log for today only, so the query made by the constructor finds none for the day
  // before, reports that and leaves the list empty.
  TransLogDialog dlg(QDate::currentDate().addDays(-1), QTime(23, 59, 59), "00000000", "zzzzzzzz");
  EXPECT_EQ(messages_.last(), logread::text::kNoTransLog);
  EXPECT_EQ(dlg.list->RowCount(), 0);
}

class Certificate : public ::testing::Test {
 protected:
  // The main frame's certificate check and login, the login dialog not run.
  std::vector<std::string> CheckMessages() {
    Connection c;
    MainFrame frame(c);
    // A dialog run for real would wait for a user; the empty function returns at once, as if it
    // had been closed.
    frame.runDialog = [](QDialog&) {};
    // Cleared after the frame is built, so that the result holds only the boxes of this check. The
    // list is returned as a copy, which the clear of a later call does not change.
    messages_.clear();
    frame.CheckAndLogin();
    return messages_.shown;
  }
  ManagerFiles files_;
  MessageRecorder messages_;
};

// Compares only the fixed text ahead of the first %s, since the rest is filled in at run time. The
// format must contain %s, because the length of head is the distance to it.
bool StartsWith(const std::string& s, const char* format) {
  const std::string head(format, std::strstr(format, "%s") - format);
  return s.compare(0, head.size(), head) == 0;
}

TEST_F(Certificate, RemindersOfTheMainFrame) {
  const std::time_t now = std::time(nullptr);
  // Each WriteCert puts its certificate under the same file name and each CheckMessages builds a
  // new frame, so every step below sees only its own certificate.
  ASSERT_TRUE(files_.WriteCert(now + 10 * 86400, "Authority"));
  auto shown = CheckMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(StartsWith(shown[0], logread::text::kCertExpiring)) << shown[0];

  // With the old issuer and a near expiry both reminders appear, the issuer's first.
  ASSERT_TRUE(files_.WriteCert(now + 10 * 86400, "TEVO CA"));
  shown = CheckMessages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], logread::text::kOldIssuerDuringCheck);
  EXPECT_TRUE(StartsWith(shown[1], logread::text::kCertExpiring));

  // An expired certificate gets the expiry message alone, although the issuer is still TEVO CA.
  // WriteCert lets the authority outlive the certificate by a day, so here it has 86400 - 3600 =
  // 82800 seconds left and only the site certificate is out of date.
  ASSERT_TRUE(files_.WriteCert(now - 3600, "TEVO CA"));
  shown = CheckMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(StartsWith(shown[0], logread::text::kCertExpired)) << shown[0];

  // With 400 days left no expiry reminder is due, and the old issuer is reported with a different
  // text from the one used above.
  ASSERT_TRUE(files_.WriteCert(now + 400 * 86400, "TEVO CA"));
  shown = CheckMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], logread::text::kOldIssuerAfterCheck);

  ASSERT_TRUE(files_.WriteCert(now + 400 * 86400, "Authority"));
  EXPECT_TRUE(CheckMessages().empty());
}

TEST_F(Certificate, Dialog) {
  ASSERT_TRUE(files_.WriteCert(std::time(nullptr) + 400 * 86400, "Authority"));
  CertDialog dlg;
  EXPECT_TRUE(messages_.shown.empty());
  // These values come from WriteCert: the site code is the certificate's common name, and the
  // issuer is the authority's organisation, not its common name Root.
  EXPECT_EQ(ToGbk(dlg.siteCode->text()), "SITE0001");
  EXPECT_EQ(ToGbk(dlg.issuer->text()), "Authority");
  EXPECT_EQ(ToGbk(dlg.version->text()), "3");
  EXPECT_NE(ToGbk(dlg.validTo->text()).find("年"), std::string::npos);
  // A dialog reads the file when it is built, so a second one is needed to meet the missing file;
  // it reports it and leaves its fields empty.
  std::filesystem::remove(platform::NativePath("c:\\Tevo2000\\SSL\\soft\\signcert.der"));
  CertDialog missing;
  EXPECT_TRUE(StartsWith(messages_.last(), logread::text::kCertFileMissing));
  EXPECT_TRUE(missing.siteCode->text().isEmpty());
}

}  // namespace
}  // namespace tevo::manager::testing

namespace tevo::manager::testing {
namespace {

class LinkDialogs : public ::testing::Test {
 protected:
  ManagerFiles files_;
  MessageRecorder messages_;
};

TEST_F(LinkDialogs, ProxyTypesAndTheStoredPassword) {
  platform::registry::WriteDword("SOFTWARE\\TEVO2000", "ProxyType", 1);
  // As an unsigned DWORD, -5 is stored as 4294967291, or fffffffb, so the dialog has to read the
  // value as signed to see that it is negative.
  platform::registry::WriteDword("SOFTWARE\\TEVO2000", "Proxyport", static_cast<std::uint32_t>(-5));
  {
    ProxyDialog dlg;
    EXPECT_TRUE(dlg.socks4->isChecked());  // 1 is shown as SOCKS4
    EXPECT_EQ(dlg.port->value(), 0);       // a negative port shows as 0
    EXPECT_TRUE(dlg.host->isEnabled());
    QTest::keyClicks(dlg.host, "127.0.0.1");
    dlg.port->setValue(1080);
    QTest::keyClicks(dlg.user, "proxyuser");
    QTest::keyClicks(dlg.password, "secret7");
    ASSERT_TRUE(dlg.Save());
    EXPECT_EQ(messages_.last(), text::kRestartGate);
  }
  auto values = RegistryValues();
  EXPECT_EQ(values.at("ProxyType"), Dword(2));  // saved as 2
  EXPECT_EQ(values.at("Proxyport"), Dword(1080));
  EXPECT_EQ(values.at("ProxyUser"), "\"proxyuser\"");
  const std::string pass = values.at("ProxyPass");
  // 7 bytes enciphered are 7 + 16 bytes: 46 lower-case hexadecimal digits.
  EXPECT_TRUE(std::regex_match(pass, std::regex("\"[0-9a-f]{46}\""))) << pass;
  EXPECT_EQ(pass.find("secret"), std::string::npos);
  {
    ProxyDialog again;
    // The dialog deciphers the stored password when it opens, so the plain text comes back
    // although the registry holds only digits.
    EXPECT_EQ(again.password->text().toStdString(), "secret7");
    again.none->click();
    EXPECT_FALSE(again.host->isEnabled());
    again.password->clear();
    ASSERT_TRUE(again.Save());
  }
  values = RegistryValues();
  EXPECT_EQ(values.at("ProxyType"), Dword(0));
  // An empty password is stored as an empty string and is not enciphered; by the sum above it
  // would otherwise take 0 + 16 bytes, or 32 digits.
  EXPECT_EQ(values.at("ProxyPass"), "\"\"");

  // A stored password that does not decipher: the fields open empty.
  platform::registry::WriteString("SOFTWARE\\TEVO2000", "ProxyPass", "00ff00ff00ff00ff00ff00ff00ff00ff00ff");
  platform::registry::WriteDword("SOFTWARE\\TEVO2000", "ProxyType", 3);
  messages_.clear();
  ProxyDialog broken;
  EXPECT_EQ(messages_.last(), text::kProxyDecryptFailed);
  // The type is still taken from the registry, where 3 means SOCKS5; the failure blanks the other
  // fields and sets the port to 0.
  EXPECT_TRUE(broken.socks5->isChecked());
  EXPECT_TRUE(broken.host->text().isEmpty());
  EXPECT_EQ(broken.port->value(), 0);
}

TEST_F(LinkDialogs, DialUpStoresItsPasswordEnciphered) {
  {
    DialUpDialog dlg;
    // Nothing is stored yet, so these are the dialog's own defaults: eight zeros and 30 minutes.
    EXPECT_EQ(dlg.tel->text().toStdString(), "00000000");
    EXPECT_EQ(dlg.idleMinutes->value(), 30);
    dlg.tel->setText("95555");
    QTest::keyClicks(dlg.password, "dialpass");
    dlg.idleMinutes->setValue(12);
    ASSERT_TRUE(dlg.Save());
  }
  const auto values = RegistryValues();
  EXPECT_EQ(values.at("Tel"), "\"95555\"");
  EXPECT_EQ(values.at("DisConnectTime"), Dword(12));
  // The same sum as for the proxy password: 8 bytes become 8 + 16 = 24, written as 48 digits.
  EXPECT_TRUE(std::regex_match(values.at("PassWord"), std::regex("\"[0-9a-f]{48}\""))) << values.at("PassWord");
  DialUpDialog again;
  EXPECT_EQ(again.password->text().toStdString(), "dialpass");
}

}  // namespace
}  // namespace tevo::manager::testing

namespace tevo::manager::testing {
namespace {

// The software device as a USB key: listed, "InitDevType" 1, both areas under one password.
class DevicePassword : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = std::string(TEVO_LIB_DIR) + "/libtevosoftdev.so";
    std::ofstream(platform::NativePath("c:\\Tevo2000\\localpub\\cdip.conf"))
        << "[Default]\ndevice=soft\n\n[device_qs]\nNUMBER=1\n0=soft\n\n[soft]\nDevDesc=Soft\nDevLib=" << lib_
        << "\nDevNum=1\nInitDevType=1\n";
    // The test loads the library itself, so it can prepare the device and later try passwords
    // without going through the dialog. The ASSERT lines stop the test here if the device is not
    // ready, since the body relies on OLDPASS1.
    library_ = crypto::DeviceLibrary::Load(lib_, nullptr);
    ASSERT_TRUE(library_);
    ASSERT_EQ(library_->MInit()(0, 1), CDIP_OK);
    ASSERT_EQ(library_->MFormat()(1, "OLDPASS1"), CDIP_OK);
  }
  // Tries a password by opening the area with it. The session is ended at once, and only the
  // result of the opening decides.
  bool Opens(int area, const char* password) {
    CDIP_HANDLE h = nullptr;
    const int r = library_->CInit()(0, area, 1, password, &h);
    library_->CEnd()(h);
    return r == CDIP_OK;
  }
  ManagerFiles files_;
  MessageRecorder messages_;
  std::string lib_;
  // Declared last and so destroyed first, which releases the library before the machine prefix
  // held by files_.
  std::unique_ptr<crypto::DeviceLibrary> library_;
};

TEST_F(DevicePassword, ChangesBothAreas) {
  DeviceChoice device = CurrentPasswordDevice();
  ASSERT_EQ(device.error, "");
  EXPECT_EQ(device.devType, 0);
  DevicePasswordDialog dlg(device);
  QTest::keyClicks(dlg.oldPassword, "WRONGPW1");
  QTest::keyClicks(dlg.newPassword, "NEWPASS1");
  // Old password and confirmation are both wrong here, yet only the difference is reported: the
  // two new entries are compared before the old password is tried on the device.
  QTest::keyClicks(dlg.confirm, "NEWPASS2");
  EXPECT_FALSE(dlg.Change());
  EXPECT_EQ(messages_.last(), text::kPassDiffer);
  dlg.confirm->clear();
  QTest::keyClicks(dlg.confirm, "NEWPASS1");
  EXPECT_FALSE(dlg.Change());
  EXPECT_EQ(messages_.last().find(text::kDevOldPasswordWrong), 0u) << messages_.last();
  EXPECT_NE(messages_.last().find("1"), std::string::npos);
  // The refused change left the old password in force.
  EXPECT_TRUE(Opens(1, "OLDPASS1"));

  dlg.oldPassword->clear();
  QTest::keyClicks(dlg.oldPassword, "OLDPASS1");
  ASSERT_TRUE(dlg.Change()) << messages_.last();
  EXPECT_EQ(messages_.last(), text::kDevPasswordChanged);
  EXPECT_TRUE(Opens(1, "NEWPASS1"));
  EXPECT_TRUE(Opens(2, "NEWPASS1"));
  EXPECT_FALSE(Opens(1, "OLDPASS1"));
}

TEST_F(DevicePassword, DevicesThatCannotChange) {
  platform::profile::WritePrivateProfileString("soft", "InitDevType", "2", "c:\\Tevo2000\\localpub\\cdip.conf");
  // The inner FillText puts the description into the first gap and the outer one puts the device's
  // name into the next. The file is read again on each call, so the rewritten InitDevType takes
  // effect at once.
  EXPECT_EQ(CurrentPasswordDevice().error, FillText(FillText(text::kDevNoPasswordChange, "Soft").c_str(), "soft"));
  platform::profile::WritePrivateProfileString("Default", "device", "other", "c:\\Tevo2000\\localpub\\cdip.conf");
  EXPECT_EQ(CurrentPasswordDevice().error, FillText(text::kDevNotListed, "other"));
  // A choice built by hand with a path that cannot be loaded. The function returns the error text
  // and leaves showing it to the caller.
  DeviceChoice missing;
  missing.library = "/nonexistent/lib.so";
  EXPECT_EQ(ChangeDevicePassword(missing, "a", "b"), text::kDevLibLoadFailed);
}

}  // namespace
}  // namespace tevo::manager::testing

namespace tevo::manager::testing {
namespace {

TEST(FileRightRecords, LayoutBothWays) {
  const FileRight r{kAllMailBoxes, "*.dbf", {true, false, true, false}};
  // The record has fixed columns: 8 for the group, 8 for the mailbox, 50 for the file type and 4
  // for the flags, 70 in all. GROUP01 has 7 characters and gets one space, so the file type starts
  // at 16 and the flags at 66.
  const std::string rec = FileRightRecord("GROUP01", r);
  ASSERT_EQ(rec.size(), kFileRightLen);
  EXPECT_EQ(rec.substr(0, 16), "GROUP01 ********");
  EXPECT_EQ(rec.substr(16, 5), "*.dbf");
  EXPECT_EQ(rec.substr(66), "1010");
  // Two records follow each other without a separator, so the parser has to cut by length. The
  // padding is removed again: 12345 comes back without its three spaces.
  const std::vector<FileRight> back = ParseFileRights(rec + FileRightRecord("GROUP01", {"12345", "a*", {false, true, false, true}}));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].mailBox, kAllMailBoxes);
  EXPECT_EQ(back[0].fileType, "*.dbf");
  EXPECT_EQ(back[0].ops, r.ops);
  EXPECT_EQ(back[1].mailBox, "12345");
  EXPECT_EQ(back[1].ops, (std::array<bool, 4>{false, true, false, true}));
}

TEST(FileRightRecords, FileTypeDialogChecks) {
  ManagerFiles files;
  MessageRecorder messages;
  Connection c;
  // Ok checks in a fixed order and stops at the first failure: file type, mailbox chosen, mailbox
  // length, operations. Each step below mends one entry and so meets the next message.
  FileTypeDialog dlg(c, "GROUP01", std::nullopt);
  EXPECT_FALSE(dlg.Ok());
  EXPECT_EQ(messages.last(), text::kEnterFileType);
  dlg.fileType->setText("*.txt");
  EXPECT_FALSE(dlg.Ok());
  EXPECT_EQ(messages.last(), text::kSelectMailBox);
  // Nine characters, one more than the mailbox column of the record holds.
  dlg.mailBox->setCurrentText("123456789");
  EXPECT_FALSE(dlg.Ok());
  EXPECT_EQ(messages.last(), text::kMailBoxTooLong);
  dlg.mailBox->setCurrentIndex(0);  // "所有信箱"
  EXPECT_FALSE(dlg.Ok());
  EXPECT_EQ(messages.last(), text::kSelectOps);
}

}  // namespace
}  // namespace tevo::manager::testing

namespace tevo::manager::testing {
namespace {

TEST(MainFrameOffline, LoginPresetAndTheLogItem) {
  ManagerFiles files;
  MessageRecorder messages;
  Connection c;
  {
    LoginDialog first(c);
    EXPECT_TRUE(first.siteCode->text().isEmpty());  // no "UserId" on this machine yet
  }
  platform::registry::WriteString("SOFTWARE\\TEVO2000", "UserId", "SITE0009");
  LoginDialog preset(c);
  EXPECT_EQ(preset.siteCode->text().toStdString(), "SITE0009");

  // "操作日志" opens the log viewer every time it is selected; without a login the pane's
  // request fails with the library's text and nothing else happens.
  MainFrame frame(c);
  int opened = 0;
  // Counts the log viewers among the dialogs the frame wants to run and returns without showing
  // any; the cast gives null for other dialogs.
  frame.runDialog = [&](QDialog& d) { opened += dynamic_cast<TransLogDialog*>(&d) != nullptr ? 1 : 0; };
  GateTree* tree = frame.tree();
  tree->setCurrentItem(tree->Find(kTagLog));
  // Selecting the item that is already current changes nothing, so the selection moves away first
  // and the log item can be chosen a second time.
  tree->setCurrentItem(tree->Find(kTagSiteInfo));
  tree->setCurrentItem(tree->Find(kTagLog));
  EXPECT_EQ(opened, 2);
  frame.UpdateCommands();
  // Without a login these commands stay disabled, while the network settings and the certificate
  // view remain available.
  for (Command id : {kCmdOnline, kCmdGroupList, kCmdAddGroup, kCmdPin, kCmdVerifyPass})
    EXPECT_FALSE(frame.action(id)->isEnabled()) << id;
  EXPECT_TRUE(frame.action(kCmdNetwork)->isEnabled());
  EXPECT_TRUE(frame.action(kCmdViewCert)->isEnabled());
}

}  // namespace
}  // namespace tevo::manager::testing
