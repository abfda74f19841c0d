// Whole-file reads and writes for tests: a missing file reads as empty.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

inline std::string read_file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> read_file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void write_file_text(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

inline void write_file_bytes(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// What the symbolic link at path names; "" when path is no link.
inline std::string read_link_text(const std::string& path) {
  char named[4096];
  const ssize_t n = readlink(path.c_str(), named, sizeof named);
  return n > 0 ? std::string(named, static_cast<size_t>(n)) : std::string();
}

// A symbol map of the assembler builds: "<hex address> <kind> <name>" per line; name -> address.
inline std::map<std::string, uint32_t> read_symbol_map(const std::string& path) {
  std::map<std::string, uint32_t> out;
  std::ifstream in(path);
  std::string addr, kind, name;
  while (in >> addr >> kind >> name) out[name] = static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
  return out;
}
