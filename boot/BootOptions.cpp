// The Boot#### and Driver#### option lists: the variable scan, the disabled markers, the
// order rebuilds and the lookups by number and by BootDeviceIndex.
#include "boot/BootOptions.h"
#include "boot/SetupEntry.h"
#include "boot/BootOptions_private.h"

#include "boot/DriveNames.h"
#include "boot/LaunchBoot.h"
#include "boot/LegacyOrder.h"
#include "efi/Guids.h"
#include "efi/Protocol/BlockIo.h"
#include "efi/Protocol/UnicodeCollation.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/VarCache.h"

// Reads the firmware's load option variables into two growable arrays, one for boot and one for
// driver options, and brings the stored order variables in line with them. EnumerateLoadOptions
// empties the lists, passes variable names through ConsiderName to LoadOption, trims the arrays,
// picks the disabled markers and, after a full scan, rebuilds the orders. The lookups walk the
// public list globals by option number or by a device index that runs across the options, where a
// legacy group covers several devices. Appending or trimming can move an array, so record pointers
// must not be held across a scan.
BootOption *BootOptionList = NULL;
UINTN BootOptionCount = 0;
BootOption *DriverOptionList = NULL;
UINTN DriverOptionCount = 0;
UINT16 BootOrderDisabledMarker = 0xFFFF;
UINT16 DriverOrderDisabledMarker = 0xFFFF;
BootNowEntry *BootNowList = NULL;
UINTN BootNowCount = 0;


// Used both to write an order and to judge the stored one, so an order stored with other
// attributes counts as different.
#define ORDER_ATTRIBUTES \
  (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)
#define LIST_GROWTH 10
#define FIRST_NAME_BUFFER_BYTES 80
#define BOOT_FLOW_FAST_SCAN 7

// A list of options and what this unit knows of its storage: the block it allocated (a list
// put in place by anyone else is only forgotten, never freed) and its capacity.
struct OptionListState {
  // List and Count point at the public globals, so a list put there by other code is noticed by
  // comparing it with Owned.
  BootOption **List;
  UINTN *Count;
  BootOption *Owned;
  UINTN Capacity;
};
struct BootOptionsState {
  OptionListState Boot;
  OptionListState Driver;
};

static BootOptionsState Lists = {{&BootOptionList, &BootOptionCount, NULL, 0},
                                 {&DriverOptionList, &DriverOptionCount, NULL, 0}};

BOOLEAN BootOptionsListOwned(BOOLEAN IsDriverList) {
  const OptionListState *State = IsDriverList ? &Lists.Driver : &Lists.Boot;
  return *State->List != NULL && *State->List == State->Owned;
}

static VOID FreeOptionFields(BootOption *Option) {
  FreeAndNull((VOID **)&Option->Description);
  FreeAndNull((VOID **)&Option->DevicePath);
  FreeAndNull((VOID **)&Option->OptionalData);
  FreeAndNull((VOID **)&Option->LegacyDevices);
}

static VOID EmptyList(OptionListState *State) {
  if (*State->List != NULL && *State->List == State->Owned) {
    for (UINTN Index = 0; Index < *State->Count; Index++) {
      FreeOptionFields(&State->Owned[Index]);
    }
    FreeAndNull((VOID **)&State->Owned);
  }
  State->Owned = NULL;
  State->Capacity = 0;
  *State->List = NULL;
  *State->Count = 0;
}

// Appends a zero-filled record; NULL when the list cannot grow.
static BootOption *AppendRecord(OptionListState *State) {
  if (*State->List != State->Owned) {
    // A list this unit does not own is replaced, not extended.
    *State->List = NULL;
    *State->Count = 0;
  }
  // Capacity grows in steps of ten: 0, 10, 20 and so on. The resize may move the block, which
  // makes pointers to earlier records stale. On failure the list and its capacity stay as they
  // were.
  if (*State->Count == State->Capacity) {
    UINTN NewCapacity = State->Capacity + LIST_GROWTH;
    UINTN OldBytes = 0;
    UINTN NewBytes = 0;
    if (!SafeMulUintn(State->Capacity, sizeof(BootOption), &OldBytes) ||
        !SafeMulUintn(NewCapacity, sizeof(BootOption), &NewBytes)) {
      return NULL;
    }
    BootOption *Grown = (BootOption *)ResizePool(State->Owned, OldBytes, NewBytes);
    if (Grown == NULL) {
      return NULL;
    }
    State->Owned = Grown;
    State->Capacity = NewCapacity;
    *State->List = Grown;
  }
  BootOption *Record = &State->Owned[*State->Count];
  // The slot may hold leftovers, since LoadOption gives a slot back when it drops a half-built
  // record.
  SetBytes(Record, sizeof(*Record), 0);
  (*State->Count)++;
  return Record;
}

