// A scriptable emulated HII driver: a device handle with Config Access over its varstores.
#include <cstring>

#include "efi/Guids.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/FormBrowser2.h"
#include "emu/Platform.h"
#include "emu/VariableStore.h"
#include "emu/hii/ConfigString.h"
#include "emu/hii/EmuHii.h"
#include "emu/hii/HiiPackageList.h"

namespace emu {

namespace {

// The kind decides which Store fields are used and how a lookup matches: name/value stores by GUID
// alone, the other two by GUID and name.
enum StoreKind { kBuffer, kEfi, kNameValue };

// Bytes is the live content of a buffer store. An EFI store keeps its content in the platform's
// variables, so here it has only the attributes and size needed to read and write it.
struct Store {
  StoreKind Kind = kBuffer;
  EFI_GUID Guid{};
  std::u16string Name;
  std::vector<UINT8> Bytes;  // buffer stores
  UINT32 Attributes = 0;     // EFI stores
  UINTN Size = 0;            // EFI stores
  // Kept in insertion order, which is also the order a whole-store answer lists them. The current
  // size of each value is the width that Route decodes new text into.
  std::vector<std::pair<std::u16string, std::vector<UINT8>>> Values;  // name/value stores
};

// Injected outcome for one member. Always takes precedence over Count, and Count drops by one for
// each call that uses it up.
struct Failure {
  EFI_STATUS Status = EFI_SUCCESS;
  unsigned Count = 0;
  bool Always = false;
};

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0; }

// Gives a writable, null-terminated copy, because the UEFI calls take non-const CHAR16 pointers
// and u16string data is const here.
std::vector<CHAR16> Terminated(const std::u16string &Text) {
  std::vector<CHAR16> Copy(Text.begin(), Text.end());
  Copy.push_back(0);
  return Copy;
}

// These strings are written to the call log and are also what CallCount compares with, so both
// sides must get them from here. A new enum value without its own case would be logged and counted
// as Callback.
const char *MemberName(EmuConfigDriver::Member Which) {
  switch (Which) {
    case EmuConfigDriver::Member::ExtractConfig:
      return "ExtractConfig";
    case EmuConfigDriver::Member::RouteConfig:
      return "RouteConfig";
    default:
      return "Callback";
  }
}

// A name/value element as its value text: up to 8 bytes a number (2 digits per byte, most
// significant first), longer ones 4 digits per 16-bit unit in order.
std::u16string EncodeElement(const std::vector<UINT8> &Value) {
  // A number is written from its last byte to its first: the bytes 34 12 become "1234".
  if (Value.size() <= 8) return hii::HexReversed(Value.data(), Value.size());
  std::u16string Out;
  for (size_t Index = 0; Index < Value.size(); Index += 2) {
    // An odd last byte is paired with a zero high byte, so 9 bytes give 5 units, which is 20
    // digits.
    UINT8 Unit[2] = {Value[Index], Index + 1 < Value.size() ? Value[Index + 1] : (UINT8)0};
    Out += hii::HexReversed(Unit, 2);
  }
  return Out;
}

// The reverse of EncodeElement into Width bytes; false with *Pos at the bad spot.
bool DecodeElement(const std::u16string &Text, size_t End, size_t *Pos, size_t Width, std::vector<UINT8> *Value) {
  // The width alone picks the format, with the same limit of 8 as in EncodeElement. The two limits
  // must stay equal or values would not survive a round trip.
  if (Width <= 8) return hii::ParseHexValue(Text, End, Pos, Width, Value);
  size_t Stop = *Pos;
  while (Stop < End && Text[Stop] != u'&') Stop++;
  // With Width 10 at most 5 units, or 20 digits, are accepted. Shorter text is allowed in whole
  // units of 4 digits.
  size_t Digits = Stop - *Pos;
  // No digits: an empty string (the element's text ends at its first null character).
  if (Digits % 4 != 0 || Digits / 4 > (Width + 1) / 2) return false;
  // Filling with zeros first clears whatever the text does not cover. For Width 10, "00410042"
  // gives 41 00 42 00 and then six zero bytes.
  Value->assign(Width, 0);
  for (size_t Unit = 0; Unit < Digits / 4; Unit++) {
    UINT16 V = 0;
    for (size_t Index = 0; Index < 4; Index++) {
      int Digit = hii::HexDigit(Text[*Pos + Unit * 4 + Index]);
      if (Digit < 0) {
        *Pos += Unit * 4 + Index;
        return false;
      }
      V = (UINT16)((V << 4) | Digit);
    }
    (*Value)[Unit * 2] = (UINT8)V;
    // The high byte is stored only if it lies inside Width, since the last unit of an odd width
    // has room for the low byte only.
    if (Unit * 2 + 1 < Width) (*Value)[Unit * 2 + 1] = (UINT8)(V >> 8);
  }
  *Pos = Stop;
  return true;
}

}  // namespace

