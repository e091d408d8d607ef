// The launch's fall-backs (short hard-drive paths, removable USB media, driver-health
// repair) and the console restore when a shell starts as the boot image.
#include "boot/LaunchBoot.h"

#include "boot/PostScreen.h"
#include "efi/Guids.h"
#include "efi/Protocol/BlockIo.h"
#include "efi/Protocol/DriverHealth.h"
#include "efi/Protocol/SimpleTextOut.h"
#include "efi/Protocol/UsbIo.h"
#include "setup_model/HelperLib.h"
#include "boot/BootLogo.h"

// Helps a launch whose device path does not load as it stands, and watches for a shell while an
// image runs. Short hard-drive paths are matched against the partitions present, USB class and
// WWID paths against the attached devices, and a failing controller is handed to its health
// driver. These searches share one pattern: fetch a handle buffer, stop at the first match, free
// the buffer. The only state kept between calls is the pair of console events, which are armed
// before the image starts and closed when it returns or when the first of them fires.
#define REMOVABLE_MEDIA_BOOT_FILE u"\\EFI\\BOOT\\BOOTX64.EFI"
#define MSG_USB_CLASS_DP 0x0F
#define MSG_USB_WWID_DP  0x10

// The two shell-protocol notifications that exist only while a boot image is started.
struct BootImageConsoleState {
  // Slot 0 belongs to gEfiShellInterfaceGuid and slot 1 to gEfiShellProtocolGuid, in the order
  // used by RegisterBootImageConsoleEvents. Null means not armed.
  EFI_EVENT Events[2];
};

static BootImageConsoleState BootImageConsole = {{NULL, NULL}};

// Reads a little-endian value byte by byte, so P need not be aligned; fields of packed device path
// nodes may sit at odd addresses. The bytes 0x2A, 0x01 give 0x012A.
static UINT16 Read16(const UINT8 *P) { return (UINT16)(P[0] | ((UINT16)P[1] << 8)); }

// The last node before the end node of a path, or null.
static const UINT8 *LastNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINT8 *Node = (const UINT8 *)Path;
  const UINT8 *Last = NULL;
  // The limit of 0x1000 nodes ends the walk on a path that has no end node.
  for (UINTN Count = 0; Node != NULL && Count < 0x1000; Count++) {
    UINT16 Length = Read16(Node + 2);
    // A length below 4 is smaller than the node header itself; a length of 0 would keep the walk
    // on the same node.
    if (Node[0] == END_DEVICE_PATH_TYPE || Length < 4) {
      break;
    }
    Last = Node;
    Node += Length;
  }
  return Last;
}

// Finds the partition that a short path names and puts that partition's full path in front of the
// rest of the short path. The caller owns the result and frees it.
EFI_DEVICE_PATH_PROTOCOL *ExpandHardDrivePath(const EFI_DEVICE_PATH_PROTOCOL *ShortPath) {
  if (ShortPath == NULL || ShortPath->Type != MEDIA_DEVICE_PATH || ShortPath->SubType != MEDIA_HARDDRIVE_DP ||
      Read16(ShortPath->Length) < sizeof(HARDDRIVE_DEVICE_PATH) || gBS == NULL) {
    return NULL;
  }
  const HARDDRIVE_DEVICE_PATH *Wanted = (const HARDDRIVE_DEVICE_PATH *)ShortPath;
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, NULL, &Count, &Handles))) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Result = NULL;
  for (UINTN I = 0; I < Count && Result == NULL; I++) {
    EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
    EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
    // LogicalPartition leaves out whole disks, whose block devices carry no hard-drive node of
    // their own.
    if (EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo)) || BlockIo == NULL ||
        BlockIo->Media == NULL || !BlockIo->Media->LogicalPartition ||
        EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiDevicePathProtocolGuid, (VOID **)&Path)) || Path == NULL) {
      continue;
    }
    // In a partition's full path the hard-drive node comes last, after the controller and disk
    // nodes, so only that node is compared.
    const UINT8 *Node = LastNode(Path);
    if (Node == NULL || Node[0] != MEDIA_DEVICE_PATH || Node[1] != MEDIA_HARDDRIVE_DP ||
        Read16(Node + 2) < sizeof(HARDDRIVE_DEVICE_PATH)) {
      continue;
    }
    const HARDDRIVE_DEVICE_PATH *Have = (const HARDDRIVE_DEVICE_PATH *)Node;
    // Partition number, signature type and signature decide. Start and size are not compared, so a
    // partition that was moved or resized is still found. The loop stops at the first match.
    if (Have->PartitionNumber == Wanted->PartitionNumber && Have->SignatureType == Wanted->SignatureType &&
        BytesCompare(Have->Signature, Wanted->Signature, sizeof(Have->Signature)) == 0) {
      // Skips the short path's own hard-drive node, since the partition's path already ends with
      // it. A hard-drive node followed by a file node becomes the partition's path followed by
      // that file node; if nothing follows, Rest is the end node.
      const EFI_DEVICE_PATH_PROTOCOL *Rest =
          (const EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)ShortPath + Read16(ShortPath->Length));
      Result = ConcatDevicePaths(Path, Rest);
    }
  }
  FreeAndNull((VOID **)&Handles);
  return Result;
}

