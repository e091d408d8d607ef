// The legacy boot order: building the groups at each scan, rebuilding them after defaults,
// and the group queries the boot lists use.
#include "boot/LegacyOrder_private.h"

#include "efi/Guids.h"
#include "efi/Protocol/DevicePath.h"
#include "setup_model/Commit.h"
#include "setup_model/HelperLib.h"
#include "setup_model/VarCache.h"

// The legacy BIOS protocol once located.
struct LegacyOrderState {
  // NULL until LocateLegacyBios succeeds; LegacyOrderResetGlobals clears it again.
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios;
};

static LegacyOrderState Legacy = {NULL};


#define BOOT_ORDER_ATTRIBUTES (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

// Only a success is remembered, so a call made before the protocol is installed can be repeated
// later.
EFI_STATUS LocateLegacyBios(VOID) {
  if (Legacy.LegacyBios != NULL) {
    return EFI_SUCCESS;
  }
  if (gBS == NULL) {
    return EFI_NOT_READY;
  }
  EFI_LEGACY_BIOS_PROTOCOL *Found = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, NULL, (VOID **)&Found);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Checked before the pointer is stored, so LegacyGetBbsInfo can call GetBbsInfo without testing
  // it again.
  if (Found == NULL || Found->GetBbsInfo == NULL) {
    return EFI_NOT_FOUND;
  }
  Legacy.LegacyBios = Found;
  return EFI_SUCCESS;
}

// All four outputs must be valid pointers. They are not touched when the protocol cannot be
// located, so callers set them beforehand.
EFI_STATUS LegacyGetBbsInfo(UINT16 *HddCount, HDD_INFO **HddInfo, UINT16 *BbsCount, BBS_TABLE **BbsTable) {
  EFI_STATUS Status = LocateLegacyBios();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *HddCount = 0;
  *HddInfo = NULL;
  *BbsCount = 0;
  *BbsTable = NULL;
  Status = Legacy.LegacyBios->GetBbsInfo(Legacy.LegacyBios, HddCount, HddInfo, BbsCount, BbsTable);
  // With no table the count becomes 0, so the callers' Index < BbsCount tests also keep them from
  // reading a NULL table.
  if (!EFI_ERROR(Status) && *BbsTable == NULL) {
    *BbsCount = 0;
  }
  return Status;
}

// Checks that a whole group starts at Offset: a 4-byte type, a 2-byte length that counts itself,
// then 2-byte entries. Callers rely on this check before they read the length or the entries
// themselves. Type and Entries may be NULL.
BOOLEAN LegacyRecordAt(const UINT8 *Order, UINTN Size, UINTN Offset, UINT32 *Type, UINTN *Entries) {
  if (Order == NULL || Offset > Size || Size - Offset < LEGACY_RECORD_HEAD_SIZE) {
    return FALSE;
  }
  UINT16 Length = LegacyRead16(Order + Offset + 4);
  // The type is not part of Length, hence the extra 4. Length 6 means two entries and a group of
  // 10 bytes; Length 2 is a valid group with no entries.
  if (Length < 2 || (Length & 1) != 0 || Length >= Size || (UINTN)Length + 4 > Size - Offset) {
    return FALSE;
  }
  if (Type != NULL) {
    *Type = LegacyRead32(Order + Offset);
  }
  if (Entries != NULL) {
    *Entries = (UINTN)(Length - 2) / 2;
  }
  return TRUE;
}

EFI_HANDLE LegacyBbsHandle(const BBS_TABLE *Entry) {
  // The handle is kept as two 32-bit halves, low half in IBV1: 0x1000 and 0x1 give 0x100001000.
  return Entry == NULL ? NULL : (EFI_HANDLE)(UINTN)((UINT64)Entry->IBV1 | ((UINT64)Entry->IBV2 << 32));
}

