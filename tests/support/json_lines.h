// A small JSON reader (objects, arrays, numbers, strings, literals) for the test-vector files, one JSON value a
// line. Used by the tests and by the host tool that translates the vectors' instructions.
#pragma once
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace m68k_vectors {

// Reads JSON text into a tree of nodes by recursive descent: the parser picks a value's form from
// its first character, calls itself for members and elements, and moves one shared position past
// what it has taken. A node's kind tells which field to read. The name keys[i] belongs to
// values[i], so both lists must grow together.
struct Json {
  enum Kind { kNull, kBool, kNum, kStr, kArr, kObj } kind = kNull;
  double num = 0;
  bool b = false;
  std::string str;
  std::vector<Json> arr;
  // Object members as two parallel lists: a pair holding the incomplete Json does not build with every library.
  std::vector<std::string> keys;
  std::vector<Json> values;

  // A linear search, so the first of duplicate keys wins. The pointer goes into values and lasts
  // only until that list changes.
  const Json* get(const char* key) const {
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return &values[i];
    return nullptr;
  }
  // A missing key and a member that is no number both give 0.
  uint32_t u32(const char* key) const {
    const Json* v = get(key);
    return v ? static_cast<uint32_t>(v->num) : 0;
  }
};

class JsonParser {
 public:
  // Keeps a reference, so the text must outlive the parser.
  explicit JsonParser(const std::string& s) : s_(s) {}
  // Needs a fresh node, since lists and strings are appended to and never cleared. Only blanks may
  // follow the value.
  bool parse(Json* out) {
    if (!value(out)) return false;
    ws();
    return i_ == s_.size();
  }

 private:
  void ws() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // Moves on only after a full match, so a failed try leaves the position for the next one.
  bool lit(const char* w) {
    size_t n = std::strlen(w);
    if (s_.compare(i_, n, w) != 0) return false;
    i_ += n;
    return true;
  }
  bool value(Json* v) {
    ws();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '{') {
      v->kind = Json::kObj;
      ++i_;
      ws();
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
      for (;;) {
        ws();
        Json key;
        if (!string(&key)) return false;
        ws();
        if (i_ >= s_.size() || s_[i_] != ':') return false;
        ++i_;
        Json val;
        if (!value(&val)) return false;
        v->keys.push_back(std::move(key.str));
        v->values.push_back(std::move(val));
        ws();
        if (i_ < s_.size() && s_[i_] == ',') {
          // Another member must follow a comma: {"a":1,} fails when string() meets the brace.
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
        return false;
      }
    }
    if (c == '[') {
      v->kind = Json::kArr;
      ++i_;
      ws();
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
      for (;;) {
        Json val;
        if (!value(&val)) return false;
        v->arr.push_back(std::move(val));
        ws();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
        return false;
      }
    }
    if (c == '"') return string(v);
    if (lit("true")) {
      v->kind = Json::kBool;
      v->b = true;
      return true;
    }
    if (lit("false")) {
      v->kind = Json::kBool;
      return true;
    }
    if (lit("null")) return true;
    char* end = nullptr;
    v->num = std::strtod(s_.c_str() + i_, &end);
    // strtod took nothing, so no number starts here.
    if (end == s_.c_str() + i_) return false;
    v->kind = Json::kNum;
    i_ = static_cast<size_t>(end - s_.c_str());
    return true;
  }
  bool string(Json* v) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    v->kind = Json::kStr;
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"') {
      // Skipping the backslash keeps an escaped quote from ending the string.
      if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
      v->str.push_back(s_[i_++]);
    }
    // The text ended before the closing quote.
    if (i_ >= s_.size()) return false;
    ++i_;
    return true;
  }
  const std::string& s_;
  size_t i_ = 0;
};

}  // namespace m68k_vectors
