// The boot hot-key table built from the Key#### options (EFI_KEY_OPTION), and the match
// of a pressed key against it.
#include "boot/LaunchBoot.h"

#include "efi/Guids.h"
#include "setup_model/InputTypes.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"

// Rows are appended by AddBootHotKey and walked by FindBootHotKeyOption. This pointer,
// BootHotKeyCount and HotKeys.Capacity describe one allocation, so code that replaces or frees the
// table has to update all three.
BootHotKeyEntry *BootHotKeyTable = NULL;
UINTN BootHotKeyCount = 0;

// The rows BootHotKeyTable has room for.
struct BootHotKeyTableState {
  UINTN Capacity;
};

static BootHotKeyTableState HotKeys = {0};

#define HOT_KEY_TABLE_STEP     10
#define KEY_OPTION_KEYS_OFFSET 10   // KeyData, BootOptionCrc, BootOption, then the keys
#define KEY_OPTION_KEY_SIZE    4    // ScanCode, UnicodeChar
#define EFI_SHIFT_STATE_VALID  0x80000000U
#define BOOT_OPTION_SUPPORT_KEY 0x00000001U

// Builds the value byte by byte, low byte first, so P needs no alignment: 78 56 34 12 gives
// 0x12345678.
static UINT32 Read32(const UINT8 *P) {
  return (UINT32)P[0] | ((UINT32)P[1] << 8) | ((UINT32)P[2] << 16) | ((UINT32)P[3] << 24);
}
static UINT16 Read16(const UINT8 *P) { return (UINT16)(P[0] | ((UINT16)P[1] << 8)); }

// Shift-state bits of each KeyData modifier bit (8 shift, 9 control, 10 alt, 11 logo, 12
// menu, 13 system request): both keys of a pair are accepted.
static const UINT32 kModifierStates[6] = {0x3, 0xC, 0x30, 0xC0, 0x100, 0x200};

// On TRUE there is room for a row at index BootHotKeyCount; the count itself is left for the
// caller to raise.
static BOOLEAN GrowTable(VOID) {
  if (BootHotKeyTable == NULL) {
    BootHotKeyCount = 0;
    HotKeys.Capacity = 0;
  }
  if (BootHotKeyCount < HotKeys.Capacity) {
    return TRUE;
  }
  UINTN OldBytes = 0, NewBytes = 0;
  if (!SafeMulUintn(HotKeys.Capacity, sizeof(BootHotKeyEntry), &OldBytes) ||
      !SafeMulUintn(HotKeys.Capacity + HOT_KEY_TABLE_STEP, sizeof(BootHotKeyEntry), &NewBytes)) {
    return FALSE;
  }
  BootHotKeyEntry *Grown = (BootHotKeyEntry *)ResizePool(BootHotKeyTable, OldBytes, NewBytes);
  if (Grown == NULL) {
    return FALSE;
  }
  BootHotKeyTable = Grown;
  // Raised only once the larger block is in hand. Capacity goes 0, 10, 20, so the eleventh row
  // causes the second growth.
  HotKeys.Capacity += HOT_KEY_TABLE_STEP;
  return TRUE;
}

// The CRC-32 of the whole Boot#### variable, or 0 when it cannot be read.
static UINT32 BootOptionCrc(UINT16 Number) {
  CHAR16 Name[16];
  WideSPrintN(Name, 16, u"Boot%04X", Number);
  UINTN Size = 0;
  VOID *Data = ReadVariableAlloc(Name, &gEfiGlobalVariableGuid, NULL, &Size);
  UINT32 Crc = 0;
  // A failed calculation is folded into 0, which AddBootHotKey refuses as a checksum.
  if (Data == NULL || Size == 0 || EFI_ERROR(gBS->CalculateCrc32(Data, Size, &Crc))) {
    Crc = 0;
  }
  FreeAndNull(&Data);
  return Crc;
}

