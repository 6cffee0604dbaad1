/*
 * Checks a registry kept in REGEDIT4 text files under a temporary prefix, with secret values split
 * off into a second file. Calls return 1 for done or found, 0 for absent and -1 for an error, with
 * the reason in LastError. The tests move from typed values and file format through damaged input,
 * export and import to threads, forked processes and killed writers. Several compare the file's
 * raw bytes, because its layout and the promise to leave a damaged file alone matter as much as
 * the values read back.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/platform/temp_prefix.h"
#include "tests/support/files.h"

namespace tevo::platform::registry {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "SOFTWARE\\TEVO2000";

class RegistryTest : public ::testing::Test {
 protected:
  fs::path RegFile() const { return prefix_.path() / "system.reg"; }
  std::string ReadRaw(const fs::path& p) const { return testing::ReadAll(p); }
  void WriteRaw(const fs::path& p, const std::string& text) const { std::ofstream(p, std::ios::binary) << text; }

  testing::TempPrefix prefix_;
};

TEST_F(RegistryTest, WritesAndReadsTypedValues) {
  ASSERT_EQ(WriteString(kKey, "GatePath", "c:\\Tevo2000\\"), 1);
  // "HKLM\\", "HKEY_LOCAL_MACHINE\\" and no root at all name the same key, so what is written
  // under one form is read under another.
  ASSERT_EQ(WriteDword("HKLM\\SOFTWARE\\TEVO2000", "GatePort", 8888), 1);
  std::string text;
  std::uint32_t n = 0;
  EXPECT_EQ(ReadString("HKEY_LOCAL_MACHINE\\software\\tevo2000", "gatepath", text), 1);
  EXPECT_EQ(text, "c:\\Tevo2000\\");
  EXPECT_EQ(ReadDword(kKey, "GATEPORT", n), 1);
  EXPECT_EQ(n, 8888u);
  // Other type, missing value, missing key: 0.
  EXPECT_EQ(ReadDword(kKey, "GatePath", n), 0);
  EXPECT_EQ(ReadString(kKey, "GatePort", text), 0);
  EXPECT_EQ(ReadString(kKey, "Nothing", text), 0);
  EXPECT_EQ(ReadString("SOFTWARE\\Other", "GatePath", text), 0);
  // The unnamed value is stored as "@".
  ASSERT_EQ(WriteString(kKey, "", "default"), 1);
  EXPECT_EQ(ReadString(kKey, "", text), 1);
  EXPECT_EQ(text, "default");
  // The unnamed value is removed again so that the count of values below is 2.
  ASSERT_EQ(DeleteValue(kKey, ""), 1);
  // A rewrite may change the type; the name keeps its first case.
  ASSERT_EQ(WriteString(kKey, "GATEPORT", "9999"), 1);
  std::vector<std::pair<std::string, Value>> values;
  ASSERT_EQ(EnumValues(kKey, values), 1);
  ASSERT_EQ(values.size(), 2u);
  // The rewritten value also keeps its place: it was written second and is still at index 1, now
  // as a string.
  EXPECT_EQ(values[1].first, "GatePort");
  EXPECT_EQ(values[1].second.type, Type::String);
  EXPECT_EQ(values[1].second.text, "9999");
}

TEST_F(RegistryTest, MissingRegistryIsEmptyNotAnError) {
  std::string text;
  EXPECT_EQ(ReadString(kKey, "GatePath", text), 0);
  std::vector<std::string> subkeys;
  EXPECT_EQ(EnumSubkeys(kKey, subkeys), 0);
  EXPECT_EQ(DeleteKey(kKey), 0);
  EXPECT_EQ(DeleteValue(kKey, "x"), 0);
  // Deleting from a registry that does not exist must not create an empty file on the way.
  EXPECT_FALSE(fs::exists(RegFile()));  // nothing to change, nothing written
}

TEST_F(RegistryTest, FileIsRegedit4WithEscapes) {
  // "乗" is 0x81 0x5C: its trail byte is not a backslash and is not escaped.
  ASSERT_EQ(WriteString(kKey, "Path", "c:\\a \"b\" \x81\x5c"), 1);
  ASSERT_EQ(WriteDword(kKey, "Interval", 30), 1);
  ASSERT_EQ(WriteString(kKey, "Name \"q\"", "证券"), 1);
  // Writing one value also writes a header for the parent key. Numbers take eight hex digits, so
  // 30 becomes 0000001e; quotes and backslashes are escaped in names and values alike.
  EXPECT_EQ(ReadRaw(RegFile()),
            "REGEDIT4\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000]\r\n"
            "\"Path\"=\"c:\\\\a \\\"b\\\" \x81\x5c\"\r\n"
            "\"Interval\"=dword:0000001e\r\n"
            "\"Name \\\"q\\\"\"=\"证券\"\r\n");
  std::string text;
  ASSERT_EQ(ReadString(kKey, "path", text), 1);
  EXPECT_EQ(text, "c:\\a \"b\" \x81\x5c");
  ASSERT_EQ(ReadString(kKey, "name \"Q\"", text), 1);
  EXPECT_EQ(text, "证券");
}

TEST_F(RegistryTest, SecretValuesLiveInAFileOnlyTheOwnerCanRead) {
  // A hand-written registry may still hold a secret in the clear: the next change moves it.
  WriteRaw(RegFile(), "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000]\r\n\"ProxyPass\"=\"old\"\r\n");
  ASSERT_EQ(WriteString(kKey, "PassWord", "0a1b2c"), 1);
  ASSERT_EQ(WriteString(kKey, "GatePath", "c:\\tevo2000\\"), 1);
  const fs::path secrets = prefix_.path() / "system.secret.reg";
  // The permission bits must be exactly 0600, with nothing for group or others.
  EXPECT_EQ(fs::status(secrets).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string open = ReadRaw(RegFile());
  EXPECT_EQ(open.find("PassWord"), std::string::npos) << open;
  EXPECT_EQ(open.find("ProxyPass"), std::string::npos) << open;
  EXPECT_NE(open.find("GatePath"), std::string::npos) << open;
  const std::string hidden = ReadRaw(secrets);
  EXPECT_NE(hidden.find("\"PassWord\"=\"0a1b2c\""), std::string::npos) << hidden;
  EXPECT_NE(hidden.find("\"ProxyPass\"=\"old\""), std::string::npos) << hidden;
  EXPECT_EQ(hidden.find("GatePath"), std::string::npos) << hidden;

  // Readers see one registry.
  std::string text;
  ASSERT_EQ(ReadString(kKey, "password", text), 1);
  EXPECT_EQ(text, "0a1b2c");
  std::vector<std::pair<std::string, Value>> values;
  ASSERT_EQ(EnumValues(kKey, values), 1);
  // The three values are PassWord and ProxyPass from the secret file and GatePath from the open
  // one, merged into one list.
  EXPECT_EQ(values.size(), 3u);
  ASSERT_EQ(DeleteValue(kKey, "ProxyPass"), 1);
  EXPECT_EQ(ReadString(kKey, "ProxyPass", text), 0);
  // A delete has to reach the secret file too, or the value would come back on the next read.
  EXPECT_EQ(ReadRaw(secrets).find("ProxyPass"), std::string::npos);

  // An export carries the secrets, so a new export file is the owner's alone.
  const fs::path exported = prefix_.path() / "export.reg";
  ASSERT_EQ(ExportKey(kKey, exported.string()), 1);
  EXPECT_EQ(fs::status(exported).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(ReadRaw(exported).find("PassWord"), std::string::npos);
}

TEST_F(RegistryTest, ReadsHandWrittenFiles) {
  // The parser has to take "\n" line ends, comments, blank lines, capital hex digits, "@" for the
  // unnamed value and blanks around an entry.
  WriteRaw(RegFile(),
           "REGEDIT4\n\n; written by hand\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000\\Sub]\n"
           "\"A\"=dword:FFFFFFFF\n@=\"default\"\n  \"B\"=\"\"  \n");
  std::uint32_t n = 0;
  ASSERT_EQ(ReadDword("SOFTWARE\\TEVO2000\\SUB", "a", n), 1) << LastError();
  EXPECT_EQ(n, 0xFFFFFFFFu);
  std::string text;
  EXPECT_EQ(ReadString("SOFTWARE\\TEVO2000\\SUB", "", text), 1);
  EXPECT_EQ(text, "default");
  EXPECT_EQ(ReadString("SOFTWARE\\TEVO2000\\SUB", "b", text), 1);
  EXPECT_EQ(text, "");
  std::vector<std::string> subkeys;
  // The file has a header only for the deepest key, yet TEVO2000 is listed under SOFTWARE.
  ASSERT_EQ(EnumSubkeys("SOFTWARE", subkeys), 1);  // parents exist implicitly
  EXPECT_EQ(subkeys, std::vector<std::string>{"TEVO2000"});
}

TEST_F(RegistryTest, DamagedFileIsAnErrorAndIsNeverOverwritten) {
  // One kind of damage per text. Some are stricter than they look: "dword:" needs exactly eight
  // digits, and the "[-key]" deletion form is refused here although ImportFile accepts it.
  const std::string damaged[] = {
      "garbage",
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\r\n",
      "REGEDIT4\r\n\"Orphan\"=\"value\"\r\n",
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\S]\r\n\"A\"=\"unterminated\r\n",
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\S]\r\n\"A\"=dword:123\r\n",
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\S]\r\n\"A\"=dword:1234567g\r\n",
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\S]\r\n\"A\"=hex:01,02\r\n",
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\S]\r\n\"A\"=\"bad \\n escape\"\r\n",
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\S]\r\n\"A\"\"x\"\r\n",
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\S]\r\n",
      "REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\S]\r\n",
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\S]\r\n\"A\"=\"x\" trailing\r\n",
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\S]\r\n\"A\"=\"\x81",  // cut double-byte character
  };
  for (const std::string& text : damaged) {
    WriteRaw(RegFile(), text);
    std::string value;
    // The result must be -1 and not 0: a caller told "absent" could go on with defaults and write
    // over a file that still holds data.
    EXPECT_EQ(ReadString("S", "A", value), -1) << text;
    EXPECT_FALSE(LastError().empty()) << text;
    // Each change is built on the contents read first. If the read fails, writing would drop
    // whatever could not be parsed, so the write and the delete fail and the bytes stay as they
    // were.
    EXPECT_EQ(WriteString("S", "A", "new"), -1) << text;
    EXPECT_EQ(DeleteKey("S"), -1) << text;
    EXPECT_EQ(ReadRaw(RegFile()), text) << "a damaged registry was replaced";
  }
}

TEST_F(RegistryTest, RefusesTextsTheFileCannotHold) {
  // An entry is one line of the file, so a line break in a value or in a name cannot be stored.
  EXPECT_EQ(WriteString(kKey, "Multi", "two\r\nlines"), -1);
  EXPECT_EQ(WriteString(kKey, "Bad\nName", "x"), -1);
  EXPECT_FALSE(LastError().empty());
  // "HKLM" alone names the root, which cannot be deleted.
  EXPECT_EQ(DeleteKey("HKLM"), -1);
  EXPECT_FALSE(fs::exists(RegFile()));
}

TEST_F(RegistryTest, KeysAndSubkeys) {
  ASSERT_EQ(CreateKey("SOFTWARE\\TEVO2000\\Client"), 1);
  ASSERT_EQ(CreateKey("software\\tevo2000\\client"), 1);  // exists: same key
  ASSERT_EQ(WriteString("SOFTWARE\\TEVO2000\\Client\\Deep", "x", "1"), 1);
  ASSERT_EQ(WriteString("SOFTWARE\\TEVO2000\\Server", "y", "2"), 1);
  std::vector<std::string> subkeys;
  // Doubled and trailing backslashes in a path are ignored. Only direct children are listed, so
  // Deep, which lies under Client, does not appear.
  ASSERT_EQ(EnumSubkeys("SOFTWARE\\\\TEVO2000\\", subkeys), 1);
  EXPECT_EQ(subkeys, (std::vector<std::string>{"Client", "Server"}));
  std::string name;
  // KeyName looks a key up in any case and gives back the full path in the spelling used when each
  // part was first created.
  ASSERT_EQ(KeyName("hklm\\software\\TEVO2000\\CLIENT\\deep", name), 1);
  EXPECT_EQ(name, "HKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000\\Client\\Deep");

  EXPECT_EQ(DeleteValue("SOFTWARE\\TEVO2000\\Server", "Y"), 1);
  // Deleting the same value again returns 0: absent, not failed.
  EXPECT_EQ(DeleteValue("SOFTWARE\\TEVO2000\\Server", "Y"), 0);
  ASSERT_EQ(DeleteKey("SOFTWARE\\TEVO2000\\CLIENT"), 1);  // with its subkeys
  EXPECT_EQ(KeyName("SOFTWARE\\TEVO2000\\Client\\Deep", name), 0);
  ASSERT_EQ(EnumSubkeys(kKey, subkeys), 1);
  EXPECT_EQ(subkeys, std::vector<std::string>{"Server"});
}

TEST_F(RegistryTest, ExportImportRoundTrip) {
  // The value mixes a quote, a real backslash and a double-byte character ending in 0x5C. Escaping
  // that trail byte, or reading it as an escape, would change the text on the way back.
  ASSERT_EQ(WriteString(kKey, "Quote", "a\"b\\c \x81\x5c"), 1);
  ASSERT_EQ(WriteDword("SOFTWARE\\TEVO2000\\Sub", "N", 7), 1);
  ASSERT_EQ(WriteString("SOFTWARE\\Elsewhere", "Z", "z"), 1);
  const fs::path out = prefix_.path() / "tevo.reg";
  ASSERT_EQ(ExportKey(kKey, out.string()), 1);
  const std::string exported = ReadRaw(out);
  EXPECT_EQ(exported.find("Elsewhere"), std::string::npos);
  // Exporting a missing key returns 0 and must leave the earlier export in place, since the import
  // below reads that same file.
  EXPECT_EQ(ExportKey("SOFTWARE\\None", out.string()), 0);

  ASSERT_EQ(DeleteKey(kKey), 1);
  ASSERT_EQ(ImportFile(out.string()), 1) << LastError();
  std::string text;
  ASSERT_EQ(ReadString(kKey, "Quote", text), 1);
  EXPECT_EQ(text, "a\"b\\c \x81\x5c");
  std::uint32_t n = 0;
  ASSERT_EQ(ReadDword("SOFTWARE\\TEVO2000\\Sub", "N", n), 1);
  EXPECT_EQ(n, 7u);
  ASSERT_EQ(ExportKey(kKey, out.string()), 1);
  // The second export equals the first byte for byte, so the order of keys and values and their
  // escapes survive the trip.
  EXPECT_EQ(ReadRaw(out), exported);
}

TEST_F(RegistryTest, ImportAppliesDeletionsOrNothing) {
  ASSERT_EQ(WriteString(kKey, "Keep", "1"), 1);
  ASSERT_EQ(WriteString(kKey, "Drop", "2"), 1);
  ASSERT_EQ(WriteString("SOFTWARE\\Old", "x", "3"), 1);
  const fs::path in = prefix_.path() / "in.reg";
  // An import merges: "[-key]" drops a key, "name"=- drops one value, and what the file does not
  // mention stays, as Keep does.
  WriteRaw(in, "REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000]\r\n"
               "\"Drop\"=-\r\n\"New\"=\"4\"\r\n");
  ASSERT_EQ(ImportFile(in.string()), 1) << LastError();
  std::string text;
  EXPECT_EQ(ReadString(kKey, "Keep", text), 1);
  EXPECT_EQ(ReadString(kKey, "Drop", text), 0);
  EXPECT_EQ(ReadString(kKey, "New", text), 1);
  EXPECT_EQ(KeyName("SOFTWARE\\Old", text), 0);

  const std::string before = ReadRaw(RegFile());
  WriteRaw(in, "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000]\r\n\"Keep\"=-\r\n\"Bad\"=hex:00\r\n");
  EXPECT_EQ(ImportFile(in.string()), -1);
  EXPECT_NE(LastError().find("line 4"), std::string::npos) << LastError();
  EXPECT_EQ(ReadRaw(RegFile()), before);
  // A missing import file is an error, unlike a missing registry, which counts as empty.
  EXPECT_EQ(ImportFile((prefix_.path() / "missing.reg").string()), -1);
}

TEST_F(RegistryTest, ConcurrentThreadsNeverTearOrLoseWrites) {
  constexpr int kThreads = 6;
  constexpr int kWrites = 20;
  std::atomic<bool> done{false};
  std::atomic<int> readerErrors{0};
  std::thread reader([&] {
    std::string text;
    while (!done.load()) {
      // Until t0_0 is written the answer is 0, which is fine. A negative result would mean the
      // reader met a half-written file.
      if (ReadString(kKey, "t0_0", text) < 0) ++readerErrors;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kWrites; ++i) {
        WriteDword(kKey, "t" + std::to_string(t) + "_" + std::to_string(i), static_cast<std::uint32_t>(i));
      }
    });
  }
  // The writers are joined before done is set, so the reader keeps reading until the last write is
  // over.
  for (std::thread& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(readerErrors.load(), 0);
  std::vector<std::pair<std::string, Value>> values;
  ASSERT_EQ(EnumValues(kKey, values), 1);
  // The names differ across threads, so all 6 * 20 = 120 must be there; a write built on old
  // contents would have dropped some.
  EXPECT_EQ(values.size(), static_cast<std::size_t>(kThreads * kWrites));
}

TEST_F(RegistryTest, ConcurrentProcessesNeverLoseWrites) {
  constexpr int kProcesses = 4;
  constexpr int kWrites = 15;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // All children are forked before the first wait, so their writes overlap. A lock that works
    // only between threads of one process would not protect them.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int bad = 0;
      for (int i = 0; i < kWrites; ++i) {
        if (WriteString(kKey, "p" + std::to_string(p) + "_" + std::to_string(i), "v") != 1) ++bad;
      }
      // _exit ends the child here: it must not return into the test runner and go on with the
      // parent's tests, nor flush output buffers copied from the parent.
      _exit(bad == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::pair<std::string, Value>> values;
  ASSERT_EQ(EnumValues(kKey, values), 1) << LastError();
  // 4 * 15 = 60 distinct names must survive.
  EXPECT_EQ(values.size(), static_cast<std::size_t>(kProcesses * kWrites));
  for (const auto& entry : fs::directory_iterator(prefix_.path())) {
    const std::string name = entry.path().filename().string();
    // The two registry files and the lock file may remain; any other name is a temporary file that
    // a writer failed to rename or remove.
    EXPECT_TRUE(name == "system.reg" || name == "system.reg.lock" || name == "system.secret.reg") << "left behind: " << name;
  }
}

TEST_F(RegistryTest, WriterKilledAnyTimeLeavesAWholeFile) {
  for (int round = 0; round < 5; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child never leaves this loop; only the kill ends it.
      for (int i = 0;; ++i) WriteString(kKey, "v" + std::to_string(i), std::string(200, 'x'));
    }
    // Kill the writer once it has made some progress: mid-write, most likely.
    std::vector<std::pair<std::string, Value>> values;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      // The registry carries over between rounds while each child starts again at v0, so the mark
      // rises by 5: 5 values in round 0, 25 in round 4. If an earlier child got far, the mark may
      // be met at once and the kill comes early.
      if (EnumValues(kKey, values) == 1 && values.size() >= static_cast<std::size_t>(5 * (round + 1))) break;
    }
    // SIGKILL cannot be caught, so the child gets no chance to finish a write, remove a temporary
    // file or release a lock by itself.
    kill(pid, SIGKILL);
    int status = 0;
    // Waiting makes sure the writer is gone before the file is judged; otherwise it might still be
    // changing it.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(EnumValues(kKey, values), 1) << LastError();
    // If the 30 seconds ran out before the mark was reached, this check fails, so a stalled writer
    // does not pass unseen.
    EXPECT_GE(values.size(), static_cast<std::size_t>(5 * (round + 1)));
    // Writing after the kill shows that the dead writer's lock and leftovers do not block the next
    // one.
    ASSERT_EQ(WriteDword(kKey, "after", static_cast<std::uint32_t>(round)), 1) << LastError();
  }
}

}  // namespace
}  // namespace tevo::platform::registry