// Holds the state behind the driver and the work of its protocol members. It lives on the heap and
// must not move, because the installed protocol points into Access and Access points back through
// Self.
struct EmuConfigDriver::Impl {
  Impl(EmuConfigDriver &Outer, HiiServices &Hii) : Outer(Outer), Hii(Hii), Plat(Hii.Owner()) {}

  EmuConfigDriver &Outer;
  HiiServices &Hii;
  Platform &Plat;
  EFI_HANDLE Handle = nullptr;
  // The vendor node followed by the end node. These bytes form the PATH part of every header the
  // driver builds.
  std::vector<UINT8> Path;
  // Protocol has to remain the first field: From casts the protocol pointer it is given straight
  // back to the enclosing AccessInstance.
  struct AccessInstance {
    EFI_HII_CONFIG_ACCESS_PROTOCOL Protocol;
    Impl *Self;
  } Access{};
  std::vector<Store> Stores;
  // Lists in registration order. The front one is what HiiHandle, UpdatePackageList and
  // RemovePackageList work on.
  std::vector<EFI_HII_HANDLE> Lists;
  CallbackHook Hook;
  EFI_STATUS DefaultStatus = EFI_UNSUPPORTED;
  MemberHook ExtractHook, RouteHook;
  // Indexed by the numeric value of Member (ExtractConfig 0, RouteConfig 1, Callback 2), so the
  // size must grow with that enum.
  Failure Fails[3];
  std::vector<HiiCallRecord> CallLog;
  std::vector<CallbackRecord> CallbackLog;

  static Impl *From(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
    return reinterpret_cast<const AccessInstance *>(This)->Self;
  }

  // Logs the call at its start with a provisional EFI_SUCCESS, and returns an index rather than a
  // pointer because a hook may call back into the driver and make the vector reallocate.
  size_t BeginCall(Member Which, std::string Detail) {
    CallLog.push_back(HiiCallRecord{MemberName(Which), std::move(Detail), EFI_SUCCESS});
    return CallLog.size() - 1;
  }
  EFI_STATUS EndCall(size_t Slot, EFI_STATUS Status) {
    // The slot may be gone by now, since a hook can call ClearCalls while its own call is still
    // running.
    if (Slot < CallLog.size()) CallLog[Slot].Status = Status;
    return Status;
  }
  // Returns true when an injected status replaces the member's normal work, using up one counted
  // failure unless Always is set. *Status is left alone when it returns false.
  bool TakeFailure(Member Which, EFI_STATUS *Status) {
    Failure &F = Fails[(int)Which];
    if (F.Always) {
      *Status = F.Status;
      return true;
    }
    if (F.Count == 0) return false;
    F.Count--;
    *Status = F.Status;
    return true;
  }

  // Returns the first match in the order the stores were added, so a later store with the same
  // identity is never reached. The pointer is into Stores and is valid only until another store is
  // added.
  Store *FindStore(const EFI_GUID &Guid, const std::u16string &Name) {
    for (auto &S : Stores) {
      if (!SameGuid(S.Guid, Guid)) continue;
      if (S.Kind == kNameValue || S.Name == Name) return &S;
    }
    return nullptr;
  }

  // FALSE for an EFI store whose variable is not stored yet: a board's driver then answers
  // EFI_NOT_FOUND and the browser takes the defaults.
  bool Present(const Store &S) const {
    if (S.Kind != kEfi) return true;
    std::vector<CHAR16> Name = Terminated(S.Name);
    EFI_GUID Guid = S.Guid;
    UINTN Size = 0;
    // Asking with a size of 0 and no buffer reads nothing: the "too small" answer shows that the
    // variable exists and has data.
    return Plat.RuntimeServices()->GetVariable(Name.data(), &Guid, nullptr, &Size, nullptr) == EFI_BUFFER_TOO_SMALL;
  }

  // The bytes of a buffer or EFI store as the driver reads them (EFI: through GetVariable;
  // an absent variable reads as zeros, the start of a first write).
  std::vector<UINT8> ReadStore(Store &S) {
    // Only buffer and EFI stores may come here. WholeStore, Extract and Route handle name/value
    // stores separately.
    if (S.Kind == kBuffer) return S.Bytes;
    std::vector<UINT8> Bytes(S.Size, 0);
    std::vector<CHAR16> Name = Terminated(S.Name);
    EFI_GUID Guid = S.Guid;
    UINTN Size = 0;
    EFI_RUNTIME_SERVICES *Rt = Plat.RuntimeServices();
    // The first call only learns the size and the second fetches the data. If either does not
    // succeed, the zeros prepared above are returned.
    if (Rt->GetVariable(Name.data(), &Guid, nullptr, &Size, nullptr) == EFI_BUFFER_TOO_SMALL) {
      std::vector<UINT8> Data(Size);
      if (!EFI_ERROR(Rt->GetVariable(Name.data(), &Guid, nullptr, &Size, Data.data()))) {
        // The result is never shorter than S.Size. For a size of 4, a 2-byte variable is followed
        // by two zeros, while a 6-byte one has 4 bytes copied here and its last 2 appended by the
        // next line.
        std::memcpy(Bytes.data(), Data.data(), Size < Bytes.size() ? Size : Bytes.size());
        if (Size > Bytes.size()) Bytes.insert(Bytes.end(), Data.begin() + (long)Bytes.size(), Data.end());
      }
    }
    return Bytes;
  }

