#pragma once
// What tevo-client prints of a list or a record, in one place for every verb: an aligned
// table with a heading line (--no-header leaves it out) or JSON (--json). Values are given
// as GBK, as the library returns them; the table shows them in the terminal's character
// set, JSON in UTF-8.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tevo::tools::client {

struct OutputFormat {
  bool json = false;
  bool header = true;
};

// A JSON string literal of a UTF-8 text, with its quotes.
std::string JsonString(std::string_view utf8);

// Rows of named columns; JSON: an array of objects keyed by the column names.
class Table {
 public:
  struct Column {
    std::string name;  // ASCII
    int width = 0;     // the table's column width; 0 for the last column
  };
  explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {}
  void Add(std::vector<std::string> gbkValues) { rows_.push_back(std::move(gbkValues)); }
  void Print(const OutputFormat& format, std::FILE* out = stdout) const;

 private:
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

// Named fields of one thing; text: "name: value" lines, JSON: one object. A field marked
// numeric is written as a JSON number (its text must be one).
class Record {
 public:
  Record& Add(std::string name, std::string gbkValue, bool numeric = false);
  // A JSON true or false; text: "yes" or "no".
  Record& AddBool(std::string name, bool value);
  // A list of values under one name (JSON: an array of strings; text: one line each).
  Record& AddList(std::string name, std::vector<std::string> gbkValues);
  void Print(const OutputFormat& format, std::FILE* out = stdout) const;

 private:
  struct Field {
    std::string name;
    std::string value;
    bool numeric = false;
    bool isList = false;
    std::string text;  // shown instead of the value in text form, when not empty
    std::vector<std::string> list;
  };
  std::vector<Field> fields_;
};

}  // namespace tevo::tools::client
