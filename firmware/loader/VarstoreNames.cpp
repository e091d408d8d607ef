// Bridging the varstore names of firmware drivers whose answers differ from their forms
// (see VarstoreNames.h).
#include "firmware/loader/VarstoreNames.h"

#include "efi/Guids.h"
#include "efi/Protocol/HiiConfig.h"
#include "efi/Protocol/HiiDatabase.h"
#include "firmware/loader/BoardForms.h"
#include "firmware/loader/LoaderLog.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupBuilder.h"

namespace {

constexpr UINTN kNameChars = 64;
constexpr UINTN kBridgeLimit = 8;
constexpr UINT8 kVarstoreOp = 0x24;        // EFI_IFR_VARSTORE: header, GUID, id, size, ASCII name
constexpr UINTN kVarstoreNameAt = 22;

struct NameBridge {
  EFI_GUID Guid;
  CHAR16 FormName[kNameChars];    // as the forms declare it
  CHAR16 AnswerName[kNameChars];  // as the driver answers to it
};

struct BridgeState {
  NameBridge Bridges[kBridgeLimit];
  UINTN Count;
  decltype(EFI_HII_CONFIG_ROUTING_PROTOCOL::ExtractConfig) FirmwareExtract;
  decltype(EFI_HII_CONFIG_ROUTING_PROTOCOL::RouteConfig) FirmwareRoute;
};

BridgeState Bridge = {};

const CHAR16 kHexDigits[] = u"0123456789abcdef";

// The header "GUID=<guid>&NAME=<name>&PATH=<path>" of Path, each part as the router spells it.
CHAR16 *RequestHeader(const EFI_GUID *Guid, const CHAR16 *Name, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINTN PathBytes = DevicePathByteSize(Path);
  const UINTN Chars = 5 + 32 + 6 + 4 * WideStrLen(Name) + 6 + 2 * PathBytes + 1;
  CHAR16 *Text = static_cast<CHAR16 *>(PoolAllocZeroed(Chars * sizeof(CHAR16)));
  if (Text == nullptr || PathBytes == 0) {
    FreeAndNull(reinterpret_cast<VOID **>(&Text));
    return nullptr;
  }
  CHAR16 *At = Text;
  auto Put = [&At](const CHAR16 *Part) {
    for (; *Part != 0; Part++) *At++ = *Part;
  };
  auto PutBytes = [&At](const VOID *Bytes, UINTN Count) {
    for (UINTN I = 0; I < Count; I++) {
      const UINT8 B = static_cast<const UINT8 *>(Bytes)[I];
      *At++ = kHexDigits[B >> 4];
      *At++ = kHexDigits[B & 0xF];
    }
  };
  Put(u"GUID=");
  PutBytes(Guid, sizeof(EFI_GUID));
  Put(u"&NAME=");
  for (const CHAR16 *C = Name; *C != 0; C++) {
    for (INT32 Shift = 12; Shift >= 0; Shift -= 4) *At++ = kHexDigits[(*C >> Shift) & 0xF];
  }
  Put(u"&PATH=");
  PutBytes(Path, PathBytes);
  *At = 0;
  return Text;
}

// The number of varstore headers ("GUID=" at the start or after '&') in a configuration.
UINTN HeaderCount(const CHAR16 *Config) {
  UINTN Count = WideStrCompareN(Config, u"GUID=", 5) == 0 ? 1 : 0;
  for (const CHAR16 *At = WideStrFind(Config, u"&GUID="); At != nullptr; At = WideStrFind(At + 1, u"&GUID=")) {
    Count++;
  }
  return Count;
}

// Config with the name of its first header replaced by To (a new pool string), when that
// header names the GUID and the name From; null otherwise. *Shift receives the change of
// length and *NameEnd the index in Config where the old name ended.
CHAR16 *Rename(const CHAR16 *Config, const EFI_GUID *Guid, const CHAR16 *From, const CHAR16 *To, INTN *Shift,
               UINTN *NameEnd) {
  EFI_GUID Named = {};
  CHAR16 Name[kNameChars];
  if (Config == nullptr || !ParseConfigHeader(Config, &Named, Name, kNameChars) ||
      BytesCompare(&Named, Guid, sizeof(EFI_GUID)) != 0 || WideStrCmp(Name, From) != 0) {
    return nullptr;
  }
  const UINTN NameAt = 5 + 32 + 6;
  const UINTN OldEnd = NameAt + 4 * WideStrLen(From);
  const UINTN Rest = WideStrLen(Config) - OldEnd;
  const UINTN NewDigits = 4 * WideStrLen(To);
  CHAR16 *Out = static_cast<CHAR16 *>(PoolAllocZeroed((NameAt + NewDigits + Rest + 1) * sizeof(CHAR16)));
  if (Out == nullptr) {
    return nullptr;
  }
  CopyBytes(Out, Config, NameAt * sizeof(CHAR16));
  CHAR16 *At = Out + NameAt;
  for (const CHAR16 *C = To; *C != 0; C++) {
    for (INT32 Bits = 12; Bits >= 0; Bits -= 4) *At++ = kHexDigits[(*C >> Bits) & 0xF];
  }
  CopyBytes(At, Config + OldEnd, (Rest + 1) * sizeof(CHAR16));
  *Shift = static_cast<INTN>(NewDigits) - static_cast<INTN>(4 * WideStrLen(From));
  *NameEnd = OldEnd;
  return Out;
}

// The bridged form of a request or configuration (null when it needs none).
CHAR16 *Bridged(const CHAR16 *Config, INTN *Shift, UINTN *NameEnd) {
  for (UINTN I = 0; I < Bridge.Count; I++) {
    const NameBridge &B = Bridge.Bridges[I];
    CHAR16 *Out = Rename(Config, &B.Guid, B.FormName, B.AnswerName, Shift, NameEnd);
    if (Out != nullptr) {
      return Out;
    }
  }
  return nullptr;
}

// Progress in the bridged text, as the same place of the caller's text.
EFI_STRING CallersProgress(const CHAR16 *Callers, const CHAR16 *Sent, EFI_STRING Progress, INTN Shift, UINTN NameEnd) {
  if (Progress == nullptr || Progress < Sent) {
    return const_cast<CHAR16 *>(Callers);
  }
  const UINTN At = static_cast<UINTN>(Progress - Sent);
  const UINTN SentNameEnd = static_cast<UINTN>(static_cast<INTN>(NameEnd) + Shift);
  if (At < SentNameEnd) {
    return const_cast<CHAR16 *>(Callers) + (At < NameEnd ? At : NameEnd);
  }
  return const_cast<CHAR16 *>(Callers) + static_cast<UINTN>(static_cast<INTN>(At) - Shift);
}

EFI_STATUS EFIAPI BridgedExtractConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Request,
                                       EFI_STRING *Progress, EFI_STRING *Results) {
  INTN Shift = 0;
  UINTN NameEnd = 0;
  CHAR16 *Sent = Bridged(Request, &Shift, &NameEnd);
  if (Sent == nullptr) {
    return Bridge.FirmwareExtract(This, Request, Progress, Results);
  }
  EFI_STRING Where = nullptr;
  EFI_STATUS Status = Bridge.FirmwareExtract(This, Sent, &Where, Results);
  if (Progress != nullptr) {
    *Progress = CallersProgress(Request, Sent, Where, Shift, NameEnd);
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Sent));
  // The answer goes back under the name it was asked for.
  if (!EFI_ERROR(Status) && Results != nullptr && *Results != nullptr) {
    for (UINTN I = 0; I < Bridge.Count; I++) {
      const NameBridge &B = Bridge.Bridges[I];
      INTN Back = 0;
      UINTN End = 0;
      CHAR16 *Renamed = Rename(*Results, &B.Guid, B.AnswerName, B.FormName, &Back, &End);
      if (Renamed != nullptr) {
        FreeAndNull(reinterpret_cast<VOID **>(Results));
        *Results = Renamed;
        break;
      }
    }
  }
  return Status;
}

