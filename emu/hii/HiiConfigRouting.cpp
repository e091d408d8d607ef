// The emulated HII Config Routing protocol.
#include <cstdint>
#include <cstring>
#include <vector>

#include "efi/Guids.h"
#include "efi/Protocol/HiiConfig.h"
#include "emu/Platform.h"
#include "emu/hii/ConfigString.h"
#include "emu/hii/HiiServicesImpl.h"

namespace emu {

namespace {

using Impl = HiiServices::Impl;
using hii::ConfigHdr;

// Upper bound, in bytes, for measuring a caller's device path in RtGetAltConfig.
constexpr size_t kMaxDevicePath = 64 * 1024;

// The cast requires Protocol to sit at the very start of RoutingInstance, and This to point at
// such an instance.
Impl *Self(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This) {
  return reinterpret_cast<const Impl::RoutingInstance *>(This)->Self;
}

// Hex values after '=' are written in lower case; keys keep their case.
void LowerValues(std::u16string *Text) {
  // The flag is set by '=' and cleared by '&', so "Key=1B&Abc=FF" becomes "Key=1b&Abc=ff".
  bool InValue = false;
  for (char16_t &C : *Text) {
    if (C == u'=') {
      InValue = true;
    } else if (C == u'&') {
      InValue = false;
    } else if (InValue && C >= u'A' && C <= u'F') {
      C = (char16_t)(C - u'A' + u'a');
    }
  }
}

// What the IFR of a handle's package lists declares.
struct HandleStores {
  // Tells a driver with no forms at all from one whose forms lack the wanted store; RouteOne
  // refuses only the second.
  bool HasForms = false;
  std::vector<hii::VarStoreDecl> Stores;
  // Borrowed from Impl's Lists, so these pointers are good only while the lists stay registered.
  std::vector<const HiiListRecord *> Lists;
};

// Gathers declarations in list order and then package order, which matters because MatchStore
// takes the first one that fits.
HandleStores StoresOf(const Impl &S, EFI_HANDLE Handle) {
  HandleStores Out;
  for (auto &List : S.Lists) {
    if (List->Driver != Handle) continue;
    Out.Lists.push_back(List.get());
    for (auto &Package : List->Packages) {
      if (Package.Type != EFI_HII_PACKAGE_FORMS) continue;
      Out.HasForms = true;
      for (auto &Decl : hii::ScanVarStores(Package.Bytes)) Out.Stores.push_back(Decl);
    }
  }
  return Out;
}

// A name/value store matches on its GUID alone, while other types need the name as well. The
// result points into Stores, which must outlive it.
const hii::VarStoreDecl *MatchStore(const HandleStores &Stores, const ConfigHdr &Hdr) {
  for (auto &Decl : Stores.Stores) {
    if (std::memcmp(&Decl.Guid, &Hdr.Guid, sizeof(EFI_GUID)) != 0) continue;
    if (Decl.Type == hii::VarStoreDecl::NameValue || Decl.Name == Hdr.Name) return &Decl;
  }
  return nullptr;
}

// A nullptr result is not an error by itself: it makes RouteOne fall back to the variable store.
EFI_HII_CONFIG_ACCESS_PROTOCOL *ConfigAccessOf(Impl &S, EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(S.Plat.BootServices()->HandleProtocol(Handle, &gEfiHiiConfigAccessProtocolGuid, &Interface)))
    return nullptr;
  return static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(Interface);
}

// Gives the firmware calls a writable, zero-terminated copy. The caller must keep the vector alive
// while its data pointer is in use.
std::vector<CHAR16> Terminated(const std::u16string &Text) {
  std::vector<CHAR16> Copy(Text.begin(), Text.end());
  Copy.push_back(0);
  return Copy;
}

// Reads an EFI varstore's variable; a missing variable is refused.
EFI_STATUS ReadEfiStore(Impl &S, const hii::VarStoreDecl &Decl, std::vector<UINT8> *Bytes) {
  std::vector<CHAR16> Name = Terminated(Decl.Name);
  EFI_GUID Guid = Decl.Guid;
  UINTN Size = 0;
  UINT32 Attributes = 0;
  EFI_RUNTIME_SERVICES *Rt = S.Plat.RuntimeServices();
  // Asks for the size first with a zero-length buffer. Only EFI_BUFFER_TOO_SMALL means there is
  // data to read, so even a success status here ends as EFI_NOT_FOUND.
  EFI_STATUS Status = Rt->GetVariable(Name.data(), &Guid, &Attributes, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  Bytes->assign(Size, 0);
  Status = Rt->GetVariable(Name.data(), &Guid, &Attributes, &Size, Bytes->data());
  if (EFI_ERROR(Status)) return Status;
  Bytes->resize(Size);
  // Pads a variable shorter than its declaration with zeros, so 4 stored bytes for a 6-byte store
  // give 6 bytes. A longer variable keeps its full length.
  if (Decl.Size > Bytes->size()) Bytes->resize(Decl.Size, 0);
  return EFI_SUCCESS;
}

// Routes one <ConfigRequest> (Extract) or <ConfigResp> (Route) at Start of the whole text.
EFI_STATUS RouteOne(Impl &S, bool Extract, const std::u16string &Whole, size_t Start, size_t End,
                    std::u16string *Answer, size_t *Progress) {
  // Everything below works on this part alone, so positions found in it need Start added before
  // they go into Progress: part start 40 and error at 5 give 45.
  std::u16string Part = Whole.substr(Start, End - Start);
  ConfigHdr Hdr;
  size_t Bad = 0;
  if (!hii::ParseConfigHdr(Part, 0, &Hdr, &Bad)) {
    *Progress = Start + Bad;
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Start;
  EFI_HANDLE Handle = S.HandleByDevicePath(Hdr.Path);
  if (Handle == nullptr) return EFI_NOT_FOUND;
  HandleStores Stores = StoresOf(S, Handle);
  const hii::VarStoreDecl *Decl = MatchStore(Stores, Hdr);
  // A driver without forms may go on with no declaration, since its Config Access protocol can
  // still answer.
  if (Stores.HasForms && Decl == nullptr) return EFI_NOT_FOUND;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = ConfigAccessOf(S, Handle);
  if (Access != nullptr) {
    // DriverProgress may point into this buffer, so it has to live until the comparison after the
    // call.
    std::vector<CHAR16> Copy = Terminated(Part);
    EFI_STRING DriverProgress = nullptr;
    EFI_STATUS Status;
    if (Extract) {
      EFI_STRING Results = nullptr;
      Status = Access->ExtractConfig(Access, Copy.data(), &DriverProgress, &Results);
      if (!EFI_ERROR(Status) && Results != nullptr) {
        // An answer that cannot be read within the limit turns the driver's success into a device
        // error.
        if (!hii::ReadString(Results, hii::kMaxConfigChars, Answer)) Status = EFI_DEVICE_ERROR;
      }
      // The text has been copied into Answer by now, so the driver's buffer is released on success
      // and failure alike.
      S.FreePool(Results);
    } else {
      Status = Access->RouteConfig(Access, Copy.data(), &DriverProgress);
    }
    // The driver's position is used only if it lies inside Copy, terminator included; otherwise
    // Progress stays at the start of the part. With Start 40, a pointer 12 characters in gives 52.
    if (EFI_ERROR(Status) && DriverProgress >= Copy.data() && DriverProgress < Copy.data() + Copy.size())
      *Progress = Start + (size_t)(DriverProgress - Copy.data());
    return Status;
  }
  // Without Config Access only an EFI varstore is served, straight from the variable store.
  if (Decl == nullptr || Decl->Type != hii::VarStoreDecl::Efi) return EFI_NOT_FOUND;
  std::vector<UINT8> Bytes;
  // Routing reads the variable too, so that bytes the response does not mention keep their present
  // values.
  EFI_STATUS Status = ReadEfiStore(S, *Decl, &Bytes);
  if (Extract) {
    if (EFI_ERROR(Status)) return Status;
    std::u16string Request = Part;
    // A bare header names no elements, so it is widened to cover the whole store.
    if (Hdr.End == Part.size()) Request += u"&OFFSET=0&WIDTH=" + hii::HexNumber(Bytes.size());
    size_t Inner = 0;
    Status = S.BlockToConfig(Request, Bytes.data(), Bytes.size(), Answer, &Inner);
    // Inner can fall in the text appended above, which the caller never sent; the start of the
    // part is reported then.
    if (EFI_ERROR(Status)) *Progress = Start + (Inner < Part.size() ? Inner : 0);
    return Status;
  }
  // When routing, a variable that cannot be read starts as zeros of the declared size instead of
  // failing the call.
  if (EFI_ERROR(Status)) Bytes.assign(Decl->Size, 0);
  UINTN Size = Bytes.size();
  size_t Inner = 0;
  // Size goes in as the store's length, so an element reaching past its end is refused. On success
  // it comes back as the end of the furthest element, which is why SetVariable below takes
  // Bytes.size() and writes the full store.
  Status = S.ConfigToBlock(Part, Bytes.data(), &Size, &Inner);
  if (EFI_ERROR(Status)) {
    *Progress = Start + Inner;
    return Status;
  }
  std::vector<CHAR16> Name = Terminated(Decl->Name);
  EFI_GUID Guid = Decl->Guid;
  // A declaration with no attributes gets a non-volatile, boot-service variable.
  UINT32 Attributes = Decl->Attributes != 0 ? Decl->Attributes
                                            : EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  return S.Plat.RuntimeServices()->SetVariable(Name.data(), &Guid, Attributes, Bytes.size(), Bytes.data());
}

// Extract or Route over a multi string: every part in turn, answers joined by '&'.
EFI_STATUS RouteMulti(Impl &S, bool Extract, const std::u16string &Text, std::u16string *Answers, size_t *Progress) {
  // Stops at the first failing part. Parts routed before it stay applied, as nothing is rolled
  // back, and Progress keeps the position RouteOne set, already counted from the start of the
  // whole text.
  for (auto &Range : hii::SplitMulti(Text)) {
    std::u16string Answer;
    EFI_STATUS Status = RouteOne(S, Extract, Text, Range.first, Range.second, &Answer, Progress);
    if (EFI_ERROR(Status)) return Status;
    if (!Answer.empty()) {
      if (!Answers->empty()) *Answers += u'&';
      *Answers += Answer;
    }
  }
  *Progress = Text.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RtExtractConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Request,
                                  EFI_STRING *Progress, EFI_STRING *Results) {
  Impl *S = Self(This);
  std::u16string Text;
  // Read before BeginCall so that the call record can carry the text; whether it was readable is
  // judged only after the null checks.
  bool Readable = Request != nullptr && hii::ReadString(Request, hii::kMaxConfigChars, &Text);
  size_t Slot = S->BeginCall("ExtractConfig", ToUtf8(Text));
  EFI_STATUS Status;
  // Tested ahead of the arguments, so a failure taken here is returned even for bad arguments and
  // leaves the output pointers untouched.
  if (S->TakeFailure("ExtractConfig", &Status)) return S->EndCall(Slot, Status);
  if (Progress == nullptr || Results == nullptr) return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  *Progress = Request;
  *Results = nullptr;
  if (!Readable) return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  std::u16string Answers;
  size_t At = 0;
  // At counts characters of Text, which is a copy of Request, so the same offset is valid in the
  // caller's string.
  Status = RouteMulti(*S, true, Text, &Answers, &At);
  *Progress = Request + At;
  if (EFI_ERROR(Status)) return S->EndCall(Slot, Status);
  *Results = S->PoolString(Answers);
  if (*Results == nullptr) return S->EndCall(Slot, EFI_OUT_OF_RESOURCES);
  S->AppendDetail(Slot, " -> " + ToUtf8(Answers));
  return S->EndCall(Slot, EFI_SUCCESS);
}

EFI_STATUS EFIAPI RtRouteConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Configuration,
                                EFI_STRING *Progress) {
  Impl *S = Self(This);
  std::u16string Text;
  bool Readable = Configuration != nullptr && hii::ReadString(Configuration, hii::kMaxConfigChars, &Text);
  size_t Slot = S->BeginCall("RouteConfig", ToUtf8(Text));
  EFI_STATUS Status;
  if (S->TakeFailure("RouteConfig", &Status)) return S->EndCall(Slot, Status);
  if (Progress == nullptr) return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  *Progress = Configuration;
  if (!Readable) return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  // Stays empty, because RouteOne fills in an answer only when extracting.
  std::u16string Unused;
  size_t At = 0;
  Status = RouteMulti(*S, false, Text, &Unused, &At);
  *Progress = Configuration + At;
  return S->EndCall(Slot, Status);
}

// The name of a name/value element: its string in the list's first language.
bool ElementName(const HiiListRecord &List, EFI_STRING_ID Id, std::u16string *Name) {
  for (auto &Package : List.Packages) {
    // Packages without strings are passed over, and an absent or empty string lets the next
    // strings package supply the name.
    if (!Package.Strings) continue;
    auto Found = Package.Strings->Strings.find(Id);
    if (Found == Package.Strings->Strings.end() || Found->second.Text.empty()) continue;
    *Name = Found->second.Text;
    return true;
  }
  return false;
}

EFI_STATUS EFIAPI RtExportConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, EFI_STRING *Results) {
  Impl *S = Self(This);
  size_t Slot = S->BeginCall("ExportConfig", "");
  EFI_STATUS Status;
  if (S->TakeFailure("ExportConfig", &Status)) return S->EndCall(Slot, Status);
  if (Results == nullptr) return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  *Results = nullptr;
  std::vector<EFI_HANDLE> Drivers;
  for (auto &List : S->Lists) {
    // Starting as true for a null driver keeps lists without a handle out; the loop then drops
    // drivers already collected.
    bool Seen = List->Driver == nullptr;
    for (EFI_HANDLE Old : Drivers) Seen = Seen || Old == List->Driver;
    if (!Seen) Drivers.push_back(List->Driver);
  }
  std::vector<std::u16string> Requests;
  for (EFI_HANDLE Driver : Drivers) {
    std::vector<UINT8> Path = S->DevicePathOf(Driver);
    // A request header addresses its driver by device path, so a handle without one cannot be
    // exported.
    if (Path.empty()) continue;
    HandleStores Stores = StoresOf(*S, Driver);
    for (auto &Decl : Stores.Stores) {
      std::u16string Request = ConfigHeader(Decl.Guid, Decl.Name, Path);
      // Name/value stores have no offsets, so each element must be asked for by name. Other stores
      // are requested with the header alone.
      if (Decl.Type == hii::VarStoreDecl::NameValue) {
        bool Any = false;
        for (const HiiListRecord *List : Stores.Lists) {
          for (auto &Package : List->Packages) {
            if (Package.Type != EFI_HII_PACKAGE_FORMS) continue;
            for (EFI_STRING_ID Id : hii::ScanNameValueNames(Package.Bytes, Decl.Id)) {
              std::u16string Name;
              // The name is looked up in the list that holds the form, since a string ID has
              // meaning only within its own list.
              if (!ElementName(*List, Id, &Name)) continue;
              Request += u"&" + Name;
              Any = true;
            }
          }
        }
        // Without a single name the request would be a bare header, so the store is left out.
        if (!Any) continue;
      }
      Requests.push_back(Request);
    }
  }
  std::u16string Answers;
  // The requests are complete before the first driver is called, so no package list is being
  // walked here while driver code runs.
  for (auto &Request : Requests) {
    std::u16string Answer;
    size_t At = 0;
    // A store that fails or answers nothing is skipped, so one bad driver does not spoil the
    // export; the result may even be an empty string with success.
    if (EFI_ERROR(RouteOne(*S, true, Request, 0, Request.size(), &Answer, &At)) || Answer.empty()) continue;
    if (!Answers.empty()) Answers += u'&';
    Answers += Answer;
  }
  *Results = S->PoolString(Answers);
  if (*Results == nullptr) return S->EndCall(Slot, EFI_OUT_OF_RESOURCES);
  S->AppendDetail(Slot, ToUtf8(Answers));
  return S->EndCall(Slot, EFI_SUCCESS);
}

// Where the block elements of a request or response start: after the header, or at once
// when the text begins with OFFSET (it is then read as if '&' came first).
bool BlockStart(const std::u16string &Text, std::u16string *Work, size_t *Shift, size_t *Pos, size_t *BadAt) {
  // "OFFSET=0&WIDTH=2" becomes "&OFFSET=0&WIDTH=2" with Shift 1 and Pos 0. Positions found in Work
  // are later reduced by Shift to fit the caller's text.
  if (hii::StartsWith(Text, 0, u"OFFSET=")) {
    *Work = u"&" + Text;
    *Shift = 1;
    *Pos = 0;
    return true;
  }
  ConfigHdr Hdr;
  if (!hii::ParseConfigHdr(Text, 0, &Hdr, BadAt)) return false;
  *Work = Text;
  *Shift = 0;
  *Pos = Hdr.End;
  return true;
}

EFI_STATUS EFIAPI RtBlockToConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING ConfigRequest,
                                  const UINT8 *Block, const UINTN BlockSize, EFI_STRING *Config,
                                  EFI_STRING *Progress) {
  Impl *S = Self(This);
  std::u16string Text;
  bool Readable = ConfigRequest != nullptr && hii::ReadString(ConfigRequest, hii::kMaxConfigChars, &Text);
  size_t Slot = S->BeginCall("BlockToConfig", ToUtf8(Text) + " size=" + std::to_string(BlockSize));
  EFI_STATUS Status;
  if (S->TakeFailure("BlockToConfig", &Status)) return S->EndCall(Slot, Status);
  if (Progress == nullptr || Config == nullptr) return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  *Progress = ConfigRequest;
  // Progress already points at the request here, so an unreadable request or null block is
  // reported at its first character.
  if (!Readable || Block == nullptr) return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  std::u16string Out;
  size_t At = 0;
  Status = S->BlockToConfig(Text, Block, BlockSize, &Out, &At);
  *Progress = ConfigRequest + At;
  if (EFI_ERROR(Status)) return S->EndCall(Slot, Status);
  *Config = S->PoolString(Out);
  if (*Config == nullptr) return S->EndCall(Slot, EFI_OUT_OF_RESOURCES);
  S->AppendDetail(Slot, " -> " + ToUtf8(Out));
  return S->EndCall(Slot, EFI_SUCCESS);
}

