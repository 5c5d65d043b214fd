// ostramere-command-table: a test-only tool that writes the dispatcher's
// command table (names, classes, argument keys and kinds in reading order,
// reply shapes), the events' payload shapes and every record they name as
// JSON, so the page's client and its reply types are held against the table
// itself rather than against a copy of it.
//
//   ostramere-command-table <output.json>
//
// The file is written under a temporary name beside the target and renamed
// when complete, so a reader never sees half a table.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "app/ipc/dispatcher.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ostramere-command-table <output.json>\n";
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path target = argv[1];
  fs::path part = target;
  part += ".part";
  auto table = ostramere::command_table_json(ostramere::command_table(), ostramere::event_table());
  if (!table) {
    std::cerr << table.error() << "\n";
    return 1;
  }
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << ostramere::json::write_pretty(*table) << '\n';
    out.close();
    if (!out) {
      std::cerr << "Could not write " << part << ".\n";
      fs::remove(part, ec);
      return 1;
    }
  }
  fs::rename(part, target, ec);
  if (ec) {
    std::cerr << "Could not rename " << part << " to " << target << ": " << ec.message() << ".\n";
    fs::remove(part, ec);
    return 1;
  }
  return 0;
}
