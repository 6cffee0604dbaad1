/*
 * Turns the command line into a checked Options. ParseOptions sets defaults, then reads the
 * arguments from left to right, writing each value straight into opts through tables of pointers,
 * with port and number options handled by their own branches. Only after the last argument does it
 * look for missing options and check codes, secrets and lengths, so the order of options does not
 * matter for those checks. The helpers above it test or read a single value and leave their output
 * alone on failure.
 */
#include "tools/tevoinit/options.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>

#include "tools/tevoinit/site_texts.h"

namespace tevo::tools::init {
namespace {

bool ParsePort(const std::string& text, int& out) {
  // The length limit comes before stoi, which would throw on a number too large for int. Five
  // digits reach 99999 at most, and the range test then refuses anything over 65535. Signs and
  // spaces are refused too, as only digits pass.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int v = std::stoi(text);
  if (v < 1 || v > 65535) return false;
  out = v;
  return true;
}

bool ParseInt(const std::string& text, int lo, int hi, int& out) {
  // Six digits are enough for the largest limit used here, 36500, and keep stoi from overflowing.
  // Leading zeros count towards the length: "000730" gives 730, "0000730" is refused.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int v = std::stoi(text);
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// A code of the system: 1-8 characters of letters, digits, '_' and '-'.
bool ValidCode(const std::string& code) {
  if (code.empty() || code.size() > 8) return false;
  // The unsigned type matters: isalnum is undefined for negative values, which a plain char can
  // give for bytes from 0x80 up.
  for (unsigned char c : code)
    if (!(std::isalnum(c) || c == '_' || c == '-')) return false;
  return true;
}

// A secret of 1-8 printable ASCII characters (the gateway uses 8 characters).
bool ValidSecret(const std::string& s) {
  if (s.empty() || s.size() > 8) return false;
  // Space (0x20) is allowed, control characters and bytes above 0x7e are not. A letter outside
  // ASCII therefore fails, whatever its encoding.
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// First line of a file ("-": standard input), without its line end.
bool ReadSecretFile(const std::string& path, std::string& out) {
  // A file with no content fails, but an empty first line succeeds with an empty secret. For a
  // required secret that later ends as "missing"; for the leader or operator it means a random
  // password. Spaces at either end are kept.
  std::string line;
  if (path == "-") {
    if (!std::getline(std::cin, line)) return false;
  } else {
    std::ifstream in(path);
    if (!in || !std::getline(in, line)) return false;
  }
  // getline drops only the '\n', so a file with Windows line ends would otherwise leave a '\r' in
  // the secret, and ValidSecret would refuse it.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  out = line;
  return true;
}

}  // namespace

// The defaults quoted in this text are typed by hand, apart from the ones in ParseOptions and
// options.h; a changed default has to be changed here as well. Being a raw string, it shows
// backslashes as written, and it would end early at a closing parenthesis followed directly by a
// double quote.
std::string UsageText() {
  return R"(Usage: tevoinit --prefix DIR --site SITE --admin-password PW --pin PIN --central SIMDIR [options]

Installs a TEVO Gate site into the machine prefix DIR in one step: the folders under
GatePath, the registry values of SOFTWARE\TEVO2000 with their defaults, the software crypto
device "soft" (localpub/cdip.conf, its library, a formatted device holding the
certificates), the site certificate issued by the simulator's authority, the private key
enciphered under the PIN, the PIN file, the first record tables (one group with its leader,
one operator, their rights), the configuration files pointing at the simulator's loopback
ports, and the site's users in the simulator's directory. Every file is written whole or
not at all; on failure nothing of the new site is left in place.

Required:
  --prefix DIR              machine prefix (what TEVO_PREFIX is for the gateway)
  --site SITE               site code, 1-8 letters, digits, '_' or '-'
  --admin-password PW       gateway administrator password, 1-8 characters
  --pin PIN                 PIN, 1-8 characters (padded with spaces to 8, as the gateway does)
  --central SIMDIR          simulator directory made by `halvik-sim init`

Every password option NAME also has a form NAME-file FILE that reads the first line of FILE
("-" reads standard input), so that secrets need not appear on a command line.

Options:
  --gate-path PATH          GatePath in Windows form (default "c:\Tevo2000\")
  --gate-port N             GatePort (default 8888; N+1 administration, N+2 business hall)
  --fast-ftp-port N         FastFTPPort (default 8021)
  --net-type N              NetType 0 DDN, 1 dial-up, 2 SDH, 3 Internet (default 3)
  --device-password PW      password of the soft device (default empty, as the gateway's
                            optional start parameter)
  --dev-num N               device number of the soft device (default 1)
  --device-lib FILE         software device library to install (default: the
                            libtevosoftdev.so in ../lib beside this program)
  --version TEXT            installed version, registry value "ZUDE0001" (default "1.00.00")
  --unit NAME               organisation name of the group and the operator (default: SITE)
  --group CODE              group code (default "GROUP01")
  --leader-name NAME        group leader's name (default "LEADER")
  --leader-password PW      group leader's password (default: random, printed once)
  --operator CODE           operator code (default "OPER01")
  --operator-name NAME      operator's name (default "OPERATOR")
  --operator-password PW    operator's password (default: random, printed once)
  --mailbox NAME            the site's mailbox number, in Data\mailbox.dat, the file rights
                            and the simulator's mailbox lists (default "00000001")
  --cert-days N             validity of the site certificate in days (default 730)
  --force                   replace an existing site (files, registry values, simulator
                            site and soft device)
  --help                    this text

Exit status 0 when the site is installed, 1 on any failure (with a message on stderr).
)";
}

int ParseOptions(const std::vector<std::string>& args, Options& opts, std::string& error) {
  // Clears whatever the caller had in opts and brings in the numeric defaults from the struct; the
  // text defaults follow. On an error return opts may be partly filled, so it is usable only when
  // the result is 1.
  opts = Options{};
  opts.gatePath = kDefaultGatePath;
  opts.version = kDefaultVersion;
  opts.group = "GROUP01";
  opts.leaderName = "LEADER";
  opts.operatorCode = "OPER01";
  opts.operatorName = "OPERATOR";
  opts.mailbox = "00000001";

  // Options that take any text as it comes. The pointers lead into the caller's opts, so a later
  // occurrence of the same option overwrites the earlier one.
  std::map<std::string, std::string*> texts = {
      {"--prefix", &opts.prefix},         {"--site", &opts.site},
      {"--central", &opts.central},       {"--gate-path", &opts.gatePath},
      {"--device-lib", &opts.deviceLib},  {"--version", &opts.version},
      {"--unit", &opts.unitName},         {"--group", &opts.group},
      {"--leader-name", &opts.leaderName}, {"--operator", &opts.operatorCode},
      {"--operator-name", &opts.operatorName}, {"--mailbox", &opts.mailbox},
  };
  // Kept apart from the plain texts because each name here also gains a "-file" form: an entry
  // "--pin" makes "--pin-file" work with no further code.
  std::map<std::string, std::string*> secrets = {
      {"--admin-password", &opts.adminPassword},   {"--pin", &opts.pin},
      {"--device-password", &opts.devicePassword}, {"--leader-password", &opts.leaderPassword},
      {"--operator-password", &opts.operatorPassword},
  };
  bool stdinUsed = false;

  // Decides whether a name is known before its value is fetched, so a misspelt last option is
  // reported as unknown and not as lacking a value. A new number option must be added both here
  // and in the chain of branches below; with only one of the two it is refused as unknown.
  auto takesValue = [&](const std::string& name) {
    const bool secretFile = name.size() > 5 && name.compare(name.size() - 5, 5, "-file") == 0 &&
                            secrets.count(name.substr(0, name.size() - 5)) != 0;
    return texts.count(name) != 0 || secrets.count(name) != 0 || secretFile || name == "--gate-port" ||
           name == "--fast-ftp-port" || name == "--net-type" || name == "--dev-num" || name == "--cert-days";
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string a = args[i];
    // Wins over anything after it and over missing options, but not over an error already met:
    // "--bogus --help" reports the unknown option.
    if (a == "--help" || a == "-h") return 0;
    if (a == "--force") {
      opts.force = true;
      continue;
    }
    // "--opt=value" as well as "--opt value".
    std::string v;
    bool inlineValue = false;
    // Splits at the first '=' only, so "--pin=a=b" gives the value "a=b". Flags are compared
    // before the split, which is why "--force=1" ends as an unknown option.
    if (const std::size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      v = a.substr(eq + 1);
      a = a.substr(0, eq);
      inlineValue = true;
    }
    if (!takesValue(a)) {
      error = "unknown option " + a;
      return -1;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return -1;
      }
      // The next argument is taken whatever it looks like, even with leading dashes, and the
      // increment keeps the loop from reading it again as an option.
      v = args[++i];
    }
    if (auto t = texts.find(a); t != texts.end()) {
      *t->second = v;
    } else if (auto s = secrets.find(a); s != secrets.end()) {
      *s->second = v;
    } else if (a.size() > 5 && a.compare(a.size() - 5, 5, "-file") == 0 &&
               secrets.count(a.substr(0, a.size() - 5)) != 0) {
      if (v == "-") {
        // Standard input is shared by every "-file" option, and a second reader would get the
        // second line, not the first. The flag therefore covers all of them together, even the
        // same option given twice.
        if (stdinUsed) {
          error = "only one secret can be read from standard input";
          return -1;
        }
        stdinUsed = true;
      }
      if (!ReadSecretFile(v, *secrets[a.substr(0, a.size() - 5)])) {
        error = "cannot read " + a + " " + v;
        return -1;
      }
    } else if (a == "--gate-port" || a == "--fast-ftp-port") {
      if (!ParsePort(v, a == "--gate-port" ? opts.gatePort : opts.fastFtpPort)) {
        error = a + " must be a port 1-65535";
        return -1;
      }
    } else if (a == "--net-type") {
      if (!ParseInt(v, 0, 3, opts.netType)) {
        error = "--net-type must be 0, 1, 2 or 3";
        return -1;
      }
    } else if (a == "--dev-num") {
      if (!ParseInt(v, 0, 9999, opts.devNum)) {
        error = "--dev-num must be 0-9999";
        return -1;
      }
    } else if (a == "--cert-days") {
      if (!ParseInt(v, 1, 36500, opts.certDays)) {
        error = "--cert-days must be 1-36500";
        return -1;
      }
    } else {
      error = "unknown option " + a;
      return -1;
    }
  }

  // The two ports after the gate port must exist as well: 65533 still gives 65534 and 65535, while
  // 65534 would need 65536.
  if (opts.gatePort > 65533) {
    error = "--gate-port must leave room for the administration and business-hall ports";
    return -1;
  }
  struct Required {
    const char* name;
    const std::string& value;
  } required[] = {{"--prefix", opts.prefix},
                  {"--site", opts.site},
                  {"--admin-password", opts.adminPassword},
                  {"--pin", opts.pin},
                  {"--central", opts.central}};
  // The first empty entry in table order is the one reported. "--site=" counts as missing, since
  // only the value is looked at.
  for (const Required& r : required) {
    if (r.value.empty()) {
      error = std::string("missing ") + r.name;
      return -1;
    }
  }
  if (!ValidCode(opts.site) || !ValidCode(opts.group) || !ValidCode(opts.operatorCode) ||
      !ValidCode(opts.mailbox)) {
    error = "site, group, operator and mailbox codes must be 1-8 letters, digits, '_' or '-'";
    return -1;
  }
  if (!ValidSecret(opts.adminPassword) || !ValidSecret(opts.pin)) {
    error = "the administrator password and the PIN must be 1-8 printable ASCII characters";
    return -1;
  }
  // Empty is accepted here, unlike for the secrets above, because InstallSite then generates a
  // password.
  for (const std::string* s : {&opts.leaderPassword, &opts.operatorPassword}) {
    if (!s->empty() && !ValidSecret(*s)) {
      error = "leader and operator passwords must be 1-8 printable ASCII characters";
      return -1;
    }
  }
  // Only the length is limited; an empty password is valid and the characters are not checked.
  if (opts.devicePassword.size() > 64) {
    error = "--device-password is at most 64 characters";
    return -1;
  }
  if (opts.gatePath.empty() || opts.gatePath.size() > 200) {
    error = "--gate-path must be 1-200 characters";
    return -1;
  }
  // Other code appends relative names directly to gatePath, so it must end in a backslash:
  // "c:\Gate" becomes "c:\Gate\". The emptiness test above has to come first, as back() needs at
  // least one character. The 200 limit is measured before this addition.
  if (opts.gatePath.back() != '\\') opts.gatePath += '\\';
  if (opts.version.empty() || opts.version.size() > 8) {
    error = "--version is 1-8 characters";
    return -1;
  }
  // Must precede the length test, and has to wait until the whole command line is read, because
  // --site may come after --unit. Lengths are counted in bytes, so a name in a multi-byte encoding
  // reaches its limit with fewer letters.
  if (opts.unitName.empty()) opts.unitName = opts.site;
  if (opts.unitName.size() > 40 || opts.leaderName.size() > 10 || opts.operatorName.size() > 10 ||
      opts.leaderName.empty() || opts.operatorName.empty()) {
    error = "--unit is at most 40 characters, names 1-10";
    return -1;
  }
  return 1;
}

}  // namespace tevo::tools::init