  // Replaces the whole content of the store, so callers must pass the complete bytes and not just
  // the changed part. A failure from SetVariable is returned as it is.
  EFI_STATUS WriteStore(Store &S, const std::vector<UINT8> &Bytes) {
    if (S.Kind == kBuffer) {
      S.Bytes = Bytes;
      return EFI_SUCCESS;
    }
    std::vector<CHAR16> Name = Terminated(S.Name);
    EFI_GUID Guid = S.Guid;
    std::vector<UINT8> Copy = Bytes;
    return Plat.RuntimeServices()->SetVariable(Name.data(), &Guid, S.Attributes, Copy.size(), Copy.data());
  }

  std::u16string HeaderOf(const Store &S) const { return ConfigHeader(S.Guid, S.Name, Path); }

  // The whole of a store as a configuration: header, then all its values.
  EFI_STATUS WholeStore(Store &S, const std::u16string &Header, std::u16string *Out) {
    if (S.Kind == kNameValue) {
      *Out = Header;
      for (auto &Element : S.Values) *Out += u"&" + Element.first + u"=" + EncodeElement(Element.second);
      return EFI_SUCCESS;
    }
    std::vector<UINT8> Bytes = ReadStore(S);
    // Builds a request for a single block covering everything, so the formatting is left to
    // BlockToConfig. The width is hexadecimal: 16 bytes are asked for as 10.
    std::u16string Request = Header + u"&OFFSET=0&WIDTH=" + hii::HexNumber(Bytes.size());
    return BlockAnswer(Request, Bytes, Out, nullptr);
  }

  // BlockToConfig of the platform's Config Routing over Bytes; *BadAt is the index of
  // its Progress in Request on failure.
  EFI_STATUS BlockAnswer(const std::u16string &Request, const std::vector<UINT8> &Bytes, std::u16string *Out,
                         size_t *BadAt) {
    EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = Hii.ConfigRouting();
    std::vector<CHAR16> Copy = Terminated(Request);
    EFI_STRING Config = nullptr;
    EFI_STRING Progress = nullptr;
    // An empty vector may return a null data pointer, so a dummy byte supplies a valid address
    // while the size passed remains 0.
    UINT8 Empty = 0;
    EFI_STATUS Status = Routing->BlockToConfig(Routing, Copy.data(), Bytes.empty() ? &Empty : Bytes.data(),
                                               Bytes.size(), &Config, &Progress);
    if (EFI_ERROR(Status)) {
      // Progress points into the local Copy, which dies on return, so it is turned into an index.
      // The range check leaves *BadAt unchanged if Progress was not set to a place in Copy.
      if (BadAt != nullptr && Progress >= Copy.data() && Progress < Copy.data() + Copy.size())
        *BadAt = (size_t)(Progress - Copy.data());
      return Status;
    }
    bool Ok = hii::ReadString(Config, hii::kMaxConfigChars, Out);
    // Config is a pool block owned by this function once BlockToConfig succeeds, so it is freed
    // whether or not it could be read.
    Plat.BootServices()->FreePool(Config);
    return Ok ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  }

  // Copies the text and its terminator into pool memory that the receiver frees with FreePool.
  // Returns nullptr when the allocation fails.
  CHAR16 *PoolString(const std::u16string &Text) {
    VOID *Buffer = nullptr;
    size_t Bytes = (Text.size() + 1) * sizeof(CHAR16);
    if (EFI_ERROR(Plat.BootServices()->AllocatePool(EfiBootServicesData, Bytes, &Buffer))) return nullptr;
    std::memcpy(Buffer, Text.data(), Text.size() * sizeof(CHAR16));
    static_cast<CHAR16 *>(Buffer)[Text.size()] = 0;
    return static_cast<CHAR16 *>(Buffer);
  }

  EFI_STATUS Extract(const std::u16string &Text, bool HasRequest, size_t *BadAt, std::u16string *Answer);
  EFI_STATUS Route(const std::u16string &Text, size_t *BadAt);
};

