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
extern "C" const UINT8 Am4BoardFormsEnd[];

namespace {

constexpr UINT32 kVariableAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINTN kStoreLimit = 0x10000;  // the largest buffer varstore accepted

#pragma pack(push, 1)
struct BoardDriverPath {
  VENDOR_DEVICE_PATH Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)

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
    if (D < 0 || Digits == 16) {
      return FALSE;
    }
    V = V * 16 + static_cast<UINT64>(D);
  }
  *Value = V;
  return Digits > 0;
}

// The furthest OFFSET/WIDTH block of a configuration (all zero when it has none).
struct BlockSpan {
  UINT64 End;
  UINT64 Offset;  // of the block that ends there (or of the first malformed one)
  UINT64 Width;
};

// The end of the furthest block; beyond kStoreLimit when a block is malformed or too far.
BlockSpan FurthestBlock(const CHAR16 *Config) {
  BlockSpan Span = {0, 0, 0};
  for (const CHAR16 *At = WideStrFind(Config, u"&OFFSET="); At != nullptr; At = WideStrFind(At + 1, u"&OFFSET=")) {
    UINT64 Offset = 0;
    UINT64 Width = 0;
    const CHAR16 *WidthAt = WideStrFind(At, u"&WIDTH=");
    if (!ReadHexNumber(At + 8, &Offset) || WidthAt == nullptr || !ReadHexNumber(WidthAt + 7, &Width) ||
        Offset > kStoreLimit || Width > kStoreLimit) {
      return {kStoreLimit + 1, Offset, Width};
    }
    if (Offset + Width > Span.End) {
      Span = {Offset + Width, Offset, Width};
    }
  }
  return Span;
}

// Where the elements after a configuration's header start (the '&' before the first one),
// or null when the header ends the text.
const CHAR16 *FirstElement(const CHAR16 *Config) {
  const CHAR16 *Path = WideStrFind(Config, u"&PATH=");
  if (Path == nullptr) {
    return nullptr;
  }
  for (const CHAR16 *At = Path + 6; *At != 0; At++) {
    if (*At == u'&') {
      return At;
    }
  }
  return nullptr;
}

// One "&NAME" or "&NAME=VALUE" element at At ('&' first): the name into Name (at most
// NameChars characters with the terminator) and the value's text and length (null without
// '='). The element after it through *Next (null at the end; a trailing '&' ends too).
// FALSE when the name is empty or too long, or the value holds other than hex digits.
BOOLEAN ReadElement(const CHAR16 *At, CHAR16 *Name, UINTN NameChars, const CHAR16 **Value, UINTN *Digits,
                    const CHAR16 **Next) {
  UINTN Count = 0;
  const CHAR16 *C = At + 1;
  for (; *C != 0 && *C != u'&' && *C != u'='; C++) {
    if (Count + 1 >= NameChars) {
      return FALSE;
    }
    Name[Count++] = *C;
  }
  Name[Count] = 0;
  *Value = nullptr;
  *Digits = 0;
  if (*C == u'=') {
    *Value = ++C;
    for (; *C != 0 && *C != u'&'; C++) {
      if (HexValue(*C) < 0) {
        return FALSE;
      }
      (*Digits)++;
    }
  }
  *Next = *C == u'&' && C[1] != 0 ? C : nullptr;
  return Count > 0;
}