static VOID TrimList(OptionListState *State) {
  if (State->Owned == NULL || *State->List != State->Owned || State->Capacity == *State->Count) {
    return;
  }
  // Reached when the block was allocated but its records were dropped again. It is freed outright
  // instead of being resized to zero bytes.
  if (*State->Count == 0) {
    FreeAndNull((VOID **)&State->Owned);
    *State->List = NULL;
    State->Capacity = 0;
    return;
  }
  BootOption *Trimmed = (BootOption *)ResizePool(State->Owned, State->Capacity * sizeof(BootOption),
                                                 *State->Count * sizeof(BootOption));
  // A failed trim is harmless: the larger block and its capacity stay in use.
  if (Trimmed != NULL) {
    State->Owned = Trimmed;
    *State->List = Trimmed;
    State->Capacity = *State->Count;
  }
}

static BootOption *FindIn(BootOption *List, UINTN Count, UINT16 Number) {
  for (UINTN Index = 0; List != NULL && Index < Count; Index++) {
    if (List[Index].Number == Number) {
      return &List[Index];
    }
  }
  return NULL;
}

BootOption *FindBootOption(UINT16 Number) { return FindIn(BootOptionList, BootOptionCount, Number); }

BootOption *RefindBootOption(const BootOption *Option) {
  // The range test comes before Number is read, so a pointer left over from an earlier array that
  // lies outside the current one gives NULL without being dereferenced.
  if (Option == NULL || BootOptionList == NULL || Option < BootOptionList || Option >= BootOptionList + BootOptionCount) {
    return NULL;
  }
  return FindBootOption(Option->Number);
}

BootOption *FindDriverOption(UINT16 Number) { return FindIn(DriverOptionList, DriverOptionCount, Number); }

BOOLEAN IsLegacyOption(const BootOption *Option) {
  if (Option == NULL || Option->DevicePath == NULL || Option->DevicePathSize < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    return FALSE;
  }
  // The mask drops the top bit of the node type before comparing. Only the first node is looked
  // at, which the size test above has shown to be present.
  return (Option->DevicePath->Type & 0x7F) == BBS_DEVICE_PATH && Option->DevicePath->SubType == BBS_BBS_DP;
}

// The value of the four hexadecimal digits that end Name (of Length characters).
static UINT16 TrailingHexNumber(const CHAR16 *Name, UINTN Length) {
  UINT16 Value = 0;
  // Needs a name of at least four characters ending in hex digits, which ConsiderName's patterns
  // ensure; a shorter one would make the start index wrap.
  for (UINTN Index = Length - 4; Index < Length; Index++) {
    CHAR16 C = Name[Index];
    // Setting bit 0x20 folds upper case to lower, so 'A' and 'a' both give 10. "Boot00A1"
    // therefore yields 0x00A1.
    UINT16 Digit = (C >= u'0' && C <= u'9') ? (UINT16)(C - u'0') : (UINT16)((C | 0x20) - u'a' + 10);
    Value = (UINT16)((Value << 4) | (Digit & 0xF));
  }
  return Value;
}

