/*
 * Finds the drives that publish the security protocol, asks for the passwords of locked ones
 * during POST, and lets setup check, change and clear those passwords. Enumeration builds the
 * shared drive array that the other functions index. A successful unlock keeps the password bytes
 * in the drive's entry, where later checks and the disable command take them from. Reading a
 * drive's status also makes it the selected drive for the setup calls, and the result reaches the
 * forms as an HddSecurityStatus record. Freezing the drives ends the POST prompts and wipes the
 * kept passwords.
 */
#include "engine_ui/HddSecurity.h"

#include "engine_ui/PostScreenSave.h"
#include "setup_model/HookPoints.h"
#include "efi/Guids.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/DiskInfo.h"
#include "efi/Protocol/HiiString.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "engine_ui/MessageTemplates.h"
#include "engine_ui/Password.h"
#include "engine_ui/TextScreen.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupData.h"
#include "setup_model/VarCache.h"

const CHAR16 IdeSecDevName[] = u"IDESecDev";
static EFI_GUID BeforeUnlockGroup = {0x8E8D584A, 0x6E32, 0x44BF, {0xB9, 0x6E, 0x1D, 0x27, 0x07, 0xC4, 0xEB, 0x5C}};
static EFI_GUID AfterUnlockGroup = {0xE22AF903, 0xFD6F, 0x4D22, {0x94, 0xCE, 0xF8, 0x49, 0xC6, 0x14, 0xC3, 0x45}};

UINTN SelectedHddIndex = 0;
// Set once a drive has accepted the freeze. It ends the loop in UnlockHddDevicesAtPost and makes
// later CheckHddSecurityDevices calls return at once; only the reset clears it.
BOOLEAN HddSecurityFinalised = FALSE;

// The drive array and its count (the drives' security protocols are handed their
// addresses), the drive handles seen at the last enumeration, and the engine package's
// languages.
struct HddSecurityState {
  // Owned pool array, NULL when no drive qualified. It is allocated for every handle found, so it
  // can have unused zeroed slots after the counted entries.
  HddSecurityDevice *HddSecurityDevices;
  UINT16 HddSecurityDeviceCount;
  // Owned buffer from LocateHandleBuffer. It also holds the handles of drives that did not
  // qualify, so that the next enumeration compares full sets.
  EFI_HANDLE *KnownHddHandles;
  UINTN KnownHddHandleCount;
  // Semicolon-separated list, fetched at the first string creation and kept until the reset.
  CHAR8 *EngineLanguages;
};

static HddSecurityState Hdd = {NULL, 0, NULL, 0, NULL};

HddSecurityDevice *HddSecurityDevices(VOID) { return Hdd.HddSecurityDevices; }
UINT16 HddSecurityDeviceCount(VOID) { return Hdd.HddSecurityDeviceCount; }

static const UINTN UserTries = 3;
// One counter runs through both prompt loops: three failed user tries leave two for the master
// password, while one user try followed by a cancelled input leaves four.
static const UINTN AllTries = 5;
static const UINTN DriveInputChars = HDD_SECURITY_DRIVE_PASSWORD_CHARS;
static const UINT16 StringInvalidPassword = 0x14;

// The volatile access keeps the compiler from dropping the writes when the buffer is not read
// again, which is the usual case for password bytes about to be freed or go out of scope.
static VOID ZeroBytes(VOID *Buffer, UINTN Length) {
  volatile UINT8 *Bytes = (volatile UINT8 *)Buffer;
  for (UINTN Index = 0; Index < Length; Index++) {
    Bytes[Index] = 0;
  }
}

// The entries hold kept passwords, so they are wiped before the memory goes back to the pool.
// Count must still be the old count when this runs, because it sets the length of the wipe.
static VOID FreeDriveArray(HddSecurityDevice **Array, UINTN Count) {
  if (*Array != NULL) {
    ZeroBytes(*Array, Count * sizeof(HddSecurityDevice));
    FreeAndNull((VOID **)Array);
  }
}

// ---------------------------------------------------------------------------
// Names

BOOLEAN GetDriveModelName(EFI_HANDLE Drive, CHAR16 **Text) {
  if (Text == NULL) {
    return FALSE;
  }
  *Text = NULL;
  HddSecurityProtocol *Security = NULL;
  if (gBS == NULL || EFI_ERROR(gBS->HandleProtocol(Drive, &HddSecurityProtocolGuid, (VOID **)&Security)) ||
      Security == NULL) {
    return FALSE;
  }
  CHAR16 *Model = (CHAR16 *)PoolAllocZeroed((ATA_IDENTIFY_MODEL_NAME_CHARS + 1) * sizeof(CHAR16));
  if (Model == NULL) {
    return FALSE;
  }
  // Without private data the function still returns TRUE, with an empty name. The caller owns the
  // returned buffer.
  const HddSecurityPrivateData *Data = (const HddSecurityPrivateData *)Security->PrivateData;
  if (Data != NULL) {
    for (UINTN Index = 0; Index < ATA_IDENTIFY_MODEL_NAME_CHARS / 2; Index++) {
      UINT16 Word = Data->IdentifyData[ATA_IDENTIFY_MODEL_NAME_WORD + Index];
      // ATA identify strings store the first character of each pair in the high byte: the word
      // 0x4142 becomes "A" and then "B".
      Model[Index * 2] = (CHAR16)(Word >> 8);
      Model[Index * 2 + 1] = (CHAR16)(Word & 0xFF);
    }
    // Trims the blank padding from the end. Stopping at index 0 keeps the unsigned index from
    // wrapping, so the first character is left as it is.
    for (UINTN Index = ATA_IDENTIFY_MODEL_NAME_CHARS - 1; Index > 0 && (Model[Index] == u' ' || Model[Index] == 0);
         Index--) {
      Model[Index] = 0;
    }
  }
  *Text = Model;
  return TRUE;
}