// Builds the answer text for a request. *BadAt is an index into Text for the caller to turn into
// Progress. On failure *Answer may hold a partial result, which AccessExtractConfig drops.
EFI_STATUS EmuConfigDriver::Impl::Extract(const std::u16string &Text, bool HasRequest, size_t *BadAt,
                                          std::u16string *Answer) {
  *BadAt = 0;
  // Without a request, all present stores are answered in full, joined by '&'. EFI stores with no
  // variable yet are skipped and do not fail the call.
  if (!HasRequest) {
    for (auto &S : Stores) {
      if (!Present(S)) continue;
      std::u16string One;
      EFI_STATUS Status = WholeStore(S, HeaderOf(S), &One);
      if (EFI_ERROR(Status)) return Status;
      if (!Answer->empty()) *Answer += u'&';
      *Answer += One;
    }
    // Having stores but nothing to report is EFI_NOT_FOUND, while a driver with no stores at all
    // succeeds with an empty answer.
    return Answer->empty() && !Stores.empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
  }
  hii::ConfigHdr Hdr;
  if (!hii::ParseConfigHdr(Text, 0, &Hdr, BadAt)) return EFI_INVALID_PARAMETER;
  Store *S = FindStore(Hdr.Guid, Hdr.Name);
  if (S == nullptr || !Present(*S)) return EFI_NOT_FOUND;
  // The header is repeated exactly as the caller wrote it, not rebuilt, so the answer begins with
  // the same text as the request.
  std::u16string Header = Text.substr(0, Hdr.End);
  // A header with no elements after it asks for the whole store.
  if (Hdr.End == Text.size()) return WholeStore(*S, Header, Answer);
  // The full text including the header is passed on, so the index that comes back in BadAt already
  // counts from the start of Text.
  if (S->Kind != kNameValue) return BlockAnswer(Text, ReadStore(*S), Answer, BadAt);
  *Answer = Header;
  size_t Pos = Hdr.End;
  while (Pos < Text.size()) {
    if (Text[Pos] == u'&' && Pos + 1 == Text.size()) break;  // a trailing '&'
    if (Text[Pos] != u'&') {
      *BadAt = Pos;
      return EFI_INVALID_PARAMETER;
    }
    size_t NameStart = ++Pos;
    while (Pos < Text.size() && Text[Pos] != u'&' && Text[Pos] != u'=') Pos++;
    // A request lists bare names such as "&A&B", so an '=' is refused here. An empty name is
    // refused too: if "&&A" follows the header, BadAt is the index of the second '&'.
    if (Pos == NameStart || (Pos < Text.size() && Text[Pos] == u'=')) {
      *BadAt = Pos;
      return EFI_INVALID_PARAMETER;
    }
    std::u16string Name = Text.substr(NameStart, Pos - NameStart);
    const std::vector<UINT8> *Value = nullptr;
    for (auto &Element : S->Values) {
      if (Element.first == Name) Value = &Element.second;
    }
    if (Value == nullptr) {
      *BadAt = NameStart;
      return EFI_NOT_FOUND;
    }
    *Answer += u"&" + Name + u"=" + EncodeElement(*Value);
  }
  return EFI_SUCCESS;
}

// Applies a configuration to one store. Unlike Extract it does not ask whether an EFI store is
// present, so the first write can create the variable.
EFI_STATUS EmuConfigDriver::Impl::Route(const std::u16string &Text, size_t *BadAt) {
  *BadAt = 0;
  hii::ConfigHdr Hdr;
  if (!hii::ParseConfigHdr(Text, 0, &Hdr, BadAt)) return EFI_INVALID_PARAMETER;
  Store *S = FindStore(Hdr.Guid, Hdr.Name);
  if (S == nullptr) return EFI_NOT_FOUND;
  if (S->Kind != kNameValue) {
    // The present bytes are loaded first because a configuration may name only some blocks.
    // ConfigToBlock changes those, and the rest are written back with their old values.
    std::vector<UINT8> Bytes = ReadStore(*S);
    UINTN Size = Bytes.size();
    UINT8 Empty = 0;
    std::vector<CHAR16> Copy = Terminated(Text);
    EFI_STRING Progress = nullptr;
    EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = Hii.ConfigRouting();
    EFI_STATUS Status = Routing->ConfigToBlock(Routing, Copy.data(), Bytes.empty() ? &Empty : Bytes.data(), &Size,
                                               &Progress);
    if (EFI_ERROR(Status)) {
      if (Progress >= Copy.data() && Progress < Copy.data() + Copy.size()) *BadAt = (size_t)(Progress - Copy.data());
      return Status;
    }
    // Reached only after the whole text was converted, so a bad configuration never changes the
    // store. If the write itself fails, *BadAt keeps the value it had after the header was parsed.
    return WriteStore(*S, Bytes);
  }
  // New values are gathered here and stored only once the entire text has been accepted. With
  // "&A=01&B=zz" for two one-byte elements, the error in B leaves A unchanged as well.
  std::vector<std::pair<size_t, std::vector<UINT8>>> Updates;  // element index, value
  size_t Pos = Hdr.End;
  while (Pos < Text.size()) {
    if (Text[Pos] == u'&' && Pos + 1 == Text.size()) break;  // a trailing '&'
    if (Text[Pos] != u'&') {
      *BadAt = Pos;
      return EFI_INVALID_PARAMETER;
    }
    size_t NameStart = ++Pos;
    while (Pos < Text.size() && Text[Pos] != u'=' && Text[Pos] != u'&') Pos++;
    // Here each element must be a name followed by '='. An empty name, a name ending the text, or
    // one followed by '&' is refused.
    if (Pos == NameStart || Pos == Text.size() || Text[Pos] != u'=') {
      *BadAt = Pos;
      return EFI_INVALID_PARAMETER;
    }
    std::u16string Name = Text.substr(NameStart, Pos - NameStart);
    Pos++;
    size_t Index = 0;
    while (Index < S->Values.size() && S->Values[Index].first != Name) Index++;
    if (Index == S->Values.size()) {
      *BadAt = NameStart;
      return EFI_NOT_FOUND;
    }
    std::vector<UINT8> Value;
    // The existing value's size sets the width to decode into, so routing never changes the width
    // of an element. Pos moves past the value, and the next round checks that a '&' follows.
    if (!DecodeElement(Text, Text.size(), &Pos, S->Values[Index].second.size(), &Value)) {
      *BadAt = Pos;
      return EFI_INVALID_PARAMETER;
    }
    Updates.emplace_back(Index, std::move(Value));
  }
  // Updates are applied in text order, so if a name occurs twice the later value stays.
  for (auto &Update : Updates) S->Values[Update.first].second = std::move(Update.second);
  return EFI_SUCCESS;
}

