// BBS boot priorities before a legacy boot, and editing the selected group in the cache.
#include "boot/LegacyOrder_private.h"

#include "efi/Guids.h"
#include "setup_model/Commit.h"
#include "setup_model/HelperLib.h"
#include "setup_model/Ifr.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"


// ---------------------------------------------------------------------------
// Priorities

static VOID ResetPriorities(BBS_TABLE *Table, UINT16 BbsCount) {
  // Entries that hold 0xFFFC, 0xFFFD or 0xFFFF are passed over. A priority left by an earlier
  // call, 0 included, goes back to 0xFFFE; this matters because NumberGroup does not number a
  // device that holds 0.
  for (UINT16 I = 0; I < BbsCount; I++) {
    UINT16 Priority = Table[I].BootPriority;
    if (Priority != BBS_DO_NOT_BOOT_FROM && Priority != BBS_LOWEST_PRIORITY && Priority != BBS_IGNORE_ENTRY) {
      Table[I].BootPriority = BBS_UNPRIORITIZED_ENTRY;
    }
  }
}

// The option's whole group in the NVRAM order, or FALSE.
static BOOLEAN StoredGroup(const UINT8 *Order, UINTN Size, const BootOption *Option, const UINT8 **Entries,
                           UINTN *Count) {
  // A missing variable arrives here as a null Order, so callers need no check of their own. The
  // offset is compared with Size before it is narrowed to UINTN, so a large value cannot wrap into
  // range. *Entries points into Order and is valid only until the caller frees it.
  if (Order == NULL || Option->LegacyGroupOffset > Size ||
      !LegacyRecordAt(Order, Size, (UINTN)Option->LegacyGroupOffset, NULL, Count)) {
    return FALSE;
  }
  *Entries = Order + Option->LegacyGroupOffset + LEGACY_RECORD_HEAD_SIZE;
  return TRUE;
}

// Gives the option's devices that its group does not list 0xFFFC, then numbers its enabled
// entries (among its first device-count ones) that Eligible accepts.
static VOID NumberGroup(BBS_TABLE *Table, UINT16 BbsCount, UINT16 *Priority, const BootOption *Option,
                        const UINT8 *Entries, UINTN Count, BOOLEAN OnlyUnprioritized) {
  // The whole 16-bit entry is compared, not just its low byte, so a disabled device counts as not
  // listed: entry 0xFF03 does not match index 3, and Table[3] gets 0xFFFC.
  for (UINTN D = 0; Option->LegacyDevices != NULL && D < Option->LegacyDeviceCount; D++) {
    UINT16 Index = Option->LegacyDevices[D].BbsIndex;
    BOOLEAN Listed = FALSE;
    for (UINTN I = 0; I < Count && !Listed; I++) {
      Listed = LegacyRead16(Entries + 2 * I) == Index;
    }
    if (!Listed && Index < BbsCount) {
      Table[Index].BootPriority = BBS_DO_NOT_BOOT_FROM;
    }
  }
  // The search above covers the whole group, but numbering stops at the option's device count when
  // the group has more entries.
  UINTN Limit = Count < Option->LegacyDeviceCount ? Count : Option->LegacyDeviceCount;
  for (UINTN I = 0; I < Limit; I++) {
    UINT16 Index = LegacyRead16(Entries + 2 * I);
    if (Index >= 0x100 || Index >= BbsCount) {
      continue;  // a disabled entry, or one outside the table
    }
    UINT16 Current = Table[Index].BootPriority;
    // With OnlyUnprioritized, a device that already has a number, such as the 0 set by
    // PrioritizeLegacyDevice, keeps it. Without it, only 0 and 0xFFFC are left alone.
    BOOLEAN Eligible = OnlyUnprioritized ? Current == BBS_UNPRIORITIZED_ENTRY
                                         : Current != 0 && Current != BBS_DO_NOT_BOOT_FROM;
    if (Eligible) {
      // The counter moves only when a device is numbered, so skipped entries leave no gap: entries
      // 2, 0xFF05, 4 starting at 1 give Table[2] = 1 and Table[4] = 2.
      Table[Index].BootPriority = (*Priority)++;
    }
  }
}