// Copies a load option variable into a new record of the list. Options too short for their
// own lengths, without a whole device path, and numbers already in the list are skipped.
static EFI_STATUS LoadOption(OptionListState *State, const CHAR16 *Name, BOOLEAN IsBoot) {
  UINTN Length = WideStrLen(Name);
  UINT16 Number = TrailingHexNumber(Name, Length);
  if (FindIn(*State->List, *State->Count, Number) != NULL) {
    return EFI_SUCCESS;  // the same number under a name that differs only in case
  }
  UINTN Size = 0;
  UINT8 *Data = (UINT8 *)ReadVariableAlloc(Name, &gEfiGlobalVariableGuid, NULL, &Size);
  // An unreadable variable is skipped as a success, so that one bad entry does not end the whole
  // scan.
  if (Data == NULL) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  // EFI_LOAD_OPTION: UINT32 Attributes, UINT16 FilePathListLength, CHAR16 Description[],
  // the file path list, optional data.
  UINTN DescriptionChars = 0;
  UINTN DescriptionEnd = 0;
  UINTN PathEnd = 0;
  BOOLEAN Terminated = FALSE;
  // Eight bytes is the least that holds the attributes, the path length and an empty description's
  // terminator.
  if (Size >= 8) {
    // Walks the description in 16-bit steps from offset 6. For "Disk" the characters sit at 6 to
    // 13 and the terminator at 14, giving DescriptionChars 4 and DescriptionEnd 16. Without a
    // terminator the option is skipped.
    for (UINTN At = 6; At + 1 < Size; At += 2) {
      if (Data[At] == 0 && Data[At + 1] == 0) {
        Terminated = TRUE;
        DescriptionEnd = At + 2;
        break;
      }
      DescriptionChars++;
    }
  }
  UINT32 Attributes = 0;
  UINT16 PathLength = 0;
  if (Terminated) {
    CopyBytes(&Attributes, Data, 4);
    CopyBytes(&PathLength, Data + 4, 2);
  }
  // PathLength comes from the variable itself, so it must cover a node header, end inside the data
  // and hold a complete path before anything is copied by it.
  if (Terminated && PathLength >= sizeof(EFI_DEVICE_PATH_PROTOCOL) && SafeAddUintn(DescriptionEnd, PathLength, &PathEnd) &&
      PathEnd <= Size &&
      DevicePathByteSizeWithin((const EFI_DEVICE_PATH_PROTOCOL *)(Data + DescriptionEnd), PathLength) != 0) {
    BootOption *Record = AppendRecord(State);
    if (Record == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      Record->Number = Number;
      Record->Attributes = Attributes;
      Record->Description = (CHAR16 *)PoolAllocZeroed((DescriptionChars + 1) * sizeof(CHAR16));
      Record->DevicePath = (EFI_DEVICE_PATH_PROTOCOL *)PoolAlloc(PathLength);
      Record->DevicePathSize = PathLength;
      if (Record->Description != NULL) {
        CopyBytes(Record->Description, Data + 6, DescriptionChars * sizeof(CHAR16));
      }
      if (Record->DevicePath != NULL) {
        CopyBytes(Record->DevicePath, Data + DescriptionEnd, PathLength);
      }
      // What follows the path is optional data. If its buffer cannot be allocated the option is
      // still kept, and OptionalDataSize stays 0 so that it matches the missing pointer.
      if (PathEnd < Size) {
        Record->OptionalData = (UINT8 *)PoolAlloc(Size - PathEnd);
        if (Record->OptionalData != NULL) {
          CopyBytes(Record->OptionalData, Data + PathEnd, Size - PathEnd);
          Record->OptionalDataSize = Size - PathEnd;
        }
      }
      // A record without description or path is taken back. Lowering the count is enough because
      // it is the last one appended.
      if (Record->Description == NULL || Record->DevicePath == NULL) {
        FreeOptionFields(Record);
        (*State->Count)--;
        Status = EFI_OUT_OF_RESOURCES;
      } else if (IsBoot) {
        CHAR16 *SizeText = GetDriveSizeText(Record->DevicePath);
        if (SizeText != NULL) {
          // Trailing spaces go because the size text brings its own leading space. "Disk" with two
          // spaces after it and " (512MB) " give Keep 4 and Total 4 + 9 + 1 = 14. If the joined
          // buffer cannot be allocated, the plain description stays.
          UINTN Keep = WideStrLen(Record->Description);
          while (Keep > 0 && Record->Description[Keep - 1] == u' ') {
            Keep--;
          }
          UINTN Total = Keep + WideStrLen(SizeText) + 1;
          CHAR16 *Joined = (CHAR16 *)PoolAllocZeroed(Total * sizeof(CHAR16));
          if (Joined != NULL) {
            CopyBytes(Joined, Record->Description, Keep * sizeof(CHAR16));
            (VOID)WideStrAppend(Joined, Total, SizeText);
            FreeAndNull((VOID **)&Record->Description);
            Record->Description = Joined;
          }
          FreeAndNull((VOID **)&SizeText);
        }
      }
    }
  }
  FreeAndNull((VOID **)&Data);
  return Status;
}