namespace {

using DriverImpl = EmuConfigDriver::Impl;

// The order of the steps matters: log the call, check the arguments, apply an injected failure,
// run the hook, then do the real extraction. Calls that are refused therefore still appear in the
// log.
EFI_STATUS EFIAPI AccessExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Request,
                                      EFI_STRING *Progress, EFI_STRING *Results) {
  DriverImpl *D = DriverImpl::From(This);
  std::u16string Text;
  bool Readable = Request != nullptr && hii::ReadString(Request, hii::kMaxConfigChars, &Text);
  size_t Slot = D->BeginCall(EmuConfigDriver::Member::ExtractConfig, ToUtf8(Text));
  if (Progress == nullptr || Results == nullptr) return D->EndCall(Slot, EFI_INVALID_PARAMETER);
  *Progress = Request;
  *Results = nullptr;
  // A null request is valid and means everything, but a non-null one that cannot be read is
  // refused before any injected failure is used up.
  if (Request != nullptr && !Readable) return D->EndCall(Slot, EFI_INVALID_PARAMETER);
  EFI_STATUS Status;
  if (D->TakeFailure(EmuConfigDriver::Member::ExtractConfig, &Status)) return D->EndCall(Slot, Status);
  if (D->ExtractHook) {
    Status = D->ExtractHook(D->Outer, Text);
    if (EFI_ERROR(Status)) return D->EndCall(Slot, Status);
  }
  std::u16string Answer;
  size_t BadAt = 0;
  // An empty string is treated like a null request.
  Status = D->Extract(Text, Request != nullptr && !Text.empty(), &BadAt, &Answer);
  if (EFI_ERROR(Status)) {
    // BadAt counts characters from the start of the request, so adding it gives a position in the
    // caller's own string.
    if (Request != nullptr) *Progress = Request + BadAt;
    return D->EndCall(Slot, Status);
  }
  *Results = D->PoolString(Answer);
  // *Progress is still at the start of the request here, as it moves to the terminator only after
  // the answer is allocated.
  if (*Results == nullptr) return D->EndCall(Slot, EFI_OUT_OF_RESOURCES);
  if (Request != nullptr) *Progress = Request + Text.size();
  // The answer is added to the logged request. The slot is checked first because the hook may have
  // cleared the log.
  if (Slot < D->CallLog.size()) D->CallLog[Slot].Detail += " -> " + ToUtf8(Answer);
  return D->EndCall(Slot, EFI_SUCCESS);
}