VOID ApplyGroupPriorities(BBS_TABLE *Table, UINT16 BbsCount, UINT16 *Priority, const BootOption *Option) {
  if (Table == NULL || Priority == NULL || !IsLegacyBootOption(Option, NULL)) {
    return;
  }
  UINTN Size = 0;
  UINT8 *Order = (UINT8 *)ReadVariableAlloc(u"LegacyDevOrder", &gLegacyDevOrderGuid, NULL, &Size);
  const UINT8 *Entries = NULL;
  UINTN Count = 0;
  // Without a whole stored group neither the table nor *Priority changes, so the next option goes
  // on from the same number.
  if (StoredGroup(Order, Size, Option, &Entries, &Count)) {
    NumberGroup(Table, BbsCount, Priority, Option, Entries, Count, FALSE);
  }
  FreeAndNull((VOID **)&Order);
}

VOID ResetBbsPriorities(BootOption *Option, const UINT16 *Order, UINTN Count) {
  UINT16 HddCount = 0, BbsCount = 0;
  HDD_INFO *HddInfo = NULL;
  BBS_TABLE *Table = NULL;
  if (EFI_ERROR(LegacyGetBbsInfo(&HddCount, &HddInfo, &BbsCount, &Table)) || Table == NULL) {
    return;
  }
  // The reset has to come before any numbering, or it would turn the new numbers back into 0xFFFE.
  ResetPriorities(Table, BbsCount);
  // One counter runs through all listed options: if the first group uses 0 and 1, the next one
  // starts at 2.
  UINT16 Priority = 0;
  if (Order == NULL) {
    ApplyGroupPriorities(Table, BbsCount, &Priority, Option);
    return;
  }
  for (UINTN I = 0; I < Count; I++) {
    BootOption *Listed = FindBootOption(Order[I]);
    if (IsLegacyBootOption(Listed, NULL)) {
      ApplyGroupPriorities(Table, BbsCount, &Priority, Listed);
    }
  }
}

VOID ApplyLegacyOrderPriorities(UINT16 First) {
  UINT16 HddCount = 0, BbsCount = 0;
  HDD_INFO *HddInfo = NULL;
  BBS_TABLE *Table = NULL;
  if (EFI_ERROR(LegacyGetBbsInfo(&HddCount, &HddInfo, &BbsCount, &Table)) || Table == NULL) {
    return;
  }
  UINTN Size = 0, BootOrderSize = 0;
  UINT8 *Order = (UINT8 *)ReadVariableAlloc(u"LegacyDevOrder", &gLegacyDevOrderGuid, NULL, &Size);
  UINT16 *BootOrder = (UINT16 *)ReadVariableAlloc(u"BootOrder", &gEfiGlobalVariableGuid, NULL, &BootOrderSize);
  UINT16 Priority = First;
  // If either variable is missing the loop does not run, but both buffers still go through the
  // common release below.
  for (UINTN At = 0; Order != NULL && BootOrder != NULL && At < BootOrderSize / 2; At++) {
    BootOption *Option = FindBootOption(BootOrder[At]);
    if (!IsLegacyBootOption(Option, NULL)) {
      continue;
    }
    const UINT8 *Entries = NULL;
    UINTN Count = 0;
    if (!StoredGroup(Order, Size, Option, &Entries, &Count)) {
      break;  // a group that is not whole ends the walk
    }
    NumberGroup(Table, BbsCount, &Priority, Option, Entries, Count, TRUE);
  }
  FreeAndNull((VOID **)&Order);
  FreeAndNull((VOID **)&BootOrder);
}