// Decides by the first device path node alone, which must be a BBS node of at least 8 bytes lying
// inside the option's path data. A NULL option gives FALSE, so results of FindBootOption can be
// passed directly.
BOOLEAN IsLegacyBootOption(const BootOption *Option, UINT16 *DeviceType) {
  if (Option == NULL || Option->DevicePath == NULL || Option->DevicePathSize < 8) {
    return FALSE;
  }
  const UINT8 *Node = (const UINT8 *)Option->DevicePath;
  if (Node[0] != BBS_DEVICE_PATH || Node[1] != BBS_BBS_DP || LegacyRead16(Node + 2) < 8 ||
      LegacyRead16(Node + 2) > Option->DevicePathSize) {
    return FALSE;
  }
  if (DeviceType != NULL) {
    *DeviceType = LegacyRead16(Node + 4);
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// Group membership and disabled devices

static BOOLEAN SamePath(const EFI_DEVICE_PATH_PROTOCOL *A, UINTN SizeA, const EFI_DEVICE_PATH_PROTOCOL *B,
                        UINTN SizeB) {
  // Size 0 stands for a path that could not be measured, and two such paths must not count as
  // equal.
  return SizeA != 0 && SizeA == SizeB && BytesCompare(A, B, SizeA) == 0;
}

// Returns the path's size, or 0 with *Path NULL on failure. The path belongs to the handle, so
// callers must not free it.
static UINTN HandlePath(EFI_HANDLE Handle, EFI_DEVICE_PATH_PROTOCOL **Path) {
  *Path = NULL;
  if (Handle == NULL || EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)Path)) ||
      *Path == NULL) {
    *Path = NULL;
    return 0;
  }
  return DevicePathByteSize(*Path);
}

