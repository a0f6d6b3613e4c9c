// templates_generate: the build step that turns one page template into C++.
//
//   templates_generate --namespace Vellamy::Views --header-include vellamy/src/views/home.h
//                      vellamy/src/views/home.weft OUT.h OUT.cc
//
// The function is named after the template's file name. A syntax error prints
// "FILE:LINE: error: ..." and exits with status 1, writing nothing. An output
// whose text is unchanged is left untouched, so that what includes it is not
// rebuilt.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/templates/generator.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_if_changed(const std::string& path, const std::string& text) {
  if (std::filesystem::exists(path) && read_file(path) == text) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw Exception("cannot write " + path);
}

int usage() {
  std::cerr << "usage: templates_generate [--namespace NS] --header-include PATH TEMPLATE OUT.h "
               "OUT.cc\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Templates::Unit unit;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--namespace" || arg == "--header-include") && i + 1 < argc) {
      (arg == "--namespace" ? unit.name_space : unit.header_include) = argv[++i];
      continue;
    }
    files.emplace_back(arg);
  }
  if (files.size() != 3 || unit.header_include.empty()) return usage();
  unit.file = files[0];
  unit.function = std::filesystem::path(files[0]).stem().string();
  try {
    const Templates::GeneratedCode code = Templates::generate(read_file(unit.file), unit);
    write_if_changed(files[1], code.header);
    write_if_changed(files[2], code.source);
  } catch (const Exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