EFI_STATUS PrioritizeLegacyDevice(BootOption *Option, UINT16 Position) {
  UINT16 HddCount = 0, BbsCount = 0;
  HDD_INFO *HddInfo = NULL;
  BBS_TABLE *Table = NULL;
  EFI_STATUS Status = LegacyGetBbsInfo(&HddCount, &HddInfo, &BbsCount, &Table);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Everything is checked before the first write, so a rejected call leaves the priorities as they
  // were. Position indexes the option's LegacyDevices array, not the entries of the stored group.
  if (Table == NULL || !IsLegacyBootOption(Option, NULL) || Option->LegacyDevices == NULL ||
      Position >= Option->LegacyDeviceCount || Option->LegacyDevices[Position].BbsIndex >= BbsCount) {
    return EFI_INVALID_PARAMETER;
  }
  // The order of these three steps matters: the reset would wipe out the 0, and the numbering must
  // find it in place to pass over the chosen device. With a single group 2, 5, 7 and device 5
  // chosen, 5 gets 0, 2 gets 1 and 7 gets 2.
  ResetPriorities(Table, BbsCount);
  Table[Option->LegacyDevices[Position].BbsIndex].BootPriority = 0;
  ApplyLegacyOrderPriorities(1);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Editing the selected group

// The cached order (a new copy), the selected group's entries in it and their count.
static UINT8 *SelectedGroup(UINTN *Size, UINTN *GroupAt, UINTN *Count) {
  // On success the caller owns the returned copy and must free it or hand it on; on failure there
  // is nothing to free.
  if (SelectedLegacyGroup == NULL) {
    return NULL;
  }
  *Size = 0;
  UINT8 *Order = (UINT8 *)ReadVariableCached(VAR_INDEX_LEGACY_DEV_ORDER, Size);
  UINTN Entries = 0;
  UINT64 At = SelectedLegacyGroup->LegacyGroupOffset;
  if (Order == NULL || At > *Size || !LegacyRecordAt(Order, *Size, (UINTN)At, NULL, &Entries)) {
    FreeAndNull((VOID **)&Order);
    return NULL;
  }
  *GroupAt = (UINTN)At;
  *Count = Entries < SelectedLegacyGroup->LegacyDeviceCount ? Entries : SelectedLegacyGroup->LegacyDeviceCount;
  return Order;
}

// The position of the question at Offset in the group, or FALSE when it lies outside.
static BOOLEAN PositionOf(UINTN Offset, UINTN GroupAt, UINTN Count, UINTN *Position) {
  // Offsets are bytes from the start of the variable. With GroupAt 12 the entries begin at 18, so
  // offset 22 is position 2, while 21 falls inside an entry and is refused. The test against First
  // comes first because the unsigned subtraction would wrap.
  UINTN First = GroupAt + LEGACY_RECORD_HEAD_SIZE;
  if (Offset < First || ((Offset - First) & 1) != 0 || (Offset - First) / 2 >= Count) {
    return FALSE;
  }
  *Position = (Offset - First) / 2;
  return TRUE;
}

EFI_STATUS GetNeighbourLegacyEntry(const SetupControl *Control, BOOLEAN Upwards, UINT16 *Value) {
  if (Control == NULL || Value == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = 0, GroupAt = 0, Count = 0, Position = 0;
  UINT8 *Order = SelectedGroup(&Size, &GroupAt, &Count);
  if (Order == NULL) {
    return EFI_NOT_FOUND;
  }
  UINTN Offset = GetIfrVarOffset((const UINT8 *)(UINTN)Control->Opcode, Control->VariableIndex);
  if (!PositionOf(Offset, GroupAt, Count, &Position)) {
    FreeAndNull((VOID **)&Order);
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Entries = Order + GroupAt + LEGACY_RECORD_HEAD_SIZE;
  UINT16 Entry = LegacyRead16(Entries + 2 * Position);
  // For entries 3, 5, marker, the question on 5 yields 3 upwards and 5 itself downwards. The bound
  // is tested before the following entry is read, so the read stays within the group.
  if (Entry == BootOrderDisabledMarker) {
    *Value = Entry;
  } else if (Upwards) {
    *Value = Position == 0 ? Entry : LegacyRead16(Entries + 2 * (Position - 1));
  } else if (Position + 1 >= Count || LegacyRead16(Entries + 2 * (Position + 1)) == BootOrderDisabledMarker) {
    *Value = Entry;
  } else {
    *Value = LegacyRead16(Entries + 2 * (Position + 1));
  }
  FreeAndNull((VOID **)&Order);
  return EFI_SUCCESS;
}

// Works on a copy of the cached order and writes nothing back itself. On success the caller
// receives the whole variable, with *Offset changed from the question's offset to 0, and owns
// *Buffer even when nothing changed. On failure *Buffer stays null.
EFI_STATUS MoveLegacyOrderEntry(UINT16 NewValue, UINTN *Offset, UINTN *Size, VOID **Buffer) {
  if (Offset == NULL || Size == NULL || Buffer == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Size = 0;
  *Buffer = NULL;
  UINTN OrderSize = 0, GroupAt = 0, Count = 0, Position = 0;
  UINT8 *Order = SelectedGroup(&OrderSize, &GroupAt, &Count);
  if (Order == NULL) {
    return EFI_NOT_FOUND;
  }
  if (!PositionOf(*Offset, GroupAt, Count, &Position)) {
    FreeAndNull((VOID **)&Order);
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *E = Order + GroupAt + LEGACY_RECORD_HEAD_SIZE;
  const UINT16 Marker = BootOrderDisabledMarker;
  UINT16 Current = LegacyRead16(E + 2 * Position);
  // Found equal to Count means the new value is not in the group. The marker is not searched for,
  // since several places may hold it.
  UINTN Found = Count;
  for (UINTN I = 0; I < Count && NewValue != Marker; I++) {
    if (LegacyRead16(E + 2 * I) == NewValue) {
      Found = I;
      break;
    }
  }
  if (NewValue == Current) {
    // nothing changes
  } else if (NewValue == Marker) {
    // The device is disabled: the entries behind it close up, the marker goes last.
    for (UINTN I = Position; I + 1 < Count; I++) {
      LegacyWrite16(E + 2 * I, LegacyRead16(E + 2 * (I + 1)));
    }
    // Count is at least 1 here because PositionOf accepted the offset. Disabling 3 in 3, 5, 7
    // gives 5, 7, marker.
    LegacyWrite16(E + 2 * (Count - 1), Marker);
  } else if (Current == Marker) {
    // An enabled device was chosen on a disabled place: picking 3 on the marker of 3, 5, 7, marker
    // gives 5, 7, 3, marker. The marker itself stays.
    if (Found < Count) {
      // The device moves behind the enabled entries that follow it.
      UINTN End = Found + 1;
      while (End < Count && LegacyRead16(E + 2 * End) != Marker) {
        End++;
      }
      for (UINTN I = Found; I + 1 < End; I++) {
        LegacyWrite16(E + 2 * I, LegacyRead16(E + 2 * (I + 1)));
      }
      LegacyWrite16(E + 2 * (End - 1), NewValue);
    } else {
      // A device not in the group takes the first marker, not necessarily the question's own
      // place, which keeps enabled entries ahead of disabled ones: 5, 7, marker, marker becomes 5,
      // 7, 3, marker even when the last place was edited.
      for (UINTN I = 0; I < Count; I++) {
        if (LegacyRead16(E + 2 * I) == Marker) {
          LegacyWrite16(E + 2 * I, NewValue);
          break;
        }
      }
    }
  } else {
    // Two enabled entries swap places: choosing 7 on the first place of 3, 5, 7 gives 7, 5, 3. A
    // value not found in the group simply replaces the current one.
    LegacyWrite16(E + 2 * Position, NewValue);
    if (Found < Count) {
      LegacyWrite16(E + 2 * Found, Current);
    }
  }
  *Offset = 0;
  *Size = OrderSize;
  *Buffer = Order;
  return EFI_SUCCESS;
}
