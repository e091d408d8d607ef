// The board's platform drivers' forms and their Config Access (see BoardForms.h).
#include "firmware/loader/BoardForms.h"

#include "efi/Guids.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/HiiConfig.h"
#include "efi/Protocol/HiiDatabase.h"
#include "firmware/loader/LoaderLog.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"

// The board's package lists one after the other, linked in by BoardVolume.S.
extern "C" const UINT8 Am4BoardForms[];
// One past the last byte of the lists; RegisterBoardForms uses it as the bound of its walk.
extern "C" const UINT8 Am4BoardFormsEnd[];

namespace {

constexpr UINT32 kVariableAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINTN kStoreLimit = 0x10000;  // the largest buffer varstore accepted

#pragma pack(push, 1)
// Packed because a device path is a run of adjacent nodes: the reader finds End by adding the
// vendor node's length to its address.
struct BoardDriverPath {
  VENDOR_DEVICE_PATH Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)

// One is allocated for each package list and stays allocated, since the installed interfaces point
// into it. The access functions never look at it: they find the store from the GUID and name in
// the configuration text.
struct BoardDriver {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access;
  BoardDriverPath Path;
  EFI_HANDLE Handle;
  EFI_HII_HANDLE HiiHandle;
};

INT32 HexValue(CHAR16 C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

// The number of hex digits at Text (up to '&' or the end) into *Value; FALSE when malformed.
BOOLEAN ReadHexNumber(const CHAR16 *Text, UINT64 *Value) {
  UINT64 V = 0;
  UINTN Digits = 0;
  for (; Text[Digits] != 0 && Text[Digits] != u'&'; Digits++) {
    INT32 D = HexValue(Text[Digits]);
    // Sixteen hex digits fill 64 bits, so a seventeenth is refused before V could overflow. "1F&"
    // gives 1 * 16 + 15 = 31.
    if (D < 0 || Digits == 16) {
      return FALSE;
    }
    V = V * 16 + static_cast<UINT64>(D);
  }
  *Value = V;
  return Digits > 0;
}

// The end of the furthest OFFSET/WIDTH block of a configuration (0 when it has none).
UINT64 BlocksEnd(const CHAR16 *Config) {
  UINT64 End = 0;
  // Offsets and widths are hex. Blocks OFFSET=4, WIDTH=2 and OFFSET=10, WIDTH=8 end at 6 and 24,
  // so the result is 24.
  for (const CHAR16 *At = WideStrFind(Config, u"&OFFSET="); At != nullptr; At = WideStrFind(At + 1, u"&OFFSET=")) {
    UINT64 Offset = 0;
    UINT64 Width = 0;
    const CHAR16 *WidthAt = WideStrFind(At, u"&WIDTH=");
    if (!ReadHexNumber(At + 8, &Offset) || WidthAt == nullptr || !ReadHexNumber(WidthAt + 7, &Width) ||
        Offset > kStoreLimit || Width > kStoreLimit) {
      // A malformed block reports an end above the limit, so the caller's single comparison
      // rejects it together with an oversized one. With both numbers capped here, the sum below
      // cannot overflow.
      return kStoreLimit + 1;
    }
    End = Offset + Width > End ? Offset + Width : End;
  }
  return End;
}

EFI_STATUS EFIAPI BoardExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING Request,
                                     EFI_STRING *Progress, EFI_STRING *Results) {
  if (Progress == nullptr || Results == nullptr || Request == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  *Results = nullptr;
  EFI_GUID Guid = {};
  CHAR16 Name[64];
  if (!ParseConfigHeader(Request, &Guid, Name, 64) || HiiConfigRoutingProtocol() == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Size = 0;
  UINT8 *Store = static_cast<UINT8 *>(ReadVariableAlloc(Name, &Guid, nullptr, &Size));
  if (Store == nullptr) {
    return EFI_NOT_FOUND;  // nothing stored yet: the setup takes the defaults
  }
  // A request for the whole store names no block: ask for all of it.
  CHAR16 *Whole = nullptr;
  const CHAR16 *Asked = Request;
  if (WideStrFind(Request, u"&OFFSET=") == nullptr) {
    // The added text takes 16 characters plus at most 8 hex digits and the terminator, which 40
    // covers. A 32-byte store is asked for as "&OFFSET=0&WIDTH=20".
    const UINTN Chars = WideStrLen(Request) + 40;
    Whole = static_cast<CHAR16 *>(PoolAllocZeroed(Chars * sizeof(CHAR16)));
    if (Whole == nullptr) {
      FreeAndNull(reinterpret_cast<VOID **>(&Store));
      return EFI_OUT_OF_RESOURCES;
    }
    WideSPrintN(Whole, Chars, u"%s&OFFSET=0&WIDTH=%x", Request, static_cast<UINT32>(Size));
    Asked = Whole;
  }
  EFI_STRING Where = nullptr;
  // BlockToConfig allocates the Results text, which passes to the caller. Progress moves to the
  // end of Request only on success; otherwise it still points at the start.
  EFI_STATUS Status = HiiConfigRoutingProtocol()->BlockToConfig(HiiConfigRoutingProtocol(), const_cast<CHAR16 *>(Asked),
                                                                Store, Size, Results, &Where);
  if (!EFI_ERROR(Status)) {
    *Progress = Request + WideStrLen(Request);
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Whole));
  FreeAndNull(reinterpret_cast<VOID **>(&Store));
  return Status;
}

EFI_STATUS EFIAPI BoardRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING Configuration,
                                   EFI_STRING *Progress) {
  if (Progress == nullptr || Configuration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  EFI_GUID Guid = {};
  CHAR16 Name[64];
  if (!ParseConfigHeader(Configuration, &Guid, Name, 64) || HiiConfigRoutingProtocol() == nullptr) {
    SerialLine(u"board forms: a configuration without a varstore header");
    return EFI_NOT_FOUND;
  }
  // Without an offset there is no place in the buffer to write to, so nothing is stored.
  if (WideStrFind(Configuration, u"&OFFSET=") == nullptr) {
    SerialLine(u"board forms: %s %g not stored: a name/value configuration (only buffer varstores are kept)", Name,
               &Guid);
    return EFI_UNSUPPORTED;
  }
  const UINT64 Needed = BlocksEnd(Configuration);
  if (Needed > kStoreLimit) {
    SerialLine(u"board forms: %s %g not stored: its blocks end beyond the store limit of %d bytes", Name, &Guid,
               static_cast<UINT32>(kStoreLimit));
    return EFI_INVALID_PARAMETER;
  }
  UINTN Stored = 0;
  // These attributes serve a variable that does not exist yet. An existing one has to be written
  // with its own, as SetVariable refuses a change of attributes.
  UINT32 Attributes = kVariableAttributes;
  UINT8 *Old = static_cast<UINT8 *>(ReadVariableAlloc(Name, &Guid, &Attributes, &Stored));
  // The store never shrinks. With 20 bytes stored and blocks ending at 24, it grows to 24 and the
  // new bytes start as zero; with 40 stored it stays 40.
  UINTN Size = Stored > Needed ? Stored : static_cast<UINTN>(Needed);
  UINT8 *Store = static_cast<UINT8 *>(PoolAllocZeroed(Size > 0 ? Size : 1));
  if (Store == nullptr) {
    FreeAndNull(reinterpret_cast<VOID **>(&Old));
    return EFI_OUT_OF_RESOURCES;
  }
  // The old contents go in first because ConfigToBlock changes only the bytes its blocks name;
  // without this the other settings would be saved as zero.
  if (Old != nullptr) {
    CopyBytes(Store, Old, Stored);
    FreeAndNull(reinterpret_cast<VOID **>(&Old));
  }
  // ConfigToBlock overwrites its size argument, so it gets a copy and SetVariable still writes the
  // full Size.
  UINTN BlockSize = Size;
  EFI_STRING Where = nullptr;
  EFI_STATUS Status =
      HiiConfigRoutingProtocol()->ConfigToBlock(HiiConfigRoutingProtocol(), Configuration, Store, &BlockSize, &Where);
  if (!EFI_ERROR(Status)) {
    Status = gRT->SetVariable(Name, &Guid, Attributes, Size, Store);
  }
  if (!EFI_ERROR(Status)) {
    *Progress = Configuration + WideStrLen(Configuration);
  } else {
    SerialLine(u"board forms: %s %g not stored: %r", Name, &Guid, Status);
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Store));
  return Status;
}

// No question gets interactive handling here; values pass only through the extract and route
// functions.
EFI_STATUS EFIAPI BoardCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                                EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

}  // namespace