// Finds the highest number that no option in the list uses, counting down from 0xFFFF. With 0xFFFF
// and 0xFFFE taken the result is 0xFFFD. The stop at 0 keeps the counter from wrapping round for
// ever.
static UINT16 DisabledMarkerOf(const BootOption *List, UINTN Count) {
  UINT16 Marker = 0xFFFF;
  for (;;) {
    BOOLEAN Used = FALSE;
    for (UINTN Index = 0; List != NULL && Index < Count; Index++) {
      if (List[Index].Number == Marker) {
        Used = TRUE;
        break;
      }
    }
    if (!Used || Marker == 0) {
      return Marker;
    }
    Marker--;
  }
}

// One name of the scan, by the byte size GetNextVariableName reported.
static EFI_STATUS ConsiderName(EFI_UNICODE_COLLATION_PROTOCOL *Collation, CHAR16 *Name, UINTN NameBytes) {
  // MetaiMatch ignores case, so the lower-case patterns also match names such as "Boot000A".
  CHAR16 BootPattern[] = u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";
  CHAR16 DriverPattern[] = u"Driver[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";
  CHAR16 KeyPattern[] = u"Key[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";
  // Sizes count the terminator: "Boot0001" is 9 characters or 18 bytes, "Driver0001" is 11 or 22,
  // and "Key0001" is 8 or 16. This cheap test spares most names the pattern match.
  if (NameBytes == 18 || NameBytes == 22) {
    // A name whose terminator is not where the reported size puts it is ignored.
    if (WideStrLen(Name) * sizeof(CHAR16) + sizeof(CHAR16) != NameBytes) {
      return EFI_SUCCESS;
    }
    if (Collation->MetaiMatch(Collation, Name, BootPattern)) {
      return LoadOption(&Lists.Boot, Name, TRUE);
    }
    if (Collation->MetaiMatch(Collation, Name, DriverPattern)) {
      return LoadOption(&Lists.Driver, Name, FALSE);
    }
  } else if (NameBytes == 16 && WideStrLen(Name) == 7 && Collation->MetaiMatch(Collation, Name, KeyPattern)) {
    AddBootHotKey(Name);
  }
  return EFI_SUCCESS;
}

static BOOLEAN FastScanSelected(VOID) {
  UINTN Size = 0;
  UINT8 *Value = (UINT8 *)ReadVariableAlloc(u"BootFlow", &gBootFlowVariableGuid, NULL, &Size);
  if (Value == NULL) {
    return FALSE;
  }
  UINT32 Flow = 0;
  // Copies at most four bytes over a zeroed value, so a shorter variable is widened: the single
  // byte 07 reads as 7.
  CopyBytes(&Flow, Value, Size < 4 ? Size : 4);
  FreeAndNull((VOID **)&Value);
  return Flow == BOOT_FLOW_FAST_SCAN;
}