CHAR16 *BuildDriveDisplayName(UINT32 BusType, BOOLEAN PortKnown, UINT32 Port, UINTN Number, const CHAR16 *Prefix,
                              const CHAR16 *Model) {
  if (Model == NULL) {
    Model = u"";
  }
  if (Prefix == NULL) {
    Prefix = u"HDD";
  }
  // The 24 spare characters cover the formatted parts outside the prefix and model: at most 20
  // digits for a 64-bit number, the colon and the terminator.
  UINTN Size = (WideStrLen(Model) + WideStrLen(Prefix) + 24) * sizeof(CHAR16);
  CHAR16 *Name = (CHAR16 *)PoolAllocZeroed(Size);
  if (Name == NULL) {
    return NULL;
  }
  // With model "X", an NVMe drive is shown as "X", a drive on known port 2 as "P2:X", and one
  // without a port, numbered 0 with the default prefix, as "HDD0:X". The caller frees the result.
  if (BusType == HDD_SECURITY_BUS_NVME) {
    WideSPrintN(Name, Size, u"%s", Model);
  } else if (PortKnown) {
    WideSPrintN(Name, Size, u"%s%d:%s", u"P", (UINTN)Port, Model);
  } else {
    WideSPrintN(Name, Size, u"%s%d:%s", Prefix, Number, Model);
  }
  return Name;
}

// NewString in the first language of the engine package, SetString under the same id in
// the others; 0 when any step fails.
static EFI_STRING_ID NewStringForEachLanguage(const CHAR16 *Text) {
  LocateHiiProtocols();
  if (HiiStringProtocol() == NULL || EngineHiiHandle == NULL) {
    return 0;
  }
  if (Hdd.EngineLanguages == NULL) {
    Hdd.EngineLanguages = FetchHiiLanguages(EngineHiiHandle);
  }
  if (Hdd.EngineLanguages == NULL || Hdd.EngineLanguages[0] == 0) {
    return 0;
  }
  CHAR8 Language[64];
  const CHAR8 *Cursor = Hdd.EngineLanguages;
  EFI_STRING_ID Id = 0;
  BOOLEAN First = TRUE;
  while (*Cursor != 0) {
    UINTN Length = 0;
    // The bound leaves room for the terminator, so at most 63 characters of a language code are
    // copied.
    while (Cursor[Length] != 0 && Cursor[Length] != ';' && Length + 1 < sizeof(Language)) {
      Language[Length] = Cursor[Length];
      Length++;
    }
    Language[Length] = 0;
    // Skips what did not fit, so that the cursor lands on the separator and not inside the same
    // code.
    while (Cursor[Length] != 0 && Cursor[Length] != ';') {
      Length++;
    }
    Cursor += Length;
    if (*Cursor == ';') {
      Cursor++;
    }
    EFI_STATUS Status;
    // For a list such as "en-US;fr-FR", NewString creates the id with the first language and
    // SetString adds the second under that id. The order matters because SetString needs an id
    // that already exists.
    if (First) {
      Status = HiiStringProtocol()->NewString(HiiStringProtocol(), EngineHiiHandle, &Id, Language, NULL,
                                              (EFI_STRING)Text, NULL);
      First = FALSE;
    } else {
      Status =
          HiiStringProtocol()->SetString(HiiStringProtocol(), EngineHiiHandle, Id, Language, (EFI_STRING)Text, NULL);
    }
    if (EFI_ERROR(Status)) {
      return 0;
    }
  }
  return Id;
}

EFI_STRING_ID AddDeviceString(const CHAR16 *Text) {
  if (Text == NULL) {
    return 0;
  }
  EFI_STRING_ID Id = NewStringForEachLanguage(Text);
  if (Id != 0) {
    return Id;
  }
  Id = SetHiiStringAllLanguagesId(ENGINE_STRINGS_HANDLE, 0, Text);
  // Callers get a single failure value, 0, whichever of the two ways was tried last.
  return (Id == HII_STRING_ID_INVALID) ? 0 : Id;
}

// ---------------------------------------------------------------------------
// Enumeration

static BOOLEAN HasPciNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINT8 *Node = (const UINT8 *)Path;
  // The limit of 64 nodes ends the walk on a path that has no end node.
  for (UINTN Guard = 0; Node != NULL && Guard < 64; Guard++) {
    // The node length is stored low byte first: bytes 0x0C and 0x00 give 12.
    UINT16 Length = (UINT16)(Node[2] | (Node[3] << 8));
    // Type 0x7F ends the path. A length below 4 is shorter than the node header, and a length of 0
    // would keep the walk on the same node.
    if (Node[0] == 0x7F || Length < 4) {
      return FALSE;
    }
    // Type 1 with subtype 1 is a hardware PCI node; one anywhere in the path is enough.
    if (Node[0] == 1 && Node[1] == 1) {
      return TRUE;
    }
    Node += Length;
  }
  return FALSE;
}

static HddSecurityDevice *FindKnownEntry(HddSecurityDevice *Array, UINTN Count, EFI_HANDLE Handle) {
  for (UINTN Index = 0; Array != NULL && Index < Count; Index++) {
    if (Array[Index].Handle == Handle) {
      return &Array[Index];
    }
  }
  return NULL;
}