// On FALSE, Guid and Name may be partly written, and Name may lack its terminator, so callers must
// use them only after TRUE.
BOOLEAN ParseConfigHeader(const CHAR16 *Config, EFI_GUID *Guid, CHAR16 *Name, UINTN NameChars) {
  if (Config == nullptr || WideStrCompareN(Config, u"GUID=", 5) != 0) {
    return FALSE;
  }
  UINT8 *Bytes = reinterpret_cast<UINT8 *>(Guid);
  for (UINTN I = 0; I < 16; I++) {
    INT32 High = HexValue(Config[5 + 2 * I]);
    // Low is read only when High was a digit, so a text that ends early stops at its terminator.
    // The pairs are the GUID's bytes in memory order: "7856" gives 0x78, then 0x56.
    INT32 Low = High >= 0 ? HexValue(Config[6 + 2 * I]) : -1;
    if (Low < 0) {
      return FALSE;
    }
    Bytes[I] = static_cast<UINT8>(High * 16 + Low);
  }
  const CHAR16 *At = Config + 5 + 32;
  if (WideStrCompareN(At, u"&NAME=", 6) != 0) {
    return FALSE;
  }
  At += 6;
  UINTN Count = 0;
  // Each name character is four hex digits: "00530065" gives "Se". A group cut short meets '&' or
  // the terminator and fails.
  for (; At[0] != 0 && At[0] != u'&'; At += 4) {
    UINT32 C = 0;
    for (UINTN D = 0; D < 4; D++) {
      INT32 V = HexValue(At[D]);
      if (V < 0) {
        return FALSE;
      }
      C = C * 16 + static_cast<UINT32>(V);
    }
    // Keeps one place for the terminator: a 64-character buffer takes names of up to 63.
    if (Count + 1 >= NameChars) {
      return FALSE;
    }
    Name[Count++] = static_cast<CHAR16>(C);
  }
  Name[Count] = 0;
  return Count > 0;
}