EFI_STATUS EFIAPI RtConfigToBlock(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING ConfigResp,
                                  UINT8 *Block, UINTN *BlockSize, EFI_STRING *Progress) {
  Impl *S = Self(This);
  std::u16string Text;
  bool Readable = ConfigResp != nullptr && hii::ReadString(ConfigResp, hii::kMaxConfigChars, &Text);
  size_t Slot = S->BeginCall("ConfigToBlock", ToUtf8(Text));
  EFI_STATUS Status;
  if (S->TakeFailure("ConfigToBlock", &Status)) return S->EndCall(Slot, Status);
  if (Progress == nullptr || BlockSize == nullptr) return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  *Progress = ConfigResp;
  // A null block is accepted with size 0, which lets a caller learn the needed size: any element
  // with data then lies outside, and the size is returned before a byte is written.
  if (!Readable || (Block == nullptr && *BlockSize != 0)) return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  size_t At = 0;
  Status = S->ConfigToBlock(Text, Block, BlockSize, &At);
  *Progress = ConfigResp + At;
  return S->EndCall(Slot, Status);
}

EFI_STATUS EFIAPI RtGetAltConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING ConfigResp,
                                 const EFI_GUID *Guid, const EFI_STRING Name, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                 const UINT16 *AltCfgId, EFI_STRING *AltCfgResp) {
  Impl *S = Self(This);
  std::u16string Text, WantName;
  bool Readable = ConfigResp != nullptr && hii::ReadString(ConfigResp, hii::kMaxConfigChars, &Text);
  size_t Slot = S->BeginCall("GetAltConfig", ToUtf8(Text));
  EFI_STATUS Status;
  if (S->TakeFailure("GetAltConfig", &Status)) return S->EndCall(Slot, Status);
  if (!Readable || AltCfgResp == nullptr) return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  if (Name != nullptr && !hii::ReadString(Name, hii::kMaxConfigChars, &WantName))
    return S->EndCall(Slot, EFI_INVALID_PARAMETER);
  std::vector<UINT8> WantPath;
  // The path is copied as raw bytes so that it can be compared whole with the path bytes of each
  // header.
  if (DevicePath != nullptr) {
    const UINT8 *P = reinterpret_cast<const UINT8 *>(DevicePath);
    size_t Size = hii::DevicePathSize(P, kMaxDevicePath);
    if (Size == 0) return S->EndCall(Slot, EFI_INVALID_PARAMETER);
    WantPath.assign(P, P + Size);
  }
  *AltCfgResp = nullptr;
  for (auto &Range : hii::SplitMulti(Text)) {
    std::u16string Part = Text.substr(Range.first, Range.second - Range.first);
    ConfigHdr Hdr;
    size_t Bad;
    // Parts with a malformed header are skipped, not reported. A null GUID, name or path below
    // places no limit on the match.
    if (!hii::ParseConfigHdr(Part, 0, &Hdr, &Bad)) continue;
    if (Guid != nullptr && std::memcmp(Guid, &Hdr.Guid, sizeof(EFI_GUID)) != 0) continue;
    if (Name != nullptr && WantName != Hdr.Name) continue;
    if (DevicePath != nullptr && WantPath != Hdr.Path) continue;
    bool HasAlt = hii::StartsWith(Part, Hdr.End, u"&ALTCFG=");
    // With no ID given, only a part without ALTCFG right after its header qualifies.
    if (AltCfgId == nullptr) {
      if (HasAlt) continue;
    } else {
      // 8 is the length of "&ALTCFG=", so Pos starts at the ID's first digit.
      size_t Pos = Hdr.End + 8;
      UINT64 Id = 0;
      // HasAlt is tested first because Pos means nothing without the tag. Parsing moves Pos past
      // the digits, which the erase below depends on.
      if (!HasAlt || !hii::ParseHexNumber(Part, Part.size(), &Pos, &Id) || Id != *AltCfgId) continue;
      // Cuts out the tag and its ID, so a header followed by "&ALTCFG=0001&OFFSET=0" keeps just
      // "&OFFSET=0" after it.
      Part.erase(Hdr.End, Pos - Hdr.End);
    }
    *AltCfgResp = S->PoolString(Part);
    return S->EndCall(Slot, *AltCfgResp == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS);
  }
  return S->EndCall(Slot, EFI_NOT_FOUND);
}

}  // namespace