// Runs the same steps as AccessExtractConfig but has no result string to return. Progress ends at
// the terminator on success and at the reported position on failure.
EFI_STATUS EFIAPI AccessRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Configuration,
                                    EFI_STRING *Progress) {
  DriverImpl *D = DriverImpl::From(This);
  std::u16string Text;
  bool Readable = Configuration != nullptr && hii::ReadString(Configuration, hii::kMaxConfigChars, &Text);
  size_t Slot = D->BeginCall(EmuConfigDriver::Member::RouteConfig, ToUtf8(Text));
  if (Progress == nullptr) return D->EndCall(Slot, EFI_INVALID_PARAMETER);
  *Progress = Configuration;
  // Readable is false for a null configuration too, so unlike a null request it is an error.
  if (!Readable) return D->EndCall(Slot, EFI_INVALID_PARAMETER);
  EFI_STATUS Status;
  if (D->TakeFailure(EmuConfigDriver::Member::RouteConfig, &Status)) return D->EndCall(Slot, Status);
  if (D->RouteHook) {
    Status = D->RouteHook(D->Outer, Text);
    if (EFI_ERROR(Status)) return D->EndCall(Slot, Status);
  }
  size_t BadAt = 0;
  Status = D->Route(Text, &BadAt);
  *Progress = Configuration + (EFI_ERROR(Status) ? BadAt : Text.size());
  return D->EndCall(Slot, Status);
}

EFI_STATUS EFIAPI AccessCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                 EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                 EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  DriverImpl *D = DriverImpl::From(This);
  size_t Slot = D->BeginCall(EmuConfigDriver::Member::Callback,
                             "action=" + std::to_string(Action) + " question=" + std::to_string(QuestionId) +
                                 " type=" + std::to_string(Type));
  // Zero-initialised so that ValueIn and ValueOut have defined contents even when the browser
  // passes no value.
  EmuConfigDriver::CallbackRecord Record{};
  Record.Action = Action;
  Record.QuestionId = QuestionId;
  Record.Type = Type;
  Record.HasValue = Value != nullptr;
  if (Value != nullptr) std::memcpy(&Record.ValueIn, Value, sizeof(EFI_IFR_TYPE_VALUE));
  // Recorded before the hook runs, so the hook can see its own call in Callbacks() and nested
  // calls are listed after it.
  D->CallbackLog.push_back(Record);
  size_t Index = D->CallbackLog.size() - 1;
  // Set before both the injected failure and the hook, so the caller gets NONE unless the hook
  // chooses something else.
  if (ActionRequest != nullptr) *ActionRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_STATUS Status;
  // An injected status replaces both the hook and the default status, but the call is still
  // completed in both logs.
  if (!D->TakeFailure(EmuConfigDriver::Member::Callback, &Status)) {
    if (D->Hook) {
      EmuConfigDriver::CallbackCall Call{Action, QuestionId, Type, Value, ActionRequest};
      Status = D->Hook(D->Outer, Call);
    } else {
      Status = D->DefaultStatus;
    }
  }
  // The record is found again by index, because nested callbacks may have reallocated the log or
  // ClearCalls may have emptied it.
  if (Index < D->CallbackLog.size()) {
    EmuConfigDriver::CallbackRecord &Done = D->CallbackLog[Index];
    if (Value != nullptr) std::memcpy(&Done.ValueOut, Value, sizeof(EFI_IFR_TYPE_VALUE));
    Done.Request = ActionRequest != nullptr ? *ActionRequest : EFI_BROWSER_ACTION_REQUEST_NONE;
    Done.Status = Status;
  }
  return D->EndCall(Slot, Status);
}

}  // namespace

EmuConfigDriver::EmuConfigDriver(HiiServices &Hii, const EFI_GUID &VendorGuid)
    : impl_(std::make_unique<Impl>(*this, Hii)) {
  VENDOR_DEVICE_PATH Node{};
  Node.Header.Type = HARDWARE_DEVICE_PATH;
  Node.Header.SubType = HW_VENDOR_DP;
  // The node is 20 bytes, a 4-byte header and a 16-byte GUID, so its length fits in the low byte
  // and the high byte is 0.
  Node.Header.Length[0] = (UINT8)sizeof(VENDOR_DEVICE_PATH);
  Node.Header.Length[1] = 0;
  Node.Guid = VendorGuid;
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&Node);
  std::vector<UINT8> Nodes(Bytes, Bytes + sizeof(Node));
  // Only the vendor node is passed here. The end node is added to the driver's own Path below,
  // making it 24 bytes.
  impl_->Handle = impl_->Plat.NewHandleWithDevicePath(Nodes);
  impl_->Path = Nodes;
  const UINT8 End[4] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0};
  impl_->Path.insert(impl_->Path.end(), End, End + 4);
  // Self and the three members must be set before the protocol is installed, as it can be found
  // and called from then on.
  impl_->Access.Self = impl_.get();
  impl_->Access.Protocol.ExtractConfig = AccessExtractConfig;
  impl_->Access.Protocol.RouteConfig = AccessRouteConfig;
  impl_->Access.Protocol.Callback = AccessCallback;
  // InstallProtocolInterface takes the handle by pointer and can write to it, so a local copy is
  // passed. As it is not null, the protocol is added to the existing handle.
  EFI_HANDLE Handle = impl_->Handle;
  impl_->Plat.BootServices()->InstallProtocolInterface(&Handle, &gEfiHiiConfigAccessProtocolGuid,
                                                       EFI_NATIVE_INTERFACE, &impl_->Access.Protocol);
}