EFI_STATUS RegisterBoardForms(VOID) {
  if (HiiDatabaseProtocol() == nullptr && EFI_ERROR(LocateHiiProtocols())) {
    return EFI_NOT_FOUND;
  }
  UINTN Count = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  const UINT8 *At = Am4BoardForms;
  while (At + sizeof(EFI_HII_PACKAGE_LIST_HEADER) <= Am4BoardFormsEnd && !EFI_ERROR(Status)) {
    UINT32 Length = 0;
    // The length follows the 16-byte GUID. It is copied out because a list may start at an
    // unaligned address.
    CopyBytes(&Length, At + 16, sizeof(Length));
    // The lower bound makes the walk advance on every pass; the upper bound keeps the list inside
    // the linked data.
    if (Length < sizeof(EFI_HII_PACKAGE_LIST_HEADER) || Length > static_cast<UINTN>(Am4BoardFormsEnd - At)) {
      Status = EFI_VOLUME_CORRUPTED;
      break;
    }
    BoardDriver *Driver = static_cast<BoardDriver *>(PoolAllocZeroed(sizeof(BoardDriver)));
    if (Driver == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    Driver->Access.ExtractConfig = BoardExtractConfig;
    Driver->Access.RouteConfig = BoardRouteConfig;
    Driver->Access.Callback = BoardCallback;
    Driver->Path.Vendor.Header.Type = HARDWARE_DEVICE_PATH;
    Driver->Path.Vendor.Header.SubType = HW_VENDOR_DP;
    // The node's 20 bytes fit the low length byte; the high byte is already zero from the
    // allocation.
    Driver->Path.Vendor.Header.Length[0] = sizeof(VENDOR_DEVICE_PATH);
    CopyBytes(&Driver->Path.Vendor.Guid, At, sizeof(EFI_GUID));  // the package list's GUID
    Driver->Path.End.Type = END_DEVICE_PATH_TYPE;
    Driver->Path.End.SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    Driver->Path.End.Length[0] = END_DEVICE_PATH_LENGTH;
    // Handle is null at this point, so the call creates a new handle. It must exist before
    // NewPackageList, which ties the forms to it so that their Config Access can be found.
    Status = gBS->InstallMultipleProtocolInterfaces(&Driver->Handle, &gEfiDevicePathProtocolGuid, &Driver->Path,
                                                    &gEfiHiiConfigAccessProtocolGuid, &Driver->Access, nullptr);
    if (!EFI_ERROR(Status)) {
      Status = HiiDatabaseProtocol()->NewPackageList(HiiDatabaseProtocol(),
                                                     reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(At),
                                                     Driver->Handle, &Driver->HiiHandle);
    }
    if (!EFI_ERROR(Status)) {
      Count++;
    }
    At += Length;
  }
  // Reached after a failure too: Count then covers the lists registered before it, which stay
  // installed, and Status carries the error.
  ConsoleLine(u"board forms: %d package lists", static_cast<UINT32>(Count));
  return Status;
}