// ---------------------------------------------------------------------------
// Removable USB media

// Whether the device's serial string agrees with the WWID node's (both absent, or equal).
static BOOLEAN SerialMatches(EFI_USB_IO_PROTOCOL *UsbIo, const EFI_USB_DEVICE_DESCRIPTOR *Descriptor,
                             const UINT8 *Node, UINT16 Length) {
  const CHAR16 *Wanted = (const CHAR16 *)(Node + 10);
  // The serial in the node has no terminator of its own; its length follows from the node's. A
  // length of 34 gives (34 - 10) / 2 = 12 characters. Trailing nulls are then dropped so that a
  // padded serial still compares equal. The caller has checked that Length is at least 10, so the
  // subtraction cannot wrap.
  UINTN WantedChars = (Length - 10) / 2;
  while (WantedChars > 0 && Wanted[WantedChars - 1] == 0) {
    WantedChars--;
  }
  CHAR16 *Serial = NULL;
  UINT16 *Languages = NULL;
  UINT16 LanguagesSize = 0;
  // An index of 0 in the descriptor means that the device has no serial string. Otherwise the
  // string is read in the first language the device lists.
  if (Descriptor->StrSerialNumber != 0 && UsbIo->UsbGetSupportedLanguages != NULL &&
      UsbIo->UsbGetStringDescriptor != NULL &&
      !EFI_ERROR(UsbIo->UsbGetSupportedLanguages(UsbIo, &Languages, &LanguagesSize)) && Languages != NULL &&
      LanguagesSize >= 2) {
    if (EFI_ERROR(UsbIo->UsbGetStringDescriptor(UsbIo, Languages[0], Descriptor->StrSerialNumber, &Serial))) {
      Serial = NULL;
    }
  }
  UINTN SerialChars = WideStrLen(Serial);
  // The counts must agree before the bytes are compared. A serial that could not be read counts as
  // absent, so such a device matches only a node without a serial.
  BOOLEAN Match = SerialChars == WantedChars &&
                  (SerialChars == 0 || BytesCompare(Serial, Wanted, SerialChars * sizeof(CHAR16)) == 0);
  FreeAndNull((VOID **)&Serial);
  return Match;
}

// Compares one device with a USB class or USB WWID node. FindRemovableBootFile has already checked
// the node type and that at least 10 bytes are there, which covers the fixed reads at offsets 4 to
// 9.
static BOOLEAN UsbDeviceMatches(EFI_USB_IO_PROTOCOL *UsbIo, const UINT8 *Node, UINT16 Length) {
  EFI_USB_DEVICE_DESCRIPTOR Descriptor;
  if (UsbIo->UsbGetDeviceDescriptor == NULL || EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Descriptor))) {
    return FALSE;
  }
  UINT16 Vendor = Read16(Node + 4);
  UINT16 Product = Read16(Node + 6);
  if (Node[1] == MSG_USB_CLASS_DP) {
    // A class node is 11 bytes long: header 4, vendor 2, product 2, then class, subclass and
    // protocol. The length is tested first because Node[10] lies beyond the 10 bytes the caller
    // guarantees. 0xFFFF and 0xFF are wildcards, so a node with 0xFFFF, 0xFFFF and three times
    // 0xFF fits any device.
    return Length >= 11 && (Vendor == 0xFFFF || Vendor == Descriptor.IdVendor) &&
           (Product == 0xFFFF || Product == Descriptor.IdProduct) &&
           (Node[8] == 0xFF || Node[8] == Descriptor.DeviceClass) &&
           (Node[9] == 0xFF || Node[9] == Descriptor.DeviceSubClass) &&
           (Node[10] == 0xFF || Node[10] == Descriptor.DeviceProtocol);
  }
  // USB WWID: interface number at 4, then vendor and product at 6 and 8, the serial at 10.
  Vendor = Read16(Node + 6);
  Product = Read16(Node + 8);
  // A WWID node has no wildcards: vendor and product must be equal, and the serial is fetched from
  // the device only when they are.
  return Length >= 10 && Vendor == Descriptor.IdVendor && Product == Descriptor.IdProduct &&
         SerialMatches(UsbIo, &Descriptor, Node, Length);
}

