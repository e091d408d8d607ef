// The platform the box tests run on: a 100 x 31 text console whose input also offers the
// key-code protocol, the HII services with the system's own string packages compiled from
// resources/strings, and the engine's screen buffers.
#ifndef TESTS_ENGINE_UI_POPUP_TEST_FIXTURE_H
#define TESTS_ENGINE_UI_POPUP_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "boot/DriverState.h"
#include "emu/KeyCodeInput.h"
#include "emu/Platform.h"
#include "emu/TextConsole.h"
#include "emu/hii/EmuHii.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/SetupData.h"
#include "tests/common/PlatformTest.h"
#include "tools/strings/StringSource.h"

class PopupPlatformTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Console = &P().AddTextConsole();
    InitDriverLibrary();
    ASSERT_NE(emu::InstallKeyCodeInput(P(), *Console), nullptr);
    Hii = std::make_unique<emu::HiiServices>(P());
    std::string Dir = SourceRoot() + "/resources/strings/";
    hiibuild::StringTable Table(stringsrc::ParseLanguages(ReadText(Dir + "languages.txt"), "languages.txt"));
    std::vector<stringsrc::NamedId> Names;
    stringsrc::ParseStrings(ReadText(Dir + "engine.txt"), "engine.txt", &Table, &Names);
    PackageList = stringsrc::BuildPackageList(Table);
    EFI_HII_HANDLE Handle = nullptr;
    ASSERT_EQ(Hii->Database()->NewPackageList(Hii->Database(),
                                              reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(PackageList.data()),
                                              nullptr, &Handle),
              EFI_SUCCESS);
    EngineHiiHandle = Handle;
    ASSERT_EQ(AllocScreenBuffers(), EFI_SUCCESS);
    SelectTextMode();
    ASSERT_EQ(ScreenColumns, 100u);
    ASSERT_EQ(ScreenRows, 31u);
  }
  void TearDown() override {
    ResetDriverGlobals();
    Hii.reset();
    PlatformTest::TearDown();
  }

  static std::string SourceRoot() {
    std::string File = __FILE__;
    return File.substr(0, File.rfind("/tests/"));
  }
  static std::string ReadText(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Buffer;
    Buffer << In.rdbuf();
    return Buffer.str();
  }

  // The console's picture, one line per row.
  std::string Screen() const { return Console->Dump(); }
  bool ScreenShows(const std::string &Text) const { return Console->Dump().find(Text) != std::string::npos; }
  // The row of the console that first holds Text, or -1.
  int RowOf(const std::string &Text) const {
    for (UINTN Row = 0; Row < Console->Rows(); Row++) {
      if (Console->Line(Row).find(Text) != std::string::npos) {
        return static_cast<int>(Row);
      }
    }
    return -1;
  }

  emu::TextConsole *Console = nullptr;
  std::unique_ptr<emu::HiiServices> Hii;
  hiibuild::Bytes PackageList;
};

#endif  // TESTS_ENGINE_UI_POPUP_TEST_FIXTURE_H