// Validates one option and appends it as a row. A refused option leaves BootHotKeyCount as it was,
// and the caller gets no status.
VOID AddBootHotKey(const CHAR16 *Name) {
  if (Name == NULL || gBS == NULL || gRT == NULL || !GrowTable()) {
    return;
  }
  UINTN Size = 0;
  UINT8 *Option = (UINT8 *)ReadVariableAlloc(Name, &gEfiGlobalVariableGuid, NULL, &Size);
  if (Option == NULL) {
    return;
  }
  // A well-formed option holds exactly its keys; one that is shorter is refused.
  UINT32 KeyData = Size >= KEY_OPTION_KEYS_OFFSET ? Read32(Option) : 0;
  // The top two bits hold the number of keys, 0 to 3. KeyData 0x40000100 means one key with shift.
  UINTN KeyCount = KeyData >> 30;
  // The accepted sizes are therefore 14, 18 and 22 bytes, which keeps the key reads below inside
  // the buffer.
  if (Size < KEY_OPTION_KEYS_OFFSET || KeyCount == 0 || Size != KEY_OPTION_KEYS_OFFSET + KeyCount * KEY_OPTION_KEY_SIZE) {
    FreeAndNull((VOID **)&Option);
    return;
  }
  UINT32 Crc = Read32(Option + 4);
  UINT16 Number = Read16(Option + 8);
  // The stored checksum ties the key to the boot option's contents, so a key whose Boot#### was
  // changed or deleted since is dropped.
  if (Crc == 0 || BootOptionCrc(Number) != Crc) {
    FreeAndNull((VOID **)&Option);
    return;
  }
  BootHotKeyEntry *Row = &BootHotKeyTable[BootHotKeyCount];
  // Clearing the row also starts Matched at 0, meaning no key of the sequence has been pressed
  // yet.
  SetBytes(Row, sizeof(*Row), 0);
  Row->ShiftState = EFI_SHIFT_STATE_VALID;
  for (UINTN Bit = 0; Bit < 6; Bit++) {
    // Shift and control together (bits 8 and 9) give 0x8000000F.
    if ((KeyData & (1U << (8 + Bit))) != 0) {
      Row->ShiftState |= kModifierStates[Bit];
    }
  }
  Row->BootOption = Number;
  Row->BootOptionCrc = Crc;
  Row->KeyCount = (UINT8)KeyCount;
  for (UINTN K = 0; K < KeyCount; K++) {
    const UINT8 *Key = Option + KEY_OPTION_KEYS_OFFSET + K * KEY_OPTION_KEY_SIZE;
    Row->ScanCode[K] = Read16(Key);
    Row->UnicodeChar[K] = (CHAR16)Read16(Key + 2);
  }
  // Counted last, so a row is part of the table only once it is complete.
  BootHotKeyCount++;
  FreeAndNull((VOID **)&Option);
}

// "Key" and four hexadecimal digits (either case), 7 characters.
static BOOLEAN IsKeyOptionName(const CHAR16 *Name) {
  // The length is tested first so the fixed indexes stay inside the string; OR with 0x20 folds
  // upper case to lower.
  if (WideStrLen(Name) != 7 || (Name[0] | 0x20) != u'k' || (Name[1] | 0x20) != u'e' || (Name[2] | 0x20) != u'y') {
    return FALSE;
  }
  for (UINTN I = 3; I < 7; I++) {
    CHAR16 C = Name[I];
    if (!((C >= u'0' && C <= u'9') || ((C | 0x20) >= u'a' && (C | 0x20) <= u'f'))) {
      return FALSE;
    }
  }
  return TRUE;
}