EFI_STATUS EFIAPI BridgedRouteConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Configuration,
                                     EFI_STRING *Progress) {
  INTN Shift = 0;
  UINTN NameEnd = 0;
  CHAR16 *Sent = Bridged(Configuration, &Shift, &NameEnd);
  if (Sent == nullptr) {
    return Bridge.FirmwareRoute(This, Configuration, Progress);
  }
  EFI_STRING Where = nullptr;
  EFI_STATUS Status = Bridge.FirmwareRoute(This, Sent, &Where);
  if (Progress != nullptr) {
    *Progress = CallersProgress(Configuration, Sent, Where, Shift, NameEnd);
  }
  // The configuration carries the varstore's values.
  SetBytes(Sent, WideStrLen(Sent) * sizeof(CHAR16), 0);
  FreeAndNull(reinterpret_cast<VOID **>(&Sent));
  return Status;
}

// Looks at one buffer varstore of the forms of Handle: when its driver refuses it under its
// name and answers one other name of its GUID, the pair is kept.
VOID ExamineVarstore(EFI_HII_HANDLE Handle, const EFI_GUID *Guid, const CHAR16 *Name) {
  EFI_HANDLE Driver = nullptr;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  if (Bridge.Count == kBridgeLimit ||
      EFI_ERROR(HiiDatabaseProtocol()->GetPackageListHandle(HiiDatabaseProtocol(), Handle, &Driver)) ||
      Driver == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiHiiConfigAccessProtocolGuid, reinterpret_cast<VOID **>(&Access))) ||
      Access == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path))) ||
      Path == nullptr) {
    return;
  }
  CHAR16 *Request = RequestHeader(Guid, Name, Path);
  if (Request == nullptr) {
    return;
  }
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  EFI_STATUS Status = Access->ExtractConfig(Access, Request, &Progress, &Results);
  FreeAndNull(reinterpret_cast<VOID **>(&Request));
  if (Status != EFI_NOT_FOUND) {
    FreeAndNull(reinterpret_cast<VOID **>(&Results));
    return;  // answered under its own name (or failing for another reason)
  }
  Results = nullptr;
  Status = Access->ExtractConfig(Access, nullptr, &Progress, &Results);
  EFI_GUID Answered = {};
  NameBridge Found = {};
  if (!EFI_ERROR(Status) && Results != nullptr && HeaderCount(Results) == 1 &&
      ParseConfigHeader(Results, &Answered, Found.AnswerName, kNameChars) &&
      BytesCompare(&Answered, Guid, sizeof(EFI_GUID)) == 0 && WideStrCmp(Found.AnswerName, Name) != 0) {
    Found.Guid = *Guid;
    WideStrCopy(Found.FormName, kNameChars, Name);
    Bridge.Bridges[Bridge.Count++] = Found;
    SerialLine(u"varstore %s %g: answered as %s, bridged", Name, Guid, Found.AnswerName);
  }
  if (Results != nullptr) {
    SetBytes(Results, WideStrLen(Results) * sizeof(CHAR16), 0);
    FreeAndNull(reinterpret_cast<VOID **>(&Results));
  }
}