EFI_STATUS EnumerateLoadOptions(VOID) {
  // The lists, markers and hot keys are cleared before the services are checked, so an early
  // failure leaves them empty rather than out of date.
  EmptyList(&Lists.Boot);
  EmptyList(&Lists.Driver);
  BootOrderDisabledMarker = 0xFFFF;
  DriverOrderDisabledMarker = 0xFFFF;
  EmptyBootHotKeyTable();
  if (gBS == NULL || gRT == NULL) {
    return EFI_NOT_READY;
  }
  EFI_UNICODE_COLLATION_PROTOCOL *Collation = NULL;
  EFI_STATUS Status = LocateUnicodeCollation(&Collation);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  BOOLEAN Fast = FastScanSelected();
  if (Fast) {
    UINTN OrderSize = 0;
    UINT16 *Order = (UINT16 *)ReadVariableCached(VAR_INDEX_BOOT_ORDER, &OrderSize);
    if (Order != NULL && OrderSize >= sizeof(UINT16)) {
      CHAR16 Name[16];
      // The fast scan loads just the first entry of BootOrder. The name is built in the form the
      // full scan would report, and 18 is its size in bytes with the terminator.
      WideSPrintN(Name, 16, u"Boot%04X", (UINT32)Order[0]);
      Status = ConsiderName(Collation, Name, 18);
    }
    FreeAndNull((VOID **)&Order);
  } else {
    UINTN Capacity = FIRST_NAME_BUFFER_BYTES;
    CHAR16 *Name = (CHAR16 *)PoolAllocZeroed(Capacity);
    if (Name == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    EFI_GUID Vendor = {};
    for (;;) {
      // Set again on each turn because the call overwrites it. Name and Vendor, by contrast, must
      // carry over, as they tell the firmware where to continue; the empty name starts the scan.
      UINTN NameBytes = Capacity;
      EFI_STATUS Scan = gRT->GetNextVariableName(&NameBytes, Name, &Vendor);
      if (Scan == EFI_BUFFER_TOO_SMALL) {
        // Two more characters keep the copy terminated whatever the store reports.
        UINTN Wanted = 0;
        // A request that would not enlarge the buffer ends the scan, since repeating the same call
        // could loop for ever. With 80 bytes held and 100 reported, the new size is 104.
        if (!SafeAddUintn(NameBytes, 2 * sizeof(CHAR16), &Wanted) || Wanted <= Capacity) {
          break;
        }
        CHAR16 *Grown = (CHAR16 *)ResizePool(Name, Capacity, Wanted);
        if (Grown == NULL) {
          Status = EFI_OUT_OF_RESOURCES;
          break;
        }
        Name = Grown;
        Capacity = Wanted;
        // The resized buffer still holds the previous name, so the repeated call goes on from the
        // same place.
        continue;
      }
      if (EFI_ERROR(Scan)) {
        break;  // EFI_NOT_FOUND ends the scan, and so does any other error
      }
      if (NameBytes > Capacity || Capacity < sizeof(CHAR16)) {
        break;
      }
      Name[Capacity / sizeof(CHAR16) - 1] = 0;
      Status = ConsiderName(Collation, Name, NameBytes);
      if (EFI_ERROR(Status)) {
        break;
      }
    }
    FreeAndNull((VOID **)&Name);
  }

  TrimList(&Lists.Boot);
  TrimList(&Lists.Driver);
  TrimBootHotKeyTable();
  // The markers can be chosen only now, when the numbers in use are known.
  BootOrderDisabledMarker = DisabledMarkerOf(BootOptionList, BootOptionCount);
  DriverOrderDisabledMarker = DisabledMarkerOf(DriverOptionList, DriverOptionCount);
  // After a fast scan the list holds at most one boot option, and rebuilding from it would drop
  // the other numbers from the stored order.
  if (!Fast) {
    RebuildBootOrder();
    RebuildDriverOrder();
  }
  return Status;
}

// --- Orders

static BOOLEAN IsHidden(BOOLEAN IsDriverList, UINT16 Number) {
  BootOption *Option = IsDriverList ? FindDriverOption(Number) : FindBootOption(Number);
  return Option != NULL && (Option->Attributes & LOAD_OPTION_HIDDEN) != 0;
}

// Each hidden option swaps places with the next visible one, so visible options keep their
// relative order while hidden ones may change theirs. With 1 and 2 hidden, 1 2 3 4 becomes 3 2 1 4
// and then 3 4 1 2. Numbers without an option count as visible.
VOID MoveHiddenOptionsLast(BOOLEAN IsDriverList, UINT16 *Order, UINTN Count) {
  if (Order == NULL) {
    return;
  }
  for (UINTN Place = 0; Place + 1 < Count; Place++) {
    if (!IsHidden(IsDriverList, Order[Place])) {
      continue;
    }
    for (UINTN Later = Place + 1; Later < Count; Later++) {
      if (!IsHidden(IsDriverList, Order[Later])) {
        UINT16 Swap = Order[Place];
        Order[Place] = Order[Later];
        Order[Later] = Swap;
        break;
      }
    }
  }
}

static BOOLEAN Listed(const UINT16 *Order, UINTN Count, UINT16 Number) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Order[Index] == Number) {
      return TRUE;
    }
  }
  return FALSE;
}

