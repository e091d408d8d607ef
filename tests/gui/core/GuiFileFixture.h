// Three emulated volumes over temporary host folders for the file layer and image cache
// tests: fs0 "DATA", fs1 "BOOT DISK" (the volume the driver was loaded from) and fs2
// "USB STICK" (removable). The driver's image handle carries a Loaded Image whose device
// is fs1.
#ifndef TESTS_GUI_CORE_GUI_FILE_FIXTURE_H
#define TESTS_GUI_CORE_GUI_FILE_FIXTURE_H

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boot/DriverState.h"
#include "efi/Guids.h"
#include "efi/Protocol/LoadedImage.h"
#include "emu/storage/Storage.h"
#include "setup_model/HelperLib.h"
#include "tests/common/PlatformTest.h"

class GuiFileFixture : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    DriverLibraryInit(nullptr, ST());
    char Template[] = "/tmp/am4guifileXXXXXX";
    Root_ = mkdtemp(Template);
  }

  void TearDown() override {
    PlatformTest::TearDown();
    std::error_code Ignored;
    std::filesystem::remove_all(Root_, Ignored);
  }

  void AddVolumes(bool WithBootImage = true) {
    const char16_t *Labels[] = {u"DATA", u"BOOT DISK", u"USB STICK"};
    for (int I = 0; I < 3; I++) {
      std::string Folder = Root_ + "/v" + std::to_string(I);
      std::filesystem::create_directories(Folder);
      Folders_.push_back(Folder);
      Volumes_.push_back(emu::AddHostFolderVolume(P(), Folder, Labels[I], I == 2));
      ASSERT_NE(Volumes_.back(), nullptr);
    }
    if (WithBootImage) {
      Image_ = {};
      Image_.DeviceHandle = Volumes_[1];
      EFI_HANDLE Handle = nullptr;
      ASSERT_EQ(BS()->InstallProtocolInterface(&Handle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE, &Image_),
                EFI_SUCCESS);
      gImageHandle = Handle;  // as the image entry would have kept it
    }
  }

  void WriteHostFile(int Volume, const std::string &Name, const std::string &Bytes) {
    std::ofstream Out(Folders_[(size_t)Volume] + "/" + Name, std::ios::binary);
    Out.write(Bytes.data(), (std::streamsize)Bytes.size());
  }
  void WriteHostFile(int Volume, const std::string &Name, const std::vector<uint8_t> &Bytes) {
    WriteHostFile(Volume, Name, std::string(Bytes.begin(), Bytes.end()));
  }
  void RemoveHostFile(int Volume, const std::string &Name) {
    std::filesystem::remove(Folders_[(size_t)Volume] + "/" + Name);
  }

  std::string Root_;
  std::vector<std::string> Folders_;
  std::vector<EFI_HANDLE> Volumes_;
  EFI_LOADED_IMAGE_PROTOCOL Image_{};
};

#endif  // TESTS_GUI_CORE_GUI_FILE_FIXTURE_H