// Fills Entry for a new drive; FALSE when the drive does not qualify.
static BOOLEAN DescribeNewDrive(EFI_HANDLE Handle, UINTN Number, HddSecurityDevice *Entry) {
  HddSecurityProtocol *Security = NULL;
  // An open with GET_PROTOCOL needs no matching CloseProtocol, which is why the early returns have
  // nothing to undo.
  if (EFI_ERROR(gBS->OpenProtocol(Handle, &HddSecurityProtocolGuid, (VOID **)&Security, gImageHandle, NULL,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      Security == NULL) {
    return FALSE;
  }
  EFI_DISK_INFO_PROTOCOL *DiskInfo = NULL;
  // Disk info is demanded only on the IDE/SATA bus. For other buses the pointer stays NULL and the
  // port lookup below is skipped.
  if (Security->BusType == HDD_SECURITY_BUS_IDE_SATA &&
      (EFI_ERROR(gBS->OpenProtocol(Handle, &gEfiDiskInfoProtocolGuid, (VOID **)&DiskInfo, gImageHandle, NULL,
                                   EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
       DiskInfo == NULL)) {
    return FALSE;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  if (EFI_ERROR(gBS->OpenProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&Path, gImageHandle, NULL,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      Path == NULL || !HasPciNode(Path)) {
    return FALSE;
  }
  // The protocol gets the addresses of the two fields and not their values, so it still finds the
  // current array after an enumeration has replaced it.
  Security->EngineDriveCount = &Hdd.HddSecurityDeviceCount;
  Security->EngineDriveArray = &Hdd.HddSecurityDevices;
  UINT16 Status = 0;
  if (EFI_ERROR(Security->ReturnSecurityStatus(Security, &Status))) {
    return FALSE;
  }
  BOOLEAN PortKnown = FALSE;
  UINT32 Port = 0;
  if (DiskInfo != NULL) {
    UINT32 Device = 0;
    // When the port cannot be read, the display name falls back to the prefix and the drive
    // number.
    PortKnown = !EFI_ERROR(DiskInfo->WhichIde(DiskInfo, &Port, &Device));
  }
  CHAR16 *Model = NULL;
  // The result is not checked: on failure Model stays NULL, which both uses below turn into an
  // empty string.
  GetDriveModelName(Handle, &Model);
  CHAR16 *Prefix = PasswordStringText(STRING_HDD_PREFIX);
  CHAR16 *Display = BuildDriveDisplayName(Security->BusType, PortKnown, Port, Number, Prefix, Model);
  Entry->Interface = Security;
  Entry->HiiHandle = EngineHiiHandle;
  Entry->ModelNameId = AddDeviceString(Model != NULL ? Model : u"");
  Entry->DisplayNameId = AddDeviceString(Display);
  Entry->Locked = (Status & HDD_SECURITY_LOCKED) ? 1 : 0;
  Entry->Prompted = 0;
  Entry->Handle = Handle;
  FreeAndNull((VOID **)&Model);
  FreeAndNull((VOID **)&Prefix);
  FreeAndNull((VOID **)&Display);
  return TRUE;
}

// Equal counts plus every known handle being found mean the same set, since a handle is listed
// once per search. Order does not matter: A, B matches B, A. With no array stored the answer is
// FALSE, so enumeration runs in full again while no drive has qualified.
static BOOLEAN SameHandlesAsKnown(const EFI_HANDLE *Handles, UINTN Count) {
  if (Hdd.HddSecurityDevices == NULL || Hdd.KnownHddHandles == NULL || Count != Hdd.KnownHddHandleCount) {
    return FALSE;
  }
  for (UINTN Known = 0; Known < Hdd.KnownHddHandleCount; Known++) {
    BOOLEAN Found = FALSE;
    for (UINTN Index = 0; Index < Count && !Found; Index++) {
      Found = Handles[Index] == Hdd.KnownHddHandles[Known];
    }
    if (!Found) {
      return FALSE;
    }
  }
  return TRUE;
}

UINT16 EnumerateHddSecurityDevices(VOID) {
  if (gBS == NULL) {
    return 0;
  }
  EFI_HANDLE *Handles = NULL;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &HddSecurityProtocolGuid, NULL, &Count, &Handles))) {
    // A failed search is treated as no drives, so entries from an earlier run are dropped below.
    Handles = NULL;
    Count = 0;
  }
  if (Count > 0xFFFF) {
    // The stored drive count is 16 bits wide.
    Count = 0xFFFF;
  }
  if (SameHandlesAsKnown(Handles, Count)) {
    // The earlier handle buffer stays in use, so the new one is released here.
    FreeAndNull((VOID **)&Handles);
    return Hdd.HddSecurityDeviceCount;
  }
  HddSecurityDevice *Array = NULL;
  UINT16 Stored = 0;
  if (Count > 0) {
    Array = (HddSecurityDevice *)PoolAllocZeroed(Count * sizeof(HddSecurityDevice));
  }
  for (UINTN Index = 0; Array != NULL && Index < Count; Index++) {
    HddSecurityDevice *Known = FindKnownEntry(Hdd.HddSecurityDevices, Hdd.HddSecurityDeviceCount, Handles[Index]);
    if (Known != NULL) {
      // Copying the whole entry carries over the kept password, the lock state, the string ids and
      // the Prompted mark. Describing the drive afresh would lose the password and make POST ask
      // again.
      CopyBytes(&Array[Stored++], Known, sizeof(HddSecurityDevice));
    } else if (DescribeNewDrive(Handles[Index], Stored, &Array[Stored])) {
      Stored++;
    } else {
      // Stored has not moved on, so the next handle reuses this slot and must find it empty.
      ZeroBytes(&Array[Stored], sizeof(HddSecurityDevice));
    }
  }
  // The old array can go only now, because the loop above copied known entries out of it.
  FreeDriveArray(&Hdd.HddSecurityDevices, Hdd.HddSecurityDeviceCount);
  FreeAndNull((VOID **)&Hdd.KnownHddHandles);
  Hdd.KnownHddHandleCount = 0;
  if (Array != NULL) {
    // Ownership of the handle buffer passes to the shared state. It is freed instead when there
    // was no array to fill.
    Hdd.KnownHddHandles = Handles;
    Hdd.KnownHddHandleCount = Count;
  } else {
    FreeAndNull((VOID **)&Handles);
  }
  if (Stored == 0) {
    FreeAndNull((VOID **)&Array);
  }
  Hdd.HddSecurityDevices = Array;
  Hdd.HddSecurityDeviceCount = Stored;
  return Stored;
}

// Enumerates on demand only while no array exists, and otherwise serves the stored one. The
// returned pointer leads into that array, which an enumeration with a changed handle set frees, so
// it must not be kept across one.
HddSecurityDevice *GetHddSecurityDevice(UINTN Index) {
  if (Hdd.HddSecurityDevices == NULL) {
    EnumerateHddSecurityDevices();
  }
  if (Hdd.HddSecurityDevices == NULL || Index >= Hdd.HddSecurityDeviceCount) {
    return NULL;
  }
  return &Hdd.HddSecurityDevices[Index];
}

// ---------------------------------------------------------------------------
// Passwords

BOOLEAN BuildHddPasswordBytes(const CHAR16 *Text, UINT8 *Bytes) {
  // Clearing first pads short passwords with zeros, and makes a NULL text an all-zero block that
  // still counts as valid.
  ZeroBytes(Bytes, HDD_SECURITY_PASSWORD_BYTES);
  if (Text == NULL) {
    return TRUE;
  }
  for (UINTN Index = 0; Text[Index] != 0; Index++) {
    // The test comes after the terminator check, so a text of exactly the maximum length is
    // accepted and the next character is what fails it.
    if (Index >= HDD_SECURITY_DRIVE_PASSWORD_CHARS) {
      ZeroBytes(Bytes, HDD_SECURITY_PASSWORD_BYTES);
      return FALSE;
    }
    CHAR16 Character = Text[Index];
    // Letters a to z are folded to upper case: "aB1" becomes 0x41, 0x42, 0x31. Setting, unlocking
    // and comparing all go through here, so a change would stop passwords already set on drives
    // from matching.
    if (Character >= u'a' && Character <= u'z') {
      Character = (CHAR16)(Character - u'a' + u'A');
    }
    Bytes[Index] = (UINT8)(Character & 0xFF);
  }
  return TRUE;
}

// Tries one password on the drive. On success the entry keeps the bytes and their kind, which
// SetHddDrivePassword needs to disable the password and KeptPasswordMatches needs to check it. On
// failure the entry is unchanged.
EFI_STATUS UnlockHddDrive(const CHAR16 *Text, HddSecurityDevice *Drive, BOOLEAN UserPassword) {
  if (Drive == NULL || Drive->Interface == NULL) {
    return EFI_ACCESS_DENIED;
  }
  UINT8 Bytes[HDD_SECURITY_PASSWORD_BYTES];
  // A text that is too long is refused before the drive is asked, so it uses up none of the
  // drive's tries.
  if (!BuildHddPasswordBytes(Text, Bytes)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT16 Kind = UserPassword ? HDD_SECURITY_USER_PASSWORD : HDD_SECURITY_MASTER_PASSWORD;
  EFI_STATUS Status = Drive->Interface->Unlock(Drive->Interface, Kind, Bytes);
  if (EFI_ERROR(Status)) {
    ZeroBytes(Bytes, sizeof(Bytes));
    return EFI_ACCESS_DENIED;
  }
  CopyBytes(Drive->Password, Bytes, sizeof(Bytes));
  ZeroBytes(Bytes, sizeof(Bytes));
  Drive->Locked = 0;
  // Records the kind of the kept bytes and must change together with them.
  Drive->UnlockedWithMaster = UserPassword ? 0 : 1;
  return EFI_SUCCESS;
}

static UINTN TextLength(const CHAR16 *Text) { return (Text != NULL) ? WideStrLen(Text) : 0; }

static VOID ShowNotSupportedMessage(VOID) {
  MessageTemplate NotSupported = {0, 0, 0, TEMPLATE_ENGINE_HANDLE, STRING_HDD_NOT_SUPPORTED};
  ShowTemplateMessageBox(&NotSupported, TEMPLATE_BOX_OK, NULL);
}

BOOLEAN SetHddDrivePassword(UINTN Index, const CHAR16 *Text, BOOLEAN UserPassword) {
  HddSecurityDevice *Drive = GetHddSecurityDevice(Index);
  if (Drive == NULL || Drive->Interface == NULL) {
    ShowNotSupportedMessage();
    return FALSE;
  }
  UINT8 Bytes[HDD_SECURITY_PASSWORD_BYTES];
  if (!BuildHddPasswordBytes(Text, Bytes)) {
    ShowTemplateMessageBox(&MsgInvalidInputRange, TEMPLATE_BOX_OK, NULL);
    return FALSE;
  }
  HddSecurityProtocol *Security = Drive->Interface;
  UINT16 Status = 0;
  // The lock state is read from the drive itself here and not from the entry's Locked field. A
  // failed query counts as locked.
  if (EFI_ERROR(Security->ReturnSecurityStatus(Security, &Status)) || (Status & HDD_SECURITY_LOCKED) != 0) {
    ZeroBytes(Bytes, sizeof(Bytes));
    return FALSE;
  }
  BOOLEAN Done;
  // A non-empty text sets a password of the requested kind; an empty or NULL one asks the drive to
  // disable its password.
  if (TextLength(Text) > 0) {
    UINT16 Kind = UserPassword ? HDD_SECURITY_USER_PASSWORD : HDD_SECURITY_MASTER_PASSWORD;
    // On a drive whose kept password is the user one, a new user password replaces the kept copy,
    // while a new master password leaves it alone.
    Done = !EFI_ERROR(Security->SetPassword(Security, Kind, Bytes, 0));
    // Keep the new password when it is of the kind the kept one is.
    if (Done && (UserPassword == (Drive->UnlockedWithMaster == 0))) {
      CopyBytes(Drive->Password, Bytes, sizeof(Bytes));
    }
  } else {
    // The kept password is of the kind it was unlocked (or set) with. Without one the drive
    // is not asked: a guess would use one of its tries.
    UINT8 Kept = 0;
    // Combines all bytes with OR, so one non-zero byte is enough to show that a password is kept.
    for (UINTN Byte = 0; Byte < sizeof(Drive->Password); Byte++) {
      Kept = (UINT8)(Kept | Drive->Password[Byte]);
    }
    UINT16 Kind = Drive->UnlockedWithMaster ? HDD_SECURITY_MASTER_PASSWORD : HDD_SECURITY_USER_PASSWORD;
    Done = Kept != 0 && !EFI_ERROR(Security->DisablePassword(Security, Kind, Drive->Password));
    if (Done) {
      ZeroBytes(Drive->Password, sizeof(Drive->Password));
      // With nothing kept the entry returns to the user kind, so the next user password set on the
      // drive is kept again.
      Drive->UnlockedWithMaster = 0;
    }
  }
  ZeroBytes(Bytes, sizeof(Bytes));
  return Done;
}

// ---------------------------------------------------------------------------
// State

VOID ReadHddSecurityStatus(HddSecurityStatus *Record, UINTN Index) {
  HddSecurityDevice *Drive = GetHddSecurityDevice(Index);
  if (Record == NULL || Drive == NULL || Drive->Interface == NULL) {
    return;
  }
  // The selection moves only after the checks above, so a missing drive leaves the previous one
  // selected.
  SelectedHddIndex = Index;
  HddSecurityProtocol *Security = Drive->Interface;
  UINT16 *Fields[4] = {&Record->Supported, &Record->Enabled, &Record->Locked, &Record->Frozen};
  // Status bits 0 to 3 map to the fields in the order of the array: a status of 0x0003 gives
  // Supported 1, Enabled 1, Locked 0, Frozen 0. The status is asked for once per bit, and a failed
  // query leaves that field as the caller had it.
  for (UINTN Bit = 0; Bit < 4; Bit++) {
    UINT16 Status = 0;
    if (!EFI_ERROR(Security->ReturnSecurityStatus(Security, &Status))) {
      *Fields[Bit] = (Status >> Bit) & 1;
    }
  }
  UINT32 Flags = 0;
  // On failure the fields below keep the values already in the record.
  if (EFI_ERROR(Security->ReturnFlags(Security, &Flags))) {
    return;
  }
  Record->MasterPasswordSet = (Flags & HDD_SECURITY_FLAG_MASTER_SET) ? 1 : 0;
  Record->UserPasswordSet = (Flags & HDD_SECURITY_FLAG_USER_SET) ? 1 : 0;
  // A drive that is not locked, was not unlocked with the master password and has a user password
  // gives 0; any one of the three conditions gives 1.
  Record->MasterFieldsOffered = (Record->Locked || Drive->UnlockedWithMaster || !Record->UserPasswordSet) ? 1 : 0;
  UINTN BoardSize = 0;
  UINT8 *Board = (UINT8 *)ReadVariableAlloc(u"SIBoardItemControl", &gBoardItemControlVariableGuid, NULL, &BoardSize);
  // Byte 21 is read only when the variable is at least 22 bytes long. Unless that byte is 1 the
  // flag is 0, whatever the master password state.
  Record->BoardFlag = (Board != NULL && BoardSize > 21 && Board[21] == 1) ? Record->MasterPasswordSet : 0;
  FreeAndNull((VOID **)&Board);
}

static EFI_STATUS WriteIdeSecDev(HddSecurityStatus *Record) {
  if (gRT == NULL) {
    return EFI_NOT_READY;
  }
  // Clears the password storage in the caller's record too, so text typed into the forms does not
  // get into the variable.
  ZeroBytes(Record->PasswordStorage, sizeof(Record->PasswordStorage));
  // The attributes name only boot service access: the variable is volatile and cannot be read once
  // the system runs under the OS.
  return gRT->SetVariable((CHAR16 *)IdeSecDevName, &IdeSecDevGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                          sizeof(HddSecurityStatus), Record);
}

EFI_STRING_ID UpdateIdeSecDevVariable(UINTN Index) {
  HddSecurityDevice *Drive = GetHddSecurityDevice(Index);
  if (Drive == NULL) {
    return 0;
  }
  HddSecurityStatus Record;
  SetBytes(&Record, sizeof(Record), 0);
  UINTN Size = 0;
  VOID *Stored = ReadVariableAlloc(IdeSecDevName, &IdeSecDevGuid, NULL, &Size);
  // Only a variable of exactly the record's size is taken over; with any other size the record
  // starts from zeros.
  if (Stored != NULL && Size == sizeof(Record)) {
    CopyBytes(&Record, Stored, sizeof(Record));
  }
  if (Stored != NULL) {
    ZeroBytes(Stored, Size);
    FreeAndNull(&Stored);
  }
  Record.DriveCount = Hdd.HddSecurityDeviceCount;
  // Runs after the stored record is copied in, so fields the drive cannot report keep their stored
  // values.
  ReadHddSecurityStatus(&Record, Index);
  WriteIdeSecDev(&Record);
  return Drive->DisplayNameId;
}

// ---------------------------------------------------------------------------
// POST unlock

static BOOLEAN CountExpired(HddSecurityDevice *Drive) {
  UINT16 Status = 0;
  // A failed status query counts as not expired, so the prompt goes on.
  return !EFI_ERROR(Drive->Interface->ReturnSecurityStatus(Drive->Interface, &Status)) &&
         (Status & HDD_SECURITY_COUNT_EXPIRED) != 0;
}

static VOID ShowPowerOffMessage(UINT16 TitleId) {
  UINTN Column = 0;
  UINTN Row = 0;
  UINTN Width = PasswordStringColumns(STRING_HDD_POWER_OFF);
  OpenPasswordBox(TitleId, Width, &Column, &Row);
  ShowPasswordBoxLine(Width, STRING_HDD_POWER_OFF, Column, Row, TRUE);
}

static UINTN AtLeast(UINTN Value, UINTN Minimum) { return Value < Minimum ? Minimum : Value; }

// Runs the whole dialogue for one drive: user tries first, then master tries if the drive has a
// master password, then the closing message. It returns nothing; the outcome is in the entry's
// Locked field and, for a drive left locked, in a status code.
VOID PromptHddUnlock(UINT16 TitleId, HddSecurityDevice *Drive) {
  if (Drive == NULL || Drive->Interface == NULL) {
    return;
  }
  // Console input is not reset and the post-key poll reads no key: keys typed ahead belong
  // to the password.
  PausePostKeyRead(TRUE);
  RunPollPostKeysHook(NULL, NULL);
  PausePostKeyRead(FALSE);
  SignalProtocolGuid(&BeforeUnlockGroup);

  // If this allocation fails both loops are skipped, and the drive is shown and reported as
  // locked.
  CHAR16 *Input = (CHAR16 *)PoolAllocZeroed((DriveInputChars + 1) * sizeof(CHAR16));
  // The box must be wide enough for the hint line and for the longest password.
  UINTN Width = AtLeast(PasswordStringColumns(STRING_HDD_ESC_FOR_MASTER), DriveInputChars);
  UINTN Column = 0;
  UINTN Row = 0;
  OpenPasswordBox(TitleId, Width, &Column, &Row);
  UINTN Tries = 0;
  BOOLEAN Expired = FALSE;
  BOOLEAN Unlocked = FALSE;
  while (Input != NULL && !Unlocked && Tries < UserTries) {
    // Asked before every try, because a drive whose attempt counter has run out refuses even the
    // right password until it is power cycled. Expired also keeps the master loop from starting.
    if (CountExpired(Drive)) {
      Expired = TRUE;
      break;
    }
    ShowPasswordBoxLine(AtLeast(PasswordStringColumns(STRING_HDD_ENTER_USER), DriveInputChars),
                        STRING_HDD_ENTER_USER, Column, Row - 1, FALSE);
    ShowPasswordBoxLine(Width, STRING_HDD_ESC_FOR_MASTER, Column, Row + 1, FALSE);
    // An error from the input ends the user tries without counting one, and control goes on to the
    // master password check.
    if (EFI_ERROR(ReadPasswordInput(Input, DriveInputChars, Column, Row))) {
      break;
    }
    Tries++;
    Unlocked = !EFI_ERROR(UnlockHddDrive(Input, Drive, TRUE));
    // The typed text is wiped after each try, so the next input starts from an empty buffer.
    SetBytes(Input, (DriveInputChars + 1) * sizeof(CHAR16), 0);
    if (!Unlocked) {
      ShowPasswordBoxLine(Width, StringInvalidPassword, Column, Row, TRUE);
    }
  }

  UINT32 Flags = 0;
  // The master prompt opens only if the drive reports that a master password is set; otherwise the
  // dialogue ends with the locked message.
  if (Input != NULL && !Unlocked && !Expired && Tries < AllTries &&
      !EFI_ERROR(Drive->Interface->ReturnFlags(Drive->Interface, &Flags)) &&
      (Flags & HDD_SECURITY_FLAG_MASTER_SET) != 0) {
    ClearScreen();
    FlushScreenBuffer();
    UINTN MasterWidth = AtLeast(PasswordStringColumns(STRING_HDD_ENTER_MASTER), DriveInputChars);
    OpenPasswordBox(STRING_HDD_ENTER_MASTER, MasterWidth, &Column, &Row);
    while (!Unlocked && Tries < AllTries) {
      if (CountExpired(Drive)) {
        Expired = TRUE;
        break;
      }
      if (EFI_ERROR(ReadPasswordInput(Input, DriveInputChars, Column, Row))) {
        break;
      }
      Tries++;
      Unlocked = !EFI_ERROR(UnlockHddDrive(Input, Drive, FALSE));
      SetBytes(Input, (DriveInputChars + 1) * sizeof(CHAR16), 0);
      // After the last try the invalid-password line is left out, since the locked message below
      // follows at once.
      if (!Unlocked && Tries < AllTries) {
        ShowPasswordBoxLine(MasterWidth, StringInvalidPassword, Column, Row, TRUE);
      }
    }
  }
  ZeroFreeAndNull(&Input);

  if (Expired) {
    ShowPowerOffMessage(TitleId);
  } else if (!Unlocked) {
    ShowPasswordBoxLine(AtLeast(PasswordStringColumns(STRING_HDD_LOCKED), Width), STRING_HDD_LOCKED, Column, Row,
                        TRUE);
  }
  // A drive left locked is reported, also when its tries had run out.
  if (!Unlocked) {
    ReportStatus(EFI_ERROR_CODE | EFI_ERROR_MAJOR, STATUS_CODE_HDD_LEFT_LOCKED);
  }
  // Each path that signalled the first group comes through here, so the two signals stay paired.
  // The early return at the top sends neither.
  SignalProtocolGuid(&AfterUnlockGroup);
  ClearPasswordScreen();
}

VOID UnlockHddDevicesAtPost(VOID) {
  UINTN ScreenWidth = 0;
  UINTN ScreenHeight = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Saved = SaveGraphicsScreen(&ScreenWidth, &ScreenHeight);
  EnumerateHddSecurityDevices();
  // The flag is tested on every pass, so a freeze that happens during one prompt stops the prompts
  // for the remaining drives.
  for (UINTN Index = 0; !HddSecurityFinalised && Index < Hdd.HddSecurityDeviceCount; Index++) {
    HddSecurityDevice *Drive = &Hdd.HddSecurityDevices[Index];
    if (Drive->Locked && !Drive->Prompted) {
      // Marked before the prompt, so a drive that stays locked is not asked again by a nested or
      // later pass.
      Drive->Prompted = 1;
      PromptHddUnlock(Drive->DisplayNameId, Drive);
    }
  }
  HddSecurityStatus Record;
  SetBytes(&Record, sizeof(Record), 0);
  // This record carries only the drive count. The state of a particular drive is added later by
  // UpdateIdeSecDevVariable.
  Record.DriveCount = Hdd.HddSecurityDeviceCount;
  WriteIdeSecDev(&Record);
  if (Saved != NULL) {
    RestoreGraphicsScreen(Saved, ScreenWidth, ScreenHeight);
  }
}

// Sends the freeze command to every drive found by a fresh handle search, not through the drive
// array. If no drive accepts it the flag stays clear, and a later call tries again.
VOID CheckHddSecurityDevices(VOID) {
  if (HddSecurityFinalised || gBS == NULL) {
    return;
  }
  EFI_HANDLE *Handles = NULL;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &HddSecurityProtocolGuid, NULL, &Count, &Handles))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    HddSecurityProtocol *Security = NULL;
    if (!EFI_ERROR(gBS->HandleProtocol(Handles[Index], &HddSecurityProtocolGuid, (VOID **)&Security)) &&
        Security != NULL && !EFI_ERROR(Security->FreezeLock(Security))) {
      // The loop goes on after this, so the remaining drives are sent the command as well.
      HddSecurityFinalised = TRUE;
    }
  }
  FreeAndNull((VOID **)&Handles);
  // The drives take no password change any more: the kept copies are not needed.
  for (UINTN Index = 0; HddSecurityFinalised && Hdd.HddSecurityDevices != NULL && Index < Hdd.HddSecurityDeviceCount;
       Index++) {
    ZeroBytes(Hdd.HddSecurityDevices[Index].Password, sizeof(Hdd.HddSecurityDevices[Index].Password));
  }
}

// ---------------------------------------------------------------------------
// Setup side

static BOOLEAN KeptPasswordMatches(const HddSecurityDevice *Drive, const CHAR16 *Typed, BOOLEAN UserPassword) {
  UINT8 Bytes[HDD_SECURITY_PASSWORD_BYTES];
  // The kinds must agree: with a user password kept, the left side is FALSE, which equals the
  // FALSE of a master request, so the check fails before any bytes are compared.
  if ((Drive->UnlockedWithMaster != 0) == UserPassword || !BuildHddPasswordBytes(Typed, Bytes)) {
    return FALSE;
  }
  volatile UINT8 Difference = 0;
  volatile UINT8 Kept = 0;
  for (UINTN Index = 0; Index < HDD_SECURITY_PASSWORD_BYTES; Index++) {
    // Collects the differences of all bytes without leaving early, so the running time does not
    // show where the first mismatch is.
    Difference = (UINT8)(Difference | (Bytes[Index] ^ Drive->Password[Index]));
    Kept = (UINT8)(Kept | Drive->Password[Index]);
  }
  ZeroBytes(Bytes, sizeof(Bytes));
  // Without the Kept test an empty input would match an entry that keeps no password, as both are
  // all zeros.
  return Kept != 0 && Difference == 0;
}

EFI_STATUS CheckHddPasswordControl(UINT16 VarStoreOffset, const CHAR16 *Typed, BOOLEAN CheckCurrent) {
  UINTN Size = 0;
  HddSecurityStatus *Record = (HddSecurityStatus *)ReadVariableCached(HDD_SECURITY_STATUS_VARIABLE_INDEX, &Size);
  // The record must reach at least up to the password storage, so that all the state fields read
  // below are present.
  if (Record == NULL || Size < __builtin_offsetof(HddSecurityStatus, PasswordStorage)) {
    if (Record != NULL) {
      ZeroBytes(Record, Size);
    }
    FreeAndNull((VOID **)&Record);
    return EFI_NOT_FOUND;
  }
  BOOLEAN UserPassword = VarStoreOffset == HDD_USER_PASSWORD_OFFSET;
  EFI_STATUS Status = EFI_SUCCESS;
  if (!Record->Enabled || (!UserPassword && !Record->MasterPasswordSet)) {
    Status = EFI_UNSUPPORTED;
  }
  // The record can hold password text from the forms, so it is wiped before it is freed. What is
  // needed from it is already in Status.
  ZeroBytes(Record, Size);
  FreeAndNull((VOID **)&Record);
  // Without CheckCurrent the caller learns only whether the question applies, and Typed is not
  // looked at.
  if (EFI_ERROR(Status) || !CheckCurrent) {
    return Status;
  }
  HddSecurityDevice *Drive = GetHddSecurityDevice(SelectedHddIndex);
  if (Drive == NULL) {
    return EFI_UNSUPPORTED;
  }
  // On a locked drive the typed password goes to the drive itself, which can cost one of its tries
  // and leaves the drive unlocked on success. On an unlocked one it is compared with the kept copy
  // and the drive is not asked.
  if (Drive->Locked) {
    return EFI_ERROR(UnlockHddDrive(Typed, Drive, UserPassword)) ? EFI_UNSUPPORTED : EFI_SUCCESS;
  }
  return KeptPasswordMatches(Drive, Typed, UserPassword) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

BOOLEAN IsHddQuestionPasswordSet(UINT16 VarStoreOffset) {
  UINTN Size = 0;
  HddSecurityStatus *Record = (HddSecurityStatus *)ReadVariableCached(HDD_SECURITY_STATUS_VARIABLE_INDEX, &Size);
  // Without a usable record the password is reported as set.
  BOOLEAN Set = TRUE;
  if (Record != NULL && Size >= __builtin_offsetof(HddSecurityStatus, PasswordStorage)) {
    // Any offset other than the user password's is taken as the master password.
    Set = VarStoreOffset == HDD_USER_PASSWORD_OFFSET ? Record->UserPasswordSet != 0 : Record->MasterPasswordSet != 0;
  }
  if (Record != NULL) {
    ZeroBytes(Record, Size);
  }
  FreeAndNull((VOID **)&Record);
  return Set;
}

EFI_STATUS ChangeHddPassword(UINTN VariableIndex, UINT16 VarStoreOffset, const CHAR16 *Text) {
  if (VariableIndex != HDD_SECURITY_STATUS_VARIABLE_INDEX) {
    return EFI_UNSUPPORTED;
  }
  // Excess length gets its own message and status here, before the drive is looked up. An empty
  // text passes and leads to the disable branch of SetHddDrivePassword.
  if (TextLength(Text) > HDD_SECURITY_DRIVE_PASSWORD_CHARS) {
    ShowTemplateMessageBox(&MsgInvalidInputRange, TEMPLATE_BOX_OK, NULL);
    return EFI_BAD_BUFFER_SIZE;
  }
  return SetHddDrivePassword(SelectedHddIndex, Text, VarStoreOffset == HDD_USER_PASSWORD_OFFSET)
             ? EFI_SUCCESS
             : EFI_DEVICE_ERROR;
}

VOID RefreshHddSecurityState(VOID) { SelectHddSecurityDrive(SelectedHddIndex); }

// Reads the cached record, overlays the state of the chosen drive and writes the state fields
// back. If the drive does not exist, the old state goes back unchanged and the selection stays.
VOID SelectHddSecurityDrive(UINTN Index) {
  UINTN Size = 0;
  HddSecurityStatus *Cached = (HddSecurityStatus *)GetCachedVariable(HDD_SECURITY_STATUS_VARIABLE_INDEX, &Size);
  HddSecurityStatus Record;
  SetBytes(&Record, sizeof(Record), 0);
  if (Cached != NULL) {
    // Copies the smaller of the two sizes, so a shorter cached variable leaves the rest of the
    // record zero.
    CopyBytes(&Record, Cached, Size < sizeof(Record) ? Size : sizeof(Record));
    ZeroBytes(Cached, Size);
    FreeAndNull((VOID **)&Cached);
  }
  ReadHddSecurityStatus(&Record, Index);
  // Only the state fields: the password questions' storage stays as the forms left it.
  SetVariableValueQuiet(HDD_SECURITY_STATUS_VARIABLE_INDEX, 0, __builtin_offsetof(HddSecurityStatus, PasswordStorage),
                        &Record);
  ZeroBytes(&Record, sizeof(Record));
}

VOID HddSecurityResetGlobals(VOID) {
  // Must run before the count is cleared, because the count sets how many entries are wiped.
  FreeDriveArray(&Hdd.HddSecurityDevices, Hdd.HddSecurityDeviceCount);
  Hdd.HddSecurityDeviceCount = 0;
  FreeAndNull((VOID **)&Hdd.KnownHddHandles);
  FreeAndNull((VOID **)&Hdd.EngineLanguages);
  Hdd = HddSecurityState{NULL, 0, NULL, 0, NULL};
  SelectedHddIndex = 0;
  HddSecurityFinalised = FALSE;
}