// The new order of a list (see the header), written only when it differs from the stored
// variable. Returns TRUE when the order was written.
static BOOLEAN RewriteOrder(const CHAR16 *VariableName, BOOLEAN IsDriverList) {
  BootOption *List = IsDriverList ? DriverOptionList : BootOptionList;
  UINTN Count = IsDriverList ? DriverOptionCount : BootOptionCount;
  UINTN StoredSize = 0;
  UINT32 StoredAttributes = 0;
  UINT16 *Stored = (UINT16 *)ReadVariableAlloc(VariableName, &gEfiGlobalVariableGuid, &StoredAttributes, &StoredSize);
  // The extra element keeps the allocation from being zero bytes when the list is empty.
  UINT16 *Order = (UINT16 *)PoolAllocZeroed((Count + 1) * sizeof(UINT16));
  if (Order == NULL) {
    FreeAndNull((VOID **)&Stored);
    return FALSE;
  }
  UINTN Used = 0;
  // Stored entries that name an active option keep their order; unknown numbers, inactive options
  // and repeats fall out. Listed looks at the first Used entries alone, so the zero fill behind
  // them is not mistaken for option 0.
  for (UINTN Index = 0; Stored != NULL && Index < StoredSize / sizeof(UINT16) && Used < Count; Index++) {
    BootOption *Option = FindIn(List, Count, Stored[Index]);
    if (Option != NULL && (Option->Attributes & LOAD_OPTION_ACTIVE) != 0 && !Listed(Order, Used, Option->Number)) {
      Order[Used++] = Option->Number;
    }
  }
  // The first pass adds active options that are still missing, the second the inactive ones. With
  // stored 3 9 1, active options 1, 3 and 4 and inactive option 2, the result is 3 1 4 2.
  for (UINTN Pass = 0; Pass < 2; Pass++) {
    for (UINTN Index = 0; Index < Count && Used < Count; Index++) {
      BOOLEAN Active = (List[Index].Attributes & LOAD_OPTION_ACTIVE) != 0;
      if (Active == (Pass == 0) && !Listed(Order, Used, List[Index].Number)) {
        Order[Used++] = List[Index].Number;
      }
    }
  }
  MoveHiddenOptionsLast(IsDriverList, Order, Used);

  // With no stored variable, an empty order counts as equal, so nothing is written for an empty
  // list.
  BOOLEAN Same = Stored != NULL ? (StoredAttributes == ORDER_ATTRIBUTES && StoredSize == Used * sizeof(UINT16) &&
                                   BytesCompare(Stored, Order, StoredSize) == 0)
                                : Used == 0;
  BOOLEAN Written = FALSE;
  if (!Same) {
    // If the list is empty but an order is stored, the size here is 0, which makes SetVariable
    // delete the variable.
    Written = !EFI_ERROR(gRT->SetVariable((CHAR16 *)VariableName, &gEfiGlobalVariableGuid, ORDER_ATTRIBUTES,
                                          Used * sizeof(UINT16), Order));
  }
  FreeAndNull((VOID **)&Stored);
  FreeAndNull((VOID **)&Order);
  return Written;
}

static VOID WriteCount(const CHAR16 *Name, EFI_GUID *Guid, UINT16 Value) {
  (VOID)gRT->SetVariable((CHAR16 *)Name, Guid, EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Value), &Value);
}

VOID RebuildBootOrder(VOID) {
  if (gRT == NULL) {
    return;
  }
  (VOID)RewriteOrder(u"BootOrder", FALSE);
  // Runs before the device count is written below, because that count reads LegacyDeviceCount,
  // which LoadOption leaves at 0.
  BuildLegacyDeviceLists();
  // The cached copies are refreshed after the rewrite so that ReadVariableCached does not return
  // the old order.
  RefreshCachedVariable(VAR_INDEX_BOOT_ORDER);
  RefreshCachedVariable(VAR_INDEX_LEGACY_DEV_ORDER);
  WriteCount(u"BootManager", &gDisabledDevsGuid, (UINT16)BootOptionCount);
  WriteCount(u"BootNowCount", &gBootNowCountVariableGuid, CountBootDevices());
}

VOID RebuildDriverOrder(VOID) {
  if (gRT == NULL) {
    return;
  }
  (VOID)RewriteOrder(u"DriverOrder", TRUE);
  WriteCount(u"DriverManager", &gDriverManagerVariableGuid, (UINT16)DriverOptionCount);
  RefreshCachedVariable(VAR_INDEX_DRIVER_ORDER);
}

// --- Lookups

const CHAR16 *GetBootOptionName(const BootOption *Option) {
  if (Option == NULL) {
    return NULL;
  }
  return IsLegacyOption(Option) ? GetLegacyGroupName(Option) : Option->Description;
}

UINT16 CountBootDevices(VOID) {
  UINTN Devices = 0;
  for (UINTN Index = 0; BootOptionList != NULL && Index < BootOptionCount; Index++) {
    Devices += IsLegacyOption(&BootOptionList[Index]) ? BootOptionList[Index].LegacyDeviceCount : 1;
  }
  // Holds the total at 0xFFFF instead of letting it wrap to a small number.
  return Devices > 0xFFFF ? 0xFFFF : (UINT16)Devices;
}