EFI_STATUS Impl::BlockToConfig(const std::u16string &Request, const UINT8 *Block, UINTN BlockSize,
                               std::u16string *Config, size_t *Progress) {
  std::u16string Work;
  size_t Shift = 0, Pos = 0, Bad = 0;
  if (!BlockStart(Request, &Work, &Shift, &Pos, &Bad)) {
    *Progress = Bad;
    return EFI_INVALID_PARAMETER;
  }
  std::vector<hii::BlockElement> Elements;
  // The false flag asks for elements without values, as in a request; ConfigToBlock passes true
  // and uses the parsed values.
  if (!hii::ParseBlockElements(Work, Pos, Work.size(), false, &Elements, &Bad)) {
    *Progress = Bad >= Shift ? Bad - Shift : 0;
    return EFI_INVALID_PARAMETER;
  }
  // The elements must use up the whole text; otherwise Progress names the first character left
  // over.
  size_t Stop = Elements.empty() ? Pos : Elements.back().End;
  if (Stop != Work.size()) {
    *Progress = Stop - Shift;
    return EFI_INVALID_PARAMETER;
  }
  // A request without a header gives an answer without one.
  std::u16string Out = Shift != 0 ? std::u16string() : Work.substr(0, Pos);
  // Config is assigned only after this loop, so a refused element leaves it unchanged.
  for (auto &Element : Elements) {
    size_t ElementAt = Element.Start >= Shift ? Element.Start - Shift : 0;
    if (Element.Width == 0) {
      *Progress = ElementAt;
      return EFI_INVALID_PARAMETER;
    }
    // Checking the offset first keeps the subtraction from wrapping. With a 16-byte block, offset
    // 12 and width 8, 8 exceeds the 4 bytes left and the request fails.
    if (Element.Offset > BlockSize || Element.Width > BlockSize - Element.Offset) {
      *Progress = ElementAt;
      return EFI_DEVICE_ERROR;
    }
    // Without a header the output starts empty, so the first element loses its leading '&',
    // including the one BlockStart added.
    size_t Skip = Out.empty() ? 1 : 0;
    Out += Work.substr(Element.Start + Skip, Element.End - Element.Start - Skip);
    Out += u"&VALUE=" + hii::HexReversed(Block + Element.Offset, (size_t)Element.Width);
  }
  // Runs over the complete answer, so values in the copied header are lowered too.
  LowerValues(&Out);
  *Config = Out;
  *Progress = Request.size();
  return EFI_SUCCESS;
}

