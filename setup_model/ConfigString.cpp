// HII configuration strings: headers, requests, writes and answers.
#include "setup_model/ConfigString.h"

#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "efi/Protocol/HiiConfig.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/VarCache_private.h"
#include "setup_model/Callback.h"

// The network driver's varstore that is never written back.

// ---------------------------------------------------------------------------
// Text building

// A growing pool text; Failed is set by the first allocation failure or overflow.
struct TextBuilder {
  // Null until the first append; pool memory owned by the builder until Finish hands it over.
  CHAR16 *Text;
  UINTN   Length;    // characters without the terminator
  UINTN   Capacity;  // characters including the terminator
  // Once set it stays set, so callers can chain appends without checking each one and look only at
  // what Finish returns.
  BOOLEAN Failed;
};

// Makes room for MoreChars characters plus the terminator. The first block holds at least 64
// characters; later growth is to exactly what is needed: with Length 60 and MoreChars 20, Needed
// is 81 and so is the new Capacity. A failure leaves Text in place for Finish to free.
static BOOLEAN Reserve(TextBuilder *Builder, UINTN MoreChars) {
  UINTN Needed = 0;
  if (Builder->Failed || !SafeAddUintn(Builder->Length, MoreChars, &Needed) || !SafeAddUintn(Needed, 1, &Needed)) {
    Builder->Failed = TRUE;
    return FALSE;
  }
  if (Needed <= Builder->Capacity) {
    return TRUE;
  }
  UINTN NewCapacity = Needed < 64 ? 64 : Needed;
  // This product needs no overflow check: Capacity is either 0 or a value that already passed the
  // checked multiplication below.
  UINTN OldBytes = Builder->Capacity * sizeof(CHAR16);
  UINTN NewBytes = 0;
  if (!SafeMulUintn(NewCapacity, sizeof(CHAR16), &NewBytes)) {
    Builder->Failed = TRUE;
    return FALSE;
  }
  CHAR16 *Grown = (CHAR16 *)ResizePool(Builder->Text, OldBytes, NewBytes);
  if (Grown == NULL) {
    Builder->Failed = TRUE;
    return FALSE;
  }
  Builder->Text = Grown;
  Builder->Capacity = NewCapacity;
  return TRUE;
}

// Adds nothing once the builder has failed. Appending an empty text still allocates and terminates
// the block, so Finish then returns an empty string and not null.
static VOID Append(TextBuilder *Builder, const CHAR16 *Text) {
  UINTN Length = WideStrLen(Text);
  if (!Reserve(Builder, Length)) {
    return;
  }
  // The copy starts on the old terminator; Reserve has counted the place for the new one.
  CopyBytes(Builder->Text + Builder->Length, Text, Length * sizeof(CHAR16));
  Builder->Length += Length;
  Builder->Text[Builder->Length] = 0;
}

// Takes the text out of the builder (null after a failure, which frees it).
static CHAR16 *Finish(TextBuilder *Builder) {
  // Text is also null when nothing was ever appended. On success the caller owns the block and
  // must free it.
  if (Builder->Failed || Builder->Text == NULL) {
    FreeAndNull((VOID **)&Builder->Text);
    return NULL;
  }
  return Builder->Text;
}

// ---------------------------------------------------------------------------
// Header