// The option that covers BootDeviceIndex Device, and the device's place in its group.
static BootOption *OptionOfDevice(UINTN Device, UINTN *Place) {
  UINTN Base = 0;
  for (UINTN Index = 0; BootOptionList != NULL && Index < BootOptionCount; Index++) {
    BootOption *Option = &BootOptionList[Index];
    // A legacy group takes as many indexes as it has devices, possibly none. With a plain option,
    // a group of three and another plain option, index 2 falls in the group at place 1 and index 4
    // is the last option.
    UINTN Covers = IsLegacyOption(Option) ? Option->LegacyDeviceCount : 1;
    if (Device >= Base && Device - Base < Covers) {
      *Place = Device - Base;
      return Option;
    }
    Base += Covers;
  }
  return NULL;
}

// The returned name belongs to the option list: the caller must not free it, and it is lost when
// the lists are emptied. Hidden options and indexes past the end give NULL.
const CHAR16 *GetBootDeviceName(UINTN DeviceIndex) {
  UINTN Place = 0;
  BootOption *Option = OptionOfDevice(DeviceIndex, &Place);
  if (Option == NULL || (Option->Attributes & LOAD_OPTION_HIDDEN) != 0) {
    return NULL;
  }
  if (IsLegacyOption(Option)) {
    return Option->LegacyDevices != NULL ? Option->LegacyDevices[Place].Name : NULL;
  }
  return Option->Description;
}

BOOLEAN IsBootDeviceDisabled(UINTN DeviceIndex, BOOLEAN ByCachedOrder) {
  UINTN Place = 0;
  BootOption *Option = OptionOfDevice(DeviceIndex, &Place);
  // An index that no option covers is reported as not disabled, whereas IsBootOptionOutOfOrder
  // answers TRUE for a null option.
  if (Option == NULL) {
    return FALSE;
  }
  if (IsLegacyOption(Option)) {
    return IsLegacyDeviceOutOfOrder(Option, (UINT16)Place, ByCachedOrder);
  }
  return IsBootOptionOutOfOrder(Option, ByCachedOrder);
}

BOOLEAN IsBootOptionOutOfOrder(const BootOption *Option, BOOLEAN ByCachedOrder) {
  if (Option == NULL) {
    return TRUE;
  }
  // Two sources can answer: the option's own active attribute, or its presence in the cached
  // BootOrder. They can differ while the cached order has been changed and the attributes have
  // not.
  if (!ByCachedOrder) {
    return (Option->Attributes & LOAD_OPTION_ACTIVE) == 0;
  }
  UINTN Size = 0;
  UINT16 *Order = (UINT16 *)ReadVariableCached(VAR_INDEX_BOOT_ORDER, &Size);
  if (Order == NULL) {
    return TRUE;
  }
  UINTN Entries = Size / sizeof(UINT16);
  // Entries past the number of known options are not searched, so an option listed only there
  // counts as out of order.
  if (Entries > BootOptionCount) {
    Entries = BootOptionCount;
  }
  BOOLEAN Out = !Listed(Order, Entries, Option->Number);
  FreeAndNull((VOID **)&Order);
  return Out;
}

EFI_STATUS BuildBootNowList(VOID) {
  SignalSetupEntry();
  if (gRT == NULL) {
    return EFI_NOT_READY;
  }
  WriteCount(u"BootNowCount", &gBootNowCountVariableGuid, CountBootDevices());
  EFI_STATUS Status = BuildVariableCache(StdDefaultValues);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ScreenColumns = 100;
  ScreenRows = 31;
  // Used when BootNowCount cannot be read back or has an unexpected size.
  UINT16 Count = 2;
  UINTN Size = sizeof(Count);
  UINT16 Read = 0;
  if (!EFI_ERROR(gRT->GetVariable((CHAR16 *)u"BootNowCount", &gBootNowCountVariableGuid, NULL, &Size, &Read)) &&
      Size == sizeof(Read)) {
    Count = Read;
  }
  // The old rows are dropped only after the variable cache was built, so an earlier error leaves
  // the previous list in place, while a failed allocation below leaves it empty.
  FreeAndNull((VOID **)&BootNowList);
  BootNowCount = 0;
  if (Count == 0) {
    return EFI_SUCCESS;
  }
  BootNowEntry *Rows = (BootNowEntry *)PoolAllocZeroed((UINTN)Count * sizeof(BootNowEntry));
  if (Rows == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT16 Index = 0; Index < Count; Index++) {
    // The names are borrowed from the option lists, so the rows must be rebuilt after a new
    // enumeration. A row whose option is hidden or absent keeps its index with a NULL name.
    Rows[Index].Name = GetBootDeviceName(Index);
    Rows[Index].DeviceIndex = Index;
  }
  BootNowList = Rows;
  BootNowCount = Count;
  return EFI_SUCCESS;
}