EmuConfigDriver::~EmuConfigDriver() {
  // Only the address of the platform is compared, so nothing is called on it when another platform
  // is current.
  if (Platform::Current() == &impl_->Plat) {
    impl_->Plat.BootServices()->UninstallProtocolInterface(impl_->Handle, &gEfiHiiConfigAccessProtocolGuid,
                                                           &impl_->Access.Protocol);
  }
}

EFI_HANDLE EmuConfigDriver::Handle() const { return impl_->Handle; }
const std::vector<UINT8> &EmuConfigDriver::DevicePath() const { return impl_->Path; }
EFI_HII_CONFIG_ACCESS_PROTOCOL *EmuConfigDriver::ConfigAccess() { return &impl_->Access.Protocol; }

std::u16string EmuConfigDriver::Header(const EFI_GUID &Guid, const std::u16string &Name) const {
  return ConfigHeader(Guid, Name, impl_->Path);
}

EFI_STATUS EmuConfigDriver::RegisterPackageList(const std::vector<UINT8> &List, EFI_HII_HANDLE *Handle) {
  // The database call receives a bare pointer with no buffer size, so the list is first checked
  // against the real size of the vector.
  if (EFI_ERROR(HiiServices::ValidatePackageList(List.data(), List.size()))) return EFI_INVALID_PARAMETER;
  EFI_HII_DATABASE_PROTOCOL *Db = impl_->Hii.Database();
  EFI_HII_HANDLE New = nullptr;
  EFI_STATUS Status =
      Db->NewPackageList(Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), impl_->Handle, &New);
  if (EFI_ERROR(Status)) return Status;
  // Remembered only after the database accepted it, so Lists never holds a handle from a failed
  // registration.
  impl_->Lists.push_back(New);
  if (Handle != nullptr) *Handle = New;
  return EFI_SUCCESS;
}

EFI_HII_HANDLE EmuConfigDriver::HiiHandle() const { return impl_->Lists.empty() ? nullptr : impl_->Lists.front(); }

EFI_STATUS EmuConfigDriver::UpdatePackageList(const std::vector<UINT8> &List) {
  if (impl_->Lists.empty()) return EFI_NOT_FOUND;
  if (EFI_ERROR(HiiServices::ValidatePackageList(List.data(), List.size()))) return EFI_INVALID_PARAMETER;
  EFI_HII_DATABASE_PROTOCOL *Db = impl_->Hii.Database();
  return Db->UpdatePackageList(Db, impl_->Lists.front(),
                               reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()));
}

EFI_STATUS EmuConfigDriver::RemovePackageList() {
  if (impl_->Lists.empty()) return EFI_NOT_FOUND;
  EFI_HII_HANDLE Handle = impl_->Lists.front();
  // Dropped before the database call, so code notified of the removal already sees the next list
  // as HiiHandle(). It stays forgotten even if the removal returns an error.
  impl_->Lists.erase(impl_->Lists.begin());
  EFI_HII_DATABASE_PROTOCOL *Db = impl_->Hii.Database();
  return Db->RemovePackageList(Db, Handle);
}

void EmuConfigDriver::AddBufferStore(const EFI_GUID &Guid, const std::u16string &Name, std::vector<UINT8> Initial) {
  Store S;
  S.Kind = kBuffer;
  S.Guid = Guid;
  S.Name = Name;
  S.Bytes = std::move(Initial);
  impl_->Stores.push_back(std::move(S));
}

// Only describes the variable and writes nothing, so the store counts as absent until the variable
// exists.
void EmuConfigDriver::AddEfiStore(const EFI_GUID &Guid, const std::u16string &Name, UINT32 Attributes, UINTN Size) {
  Store S;
  S.Kind = kEfi;
  S.Guid = Guid;
  S.Name = Name;
  S.Attributes = Attributes;
  S.Size = Size;
  impl_->Stores.push_back(std::move(S));
}

void EmuConfigDriver::AddNameValueStore(const EFI_GUID &Guid) {
  Store S;
  S.Kind = kNameValue;
  S.Guid = Guid;
  impl_->Stores.push_back(std::move(S));
}

// Replaces the value of an existing name or appends a new one, and may change the element's width,
// which routing cannot. Does nothing if no name/value store has this GUID.
void EmuConfigDriver::SetNameValue(const EFI_GUID &Guid, const std::u16string &Name, std::vector<UINT8> Value) {
  for (auto &S : impl_->Stores) {
    if (S.Kind != kNameValue || !SameGuid(S.Guid, Guid)) continue;
    for (auto &Element : S.Values) {
      if (Element.first == Name) {
        Element.second = std::move(Value);
        return;
      }
    }
    S.Values.emplace_back(Name, std::move(Value));
    return;
  }
}