EFI_STATUS Impl::ConfigToBlock(const std::u16string &Resp, UINT8 *Block, UINTN *BlockSize, size_t *Progress) {
  std::u16string Work;
  size_t Shift = 0, Pos = 0, Bad = 0;
  if (!BlockStart(Resp, &Work, &Shift, &Pos, &Bad)) {
    *Progress = Bad;
    return EFI_INVALID_PARAMETER;
  }
  std::vector<hii::BlockElement> Elements;
  if (!hii::ParseBlockElements(Work, Pos, Work.size(), true, &Elements, &Bad)) {
    *Progress = Bad >= Shift ? Bad - Shift : 0;
    return EFI_INVALID_PARAMETER;
  }
  // This pass only measures; copying waits until every element is known to fit, so a failed call
  // leaves the block untouched.
  UINT64 Need = 0;
  size_t FirstOutside = SIZE_MAX;
  for (auto &Element : Elements) {
    // Keeps the sum below from wrapping around to a small end that would pass the size check.
    if (Element.Width > UINT64_MAX - Element.Offset) {
      *Progress = Element.Start - Shift;
      return EFI_INVALID_PARAMETER;
    }
    UINT64 ElementEnd = Element.Offset + Element.Width;
    // Remembers only the first element outside but goes on, so Need covers all of them. For 8
    // bytes and elements ending at 4, 10 and 16, Progress names the second and BlockSize becomes
    // 16.
    if (ElementEnd > *BlockSize && FirstOutside == SIZE_MAX) FirstOutside = Element.Start >= Shift ? Element.Start - Shift : 0;
    if (ElementEnd > Need) Need = ElementEnd;
  }
  if (FirstOutside != SIZE_MAX) {
    *BlockSize = Need;
    *Progress = FirstOutside;
    return EFI_DEVICE_ERROR;
  }
  for (auto &Element : Elements) {
    // Later elements overwrite earlier ones where they overlap. Zero widths are skipped, so a null
    // block is never passed to memcpy.
    if (Element.Width != 0) std::memcpy(Block + Element.Offset, Element.Value.data(), (size_t)Element.Width);
  }
  *BlockSize = Need;
  // Unlike BlockToConfig, text after the last element is not refused; Progress simply shows where
  // the elements ended.
  size_t Stop = Elements.empty() ? Pos : Elements.back().End;
  *Progress = Stop >= Shift ? Stop - Shift : 0;
  return EFI_SUCCESS;
}

// Must run before the protocol is handed out. Each entry finds its Impl through Self, so callers
// have to pass this very Protocol as This.
void Impl::InitRouting() {
  Routing.Protocol.ExtractConfig = RtExtractConfig;
  Routing.Protocol.ExportConfig = RtExportConfig;
  Routing.Protocol.RouteConfig = RtRouteConfig;
  Routing.Protocol.BlockToConfig = RtBlockToConfig;
  Routing.Protocol.ConfigToBlock = RtConfigToBlock;
  Routing.Protocol.GetAltConfig = RtGetAltConfig;
}

}  // namespace emu