// --- Drive sizes

CHAR16 *FormatDriveSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == NULL || gBS == NULL) {
    return NULL;
  }
  // LocateDevicePath moves this pointer forward along the path, so a separate variable is passed
  // and Path still points at the start.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = (EFI_DEVICE_PATH_PROTOCOL *)Path;
  EFI_HANDLE Handle = NULL;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Handle)) || Handle == NULL) {
    return NULL;
  }
  // Moving from the found handle to its whole disk makes a partition's path show the size of the
  // drive.
  EFI_HANDLE Disk = FindWholeDiskHandle(Handle);
  EFI_BLOCK_IO_PROTOCOL *Blocks = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(Disk, &gEfiBlockIoProtocolGuid, (VOID **)&Blocks)) || Blocks == NULL ||
      Blocks->Media == NULL || !Blocks->Media->MediaPresent || Blocks->Media->BlockSize == 0xFFFF) {
    return NULL;
  }
  UINT64 BlockCount = Blocks->Media->LastBlock + 1;
  UINTN Bytes = 0;
  // A LastBlock of all ones makes the count wrap to 0, which is handled like an overflowing
  // product.
  if (BlockCount == 0 || !SafeMulUintn(Blocks->Media->BlockSize, BlockCount, &Bytes)) {
    Bytes = (UINTN)-1;  // larger than any drive: shown as the largest size
  }
  // " (" + up to 20 digits + "MB) " + terminator.
  const UINTN Chars = 2 + 20 + 4 + 1;
  CHAR16 *Text = (CHAR16 *)PoolAllocZeroed(Chars * sizeof(CHAR16));
  if (Text != NULL) {
    // The shift divides by 1048576 and rounds down: 1000204886016 bytes are shown as 953869MB. The
    // caller frees the text.
    WideSPrintN(Text, Chars, u" (%ldMB) ", (UINT64)(Bytes >> 20));
  }
  return Text;
}

CHAR16 *GetDriveSizeText(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Size = DevicePathByteSizeWithin(Path, 0x10000);
  if (Size == 0) {
    return NULL;
  }
  const UINT8 *Bytes = (const UINT8 *)Path;
  for (UINTN At = 0; At + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= Size;) {
    const EFI_DEVICE_PATH_PROTOCOL *Node = (const EFI_DEVICE_PATH_PROTOCOL *)(Bytes + At);
    UINTN Length = (UINTN)Node->Length[0] | ((UINTN)Node->Length[1] << 8);
    UINT8 Type = Node->Type & 0x7F;
    // A length below the header size would stall the walk or put it inside a node, so it ends the
    // search just as the end node does.
    if (Type == END_DEVICE_PATH_TYPE || Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      break;
    }
    // Block I/O is consulted only for paths with one of these nodes; other paths get no size text.
    BOOLEAN Drive = (Type == MESSAGING_DEVICE_PATH &&
                     (Node->SubType == 0x01 || Node->SubType == MSG_USB_DP || Node->SubType == MSG_SATA_DP ||
                      Node->SubType == MSG_NVME_NAMESPACE_DP)) ||
                    (Type == BBS_DEVICE_PATH && Node->SubType == 0x09);
    if (Drive) {
      // The size is that of the whole path's disk, so one answer serves every such node.
      return FormatDriveSize(Path);
    }
    At += Length;
  }
  return NULL;
}

// --- Lifetime

VOID BootOptionsResetGlobals(VOID) {
  EmptyList(&Lists.Boot);
  EmptyList(&Lists.Driver);
  BootOrderDisabledMarker = 0xFFFF;
  DriverOrderDisabledMarker = 0xFFFF;
  // The rows point at names freed with the option lists above, so they are dropped together.
  FreeAndNull((VOID **)&BootNowList);
  BootNowCount = 0;
  SetLanguageTableCodes(NULL, 0);
}
