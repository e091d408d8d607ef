// A Firmware Volume 2 protocol for tests whose files each hold one RAW section (instance 0),
// as the platform's volumes carry logos and other pictures; a file may answer a chosen error
// instead. Served copies come from the boot-services pool (the caller frees them).
#ifndef TESTS_COMMON_RAW_SECTION_VOLUME_H
#define TESTS_COMMON_RAW_SECTION_VOLUME_H

#include <map>
#include <string>
#include <vector>

#include "efi/Protocol/FirmwareVolume2.h"
#include "emu/Platform.h"

class RawSectionVolume {
 public:
  RawSectionVolume();
  RawSectionVolume(const RawSectionVolume &) = delete;
  RawSectionVolume &operator=(const RawSectionVolume &) = delete;

  // The file's one RAW section; replaces an earlier one.
  void SetFile(const EFI_GUID &Name, std::vector<UINT8> Section);
  // ReadSection for the file answers Status (whatever the file holds).
  void SetError(const EFI_GUID &Name, EFI_STATUS Status);
  // Installs the protocol on a new handle of the platform (once); returns the handle.
  EFI_HANDLE Install(emu::Platform &P);

  EFI_FIRMWARE_VOLUME2_PROTOCOL *Protocol() { return &Fv_.Protocol; }
  // ReadSection calls so far, answered or not.
  size_t Reads() const { return Reads_; }

 private:
  struct Instance {
    EFI_FIRMWARE_VOLUME2_PROTOCOL Protocol;
    RawSectionVolume *Owner;
  };
  static EFI_STATUS EFIAPI ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                                       EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer,
                                       UINTN *BufferSize, UINT32 *AuthenticationStatus);
  static std::string Key(const EFI_GUID &Guid);

  Instance Fv_{};
  emu::Platform *P_ = nullptr;
  EFI_HANDLE Handle_ = nullptr;
  std::map<std::string, std::vector<UINT8>> Files_;
  std::map<std::string, EFI_STATUS> Errors_;
  size_t Reads_ = 0;
};

#endif  // TESTS_COMMON_RAW_SECTION_VOLUME_H
