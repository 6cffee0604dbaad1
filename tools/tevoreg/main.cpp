// tevoreg: works like reg.exe on the machine's HKEY_LOCAL_MACHINE ($TEVO_PREFIX/system.reg).
//   tevoreg query KEY [/v NAME]
//   tevoreg add KEY /v NAME [/t REG_SZ|REG_DWORD] /d DATA [/f]
//   tevoreg delete KEY [/v NAME] [/f]
//   tevoreg import FILE
//   tevoreg export KEY FILE
// Exit status 0 on success, 1 on failure with a message on standard error.

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/gbk.h"
#include "platform/registry.h"

namespace tevo::tools {
namespace {

namespace reg = platform::registry;

constexpr const char* kUsage =
    "usage: tevoreg query KEY [/v NAME]\n"
    "       tevoreg add KEY /v NAME [/t REG_SZ|REG_DWORD] /d DATA [/f]\n"
    "       tevoreg delete KEY [/v NAME] [/f]\n"
    "       tevoreg import FILE\n"
    "       tevoreg export KEY FILE\n"
    "KEY is HKLM\\PATH or HKEY_LOCAL_MACHINE\\PATH.\n";
constexpr const char* kDone = "The operation completed successfully.\n";
constexpr const char* kNotFound = "The system was unable to find the specified registry key or value.";

bool EqualNoCase(std::string_view a, std::string_view b) { return platform::EqualNoCaseGbk(a, b); }

// Takes GBK text and returns the exit status, so a command can end by returning this call.
int Failure(const std::string& message) {
  std::cerr << "ERROR: " << platform::GbkToConsole(message) << "\n";
  return 1;
}

// Reports the registry layer's own text. In query, delete and export a negative result leads here,
// while 0 means not found and gets kNotFound.
int RegistryFailure() { return Failure(reg::LastError()); }

// A command-line argument (locale character set) as GBK bytes.
std::string ToGbk(const std::string& arg) {
  // The locale is tried first and UTF-8 second; when neither conversion succeeds the bytes go on
  // unchanged, so this step never rejects an argument.
  std::string out;
  if (platform::ConsoleToGbk(arg, out)) return out;
  if (platform::Utf8ToGbk(arg, out)) return out;
  return arg;
}

// Checks only the root, which has to be a whole path component: "hklm\SOFTWARE" passes because
// position 4 is a backslash, while "HKLMX\A" has an X there and is refused. Whether the key exists
// is left to the registry calls.
bool IsKeyArgument(std::string_view key) {
  for (std::string_view root : {std::string_view("HKLM"), std::string_view("HKEY_LOCAL_MACHINE")}) {
    if (key.size() >= root.size() && EqualNoCase(key.substr(0, root.size()), root) &&
        (key.size() == root.size() || key[root.size()] == '\\')) {
      return true;
    }
  }
  return false;
}

// An unset optional means the switch was not given, which differs from an empty string: /d with
// empty text is still data, and an empty /v is still a name, the one ShowValue prints as
// (Default).
struct Options {
  std::optional<std::string> name;  // /v
  std::optional<std::string> type;  // /t
  std::optional<std::string> data;  // /d
  bool force = false;               // /f
};

bool IsSwitch(const std::string& arg, char letter) {
  // The letter has to be passed in lowercase: for 'v' the last test computes 'V', so /v, /V, -v
  // and -V all match.
  return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') && (arg[1] == letter || arg[1] == letter - 'a' + 'A');
}

// Parses the switches after KEY; allowed lists the letters this command takes.
bool ParseOptions(const std::vector<std::string>& args, std::size_t from, std::string_view allowed, Options& opts,
                  std::string& error) {
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    char letter = 0;
    // A switch that this command does not take leaves letter at 0, so /d after query is reported
    // as an unexpected argument, like a stray word.
    for (char c : allowed) {
      if (IsSwitch(a, c)) letter = c;
    }
    if (letter == 0) {
      error = "Invalid syntax: unexpected argument '" + a + "'.";
      return false;
    }
    if (letter == 'f') {
      opts.force = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      error = "Invalid syntax: " + a + " needs a value.";
      return false;
    }
    std::optional<std::string>& slot = letter == 'v' ? opts.name : letter == 't' ? opts.type : opts.data;
    if (slot) {
      error = "Invalid syntax: " + a + " given twice.";
      return false;
    }
    // The next argument is taken as it stands, even when it looks like a switch: "/d /f" stores
    // the text /f and does not set force.
    slot = args[++i];
  }
  return true;
}

// Asks on standard input; anything but an answer starting with 'y' is no.
bool Confirm(const std::string& question) {
  std::cout << platform::GbkToConsole(question) << " (Yes/No)? " << std::flush;
  std::string answer;
  // End of input counts as no, so a script that cannot answer has to pass /f.
  if (!std::getline(std::cin, answer)) return false;
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

std::string ShowValue(const std::string& name, const reg::Value& v) {
  std::string line = "    " + (name.empty() ? std::string("(Default)") : name);
  if (v.type == reg::Type::String) {
    line += "    REG_SZ    " + v.text;
  } else {
    // The longest text is 0xffffffff, 10 characters plus the NUL.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", v.dword);
    line += std::string("    REG_DWORD    ") + hex;
  }
  return line;
}

bool ParseDword(const std::string& text, std::uint32_t& out) {
  std::string_view t = text;
  int base = 10;
  // A bare "0x" is too short for this test, stays decimal and fails at the 'x'. A leading zero
  // alone does not change the base: "010" is ten.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty()) return false;
  std::uint64_t n = 0;
  for (char c : t) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    n = n * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Testing after each digit keeps n within 32 bits before the next multiplication, so the
    // 64-bit sum cannot wrap however long the text is. For "4294967296" the last step, 429496729 *
    // 10 + 6, is one above the limit and is refused.
    if (n > 0xFFFFFFFFull) return false;
  }
  out = static_cast<std::uint32_t>(n);
  return true;
}

int Query(const std::string& key, const Options& opts) {
  std::string fullName;
  int r = reg::KeyName(key, fullName);
  if (r < 0) return RegistryFailure();
  if (r == 0) return Failure(kNotFound);
  // The text is collected first and printed at the end, so a failed enumeration or a missing value
  // leaves no partial listing on standard output.
  std::string out = "\n" + fullName + "\n";
  if (opts.name) {
    // Shown with the name as stored, not as typed.
    std::vector<std::pair<std::string, reg::Value>> values;
    if (reg::EnumValues(key, values) < 0) return RegistryFailure();
    bool found = false;
    for (const auto& [name, v] : values) {
      if (!found && EqualNoCase(name, *opts.name)) {
        out += ShowValue(name, v) + "\n\n";
        found = true;
      }
    }
    if (!found) return Failure(kNotFound);
  } else {
    std::vector<std::pair<std::string, reg::Value>> values;
    std::vector<std::string> subkeys;
    if (reg::EnumValues(key, values) < 0 || reg::EnumSubkeys(key, subkeys) < 0) return RegistryFailure();
    for (const auto& [name, v] : values) out += ShowValue(name, v) + "\n";
    out += "\n";
    for (const std::string& sub : subkeys) out += fullName + "\\" + sub + "\n";
  }
  std::cout << platform::GbkToConsole(out);
  return 0;
}

int Add(const std::string& key, const Options& opts) {
  if (!opts.name) return Failure("Invalid syntax: /v NAME is required.");
  if (!opts.data) return Failure("Invalid syntax: /d DATA is required.");
  reg::Value value;
  const std::string type = opts.type.value_or("REG_SZ");
  if (EqualNoCase(type, "REG_SZ")) {
    value.type = reg::Type::String;
    value.text = *opts.data;
  } else if (EqualNoCase(type, "REG_DWORD")) {
    value.type = reg::Type::Dword;
    // Parsed before the overwrite question, so bad data is refused without asking.
    if (!ParseDword(*opts.data, value.dword)) return Failure("Invalid value for REG_DWORD: " + *opts.data);
  } else {
    return Failure("Invalid type " + type + " (REG_SZ or REG_DWORD).");
  }
  if (!opts.force) {
    reg::Value old;
    const int r = reg::Read(key, *opts.name, old);
    if (r < 0) return RegistryFailure();
    // Only an existing value (result 1) needs an answer; a new one is written without a question.
    if (r == 1 && !Confirm("Value " + *opts.name + " exists, overwrite")) return Failure("The operation was cancelled.");
  }
  if (reg::Write(key, *opts.name, value) != 1) return RegistryFailure();
  std::cout << kDone;
  return 0;
}

int Delete(const std::string& key, const Options& opts) {
  std::string fullName;
  int r = reg::KeyName(key, fullName);
  if (r < 0) return RegistryFailure();
  // A missing key, and below a missing value, is reported before the user is asked to confirm.
  if (r == 0) return Failure(kNotFound);
  if (opts.name) {
    reg::Value old;
    r = reg::Read(key, *opts.name, old);
    if (r < 0) return RegistryFailure();
    if (r == 0) return Failure(kNotFound);
    if (!opts.force && !Confirm("Delete the registry value " + *opts.name)) return Failure("The operation was cancelled.");
    r = reg::DeleteValue(key, *opts.name);
  } else {
    if (!opts.force && !Confirm("Permanently delete the registry key " + fullName)) {
      return Failure("The operation was cancelled.");
    }
    r = reg::DeleteKey(key);
  }
  if (r < 0) return RegistryFailure();
  // Serves both deletions, in case the key or value disappeared after the checks above, for
  // example while the question was open.
  if (r == 0) return Failure(kNotFound);
  std::cout << kDone;
  return 0;
}

int Run(std::vector<std::string> args) {
  if (args.size() < 2) {
    std::cerr << kUsage;
    return 1;
  }
  const std::string command = args[0];
  // Handled before the key test because args[1] is a file name here, passed on without conversion
  // to GBK.
  if (EqualNoCase(command, "import")) {
    if (args.size() != 2) return Failure("Invalid syntax: import FILE.");
    if (reg::ImportFile(args[1]) != 1) return RegistryFailure();
    std::cout << kDone;
    return 0;
  }
  const std::string key = ToGbk(args[1]);
  if (!IsKeyArgument(key)) return Failure("Invalid key name (HKLM\\... or HKEY_LOCAL_MACHINE\\...): " + key);
  if (EqualNoCase(command, "export")) {
    if (args.size() != 3) return Failure("Invalid syntax: export KEY FILE.");
    // args[2] is a file name and keeps its original bytes; the conversion below is for the
    // commands that take switches.
    const int r = reg::ExportKey(key, args[2]);
    if (r < 0) return RegistryFailure();
    if (r == 0) return Failure(kNotFound);
    std::cout << kDone;
    return 0;
  }
  for (std::size_t i = 2; i < args.size(); ++i) args[i] = ToGbk(args[i]);
  Options opts;
  std::string error;
  if (EqualNoCase(command, "query")) {
    if (!ParseOptions(args, 2, "v", opts, error)) return Failure(error);
    return Query(key, opts);
  }
  if (EqualNoCase(command, "add")) {
    if (!ParseOptions(args, 2, "vtdf", opts, error)) return Failure(error);
    return Add(key, opts);
  }
  if (EqualNoCase(command, "delete")) {
    if (!ParseOptions(args, 2, "vf", opts, error)) return Failure(error);
    return Delete(key, opts);
  }
  std::cerr << kUsage;
  return 1;
}

}  // namespace
}  // namespace tevo::tools

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h" || std::string(argv[1]) == "/?")) {
    std::fputs(tevo::tools::kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("tevoreg %s\n", TEVO_VERSION);
    return 0;
  }
  return tevo::tools::Run(std::vector<std::string>(argv + 1, argv + argc));
}