// Rebuilds the table from nothing. EFI_SUCCESS does not promise any rows: refused options and an
// enumeration that stops early are not reported.
EFI_STATUS BuildBootHotKeyTable(VOID) {
  if (gBS == NULL || gRT == NULL) {
    return EFI_NOT_READY;
  }
  EmptyBootHotKeyTable();

  UINT32 Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  UINT32 Support = 0;
  UINTN Size = sizeof(Support);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootOptionSupport"), &gEfiGlobalVariableGuid, &Attributes,
                                 &Size, &Support))) {
    Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    Support = 0;
  }
  // Only the key-support bit is added; the other bits read from the variable are kept.
  Support |= BOOT_OPTION_SUPPORT_KEY;
  gRT->SetVariable(const_cast<CHAR16 *>(u"BootOptionSupport"), &gEfiGlobalVariableGuid, Attributes, sizeof(Support),
                   &Support);

  UINTN BufferSize = 80;
  CHAR16 *Name = (CHAR16 *)PoolAllocZeroed(BufferSize);
  if (Name == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_GUID Guid = {0, 0, 0, {0}};
  for (;;) {
    // Reset on each pass because the call overwrites it with the size of the name it returned or
    // needs.
    UINTN NameSize = BufferSize;
    // Name and Guid are input as well as output: the walk continues from the variable they hold,
    // so nothing may alter them between calls.
    EFI_STATUS Status = gRT->GetNextVariableName(&NameSize, Name, &Guid);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      CHAR16 *Grown = (CHAR16 *)ResizePool(Name, BufferSize, NameSize);
      if (Grown == NULL) {
        break;
      }
      Name = Grown;
      BufferSize = NameSize;
      continue;
    }
    if (EFI_ERROR(Status)) {
      break;
    }
    if (GuidEqual(&Guid, &gEfiGlobalVariableGuid) && IsKeyOptionName(Name)) {
      AddBootHotKey(Name);
    }
  }
  FreeAndNull((VOID **)&Name);

  TrimBootHotKeyTable();
  return EFI_SUCCESS;
}

static BOOLEAN KeyIs(const BootHotKeyEntry *Row, UINTN Place, const KeyStroke *Key) {
  return Row->ScanCode[Place] == Key->ScanCode && Row->UnicodeChar[Place] == Key->UnicodeChar &&
         MatchKeyShiftState(Key->ShiftState, Row->ShiftState);
}

// Feeds one key press to every row. Progress lives in Matched between calls, so each press should
// be passed once and in order. *Option is written only when TRUE is returned.
BOOLEAN FindBootHotKeyOption(const KeyStroke *Key, UINT16 *Option) {
  if (Key == NULL || Option == NULL) {
    return FALSE;
  }
  BOOLEAN Completed = FALSE;
  for (UINTN R = 0; BootHotKeyTable != NULL && R < BootHotKeyCount; R++) {
    BootHotKeyEntry *Row = &BootHotKeyTable[R];
    if (Row->Matched < Row->KeyCount && KeyIs(Row, Row->Matched, Key)) {
      Row->Matched++;
    } else {
      // A key that breaks a sequence may still begin it anew. For the sequence A, B the presses A,
      // A, B take Matched through 1, 1, 2 and complete it.
      Row->Matched = KeyIs(Row, 0, Key) ? 1 : 0;
    }
    // The first completed row in table order wins, but the loop goes on so that later rows also
    // see this key.
    if (Row->Matched == Row->KeyCount && !Completed) {
      *Option = Row->BootOption;
      Completed = TRUE;
    }
    if (Row->Matched == Row->KeyCount) {
      Row->Matched = 0;
    }
  }
  return Completed;
}

VOID EmptyBootHotKeyTable(VOID) {
  FreeAndNull((VOID **)&BootHotKeyTable);
  BootHotKeyCount = 0;
  HotKeys.Capacity = 0;
}

VOID TrimBootHotKeyTable(VOID) {
  if (BootHotKeyTable == NULL || BootHotKeyCount >= HotKeys.Capacity) {
    return;
  }
  // An empty table is freed rather than resized to zero bytes.
  if (BootHotKeyCount == 0) {
    FreeAndNull((VOID **)&BootHotKeyTable);
    HotKeys.Capacity = 0;
    return;
  }
  BootHotKeyEntry *Trimmed = (BootHotKeyEntry *)ResizePool(BootHotKeyTable, HotKeys.Capacity * sizeof(BootHotKeyEntry),
                                                           BootHotKeyCount * sizeof(BootHotKeyEntry));
  // If shrinking fails, the pointer and the larger capacity stay as they were.
  if (Trimmed != NULL) {
    BootHotKeyTable = Trimmed;
    HotKeys.Capacity = BootHotKeyCount;
  }
}

VOID LaunchBootResetGlobals(VOID) {
  CloseBootImageConsoleEvents();
  EmptyBootHotKeyTable();
}
