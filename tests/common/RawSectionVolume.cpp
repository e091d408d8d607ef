/*
 * Serves byte vectors through the ReadSection callback of a firmware volume protocol. Sections and
 * chosen errors sit in two maps keyed by the raw bytes of the file GUID, and a read looks in the
 * error map first. Install has to run before a read can succeed, because the served copy is
 * allocated from the platform it remembers.
 */
#include "tests/common/RawSectionVolume.h"

#include <cstring>

#include "efi/Guids.h"

RawSectionVolume::RawSectionVolume() {
  Fv_.Protocol.ReadSection = ReadSection;
  Fv_.Owner = this;
}

std::string RawSectionVolume::Key(const EFI_GUID &Guid) {
  return std::string(reinterpret_cast<const char *>(&Guid), sizeof(EFI_GUID));
}

void RawSectionVolume::SetFile(const EFI_GUID &Name, std::vector<UINT8> Section) {
  Files_[Key(Name)] = std::move(Section);
}

void RawSectionVolume::SetError(const EFI_GUID &Name, EFI_STATUS Status) { Errors_[Key(Name)] = Status; }

EFI_HANDLE RawSectionVolume::Install(emu::Platform &P) {
  // Later calls return the first handle and ignore P, even if it is another platform.
  if (Handle_ == nullptr) {
    P_ = &P;
    Handle_ = P.InstallProtocol(nullptr, gEfiFirmwareVolume2ProtocolGuid, &Fv_.Protocol);
  }
  return Handle_;
}

EFI_STATUS EFIAPI RawSectionVolume::ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                                                EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer,
                                                UINTN *BufferSize, UINT32 *AuthenticationStatus) {
  // Protocol is the first member of Instance, so both share one address; this cast breaks if
  // another member is put before it.
  RawSectionVolume *Self = reinterpret_cast<const Instance *>(This)->Owner;
  Self->Reads_++;
  if (NameGuid == nullptr || Buffer == nullptr || BufferSize == nullptr || AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *AuthenticationStatus = 0;
  auto Error = Self->Errors_.find(Key(*NameGuid));
  if (Error != Self->Errors_.end()) {
    return Error->second;
  }
  auto File = Self->Files_.find(Key(*NameGuid));
  if (File == Self->Files_.end() || SectionType != EFI_SECTION_RAW || SectionInstance != 0) {
    return EFI_NOT_FOUND;
  }
  VOID *Copy = nullptr;
  if (Self->P_ == nullptr ||
      Self->P_->BootServices()->AllocatePool(EfiBootServicesData, File->second.size(), &Copy) != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!File->second.empty()) {  // an empty section has no bytes to copy
    std::memcpy(Copy, File->second.data(), File->second.size());
  }
  *Buffer = Copy;
  *BufferSize = File->second.size();
  return EFI_SUCCESS;
}