std::vector<UINT8> EmuConfigDriver::NameValue(const EFI_GUID &Guid, const std::u16string &Name) const {
  for (auto &S : impl_->Stores) {
    if (S.Kind != kNameValue || !SameGuid(S.Guid, Guid)) continue;
    for (auto &Element : S.Values) {
      if (Element.first == Name) return Element.second;
    }
  }
  return {};
}

// Reads the variable store directly instead of through GetVariable, but follows the same size rule
// as ReadStore: at least S.Size bytes, padded with zeros, or more if the variable is longer.
std::vector<UINT8> EmuConfigDriver::StoreBytes(const EFI_GUID &Guid, const std::u16string &Name) const {
  for (auto &S : impl_->Stores) {
    if (S.Kind == kNameValue || !SameGuid(S.Guid, Guid) || S.Name != Name) continue;
    if (S.Kind == kBuffer) return S.Bytes;
    std::vector<UINT8> Bytes(S.Size, 0);
    std::vector<UINT8> Data;
    if (impl_->Plat.Variables().Get(S.Name, S.Guid, &Data)) {
      if (Data.size() > Bytes.size()) Bytes.resize(Data.size());
      std::memcpy(Bytes.data(), Data.data(), Data.size());
    }
    return Bytes;
  }
  return {};
}

// Sets the content without going through RouteConfig, so it is not logged and triggers no member
// hook or injected failure. An unknown store is ignored.
void EmuConfigDriver::SetStoreBytes(const EFI_GUID &Guid, const std::u16string &Name, const std::vector<UINT8> &Bytes) {
  for (auto &S : impl_->Stores) {
    if (S.Kind == kNameValue || !SameGuid(S.Guid, Guid) || S.Name != Name) continue;
    if (S.Kind == kBuffer) {
      S.Bytes = Bytes;
    } else {
      impl_->Plat.Variables().Set(S.Name, S.Guid, S.Attributes, Bytes);
    }
    return;
  }
}

void EmuConfigDriver::SetCallback(CallbackHook Hook) { impl_->Hook = std::move(Hook); }
void EmuConfigDriver::SetDefaultCallbackStatus(EFI_STATUS Status) { impl_->DefaultStatus = Status; }

// Callback is ignored here, as its hook has another signature and is set with SetCallback. An
// empty hook removes the current one.
void EmuConfigDriver::SetMemberHook(Member Which, MemberHook Hook) {
  if (Which == Member::ExtractConfig) impl_->ExtractHook = std::move(Hook);
  if (Which == Member::RouteConfig) impl_->RouteHook = std::move(Hook);
}

// Replaces any earlier setting for the member, including one made by FailAlways. A Count of 0
// cancels injection.
void EmuConfigDriver::FailNext(Member Which, EFI_STATUS Status, unsigned Count) {
  Failure &F = impl_->Fails[(int)Which];
  F.Status = Status;
  F.Count = Count;
  F.Always = false;
}

void EmuConfigDriver::FailAlways(Member Which, EFI_STATUS Status) {
  Failure &F = impl_->Fails[(int)Which];
  F.Status = Status;
  F.Count = 0;
  // Passing EFI_SUCCESS clears Always, and with Count already 0 it also cancels what is left of an
  // earlier FailNext.
  F.Always = Status != EFI_SUCCESS;
}

EFI_STATUS EmuConfigDriver::BrowserCallback(UINTN *ResultsDataSize, EFI_STRING ResultsData, BOOLEAN RetrieveData,
                                            const EFI_GUID *VariableGuid, const CHAR16 *VariableName) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = impl_->Plat.BootServices()->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, &Interface);
  if (EFI_ERROR(Status) || Interface == nullptr) return EFI_NOT_FOUND;
  EFI_FORM_BROWSER2_PROTOCOL *Browser = static_cast<EFI_FORM_BROWSER2_PROTOCOL *>(Interface);
  return Browser->BrowserCallback(Browser, ResultsDataSize, ResultsData, RetrieveData, VariableGuid, VariableName);
}

const std::vector<HiiCallRecord> &EmuConfigDriver::Calls() const { return impl_->CallLog; }
const std::vector<EmuConfigDriver::CallbackRecord> &EmuConfigDriver::Callbacks() const { return impl_->CallbackLog; }

size_t EmuConfigDriver::CallCount(Member Which) const {
  size_t Count = 0;
  // Each comparison adds 1 or 0. Calls still in progress are counted too, since they are logged
  // when they start.
  for (auto &Record : impl_->CallLog) Count += Record.Member == MemberName(Which);
  return Count;
}

// May be called from inside a hook: the running call then finds its slot gone and skips filling in
// its record.
void EmuConfigDriver::ClearCalls() {
  impl_->CallLog.clear();
  impl_->CallbackLog.clear();
}

}  // namespace emu