// Every buffer varstore declared in the form package of Handle.
VOID ExamineFormSet(EFI_HII_HANDLE Handle) {
  UINT64 Size = 0;
  UINT8 *Package = ExportFormPackage(Handle, &Size);
  for (UINT64 At = 4; Package != nullptr && At + 2 <= Size;) {
    const UINT8 Length = Package[At + 1] & 0x7F;
    if (Length < 2 || Length > Size - At) {
      break;
    }
    if (Package[At] == kVarstoreOp && Length > kVarstoreNameAt) {
      EFI_GUID Guid;
      CopyBytes(&Guid, Package + At + 2, sizeof(Guid));
      CHAR16 Name[kNameChars];
      UINTN N = 0;
      for (; N + 1 < kNameChars && kVarstoreNameAt + N < Length && Package[At + kVarstoreNameAt + N] != 0; N++) {
        Name[N] = Package[At + kVarstoreNameAt + N];
      }
      Name[N] = 0;
      if (N > 0) {
        ExamineVarstore(Handle, &Guid, Name);
      }
    }
    At += Length;
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Package));
}

}  // namespace

VOID BridgeVarstoreNames(VOID) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = nullptr;
  if (Bridge.FirmwareExtract != nullptr || EFI_ERROR(LocateHiiProtocols()) ||
      EFI_ERROR(gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Routing))) ||
      Routing == nullptr) {
    return;
  }
  UINTN Count = 0;
  EFI_HII_HANDLE *Handles = ListHiiHandles(&Count);
  for (UINTN I = 0; Handles != nullptr && I < Count; I++) {
    ExamineFormSet(Handles[I]);
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Handles));
  if (Bridge.Count == 0) {
    return;
  }
  Bridge.FirmwareExtract = Routing->ExtractConfig;
  Bridge.FirmwareRoute = Routing->RouteConfig;
  Routing->ExtractConfig = BridgedExtractConfig;
  Routing->RouteConfig = BridgedRouteConfig;
}
