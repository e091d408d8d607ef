// am4-board-dump: writes the package list of every demo-board driver to
// OUTDIR/<driver>.hpk and their names, one a line, to OUTDIR/BoardPackages.txt.
#include <cstdio>
#include <exception>
#include <string>

#include "tools/board/DemoBoard.h"
#include "tools/hiibuild/PackageList.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  try {
    std::string dir = argv[1];
    std::string list;
    for (const board::PlatformDriver &d : board::DemoBoardDrivers()) {
      hiibuild::WriteFile(dir + "/" + d.Name + ".hpk", d.PackageList);
      list += d.Name + ".hpk\n";
    }
    hiibuild::WriteFile(dir + "/BoardPackages.txt", hiibuild::Bytes(list.begin(), list.end()));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "am4-board-dump: %s\n", e.what());
    return 1;
  }
  return 0;
}
