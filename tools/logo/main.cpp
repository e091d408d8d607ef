// am4-logo: writes the demo board's boot logo.
//
//   am4-logo --output FILE.bmp
#include <iostream>
#include <string>

#include "tools/logo/LogoArt.h"

int main(int Argc, char **Argv) {
  if (Argc != 3 || std::string(Argv[1]) != "--output") {
    std::cerr << "usage: am4-logo --output FILE.bmp\n";
    return 2;
  }
  std::string Error;
  if (!logo::WriteBootLogo(Argv[2], &Error)) {
    std::cerr << "am4-logo: " << Error << "\n";
    return 1;
  }
  return 0;
}
