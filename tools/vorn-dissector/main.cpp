// Copyright (c) VornRemote developers. Licensed under the MIT license.
//
// vorn-dissector-table: prints the message table of the capture dissector from the message
// catalogue; `--check FILE` says whether the dissector FILE carries exactly that table (exit 1 when
// not), `--update FILE` writes it into FILE.

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "vorn-dissector/lua_message_table.h"

namespace {

std::optional<std::string> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int usage() {
  std::cerr << "usage: vorn-dissector-table [--check FILE | --update FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string table = vorn::dissector::luaMessageTable();
  if (argc == 1) {
    std::cout << table;
    return 0;
  }
  if (argc != 3) return usage();
  const std::string mode = argv[1];
  const std::string path = argv[2];
  if (mode != "--check" && mode != "--update") return usage();
  const std::optional<std::string> script = readAll(path);
  if (!script) {
    std::cerr << "vorn-dissector-table: cannot read " << path << "\n";
    return 2;
  }
  const std::optional<std::string> updated = vorn::dissector::replaceMessageTable(*script, table);
  if (!updated) {
    std::cerr << "vorn-dissector-table: " << path
              << " has no single message table between its marker lines\n";
    return 2;
  }
  if (mode == "--check") {
    if (*updated == *script) return 0;
    std::cerr << "vorn-dissector-table: the message table in " << path
              << " differs from the message catalogue; run vorn-dissector-table --update " << path << "\n";
    return 1;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << *updated;
  out.close();
  if (!out) {
    std::cerr << "vorn-dissector-table: cannot write " << path << "\n";
    return 2;
  }
  return 0;
}
