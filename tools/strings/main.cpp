// am4-strings: compiles the system's own string sources into its HII package list.
//
//   am4-strings LANGUAGES OUT.hpk OUT_HEADER.h SOURCE...
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/hiibuild/PackageList.h"
#include "tools/strings/StringSource.h"

// Languages are parsed first because the string table is built from them, and the sources then
// fill that table in argument order.
int main(int argc, char **argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s LANGUAGES OUT.hpk OUT_HEADER.h SOURCE...\n", argv[0]);
    return 2;
  }
  try {
    hiibuild::Bytes lang_file = hiibuild::ReadFile(argv[1]);
    hiibuild::StringTable table(
        stringsrc::ParseLanguages(std::string(lang_file.begin(), lang_file.end()), argv[1]));
    // One table and one name list serve all the sources, so an id or name repeated in a later file
    // is still caught.
    std::vector<stringsrc::NamedId> names;
    for (int i = 4; i < argc; ++i) {
      hiibuild::Bytes src = hiibuild::ReadFile(argv[i]);
      stringsrc::ParseStrings(std::string(src.begin(), src.end()), argv[i], &table, &names);
    }
    // Both outputs are written after every source has parsed, so a malformed line leaves the
    // earlier files alone.
    hiibuild::WriteFile(argv[2], stringsrc::BuildPackageList(table));
    std::string header = stringsrc::RenderHeader(names);
    hiibuild::WriteFile(argv[3], hiibuild::Bytes(header.begin(), header.end()));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "am4-strings: %s\n", e.what());
    return 1;
  }
  return 0;
}
