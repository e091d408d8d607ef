// Names of GUIDs and status codes.
#include "emu/Names.h"

#include <cstdio>
#include <vector>

#include "efi/Guids.h"

namespace emu {

namespace {

// Holds the GUID's address, not a copy, so the table does not depend on the order in which global
// objects are initialized.
struct GuidNameRow {
  const EFI_GUID *Guid;
  const char *Name;
};

// GuidName searches this table from the top and stops at the first match, so a second row for the
// same GUID would never be used. A GUID with no row here still gets a name if AddGuidName supplied
// one.
const GuidNameRow kGuidNames[] = {
    {&gEfiLoadedImageProtocolGuid, "EfiLoadedImageProtocol"},
    {&gEfiDevicePathProtocolGuid, "EfiDevicePathProtocol"},
    {&gEfiSimpleTextInProtocolGuid, "EfiSimpleTextInProtocol"},
    {&gEfiSimpleTextInputExProtocolGuid, "EfiSimpleTextInputExProtocol"},
    {&gEfiSimpleTextOutProtocolGuid, "EfiSimpleTextOutProtocol"},
    {&gEfiGraphicsOutputProtocolGuid, "EfiGraphicsOutputProtocol"},
    {&gEfiSimplePointerProtocolGuid, "EfiSimplePointerProtocol"},
    {&gEfiHiiPackageListProtocolGuid, "EfiHiiPackageListProtocol"},
    {&gEfiHiiDatabaseProtocolGuid, "EfiHiiDatabaseProtocol"},
    {&gEfiHiiStringProtocolGuid, "EfiHiiStringProtocol"},
    {&gEfiHiiFontProtocolGuid, "EfiHiiFontProtocol"},
    {&gEfiHiiConfigRoutingProtocolGuid, "EfiHiiConfigRoutingProtocol"},
    {&gEfiHiiConfigAccessProtocolGuid, "EfiHiiConfigAccessProtocol"},
    {&gEfiFormBrowser2ProtocolGuid, "EfiFormBrowser2Protocol"},
    {&gEfiStatusCodeRuntimeProtocolGuid, "EfiStatusCodeRuntimeProtocol"},
    {&gEfiFirmwareVolume2ProtocolGuid, "EfiFirmwareVolume2Protocol"},
    {&gEfiComponentNameProtocolGuid, "EfiComponentNameProtocol"},
    {&gEfiComponentName2ProtocolGuid, "EfiComponentName2Protocol"},
    {&gEfiDiskIoProtocolGuid, "EfiDiskIoProtocol"},
    {&gEfiBlockIoProtocolGuid, "EfiBlockIoProtocol"},
    {&gEfiSimpleFileSystemProtocolGuid, "EfiSimpleFileSystemProtocol"},
    {&gEfiCpuIo2ProtocolGuid, "EfiCpuIo2Protocol"},
    {&gMsrAccessProtocolGuid, "MsrAccessProtocol"},
    {&gEfiLegacyBiosProtocolGuid, "EfiLegacyBiosProtocol"},
    {&gEfiGlobalVariableGuid, "EfiGlobalVariable"},
    {&gEfiHobListGuid, "EfiHobList"},
    {&gEfiEventReadyToBootGuid, "EfiEventReadyToBoot"},
    {&gConsoleControlProtocolGuid, "ConsoleControlProtocol"},
    {&gPointerDeviceProtocolGuid, "PointerDeviceProtocol"},
    {&gMousePointerProtocolGuid, "MousePointerProtocol"},
    {&gKeyCodeInputProtocolGuid, "KeyCodeInputProtocol"},
    {&gPostScreenOverrideProtocolGuid, "PostScreenOverrideProtocol"},
    {&gSataDeviceProtocolGuid, "SataDeviceProtocol"},
    {&gBootTimeManagerProtocolGuid, "BootTimeManagerProtocol"},
    {&gBootLogoInvalidateProtocolGuid, "BootLogoInvalidateProtocol"},
    {&gPostKeyServiceProtocolGuid, "PostKeyServiceProtocol"},
    {&gSetupValueAccessProtocolGuid, "SetupValueAccessProtocol"},
    {&gBootFlowVariableGuid, "BootFlowVariable"},
    {&gSetupDataSectionGuid, "SetupDataSection"},
};

// Status is compared as a whole value. Error codes have the top bit set and warnings do not, so
// EFI_LOAD_ERROR and EFI_WARN_UNKNOWN_GLYPH stay apart although both have the low number 1.
struct StatusNameRow {
  EFI_STATUS Status;
  const char *Name;
};

const StatusNameRow kStatusNames[] = {
    {EFI_SUCCESS, "EFI_SUCCESS"},
    {EFI_LOAD_ERROR, "EFI_LOAD_ERROR"},
    {EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER"},
    {EFI_UNSUPPORTED, "EFI_UNSUPPORTED"},
    {EFI_BAD_BUFFER_SIZE, "EFI_BAD_BUFFER_SIZE"},
    {EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
    {EFI_NOT_READY, "EFI_NOT_READY"},
    {EFI_DEVICE_ERROR, "EFI_DEVICE_ERROR"},
    {EFI_WRITE_PROTECTED, "EFI_WRITE_PROTECTED"},
    {EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES"},
    {EFI_VOLUME_CORRUPTED, "EFI_VOLUME_CORRUPTED"},
    {EFI_VOLUME_FULL, "EFI_VOLUME_FULL"},
    {EFI_NO_MEDIA, "EFI_NO_MEDIA"},
    {EFI_MEDIA_CHANGED, "EFI_MEDIA_CHANGED"},
    {EFI_NOT_FOUND, "EFI_NOT_FOUND"},
    {EFI_ACCESS_DENIED, "EFI_ACCESS_DENIED"},
    {EFI_NO_RESPONSE, "EFI_NO_RESPONSE"},
    {EFI_NO_MAPPING, "EFI_NO_MAPPING"},
    {EFI_TIMEOUT, "EFI_TIMEOUT"},
    {EFI_NOT_STARTED, "EFI_NOT_STARTED"},
    {EFI_ALREADY_STARTED, "EFI_ALREADY_STARTED"},
    {EFI_ABORTED, "EFI_ABORTED"},
    {EFI_ICMP_ERROR, "EFI_ICMP_ERROR"},
    {EFI_TFTP_ERROR, "EFI_TFTP_ERROR"},
    {EFI_PROTOCOL_ERROR, "EFI_PROTOCOL_ERROR"},
    {EFI_INCOMPATIBLE_VERSION, "EFI_INCOMPATIBLE_VERSION"},
    {EFI_SECURITY_VIOLATION, "EFI_SECURITY_VIOLATION"},
    {EFI_CRC_ERROR, "EFI_CRC_ERROR"},
    {EFI_END_OF_MEDIA, "EFI_END_OF_MEDIA"},
    {EFI_END_OF_FILE, "EFI_END_OF_FILE"},
    {EFI_INVALID_LANGUAGE, "EFI_INVALID_LANGUAGE"},
    {EFI_COMPROMISED_DATA, "EFI_COMPROMISED_DATA"},
    {EFI_IP_ADDRESS_CONFLICT, "EFI_IP_ADDRESS_CONFLICT"},
    {EFI_HTTP_ERROR, "EFI_HTTP_ERROR"},
    {EFI_INTERRUPT_PENDING, "EFI_INTERRUPT_PENDING"},
    {EFI_REQUEST_UNLOAD_IMAGE, "EFI_REQUEST_UNLOAD_IMAGE"},
    {EFI_NOT_AVAILABLE_YET, "EFI_NOT_AVAILABLE_YET"},
    {EFI_WARN_UNKNOWN_GLYPH, "EFI_WARN_UNKNOWN_GLYPH"},
    {EFI_WARN_DELETE_FAILURE, "EFI_WARN_DELETE_FAILURE"},
    {EFI_WARN_WRITE_FAILURE, "EFI_WARN_WRITE_FAILURE"},
    {EFI_WARN_BUFFER_TOO_SMALL, "EFI_WARN_BUFFER_TOO_SMALL"},
    {EFI_WARN_STALE_DATA, "EFI_WARN_STALE_DATA"},
    {EFI_WARN_FILE_SYSTEM, "EFI_WARN_FILE_SYSTEM"},
    {EFI_WARN_RESET_REQUIRED, "EFI_WARN_RESET_REQUIRED"},
};

// The list is built on first use, so names can be added even while other global objects are being
// constructed. It belongs to the process, not to a platform: names added for one platform are seen
// by the others and outlive it.
std::vector<std::pair<EFI_GUID, std::string>> &ExtraNames() {
  static std::vector<std::pair<EFI_GUID, std::string>> Names;
  return Names;
}

}  // namespace

std::string GuidText(const EFI_GUID &Guid) {
  // The text has 32 hex digits and 4 dashes, which with the final zero makes 37 bytes.
  char Text[40];
  // The first three fields are printed as numbers and the last eight bytes in memory order. On a
  // little-endian machine the text therefore differs from a byte dump: a Data1 shown as 8BE4DF61
  // is stored as 61 DF E4 8B.
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

// The built-in table goes first, so an added name cannot replace a built-in one. Among added names
// the earliest for a GUID wins.
std::string GuidName(const EFI_GUID &Guid) {
  for (const GuidNameRow &Row : kGuidNames) {
    if (GuidEqual(Row.Guid, &Guid)) {
      return Row.Name;
    }
  }
  for (const auto &Extra : ExtraNames()) {
    if (GuidEqual(&Extra.first, &Guid)) {
      return Extra.second;
    }
  }
  return GuidText(Guid);
}

// Both arguments are copied, so the caller need not keep them. Duplicates are not checked: a
// second name for the same GUID is stored, but lookups keep returning the first.
void AddGuidName(const EFI_GUID &Guid, const std::string &Name) { ExtraNames().emplace_back(Guid, Name); }

std::string StatusName(EFI_STATUS Status) {
  for (const StatusNameRow &Row : kStatusNames) {
    if (Row.Status == Status) {
      return Row.Name;
    }
  }
  // Sixteen hex digits, the "0x" and the final zero need 19 bytes. The cast is needed because
  // EFI_STATUS has the machine's word size, while %llX expects a long long. A nameless value of
  // 255 comes out as "0xFF".
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Status));
  return Text;
}

}  // namespace emu