// Answers TRUE when there is too little information to tell devices apart; FindOptionGroup has
// already compared the device types by then.
BOOLEAN MatchBbsGroupDevice(const BootOption *Option, const UINT8 *Record, EFI_HANDLE Device) {
  if (Option == NULL || Record == NULL || Option->DevicePath == NULL) {
    return FALSE;
  }
  // The option's data can hold two paths back to back, the group's and then a device's. With 60
  // bytes in all and a first path of 20, the second is sought in the remaining 40.
  UINTN FirstSize = DevicePathByteSizeWithin(Option->DevicePath, Option->DevicePathSize);
  if (FirstSize == 0 || FirstSize >= Option->DevicePathSize) {
    return TRUE;  // the option names the group only
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
  UINTN DeviceSize = HandlePath(Device, &DevicePath);
  if (DevicePath == NULL) {
    return TRUE;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Second = (const EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)Option->DevicePath + FirstSize);
  UINTN SecondSize = DevicePathByteSizeWithin(Second, Option->DevicePathSize - FirstSize);
  if (SamePath(DevicePath, DeviceSize, Second, SecondSize)) {
    return TRUE;
  }
  return DevicePath->Type == LegacyRead32(Record);
}

// A device without a device path counts as disabled, while a missing DisabledDevs variable means
// nothing is disabled. The variable is read again on each call.
BOOLEAN IsLegacyDeviceDisabled(const BBS_TABLE *Entry) {
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  UINTN PathSize = HandlePath(LegacyBbsHandle(Entry), &Path);
  if (Path == NULL) {
    return TRUE;
  }
  UINTN ListSize = 0;
  UINT8 *List = (UINT8 *)ReadVariableAlloc(u"DisabledDevs", &gDisabledDevsGuid, NULL, &ListSize);
  if (List == NULL) {
    return FALSE;
  }
  BOOLEAN Listed = FALSE;
  for (UINTN At = 0; At < ListSize && !Listed;) {
    UINTN Size = DevicePathByteSizeWithin((const EFI_DEVICE_PATH_PROTOCOL *)(List + At), ListSize - At);
    // A path that cannot be measured ends the search; going on with a step of 0 would never
    // finish.
    if (Size == 0) {
      break;
    }
    Listed = SamePath((const EFI_DEVICE_PATH_PROTOCOL *)(List + At), Size, Path, PathSize);
    At += Size;
  }
  FreeAndNull((VOID **)&List);
  return Listed;
}

// ---------------------------------------------------------------------------
// BuildLegacyDeviceLists

static VOID WriteLegacyCounts(UINT16 Groups) {
  // Without the non-volatile attribute these counts last only until the next reset. LegacyGroup is
  // written as 0 whatever the number of groups.
  UINT16 Zero = 0;
  gRT->SetVariable(const_cast<CHAR16 *>(u"LegacyDev"), &gLegacyDevOrderGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                   sizeof(Groups), &Groups);
  gRT->SetVariable(const_cast<CHAR16 *>(u"LegacyGroup"), &gLegacyDevOrderGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                   sizeof(Zero), &Zero);
}

// The first old group not yet taken that belongs to the option; *Malformed when a group that
// is not whole was met first.
static BOOLEAN FindOptionGroup(const BootOption *Option, UINT16 DeviceType, UINT8 *Old, UINTN OldSize,
                               const BBS_TABLE *Table, UINT16 BbsCount, UINTN *Found, BOOLEAN *Malformed) {
  for (UINTN At = 0; At < OldSize;) {
    UINT32 Type = 0;
    UINTN Entries = 0;
    if (!LegacyRecordAt(Old, OldSize, At, &Type, &Entries)) {
      *Malformed = TRUE;
      return FALSE;
    }
    // Empty groups are passed over because there is no first entry to identify a device by.
    if (Entries != 0 && Type == DeviceType) {
      UINT16 First = LegacyRead16(Old + At + LEGACY_RECORD_HEAD_SIZE);
      // The low byte is the index into the BBS table and the high byte carries the disabled mark,
      // so 0xFF02 still refers to row 2.
      UINT16 Index = (UINT16)(First & 0xFF);
      EFI_HANDLE Device = Index < BbsCount ? LegacyBbsHandle(&Table[Index]) : NULL;
      if (MatchBbsGroupDevice(Option, Old + At, Device)) {
        *Found = At;
        return TRUE;
      }
    }
    // LegacyRecordAt has accepted this length as at least 2, so the walk moves on by 6 bytes or
    // more and always ends.
    At += (UINTN)LegacyRead16(Old + At + 4) + 4;
  }
  return FALSE;
}

// Enables the disabled entries that are no longer disabled, then moves the disabled ones
// behind the enabled ones.
static VOID SettleDisabledEntries(UINT8 *Record, UINTN Entries, const BBS_TABLE *Table, UINT16 BbsCount) {
  UINT32 Type = LegacyRead32(Record);
  UINT8 *Entry = Record + LEGACY_RECORD_HEAD_SIZE;
  for (UINTN I = 0; I < Entries; I++) {
    UINT16 Value = LegacyRead16(Entry + 2 * I);
    if (Value < LEGACY_ENTRY_DISABLED) {
      continue;
    }
    UINT16 Index = (UINT16)(Value & 0xFF);
    // Network entries are enabled without consulting the disabled list. An index beyond the table
    // stays disabled, since its device cannot be looked up.
    if (Type == BBS_EMBED_NETWORK || (Index < BbsCount && !IsLegacyDeviceDisabled(&Table[Index]))) {
      // Writing the bare index removes the mark from the high byte.
      LegacyWrite16(Entry + 2 * I, Index);
    }
  }
  // Each disabled entry is swapped with the next enabled one. With D marking disabled, D1 D2 3
  // becomes 3 D2 D1: enabled entries keep their relative order, disabled ones may not.
  for (UINTN I = 0; I < Entries; I++) {
    if (LegacyRead16(Entry + 2 * I) < LEGACY_ENTRY_DISABLED) {
      continue;
    }
    for (UINTN J = I + 1; J < Entries; J++) {
      UINT16 Later = LegacyRead16(Entry + 2 * J);
      if (Later < LEGACY_ENTRY_DISABLED) {
        LegacyWrite16(Entry + 2 * J, LegacyRead16(Entry + 2 * I));
        LegacyWrite16(Entry + 2 * I, Later);
        break;
      }
    }
  }
}

// Gives the option its device entries, one per entry of its group (copied to Record).
static VOID FillLegacyDevices(BootOption *Option, const UINT8 *Record, UINTN Entries, const BBS_TABLE *Table,
                              UINT16 BbsCount, const HDD_INFO *HddInfo, UINT16 HddCount) {
  // The option owns this array; the one from the previous scan is released first, so pointers to
  // its names do not survive a rescan.
  FreeAndNull((VOID **)&Option->LegacyDevices);
  Option->LegacyDeviceCount = (UINT16)Entries;
  UINTN Bytes = 0;
  if (Entries == 0 || !SafeMulUintn(Entries, sizeof(LegacyDeviceEntry), &Bytes)) {
    return;
  }
  Option->LegacyDevices = (LegacyDeviceEntry *)PoolAllocZeroed(Bytes);
  if (Option->LegacyDevices == NULL) {
    // Keeps the count in step with the NULL array.
    Option->LegacyDeviceCount = 0;
    return;
  }
  for (UINTN I = 0; I < Entries; I++) {
    UINT16 Index = (UINT16)(LegacyRead16(Record + LEGACY_RECORD_HEAD_SIZE + 2 * I) & 0xFF);
    Option->LegacyDevices[I].BbsIndex = Index;
    LegacyDeviceEntryName(Table, BbsCount, Index, HddInfo, HddCount, Option->LegacyDevices[I].Name);
  }
}

// Writes the variable only when its bytes differ from what is stored.
static VOID WriteWhenChanged(const CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, const VOID *Data, UINTN Size,
                             const VOID *Old, UINTN OldSize) {
  // Skipping equal data avoids needless writes to variable storage. A NULL Old means nothing was
  // stored, so the data is written.
  if (Old != NULL && OldSize == Size && BytesCompare(Old, Data, Size) == 0) {
    return;
  }
  gRT->SetVariable(const_cast<CHAR16 *>(Name), Guid, Attributes, Size, const_cast<VOID *>(Data));
}

// Walks BootOrder and, for each legacy option, moves its group from the old LegacyDevOrder to the
// next free place in a new one, so the groups end up in boot order. It also fills each option's
// LegacyGroupOffset and LegacyDevices, which the group queries further down depend on.
VOID BuildLegacyDeviceLists(VOID) {
  UINT16 HddCount = 0, BbsCount = 0;
  HDD_INFO *HddInfo = NULL;
  BBS_TABLE *Table = NULL;
  if (gRT == NULL || EFI_ERROR(LegacyGetBbsInfo(&HddCount, &HddInfo, &BbsCount, &Table))) {
    return;
  }
  UINT32 OrderAttributes = 0;
  UINTN OldSize = 0, BootOrderSize = 0;
  UINT8 *Old = (UINT8 *)ReadVariableAlloc(u"LegacyDevOrder", &gLegacyDevOrderGuid, &OrderAttributes, &OldSize);
  UINT16 *BootOrder = (UINT16 *)ReadVariableAlloc(u"BootOrder", &gEfiGlobalVariableGuid, NULL, &BootOrderSize);
  // An untouched copy is needed for the final comparison because Old is marked as groups are
  // taken.
  UINT8 *Original = Old != NULL ? (UINT8 *)PoolAllocZeroed(OldSize) : NULL;
  UINT8 *NewOrder = Old != NULL ? (UINT8 *)PoolAllocZeroed(OldSize) : NULL;
  UINT16 *NewBoot = BootOrder != NULL ? (UINT16 *)PoolAllocZeroed(BootOrderSize + 2) : NULL;
  if (Old == NULL || BootOrder == NULL || OldSize == 0 || BootOrderSize < 2 || Original == NULL ||
      NewOrder == NULL || NewBoot == NULL) {
    // The counts are set to 0 only when a variable could not be read; a failed allocation alone
    // leaves them unchanged.
    if (Old == NULL || BootOrder == NULL) {
      WriteLegacyCounts(0);
    }
    FreeAndNull((VOID **)&Old);
    FreeAndNull((VOID **)&BootOrder);
    FreeAndNull((VOID **)&Original);
    FreeAndNull((VOID **)&NewOrder);
    FreeAndNull((VOID **)&NewBoot);
    return;
  }
  CopyBytes(Original, Old, OldSize);

  UINTN NewSize = 0, BootCount = 0, Groups = 0;
  BOOLEAN Malformed = FALSE;
  for (UINTN At = 0; At < BootOrderSize / 2 && !Malformed; At++) {
    BootOption *Option = FindBootOption(BootOrder[At]);
    UINT16 DeviceType = 0;
    // Numbers without a loaded option are left out of the new BootOrder.
    if (Option == NULL) {
      continue;
    }
    if (!IsLegacyBootOption(Option, &DeviceType)) {
      // Options that are not legacy keep their place relative to the others and need no group.
      NewBoot[BootCount++] = BootOrder[At];
      continue;
    }
    UINTN Found = 0;
    // A legacy option with no group left for it is dropped from the new BootOrder as well.
    if (!FindOptionGroup(Option, DeviceType, Old, OldSize, Table, BbsCount, &Found, &Malformed)) {
      continue;
    }
    UINTN Entries = (UINTN)(LegacyRead16(Old + Found + 4) - 2) / 2;
    UINTN RecordSize = LEGACY_RECORD_HEAD_SIZE + 2 * Entries;
    // NewSize never exceeds OldSize, so the subtraction cannot wrap, and this test keeps the copy
    // inside NewOrder.
    if (RecordSize > OldSize - NewSize) {
      Malformed = TRUE;
      break;
    }
    NewBoot[BootCount++] = BootOrder[At];
    CopyBytes(NewOrder + NewSize, Old + Found, RecordSize);
    // The offset refers to the new order, not to the Old buffer the group was found in.
    Option->LegacyGroupOffset = NewSize;
    // No later option may take this group again.
    Old[Found] = 0xFF;
    // Together the four bytes replace the type with 0xFF. The length stays intact so that later
    // searches can still step over the group.
    Old[Found + 1] = Old[Found + 2] = Old[Found + 3] = 0;
    // Has to come before FillLegacyDevices, which copies the entries in the order it finds them.
    SettleDisabledEntries(NewOrder + NewSize, Entries, Table, BbsCount);
    FillLegacyDevices(Option, NewOrder + NewSize, Entries, Table, BbsCount, HddInfo, HddCount);
    NewSize += RecordSize;
    Groups++;
  }

  // After a malformed group neither the orders nor the counts are written, so the stored variables
  // stay as they were.
  if (!Malformed) {
    // Only claimed groups were copied, so a group that no option took disappears from the stored
    // order here.
    WriteWhenChanged(u"LegacyDevOrder", &gLegacyDevOrderGuid, OrderAttributes, NewOrder, NewSize, Original,
                     OldSize);
    UINTN OldBootSize = 0;
    VOID *OldBoot = ReadVariableAlloc(u"BootOrder", &gEfiGlobalVariableGuid, NULL, &OldBootSize);
    WriteWhenChanged(u"BootOrder", &gEfiGlobalVariableGuid, BOOT_ORDER_ATTRIBUTES, NewBoot, BootCount * 2, OldBoot,
                     OldBootSize);
    FreeAndNull(&OldBoot);
    WriteLegacyCounts((UINT16)Groups);
  }
  FreeAndNull((VOID **)&Old);
  FreeAndNull((VOID **)&BootOrder);
  FreeAndNull((VOID **)&Original);
  FreeAndNull((VOID **)&NewOrder);
  FreeAndNull((VOID **)&NewBoot);
}

// ---------------------------------------------------------------------------
// RebuildLegacyOrderFromBootOrder

static BOOLEAN RecordListsIndex(const UINT8 *Record, UINTN Entries, UINT16 BbsIndex) {
  for (UINTN I = 0; I < Entries; I++) {
    // The whole 16-bit value is compared, so an entry carrying the disabled mark does not match a
    // plain index.
    if (LegacyRead16(Record + LEGACY_RECORD_HEAD_SIZE + 2 * I) == BbsIndex) {
      return TRUE;
    }
  }
  return FALSE;
}

// Rearranges the groups of Source into the current boot order and puts the result in *TargetData,
// releasing the old buffer. The new buffer has SourceSize bytes, with zeros after the last placed
// group. Entries are copied as they are, without settling disabled ones.
VOID RebuildLegacyOrderFromBootOrder(VOID **TargetData, const VOID *Source, UINTN SourceSize) {
  UINT16 HddCount = 0, BbsCount = 0;
  HDD_INFO *HddInfo = NULL;
  BBS_TABLE *Table = NULL;
  // Only the success of the BBS query matters here; the tables it returns are not used.
  if (TargetData == NULL || Source == NULL || SourceSize == 0 ||
      EFI_ERROR(LegacyGetBbsInfo(&HddCount, &HddInfo, &BbsCount, &Table))) {
    return;
  }
  UINTN BootOrderSize = 0;
  UINT16 *BootOrder = (UINT16 *)ReadVariableAlloc(u"BootOrder", &gEfiGlobalVariableGuid, NULL, &BootOrderSize);
  UINT8 *Built = BootOrder != NULL && BootOrderSize >= 2 ? (UINT8 *)PoolAllocZeroed(SourceSize) : NULL;
  // One flag per byte of Source, indexed by the offset at which a group starts. Source is const,
  // so groups cannot be marked in place.
  UINT8 *Taken = Built != NULL ? (UINT8 *)PoolAllocZeroed(SourceSize) : NULL;
  if (Built == NULL || Taken == NULL) {
    FreeAndNull((VOID **)&BootOrder);
    FreeAndNull((VOID **)&Built);
    FreeAndNull((VOID **)&Taken);
    return;
  }
  const UINT8 *From = (const UINT8 *)Source;
  UINTN Filled = 0;
  BOOLEAN Malformed = FALSE;
  for (UINTN At = 0; At < BootOrderSize / 2 && !Malformed; At++) {
    BootOption *Option = FindBootOption(BootOrder[At]);
    UINT16 DeviceType = 0;
    if (!IsLegacyBootOption(Option, &DeviceType)) {
      continue;
    }
    BOOLEAN Placed = FALSE;
    for (UINTN R = 0; R < SourceSize && !Placed;) {
      UINT32 Type = 0;
      UINTN Entries = 0;
      if (!LegacyRecordAt(From, SourceSize, R, &Type, &Entries)) {
        Malformed = TRUE;
        break;
      }
      UINTN RecordSize = LEGACY_RECORD_HEAD_SIZE + 2 * Entries;
      // The option's first device identifies its group, so BuildLegacyDeviceLists must have filled
      // LegacyDevices; an option without devices is skipped and its group is not copied.
      if (!Taken[R] && Entries != 0 && Type == DeviceType && Option->LegacyDevices != NULL &&
          Option->LegacyDeviceCount != 0 && RecordListsIndex(From + R, Entries, Option->LegacyDevices[0].BbsIndex) &&
          RecordSize <= SourceSize - Filled) {
        CopyBytes(Built + Filled, From + R, RecordSize);
        Option->LegacyGroupOffset = Filled;
        Filled += RecordSize;
        Taken[R] = 1;
        Placed = TRUE;
      }
      R += RecordSize;
    }
  }
  FreeAndNull((VOID **)&BootOrder);
  FreeAndNull((VOID **)&Taken);
  // A malformed source leaves *TargetData as it was.
  if (Malformed) {
    FreeAndNull((VOID **)&Built);
    return;
  }
  // Source is not read after this point, so it may be the very buffer being released.
  FreeAndNull(TargetData);
  *TargetData = Built;

  UINTN StoredSize = 0;
  VOID *Stored = ReadVariableAlloc(u"LegacyDevOrder", &gLegacyDevOrderGuid, NULL, &StoredSize);
  // The stored variable and the zero-padded buffer may differ in length, so only the part both
  // have is compared.
  UINTN CompareSize = StoredSize < SourceSize ? StoredSize : SourceSize;
  // Listeners are told when nothing is stored or the compared bytes differ; the variable itself is
  // not written here.
  if (Stored == NULL || BytesCompare(Stored, Built, CompareSize) != 0) {
    SignalProtocolGuid(&gBootOrdersChangedGroupGuid);
  }
  FreeAndNull(&Stored);
}

// ---------------------------------------------------------------------------
// The group shown for an option; disabled places

// The cached legacy order (a new copy) and the option's whole group in it.
static UINT8 *CachedGroup(const BootOption *Option, UINTN *Size, UINTN *GroupAt, UINTN *Entries) {
  if (Option == NULL) {
    return NULL;
  }
  *Size = 0;
  UINT8 *Order = (UINT8 *)ReadVariableCached(VAR_INDEX_LEGACY_DEV_ORDER, Size);
  // LegacyGroupOffset may date from an earlier order, so it is checked against the cached data
  // before use. On success the caller has to free the returned copy.
  if (Order == NULL || Option->LegacyGroupOffset > *Size ||
      !LegacyRecordAt(Order, *Size, (UINTN)Option->LegacyGroupOffset, NULL, Entries)) {
    FreeAndNull((VOID **)&Order);
    return NULL;
  }
  *GroupAt = (UINTN)Option->LegacyGroupOffset;
  return Order;
}

// Takes the name from the group's first entry, falling back to the option's description when the
// group is empty or no device has that index. The result points into the option or to a literal,
// so it must not be freed. NULL means the cached group could not be found.
const CHAR16 *GetLegacyGroupName(const BootOption *Option) {
  UINTN Size = 0, GroupAt = 0, Entries = 0;
  UINT8 *Order = CachedGroup(Option, &Size, &GroupAt, &Entries);
  if (Order == NULL) {
    return NULL;
  }
  const CHAR16 *Name = Option->Description;
  if (Entries != 0) {
    UINT16 First = LegacyRead16(Order + GroupAt + LEGACY_RECORD_HEAD_SIZE);
    if (First == BootOrderDisabledMarker) {
      Name = u"Disabled in BBS Order";
    } else {
      for (UINTN D = 0; Option->LegacyDevices != NULL && D < Option->LegacyDeviceCount; D++) {
        if (Option->LegacyDevices[D].BbsIndex == First) {
          Name = Option->LegacyDevices[D].Name;
          break;
        }
      }
    }
  }
  FreeAndNull((VOID **)&Order);
  return Name;
}

// An option whose cached group cannot be found counts as out of order. Otherwise ByCachedOrder
// chooses the test: FALSE looks at the entry at Position, TRUE looks for the device at Position
// anywhere in the group.
BOOLEAN IsLegacyDeviceOutOfOrder(const BootOption *Option, UINT16 Position, BOOLEAN ByCachedOrder) {
  UINTN Size = 0, GroupAt = 0, Entries = 0;
  UINT8 *Order = CachedGroup(Option, &Size, &GroupAt, &Entries);
  if (Order == NULL) {
    return TRUE;
  }
  BOOLEAN Out = FALSE;
  const UINT8 *Entry = Order + GroupAt + LEGACY_RECORD_HEAD_SIZE;
  if (!ByCachedOrder) {
    // The bounds test must stay ahead of the read, because Position comes from the caller.
    Out = (Option->Attributes & LOAD_OPTION_ACTIVE) == 0 || Position >= Entries ||
          LegacyRead16(Entry + 2 * Position) == BootOrderDisabledMarker;
  } else if (IsBootOptionOutOfOrder(Option, TRUE) || Option->LegacyDevices == NULL ||
             Position >= Option->LegacyDeviceCount) {
    Out = TRUE;
  } else {
    UINTN Listed = Entries < Option->LegacyDeviceCount ? Entries : Option->LegacyDeviceCount;
    Out = !RecordListsIndex(Order + GroupAt, Listed, Option->LegacyDevices[Position].BbsIndex);
  }
  FreeAndNull((VOID **)&Order);
  return Out;
}

// N counts from 0 over visible legacy options only. With N = 1 and a list of non-legacy, legacy A,
// hidden legacy, legacy B, it selects B. If there are too few, SelectedLegacyGroup keeps its old
// value.
VOID SelectLegacyGroupByIndex(UINTN N) {
  UINTN Seen = 0;
  for (UINTN I = 0; BootOptionList != NULL && I < BootOptionCount; I++) {
    BootOption *Option = &BootOptionList[I];
    if (!IsLegacyBootOption(Option, NULL) || (Option->Attributes & LOAD_OPTION_HIDDEN) != 0) {
      continue;
    }
    if (Seen++ == N) {
      SelectedLegacyGroup = Option;
      return;
    }
  }
}

VOID LegacyOrderResetGlobals(VOID) { Legacy.LegacyBios = NULL; }

// Does not look the protocol up, so it gives NULL until LocateLegacyBios has succeeded.
EFI_LEGACY_BIOS_PROTOCOL *LocatedLegacyBios(VOID) { return Legacy.LegacyBios; }