EFI_STATUS FormatConfigHeader(CHAR16 *Buffer, UINTN *Size, const SetupVariable *Variable, const CHAR16 *Name,
                              EFI_HANDLE DriverHandle) {
  if (Size == NULL || Variable == NULL || Name == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  if (DriverHandle == NULL ||
      EFI_ERROR(gBS->HandleProtocol(DriverHandle, &gEfiDevicePathProtocolGuid, (VOID **)&Path)) || Path == NULL) {
    return EFI_NOT_FOUND;
  }
  // A size of 0 stands for a path that could not be measured, and is reported like a missing path.
  UINTN PathBytes = DevicePathByteSize(Path);
  if (PathBytes == 0) {
    return EFI_NOT_FOUND;
  }
  UINTN NameChars = WideStrLen(Name);

  // "GUID=" 32 "&NAME=" 4 x name "&PATH=" 2 x path, terminator: 4 x (path + 2 x name) + 100 bytes.
  UINTN Needed = 0;
  UINTN NameDigits = 0;
  // The size is exact, not an estimate: a 5-character name and a 30-byte path give 4 x (30 + 10) +
  // 100 = 260 bytes, which is 130 characters with the terminator. Each step is checked so that a
  // huge length cannot wrap round to a small buffer size.
  if (!SafeMulUintn(NameChars, 2, &NameDigits) || !SafeAddUintn(PathBytes, NameDigits, &Needed) ||
      !SafeMulUintn(Needed, 4, &Needed) || !SafeAddUintn(Needed, 100, &Needed)) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The caller's size has to be saved before *Size is overwritten with the needed size; the fit
  // test and the remaining-space sums below all use the saved value.
  UINTN Given = *Size;
  *Size = Needed;
  if (Buffer == NULL || Given < Needed) {
    return EFI_BUFFER_TOO_SMALL;
  }

  CHAR16 *At = Buffer;
  UINTN Left = Given;
  WideStrCopy(At, Left / sizeof(CHAR16), u"GUID=");
  At += 5;
  Left -= 5 * sizeof(CHAR16);
  // The encoders take the space left in bytes and may change it, so they get a copy of Left.
  UINTN Used = Left;
  EFI_STATUS Status = EncodeConfigBytesHex(&Variable->Guid, sizeof(EFI_GUID), At, &Used);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The end of the digits is found through their terminator, and the next key is then written over
  // that terminator.
  At += WideStrLen(At);
  // 7 is the six characters of the key plus the terminator. The fit test above already guarantees
  // this room.
  WideStrCopy(At, 7, u"&NAME=");
  At += 6;
  // The space left is worked out afresh from the write position, because the number of digits just
  // written depends on the data.
  Left = Given - (UINTN)(At - Buffer) * sizeof(CHAR16);
  Used = Left;
  Status = EncodeConfigNameHex(Name, At, &Used);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  At += WideStrLen(At);
  WideStrCopy(At, 7, u"&PATH=");
  At += 6;
  Left = Given - (UINTN)(At - Buffer) * sizeof(CHAR16);
  Used = Left;
  return EncodeConfigBytesHex(Path, PathBytes, At, &Used);
}

// Finds the driver that installed the variable's HII package list. The result of locating the
// protocols is ignored because the null test on the database protocol covers it.
static EFI_STATUS DriverHandleOf(const SetupVariable *Variable, EFI_HANDLE *DriverHandle) {
  *DriverHandle = NULL;
  (VOID)LocateHiiProtocols();
  if (HiiDatabaseProtocol() == NULL) {
    return EFI_NOT_FOUND;
  }
  return HiiDatabaseProtocol()->GetPackageListHandle(HiiDatabaseProtocol(), (EFI_HII_HANDLE)(UINTN)Variable->HiiHandle,
                                                     DriverHandle);
}

// Formats in two passes: the first call, without a buffer, yields the size, and the second fills a
// block of that size. The caller frees *Header, which stays null on an error after the argument
// check.
EFI_STATUS BuildVarConfigHeader(const SetupVariable *Variable, CHAR16 **Header, UINTN *Length) {
  if (Variable == NULL || Header == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Header = NULL;
  if (Length != NULL) {
    *Length = 0;
  }
  EFI_HANDLE DriverHandle = NULL;
  EFI_STATUS Status = DriverHandleOf(Variable, &DriverHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR16 Name[SETUP_VARIABLE_NAME_LENGTH + 1];
  CopyVariableName(Variable, Name);

  UINTN Size = 0;
  Status = FormatConfigHeader(NULL, &Size, Variable, Name, DriverHandle);
  // Too small is the one good answer to a call without a buffer. An unexpected success is turned
  // into an error, since no usable size would be known.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  }
  CHAR16 *Text = (CHAR16 *)PoolAllocZeroed(Size);
  if (Text == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = FormatConfigHeader(Text, &Size, Variable, Name, DriverHandle);
  if (EFI_ERROR(Status)) {
    FreeAndNull((VOID **)&Text);
    return Status;
  }
  *Header = Text;
  if (Length != NULL) {
    *Length = WideStrLen(Text);
  }
  return EFI_SUCCESS;
}

// The old text is freed only after the longer one exists, so on failure the caller still owns
// *Text unchanged. Offset 16 and Width 2 append "&OFFSET=10&WIDTH=2".
EFI_STATUS AppendOffsetWidth(CHAR16 **Text, UINTN *Size, UINTN Offset, UINTN Width) {
  if (Text == NULL || *Text == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Two full 64-bit values need 8 + 16 + 7 + 16 characters plus the terminator, 48 in all, so 64
  // are enough.
  CHAR16 Range[64];
  WideSPrintN(Range, 64, u"&OFFSET=%lx&WIDTH=%lx", (UINT64)Offset, (UINT64)Width);
  TextBuilder Builder = {NULL, 0, 0, FALSE};
  Append(&Builder, *Text);
  Append(&Builder, Range);
  CHAR16 *Joined = Finish(&Builder);
  if (Joined == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  FreeAndNull((VOID **)Text);
  *Text = Joined;
  if (Size != NULL) {
    *Size = (WideStrLen(Joined) + 1) * sizeof(CHAR16);
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Answers

EFI_STATUS ValidateConfigString(const CHAR16 *Answer, BOOLEAN NameValue) {
  // The order matters: it is the order in which the keys must follow each other, and a name/value
  // answer is checked against the first two only.
  static const CHAR16 *const BlockKeys[] = {u"&NAME=", u"&PATH=", u"&OFFSET=", u"&WIDTH=", u"&VALUE="};
  if (Answer == NULL || WideStrCompareN(Answer, u"GUID=", 5) != 0) {
    return EFI_NOT_FOUND;
  }
  const CHAR16 *At = Answer + 5;
  UINTN KeyCount = NameValue ? 2 : 5;
  for (UINTN Key = 0; Key < KeyCount; Key++) {
    const CHAR16 *Found = WideStrFind(At, BlockKeys[Key]);
    if (Found == NULL) {
      return EFI_NOT_FOUND;
    }
    // The next search starts behind this key, so a key that occurs only earlier in the text does
    // not count. An answer with "&VALUE=" before "&OFFSET=" and not after it is refused.
    At = Found + WideStrLen(BlockKeys[Key]);
  }
  return EFI_SUCCESS;
}

// Makes *Buffer (of *BufferSize bytes) at least Needed bytes long and zero-filled.
static EFI_STATUS PrepareValueBuffer(UINT8 **Buffer, UINTN *BufferSize, UINTN Needed) {
  // A buffer that is already large enough is kept with its full size, so *BufferSize can stay
  // above Needed. On an allocation failure the old buffer is untouched.
  if (*Buffer == NULL || *BufferSize < Needed) {
    // At least one byte is allocated, so that success always comes with a buffer that is not null.
    UINTN Size = Needed > 0 ? Needed : 1;
    UINT8 *Grown = (UINT8 *)PoolAllocZeroed(Size);
    if (Grown == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    FreeAndNull((VOID **)Buffer);
    *Buffer = Grown;
    *BufferSize = Size;
    return EFI_SUCCESS;
  }
  // The whole buffer is cleared, not just Needed bytes, so no byte of an earlier value survives
  // behind a shorter one.
  SetBytes(*Buffer, *BufferSize, 0);
  return EFI_SUCCESS;
}

// The common shape of the two hex decoders, which lets DecodeInto run either one, first to measure
// and then to decode.
typedef EFI_STATUS (*HexDecoder)(const CHAR16 *Text, UINT8 *Buffer, UINTN *BufferSize, UINTN *DigitCount);

// Measures the digits, makes the buffer at least MinSize bytes long, then decodes. *Buffer must be
// null or a pool block, because it may be freed and replaced.
static EFI_STATUS DecodeInto(UINT8 **Buffer, UINTN *BufferSize, const CHAR16 *Text, UINTN MinSize,
                             HexDecoder Decode) {
  if (Buffer == NULL || BufferSize == NULL || Text == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Needed = 0;
  EFI_STATUS Status = Decode(Text, NULL, &Needed, NULL);
  // Too small is the expected reply of the measuring call and not a failure.
  if (EFI_ERROR(Status) && Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  Status = PrepareValueBuffer(Buffer, BufferSize, Needed > MinSize ? Needed : MinSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The decoder gets a copy, so *BufferSize keeps describing the allocated block whatever the
  // decoder stores there.
  UINTN Size = *BufferSize;
  return Decode(Text, *Buffer, &Size, NULL);
}

EFI_STATUS ParseConfigValue(UINT8 **Buffer, UINTN *BufferSize, const CHAR16 *Text) {
  return DecodeInto(Buffer, BufferSize, Text, 0, HexTextToBufferReversed);
}

EFI_STATUS ParseNameValue(UINT8 **Buffer, UINTN *BufferSize, const CHAR16 *Text, UINTN Width) {
  // Passing Width as the minimum pads short values: Width 4 with the digits "1F" gives the bytes
  // 1F 00 00 00.
  return DecodeInto(Buffer, BufferSize, Text, Width, Width <= 8 ? HexTextToBufferReversed : HexTextToBuffer);
}

// The value text of a name/value answer: what follows "&<name>=" after the header's PATH.
static const CHAR16 *FindNameValueText(const CHAR16 *Answer, const CHAR16 *Name) {
  // The search begins behind the header's keys, because a value may share its name with one of
  // them: for the name "PATH" the key "&PATH=" would otherwise match the header itself.
  const CHAR16 *Path = WideStrFind(Answer, u"&PATH=");
  if (Path == NULL) {
    return NULL;
  }
  TextBuilder Builder = {NULL, 0, 0, FALSE};
  // The "&" and "=" force a match on the whole name, so "Boot" does not match "&BootOrder=".
  Append(&Builder, u"&");
  Append(&Builder, Name);
  Append(&Builder, u"=");
  CHAR16 *Key = Finish(&Builder);
  if (Key == NULL) {
    return NULL;
  }
  const CHAR16 *Found = WideStrFind(Path + 6, Key);
  const CHAR16 *Value = Found != NULL ? Found + WideStrLen(Key) : NULL;
  // Freeing the key is fine here, as Value points into Answer. It is valid only as long as the
  // answer is.
  FreeAndNull((VOID **)&Key);
  return Value;
}

// Decodes a checked answer into a new buffer of exactly Width bytes.
static EFI_STATUS DecodeAnswer(const CHAR16 *Answer, const CHAR16 *Name, BOOLEAN NameValue, UINTN Width,
                               VOID **Result) {
  // Starting from null and 0 makes the parse functions allocate the buffer themselves.
  UINT8 *Value = NULL;
  UINTN ValueSize = 0;
  EFI_STATUS Status;
  if (NameValue) {
    const CHAR16 *Text = FindNameValueText(Answer, Name);
    if (Text == NULL) {
      return EFI_NOT_FOUND;
    }
    Status = ParseNameValue(&Value, &ValueSize, Text, Width);
  } else {
    const CHAR16 *Found = WideStrFind(Answer, u"&VALUE=");
    if (Found == NULL) {
      return EFI_NOT_FOUND;
    }
    // The text passed on runs to the end of the answer, so stopping after the last digit of this
    // value is left to the decoder.
    Status = ParseConfigValue(&Value, &ValueSize, Found + 7);
  }
  if (EFI_ERROR(Status)) {
    FreeAndNull((VOID **)&Value);
    return Status;
  }
  UINT8 *Exact = (UINT8 *)PoolAllocZeroed(Width);
  if (Exact == NULL) {
    FreeAndNull((VOID **)&Value);
    return EFI_OUT_OF_RESOURCES;
  }
  // The decoded length follows the digits and not Width. For Width 4, "1234" decodes to 34 12 and
  // the rest stays zero, while an eight-byte value loses its upper four bytes.
  CopyBytes(Exact, Value, ValueSize < Width ? ValueSize : Width);
  FreeAndNull((VOID **)&Value);
  *Result = Exact;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Reading and writing

EFI_STATUS ReadVarstoreConfig(SetupVariable *Variable, VOID **Buffer, UINTN Offset, UINTN Width) {
  if (Variable == NULL || Buffer == NULL || Width == 0) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = NULL;
  BOOLEAN NameValue = (Variable->Flags & SETUP_VARIABLE_NAME_VALUE) != 0;
  CHAR16 Name[SETUP_VARIABLE_NAME_LENGTH + 1];
  CopyVariableName(Variable, Name);

  CHAR16 *Request = NULL;
  EFI_STATUS Status = BuildVarConfigHeader(Variable, &Request, NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A name/value request asks for the value by name, so Offset plays no part in this branch.
  if (NameValue) {
    TextBuilder Builder = {NULL, 0, 0, FALSE};
    Append(&Builder, Request);
    Append(&Builder, u"&");
    Append(&Builder, Name);
    // The builder holds its own copy by now, so the header can go before Request is replaced.
    FreeAndNull((VOID **)&Request);
    Request = Finish(&Builder);
    Status = Request != NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  } else {
    Status = AppendOffsetWidth(&Request, NULL, Offset, Width);
  }
  if (EFI_ERROR(Status)) {
    FreeAndNull((VOID **)&Request);
    return Status;
  }

  EFI_HII_HANDLE HiiHandle = (EFI_HII_HANDLE)(UINTN)Variable->HiiHandle;
  // The old value is put back afterwards, not simply FALSE, so that a read made from within a
  // driver callback leaves the outer state intact.
  BOOLEAN WasInCallback = InDriverCallback;
  if (HiiHandle != NULL) {
    PushCallbackContext(HiiHandle, 0);
  }
  // From here until the flag is restored there must be no early return: errors travel in Status,
  // so the context and the flag are always put back.
  InDriverCallback = TRUE;

  // By the UEFI specification Progress points into the request string, so it is not freed; Results
  // is a block that the caller has to free.
  EFI_STRING Progress = NULL;
  EFI_STRING Results = NULL;
  if (NameValue) {
    EFI_HANDLE DriverHandle = NULL;
    EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = NULL;
    // The handle is looked up again because BuildVarConfigHeader does not hand it out.
    Status = DriverHandleOf(Variable, &DriverHandle);
    if (!EFI_ERROR(Status)) {
      Status = gBS->HandleProtocol(DriverHandle, &gEfiHiiConfigAccessProtocolGuid, (VOID **)&Access);
    }
    if (!EFI_ERROR(Status) && Access == NULL) {
      Status = EFI_NOT_FOUND;
    }
    if (!EFI_ERROR(Status)) {
      Status = Access->ExtractConfig(Access, Request, &Progress, &Results);
    }
  } else {
    (VOID)LocateHiiProtocols();
    Status = HiiConfigRoutingProtocol() != NULL
                 ? HiiConfigRoutingProtocol()->ExtractConfig(HiiConfigRoutingProtocol(), Request, &Progress, &Results)
                 : EFI_NOT_FOUND;
  }

  // Uses the same test as the push before the call, so the two calls stay paired.
  if (HiiHandle != NULL) {
    PushCallbackContext(NULL, 0);
  }
  InDriverCallback = WasInCallback;

  if (!EFI_ERROR(Status)) {
    if (Results == NULL) {
      Status = EFI_NOT_FOUND;
    } else {
      // The text comes from another driver, so its structure is checked before DecodeAnswer
      // searches it for a value.
      Status = ValidateConfigString(Results, NameValue);
    }
  }
  if (!EFI_ERROR(Status)) {
    Status = DecodeAnswer(Results, Name, NameValue, Width, Buffer);
  }
  FreeAndNull((VOID **)&Request);
  // The answer may carry password bytes (the password record, the drive-security state).
  ZeroFreeAndNull(&Results);
  return Status;
}

EFI_STATUS WriteVarstoreConfig(SetupVariable *Variable, const VOID *Data, UINTN Size) {
  if (Variable == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 Name[SETUP_VARIABLE_NAME_LENGTH + 1];
  CopyVariableName(Variable, Name);
  // This test comes before the check of Data and Size, so the skipped store reports success even
  // without data. Both name and GUID must match; the name alone is not enough.
  if (WideStrCmp(Name, u"UndiNVData") == 0 && BytesCompare(&Variable->Guid, &gUndiNvDataGuid, sizeof(EFI_GUID)) == 0) {
    return EFI_SUCCESS;
  }
  if (Data == NULL || Size == 0) {
    return EFI_INVALID_PARAMETER;
  }

  CHAR16 *Header = NULL;
  EFI_STATUS Status = BuildVarConfigHeader(Variable, &Header, NULL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  TextBuilder Builder = {NULL, 0, 0, FALSE};
  Append(&Builder, Header);
  // Freed whether or not the append worked; a failed append shows up when Finish returns null.
  FreeAndNull((VOID **)&Header);

  if ((Variable->Flags & SETUP_VARIABLE_NAME_VALUE) != 0) {
    UINTN TextSize = 0;
    CHAR16 *Value = EncodeConfigValueHex(Data, Size, &TextSize);
    if (Value == NULL) {
      Builder.Failed = TRUE;
    }
    Append(&Builder, u"&");
    Append(&Builder, Name);
    Append(&Builder, u"=");
    Append(&Builder, Value);
    Append(&Builder, u"&");
    // The digits are the value itself in text form, so they are wiped and not just freed.
    ZeroFreeAndNull(&Value);
  } else {
    CHAR16 Width[UINT_TO_TEXT_BUFFER_CHARS + 1];
    WideSPrintN(Width, UINT_TO_TEXT_BUFFER_CHARS + 1, u"%lx", (UINT64)Size);
    Append(&Builder, u"&OFFSET=0&WIDTH=");
    Append(&Builder, Width);
    Append(&Builder, u"&VALUE=");
    UINTN Digits = 0;
    if (!SafeMulUintn(Size, 2, &Digits)) {
      // Marking the builder as failed makes the Reserve below refuse, so no digits are written for
      // a wrapped count.
      Builder.Failed = TRUE;
    }
    // The digits go straight into the builder's block without a second copy of the value. The
    // bytes 34 12 have Size 2 and Digits 4, and become "1234" behind "&WIDTH=2&VALUE=".
    if (Reserve(&Builder, Digits)) {
      BytesToHexTextReversed(Builder.Text + Builder.Length, Digits, (const UINT8 *)Data, Size);
      Builder.Length += Digits;
    }
  }
  CHAR16 *Config = Finish(&Builder);
  if (Config == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  (VOID)LocateHiiProtocols();
  if (HiiConfigRoutingProtocol() == NULL) {
    // This early exit has to wipe the text as well, since it already holds the value.
    ZeroFreeAndNull(&Config);
    return EFI_NOT_FOUND;
  }
  BOOLEAN WasInCallback = InDriverCallback;
  InDriverCallback = TRUE;
  EFI_STRING Progress = NULL;
  Status = HiiConfigRoutingProtocol()->RouteConfig(HiiConfigRoutingProtocol(), Config, &Progress);
  InDriverCallback = WasInCallback;
  // The configuration carries the variable's bytes, password questions included.
  ZeroFreeAndNull(&Config);
  return Status;
}

// ---------------------------------------------------------------------------
// Action strings and paths

EFI_STATUS RouteActionConfig(const SetupControl *Control) {
  if (Control == NULL || Control->Opcode == 0) {
    return EFI_UNSUPPORTED;
  }
  const UINT8 *Op = (const UINT8 *)(UINTN)Control->Opcode;
  // The low 7 bits of an IFR header's second byte are the opcode length; the top bit marks a
  // scope. An ACTION too short to hold the string id simply has nothing to route.
  if (Op[0] != EFI_IFR_ACTION_OP || (Op[1] & 0x7F) < sizeof(EFI_IFR_ACTION)) {
    return EFI_SUCCESS;
  }
  EFI_STRING_ID ConfigId = 0;
  // The id is the last field of the opcode. It is copied bytewise because IFR is packed and the
  // field may lie at an odd address.
  CopyBytes(&ConfigId, Op + sizeof(EFI_IFR_ACTION) - sizeof(EFI_STRING_ID), sizeof(ConfigId));
  if (ConfigId == 0 || ConfigId == 0xFFFF) {
    return EFI_SUCCESS;
  }
  CHAR16 *Config = FetchHiiString((EFI_HII_HANDLE)(UINTN)Control->HiiHandle, ConfigId, NULL);
  if (Config == NULL || Config[0] == 0) {
    FreeAndNull((VOID **)&Config);
    return EFI_SUCCESS;
  }
  (VOID)LocateHiiProtocols();
  // This is the status returned when the routing protocol is not there.
  EFI_STATUS Status = EFI_NOT_FOUND;
  if (HiiConfigRoutingProtocol() != NULL) {
    BOOLEAN WasInCallback = InDriverCallback;
    InDriverCallback = TRUE;
    EFI_STRING Progress = NULL;
    Status = HiiConfigRoutingProtocol()->RouteConfig(HiiConfigRoutingProtocol(), Config, &Progress);
    InDriverCallback = WasInCallback;
  }
  FreeAndNull((VOID **)&Config);
  return Status;
}

EFI_STATUS DecodeConfigPath(const CHAR16 *Config, EFI_HANDLE *Handle) {
  if (Config == NULL || Handle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Handle = NULL;
  const CHAR16 *Found = WideStrFind(Config, u"&PATH=");
  if (Found == NULL) {
    return EFI_NOT_FOUND;
  }
  const CHAR16 *Digits = Found + 6;
  UINTN Size = 0;
  // Measuring call: only the number of bytes is wanted, so too small counts as success. Fewer than
  // 4 bytes cannot hold even one node header.
  EFI_STATUS Status = DecodeConfigHex(Digits, NULL, &Size);
  if ((EFI_ERROR(Status) && Status != EFI_BUFFER_TOO_SMALL) || Size < 4) {
    return EFI_NOT_FOUND;
  }
  UINT8 *Bytes = (UINT8 *)PoolAllocZeroed(Size);
  if (Bytes == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Decoded = Size;
  Status = DecodeConfigHex(Digits, Bytes, &Decoded);
  EFI_DEVICE_PATH_PROTOCOL *Path = (EFI_DEVICE_PATH_PROTOCOL *)Bytes;
  // A node's length is stored low byte first in its third and fourth bytes: 0C 00 is 12.
  UINT16 FirstLength = (UINT16)(Bytes[2] | (Bytes[3] << 8));
  // The tests run from left to right, so the walk over all nodes starts only after the first node
  // has proved plausible. That walk is bounded by Size, so it stays inside the decoded bytes.
  BOOLEAN Sound = !EFI_ERROR(Status) && FirstLength >= 4 && FirstLength <= Size &&
                  ((Bytes[0] >= 1 && Bytes[0] <= 5) || Bytes[0] == 0x7F) && DevicePathByteSizeWithin(Path, Size) != 0;
  if (Sound) {
    // LocateDevicePath moves this pointer past the nodes it matched, so it gets its own variable
    // and Path keeps the start.
    EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
    EFI_HANDLE Located = NULL;
    Status = gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Located);
    if (!EFI_ERROR(Status) && Located != NULL) {
      *Handle = Located;
    } else {
      Sound = FALSE;
    }
  }
  FreeAndNull((VOID **)&Bytes);
  // A failed decode, a malformed path and a failed lookup all end here with the same code; the
  // detailed Status is dropped.
  return Sound ? EFI_SUCCESS : EFI_NOT_FOUND;
}