// Tries the removable-media file on every file system that was opened over the device's
// Disk I/O; the first one that loads is the answer (its probe image is unloaded again).
static EFI_HANDLE ProbeUsbDevice(EFI_HANDLE Device) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = NULL;
  UINTN EntryCount = 0;
  // The open records of the device's Disk I/O lead to the handles above it, such as partitions,
  // without searching all file systems.
  if (EFI_ERROR(gBS->OpenProtocolInformation(Device, &gEfiDiskIoProtocolGuid, &Entries, &EntryCount))) {
    return NULL;
  }
  EFI_HANDLE Found = NULL;
  for (UINTN E = 0; E < EntryCount && Found == NULL; E++) {
    VOID *Fs = NULL;
    EFI_HANDLE Controller = Entries[E].ControllerHandle;
    // A record need not name a controller, and not every controller that does appear carries a
    // file system; both kinds are skipped.
    if (Controller == NULL ||
        EFI_ERROR(gBS->HandleProtocol(Controller, &gEfiSimpleFileSystemProtocolGuid, &Fs))) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Path = BuildFilePathDevicePath(Controller, REMOVABLE_MEDIA_BOOT_FILE);
    EFI_HANDLE Image = NULL;
    // A real load is the test, so a file that exists but is refused by LoadImage does not count.
    // The launch loads the file again from the returned handle.
    if (Path != NULL && !EFI_ERROR(LoadImageOrUnload(Path, &Image))) {
      gBS->UnloadImage(Image);
      Found = Controller;
    }
    FreeAndNull((VOID **)&Path);
  }
  FreeAndNull((VOID **)&Entries);
  return Found;
}

// Only the first node is looked at, since a short USB path starts with the class or WWID node. A
// device that matches but has no loadable file does not end the search; the next matching device
// is tried.
EFI_HANDLE FindRemovableBootFile(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == NULL || gBS == NULL || Path->Type != MESSAGING_DEVICE_PATH ||
      (Path->SubType != MSG_USB_CLASS_DP && Path->SubType != MSG_USB_WWID_DP) || Read16(Path->Length) < 10) {
    return NULL;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiUsbIoProtocolGuid, NULL, &Count, &Handles))) {
    return NULL;
  }
  EFI_HANDLE Found = NULL;
  for (UINTN I = 0; I < Count && Found == NULL; I++) {
    EFI_USB_IO_PROTOCOL *UsbIo = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiUsbIoProtocolGuid, (VOID **)&UsbIo)) || UsbIo == NULL ||
        !UsbDeviceMatches(UsbIo, (const UINT8 *)Path, Read16(Path->Length))) {
      continue;
    }
    Found = ProbeUsbDevice(Handles[I]);
  }
  FreeAndNull((VOID **)&Handles);
  return Found;
}

// ---------------------------------------------------------------------------
// Driver health

// A handle on the current search path of IsHandleChildOf.
#define CHILD_SEARCH_DEPTH 16

// Depth-first search from Handle through the agents that opened its protocols. Visited holds the
// handles on the current branch only: a sibling branch overwrites the entries from its depth on,
// so a handle may be searched again on another branch.
static BOOLEAN ChildOf(EFI_HANDLE Handle, EFI_HANDLE Target, EFI_HANDLE *Visited, UINTN Depth) {
  for (UINTN V = 0; V < Depth; V++) {
    // A handle already on the branch means a cycle: if A is opened by B and B by A, the second
    // visit to A returns FALSE instead of recursing for ever.
    if (Visited[V] == Handle) {
      return FALSE;
    }
  }
  // Tested before the write below, so the last slot used is Visited[15] and the array in
  // IsHandleChildOf is large enough.
  if (Depth >= CHILD_SEARCH_DEPTH) {
    return FALSE;
  }
  Visited[Depth] = Handle;
  EFI_GUID **Protocols = NULL;
  UINTN ProtocolCount = 0;
  if (EFI_ERROR(gBS->ProtocolsPerHandle(Handle, &Protocols, &ProtocolCount))) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  for (UINTN P = 0; P < ProtocolCount && !Found; P++) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = NULL;
    UINTN EntryCount = 0;
    if (EFI_ERROR(gBS->OpenProtocolInformation(Handle, Protocols[P], &Entries, &EntryCount))) {
      continue;
    }
    for (UINTN E = 0; E < EntryCount && !Found; E++) {
      // Only opens that bind a driver or a child to the handle show a parent relation; plain
      // lookups of a protocol are ignored.
      if ((Entries[E].Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER)) == 0) {
        continue;
      }
      // A hit on either the agent or the controller ends the search. Only agents are followed
      // further, one level deeper each time.
      Found = Entries[E].AgentHandle == Target || Entries[E].ControllerHandle == Target ||
              (Entries[E].AgentHandle != NULL && ChildOf(Entries[E].AgentHandle, Target, Visited, Depth + 1));
    }
    FreeAndNull((VOID **)&Entries);
  }
  FreeAndNull((VOID **)&Protocols);
  return Found;
}