// A name/value varstore: each element's value text is kept, as the configuration spells
// it, in the UEFI variable of the element's name under the store's GUID (with a terminator,
// so that an empty text is kept too). The setup decodes the text by its question's width.
EFI_STATUS ExtractNameValues(const CHAR16 *Request, const CHAR16 *Elements, const EFI_GUID *Guid,
                             EFI_STRING *Progress, EFI_STRING *Results) {
  const UINTN HeaderChars = static_cast<UINTN>(Elements - Request);
  UINTN Chars = HeaderChars + 1;
  // First pass: every element is stored; the answer's length.
  for (const CHAR16 *At = Elements; At != nullptr;) {
    CHAR16 Name[64];
    const CHAR16 *Value = nullptr;
    UINTN Digits = 0;
    const CHAR16 *Next = nullptr;
    UINTN Size = 0;
    EFI_GUID Store = *Guid;
    if (!ReadElement(At, Name, 64, &Value, &Digits, &Next) || Value != nullptr) {
      *Progress = const_cast<CHAR16 *>(At);
      return EFI_INVALID_PARAMETER;
    }
    if (gRT->GetVariable(Name, &Store, nullptr, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
      *Progress = const_cast<CHAR16 *>(At);
      return EFI_NOT_FOUND;  // nothing stored yet: the setup takes the defaults
    }
    Chars += 2 + WideStrLen(Name) + Size / sizeof(CHAR16);
    At = Next;
  }
  CHAR16 *Answer = static_cast<CHAR16 *>(PoolAllocZeroed(Chars * sizeof(CHAR16)));
  if (Answer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyBytes(Answer, Request, HeaderChars * sizeof(CHAR16));
  UINTN Used = HeaderChars;
  EFI_STATUS Status = EFI_SUCCESS;
  for (const CHAR16 *At = Elements; At != nullptr && !EFI_ERROR(Status);) {
    CHAR16 Name[64];
    const CHAR16 *Value = nullptr;
    UINTN Digits = 0;
    const CHAR16 *Next = nullptr;
    (VOID)ReadElement(At, Name, 64, &Value, &Digits, &Next);
    UINTN Size = 0;
    CHAR16 *Text = static_cast<CHAR16 *>(ReadVariableAlloc(Name, const_cast<EFI_GUID *>(Guid), nullptr, &Size));
    UINTN TextChars = 0;
    BOOLEAN Hex = Text != nullptr && Size % sizeof(CHAR16) == 0 && Size >= sizeof(CHAR16);
    for (; Hex && TextChars + 1 < Size / sizeof(CHAR16); TextChars++) {
      Hex = HexValue(Text[TextChars]) >= 0;
    }
    // Only a text as the route stored it is answered: hex digits, then its terminator.
    if (!Hex || Text[TextChars] != 0 || Used + 2 + WideStrLen(Name) + TextChars >= Chars) {
      Status = Text == nullptr ? EFI_NOT_FOUND : EFI_VOLUME_CORRUPTED;
      *Progress = const_cast<CHAR16 *>(At);
    } else {
      WideSPrintN(Answer + Used, Chars - Used, u"&%s=%s", Name, Text);
      Used += WideStrLen(Answer + Used);
    }
    FreeAndNull(reinterpret_cast<VOID **>(&Text));
    At = Next;
  }
  if (EFI_ERROR(Status)) {
    FreeAndNull(reinterpret_cast<VOID **>(&Answer));
    return Status;
  }
  *Results = Answer;
  *Progress = const_cast<CHAR16 *>(Request) + WideStrLen(Request);
  return EFI_SUCCESS;
}

EFI_STATUS RouteNameValues(const CHAR16 *Configuration, const CHAR16 *Elements, const EFI_GUID *Guid,
                           const CHAR16 *StoreName, EFI_STRING *Progress) {
  // Every element is checked before any is stored.
  for (const CHAR16 *At = Elements; At != nullptr;) {
    CHAR16 Name[64];
    const CHAR16 *Value = nullptr;
    UINTN Digits = 0;
    const CHAR16 *Next = nullptr;
    if (!ReadElement(At, Name, 64, &Value, &Digits, &Next) || Value == nullptr) {
      SerialLine(u"board forms: %s %g not stored: a malformed name/value element", StoreName, Guid);
      *Progress = const_cast<CHAR16 *>(At);
      return EFI_INVALID_PARAMETER;
    }
    At = Next;
  }
  for (const CHAR16 *At = Elements; At != nullptr;) {
    CHAR16 Name[64];
    const CHAR16 *Value = nullptr;
    UINTN Digits = 0;
    const CHAR16 *Next = nullptr;
    (VOID)ReadElement(At, Name, 64, &Value, &Digits, &Next);
    CHAR16 *Text = static_cast<CHAR16 *>(PoolAllocZeroed((Digits + 1) * sizeof(CHAR16)));
    if (Text == nullptr) {
      *Progress = const_cast<CHAR16 *>(At);
      return EFI_OUT_OF_RESOURCES;
    }
    CopyBytes(Text, Value, Digits * sizeof(CHAR16));
    EFI_GUID Store = *Guid;
    EFI_STATUS Status = gRT->SetVariable(Name, &Store, kVariableAttributes, (Digits + 1) * sizeof(CHAR16), Text);
    SetBytes(Text, Digits * sizeof(CHAR16), 0);  // the value of a question
    FreeAndNull(reinterpret_cast<VOID **>(&Text));
    if (EFI_ERROR(Status)) {
      SerialLine(u"board forms: %s %g not stored: %r", Name, Guid, Status);
      *Progress = const_cast<CHAR16 *>(At);
      return Status;
    }
    At = Next;
  }
  *Progress = const_cast<CHAR16 *>(Configuration) + WideStrLen(Configuration);
  return EFI_SUCCESS;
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
  const CHAR16 *Elements = FirstElement(Request);
  if (Elements != nullptr && WideStrCompareN(Elements, u"&OFFSET=", 8) != 0) {
    return ExtractNameValues(Request, Elements, &Guid, Progress, Results);
  }
  UINTN Size = 0;
  UINT8 *Store = static_cast<UINT8 *>(ReadVariableAlloc(Name, &Guid, nullptr, &Size));
  if (Store == nullptr) {
    return EFI_NOT_FOUND;  // nothing stored yet: the setup takes the defaults
  }
  // A request for the whole store names no block: ask for all of it.
  CHAR16 *Whole = nullptr;
  const CHAR16 *Asked = Request;
  if (Elements == nullptr) {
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
  const CHAR16 *Elements = FirstElement(Configuration);
  if (Elements == nullptr) {
    SerialLine(u"board forms: %s %g not stored: a configuration without values", Name, &Guid);
    return EFI_INVALID_PARAMETER;
  }
  if (WideStrCompareN(Elements, u"&OFFSET=", 8) != 0) {
    return RouteNameValues(Configuration, Elements, &Guid, Name, Progress);
  }
  const BlockSpan Furthest = FurthestBlock(Configuration);
  const UINT64 Needed = Furthest.End;
  if (Needed > kStoreLimit) {
    SerialLine(u"board forms: %s %g not stored: its block at 0x%lx of 0x%lx bytes ends beyond the store limit of %d "
               u"bytes",
               Name, &Guid, Furthest.Offset, Furthest.Width, static_cast<UINT32>(kStoreLimit));
    return EFI_INVALID_PARAMETER;
  }
  UINTN Stored = 0;
  UINT32 Attributes = kVariableAttributes;
  UINT8 *Old = static_cast<UINT8 *>(ReadVariableAlloc(Name, &Guid, &Attributes, &Stored));
  UINTN Size = Stored > Needed ? Stored : static_cast<UINTN>(Needed);
  UINT8 *Store = static_cast<UINT8 *>(PoolAllocZeroed(Size > 0 ? Size : 1));
  if (Store == nullptr) {
    FreeAndNull(reinterpret_cast<VOID **>(&Old));
    return EFI_OUT_OF_RESOURCES;
  }
  if (Old != nullptr) {
    CopyBytes(Store, Old, Stored);
    FreeAndNull(reinterpret_cast<VOID **>(&Old));
  }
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

EFI_STATUS EFIAPI BoardCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                                EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

}  // namespace

BOOLEAN ParseConfigHeader(const CHAR16 *Config, EFI_GUID *Guid, CHAR16 *Name, UINTN NameChars) {
  if (Config == nullptr || WideStrCompareN(Config, u"GUID=", 5) != 0) {
    return FALSE;
  }
  UINT8 *Bytes = reinterpret_cast<UINT8 *>(Guid);
  for (UINTN I = 0; I < 16; I++) {
    INT32 High = HexValue(Config[5 + 2 * I]);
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
  for (; At[0] != 0 && At[0] != u'&'; At += 4) {
    UINT32 C = 0;
    for (UINTN D = 0; D < 4; D++) {
      INT32 V = HexValue(At[D]);
      if (V < 0) {
        return FALSE;
      }
      C = C * 16 + static_cast<UINT32>(V);
    }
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
    CopyBytes(&Length, At + 16, sizeof(Length));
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
    Driver->Path.Vendor.Header.Length[0] = sizeof(VENDOR_DEVICE_PATH);
    CopyBytes(&Driver->Path.Vendor.Guid, At, sizeof(EFI_GUID));  // the package list's GUID
    Driver->Path.End.Type = END_DEVICE_PATH_TYPE;
    Driver->Path.End.SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    Driver->Path.End.Length[0] = END_DEVICE_PATH_LENGTH;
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
  ConsoleLine(u"board forms: %d package lists", static_cast<UINT32>(Count));
  return Status;
}