BOOLEAN IsHandleChildOf(EFI_HANDLE Handle, EFI_HANDLE Target) {
  EFI_HANDLE Visited[CHILD_SEARCH_DEPTH];
  // Visited needs no initial values, because ChildOf reads only the entries below Depth and starts
  // at 0.
  return Handle != NULL && Target != NULL && gBS != NULL && ChildOf(Handle, Target, Visited, 0);
}

// Whether a driver-health driver has the controller open (or is a child of it).
static BOOLEAN FindManagingHealthDriver(EFI_HANDLE Controller) {
  UINTN Count = 0;
  EFI_HANDLE *Drivers = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiDriverHealthProtocolGuid, NULL, &Count, &Drivers))) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  for (UINTN D = 0; D < Count && !Found; D++) {
    EFI_GUID **Protocols = NULL;
    UINTN ProtocolCount = 0;
    if (EFI_ERROR(gBS->ProtocolsPerHandle(Drivers[D], &Protocols, &ProtocolCount))) {
      continue;
    }
    for (UINTN P = 0; P < ProtocolCount && !Found; P++) {
      EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = NULL;
      UINTN EntryCount = 0;
      if (EFI_ERROR(gBS->OpenProtocolInformation(Drivers[D], Protocols[P], &Entries, &EntryCount))) {
        continue;
      }
      for (UINTN E = 0; E < EntryCount && !Found; E++) {
        if ((Entries[E].Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER)) == 0) {
          continue;
        }
        // The direct comparison comes first because it is cheap; the recursive search through the
        // agent runs only when neither handle is the controller itself.
        Found = Entries[E].AgentHandle == Controller || Entries[E].ControllerHandle == Controller ||
                IsHandleChildOf(Entries[E].AgentHandle, Controller);
      }
      FreeAndNull((VOID **)&Entries);
    }
    FreeAndNull((VOID **)&Protocols);
  }
  FreeAndNull((VOID **)&Drivers);
  return Found;
}

// Finds the controller, then its health interface, then asks, repairs and asks again.
// LoadBootImage retries its load only on EFI_SUCCESS, so every doubtful outcome must return an
// error.
EFI_STATUS RepairBootDeviceHealth(EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == NULL || gBS == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
  EFI_HANDLE Controller = NULL;
  // Any handle with a device path will do, so this finds the one that covers most of Path. What
  // remains, for instance a file node, does not matter here.
  EFI_STATUS Status = gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Controller);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!FindManagingHealthDriver(Controller)) {
    return EFI_UNSUPPORTED;
  }
  EFI_DRIVER_HEALTH_PROTOCOL *Health = NULL;
  Status = gBS->HandleProtocol(Controller, &gEfiDriverHealthProtocolGuid, (VOID **)&Health);
  if (EFI_ERROR(Status) || Health == NULL) {
    // The health protocol sits on the driver's handle, not on the controller: find the
    // driver that manages the controller.
    UINTN Count = 0;
    EFI_HANDLE *Drivers = NULL;
    Health = NULL;
    if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiDriverHealthProtocolGuid, NULL, &Count, &Drivers))) {
      for (UINTN D = 0; D < Count && Health == NULL; D++) {
        EFI_DRIVER_HEALTH_PROTOCOL *Candidate = NULL;
        EFI_DRIVER_HEALTH_STATUS Probe = 0;
        // A driver that answers GetHealthStatus for this controller without an error is taken as
        // its manager. The reported state itself is not used yet; it is asked for again below.
        if (!EFI_ERROR(gBS->HandleProtocol(Drivers[D], &gEfiDriverHealthProtocolGuid, (VOID **)&Candidate)) &&
            Candidate != NULL && !EFI_ERROR(Candidate->GetHealthStatus(Candidate, Controller, NULL, &Probe, NULL, NULL))) {
          Health = Candidate;
        }
      }
      FreeAndNull((VOID **)&Drivers);
    }
    if (Health == NULL) {
      return EFI_UNSUPPORTED;
    }
  }
  EFI_DRIVER_HEALTH_STATUS HealthStatus = EfiDriverHealthStatusHealthy;
  EFI_HII_HANDLE FormHandle = NULL;
  Status = Health->GetHealthStatus(Health, Controller, NULL, &HealthStatus, NULL, &FormHandle);
  if (EFI_ERROR(Status)) {
    return EFI_UNSUPPORTED;
  }
  VOID *Browser = NULL;
  // Without a form browser the repair is not attempted, and the status of this lookup goes back to
  // the caller.
  Status = gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, NULL, &Browser);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Repair is called only for the repair-required state. Other unhealthy states fall through to
  // the second query and end as EFI_UNSUPPORTED unless the controller has become healthy.
  if (HealthStatus == EfiDriverHealthStatusRepairRequired &&
      EFI_ERROR(Health->Repair(Health, Controller, NULL, NULL))) {
    return EFI_UNSUPPORTED;
  }
  // The answer rests on this fresh query, not on the return value of Repair. A controller that was
  // healthy from the start also gives EFI_SUCCESS, so its image is loaded once more.
  Status = Health->GetHealthStatus(Health, Controller, NULL, &HealthStatus, NULL, &FormHandle);
  return !EFI_ERROR(Status) && HealthStatus == EfiDriverHealthStatusHealthy ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// ---------------------------------------------------------------------------
// Console restore when a shell starts

VOID CloseBootImageConsoleEvents(VOID) {
  for (UINTN I = 0; I < 2; I++) {
    if (BootImageConsole.Events[I] != NULL) {
      EFI_EVENT Event = BootImageConsole.Events[I];
      // The slot is emptied before the event is closed, so a later call finds null and does not
      // close the same event twice.
      BootImageConsole.Events[I] = NULL;
      if (gBS != NULL) {
        gBS->CloseEvent(Event);
      }
    }
  }
}

// A shell installed its protocol while the boot image runs: the screen goes back to a
// clean text console for it. The boot image owns the console at that moment, so this is
// done at once rather than left to the boot flow, which only resumes when the image returns.
static VOID EFIAPI OnBootImageConsoleEvent(EFI_EVENT Event, VOID *Context) {
  (VOID)Event;
  (VOID)Context;
  InvalidateBootLogoTable();
  ClearGraphicsScreen();
  // Closes both events, including the one that is firing, so the second shell protocol does not
  // wipe the screen after the shell has begun to write.
  CloseBootImageConsoleEvents();
  if (gST != NULL && gST->ConOut != NULL) {
    gST->ConOut->ClearScreen(gST->ConOut);
    gST->ConOut->EnableCursor(gST->ConOut, TRUE);
    gST->ConOut->SetMode(gST->ConOut, 3);
  }
}

BOOLEAN BootImageConsoleEventsOpen(VOID) {
  return BootImageConsole.Events[0] != NULL || BootImageConsole.Events[1] != NULL;
}

VOID RegisterBootImageConsoleEvents(VOID) {
  if (gBS == NULL) {
    return;
  }
  // Events left from an earlier registration are closed first; otherwise their slots would be
  // overwritten and they could no longer be closed.
  CloseBootImageConsoleEvents();
  EFI_GUID *Shells[2] = {&gEfiShellInterfaceGuid, &gEfiShellProtocolGuid};
  for (UINTN I = 0; I < 2; I++) {
    EFI_EVENT Event = NULL;
    VOID *Registration = NULL;
    // The two protocols are independent: if one cannot be armed its slot stays null and the other
    // is still tried.
    if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnBootImageConsoleEvent, NULL, &Event))) {
      continue;
    }
    // An event that could not be registered would never be signalled for a shell, so it is closed
    // here and not stored. The registration token is not kept, because the notification does not
    // look up the new handle.
    if (EFI_ERROR(gBS->RegisterProtocolNotify(Shells[I], Event, &Registration))) {
      gBS->CloseEvent(Event);
      continue;
    }
    BootImageConsole.Events[I] = Event;
  }
}
