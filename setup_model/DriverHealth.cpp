/*
 * Lists the drivers that publish the UEFI Driver Health protocol, shows the state of the
 * controllers they answer for, and acts on an entry the user picks. Driver numbers index a cached
 * handle array; BuildHealthControllerList turns one number into the selected driver and a linked
 * list of controller and child nodes. The text, count and repair functions then work on that
 * selection, so the list has to be built before a node is looked up or repaired. Repair follows
 * the status last recorded in the node, and may show messages, redirect a setup control to a
 * configuration page, reconnect the controller or reset the system. All of this state sits in one
 * static record, which DriverHealthResetGlobals releases.
 */
#include "setup_model/DriverHealth.h"

#include "setup_model/BootSideServices.h"
#include "setup_model/BootTimeManagerProtocol.h"
#include "efi/Guids.h"
#include "efi/Protocol/ComponentName.h"
#include "efi/Protocol/DevicePath.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/VarCache.h"

// The namespace of the "DrvHealthCtrlCnt" variable that SaveHealthControllerCount writes.
EFI_GUID gDriverHealthCountGuid = {0x58279C2D, 0xFB19, 0x466E, {0xB4, 0x2E, 0xCD, 0x43, 0x70, 0x16, 0xDC, 0x25}};

#define STR_DRIVER_HEALTH          0x7B
#define STR_RECONNECT_CONTROLLER   0x7C
#define STR_SYSTEM_REBOOT          0x7D
#define HEALTH_BOX_OK              1
#define HEALTH_BOX_OK_CANCEL       2
// Counts the terminator, so a language code of at most 31 characters fits.
#define HEALTH_LANGUAGE_CHARS      32
#define HEALTH_TEXT_CHARS          256

struct DriverHealthState {
  EFI_HANDLE *Drivers;                // the handle array the driver numbers refer to
  UINTN DriverCount;
  // This handle and the protocol below are set together and only borrowed from the firmware: they
  // are cleared, not freed.
  EFI_HANDLE SelectedDriver;
  EFI_DRIVER_HEALTH_PROTOCOL *SelectedHealth;
  HealthControllerNode *Controllers;  // the selected driver's list
  BootTimeManagerProtocol *Manager;   // located once
};

static DriverHealthState Health = {NULL, 0, NULL, NULL, NULL, NULL};

// Indexed by the protocol's numeric status, so the order has to follow the
// EFI_DRIVER_HEALTH_STATUS values: 0 is healthy, 5 is reboot required.
static const CHAR16 *const StatusTexts[] = {u"Healthy", u"Repair Required", u"Configuration Required",
                                            u"Failed", u"Reconnect Required", u"Reboot Required"};

// A status past the table, such as 6, gives NULL, which JoinWithStatus turns into a name without a
// status word.
const CHAR16 *HealthStatusText(UINT32 Status) {
  return Status < sizeof(StatusTexts) / sizeof(StatusTexts[0]) ? StatusTexts[Status] : NULL;
}

// Replaces the array, so a driver number obtained earlier may mean another driver afterwards. On
// failure the count is 0 and NthDriver finds nothing.
static VOID RefreshDriverArray(VOID) {
  FreeAndNull((VOID **)&Health.Drivers);
  Health.DriverCount = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiDriverHealthProtocolGuid, NULL, &Health.DriverCount,
                                        &Health.Drivers))) {
    Health.Drivers = NULL;
    Health.DriverCount = 0;
  }
}

// The n-th driver of the array whose Driver Health protocol is still there.
static EFI_DRIVER_HEALTH_PROTOCOL *NthDriver(UINTN N, EFI_HANDLE *Driver) {
  UINTN Seen = 0;
  for (UINTN Index = 0; Index < Health.DriverCount; Index++) {
    EFI_DRIVER_HEALTH_PROTOCOL *Protocol = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Health.Drivers[Index], &gEfiDriverHealthProtocolGuid, (VOID **)&Protocol)) ||
        Protocol == NULL) {
      continue;
    }
    // Only handles that still answer are counted: with three handles whose middle one has lost the
    // protocol, N = 1 gives the third. *Driver is written on a match only.
    if (Seen++ == N) {
      *Driver = Health.Drivers[Index];
      return Protocol;
    }
  }
  return NULL;
}

// The first language of the protocol's list (up to ';') into Buffer.
static CHAR8 *FirstLanguage(const EFI_COMPONENT_NAME2_PROTOCOL *Names, CHAR8 *Buffer) {
  UINTN Length = 0;
  const CHAR8 *Languages = Names->SupportedLanguages;
  // Stops one short of the buffer to leave room for the terminator. "en-US;fr-FR" gives "en-US"; a
  // null list gives an empty string.
  while (Languages != NULL && Languages[Length] != 0 && Languages[Length] != ';' &&
         Length + 1 < HEALTH_LANGUAGE_CHARS) {
    Buffer[Length] = Languages[Length];
    Length++;
  }
  Buffer[Length] = 0;
  return Buffer;
}

static EFI_COMPONENT_NAME2_PROTOCOL *ComponentNames(EFI_HANDLE Driver) {
  EFI_COMPONENT_NAME2_PROTOCOL *Names = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiComponentName2ProtocolGuid, (VOID **)&Names))) {
    return NULL;
  }
  return Names;
}

// "Name     Status", or Name alone without a status.
static CHAR16 *JoinWithStatus(const CHAR16 *Name, const CHAR16 *Status) {
  CHAR16 Text[HEALTH_TEXT_CHARS];
  if (Status != NULL) {
    WideSPrintN(Text, sizeof(Text), u"%s     %s", Name, Status);
  } else {
    WideSPrintN(Text, sizeof(Text), u"%s", Name);
  }
  // The text is built on the stack, so the caller gets a copy that no longer depends on Name;
  // GetDriverHealthEntryText frees its path text right after this.
  return WideStrDup(Text);
}

// Number 0 starts a new listing and reads the handles afresh; higher numbers reuse that array so
// that one listing stays consistent. NULL means there is no N-th driver. The name comes from
// Component Name 2, else from the device path, else from the handle value.
CHAR16 *GetDriverHealthEntryText(UINTN N) {
  if (N == 0 || Health.Drivers == NULL) {
    RefreshDriverArray();
  }
  EFI_HANDLE Driver = NULL;
  EFI_DRIVER_HEALTH_PROTOCOL *Protocol = NthDriver(N, &Driver);
  if (Protocol == NULL) {
    return NULL;
  }
  UINT32 Status = 0;
  // A null controller and child ask for the state of the driver as a whole. When the call fails
  // the entry is still listed, without a status word.
  const BOOLEAN Known = !EFI_ERROR(Protocol->GetHealthStatus(Protocol, NULL, NULL, &Status, NULL, NULL));
  const CHAR16 *Word = Known ? HealthStatusText(Status) : NULL;

  EFI_COMPONENT_NAME2_PROTOCOL *Names = ComponentNames(Driver);
  CHAR16 *Name = NULL;
  CHAR8 Language[HEALTH_LANGUAGE_CHARS];
  if (Names != NULL && !EFI_ERROR(Names->GetDriverName(Names, FirstLanguage(Names, Language), &Name)) &&
      Name != NULL) {
    return JoinWithStatus(Name, Word);
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  if (!EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiDevicePathProtocolGuid, (VOID **)&Path)) && Path != NULL) {
    CHAR16 *PathText = DevicePathToShortText(Path);
    if (PathText != NULL) {
      CHAR16 *Text = JoinWithStatus(PathText, Word);
      FreeAndNull((VOID **)&PathText);
      return Text;
    }
  }
  CHAR16 Text[HEALTH_TEXT_CHARS];
  WideSPrintN(Text, sizeof(Text), u"Driver At Handle %lx", (UINT64)(UINTN)Driver);
  return WideStrDup(Text);
}

static VOID FreeControllerList(VOID) {
  while (Health.Controllers != NULL) {
    // The link is read before the node is freed, because FreeAndNull also clears the list head.
    HealthControllerNode *Next = Health.Controllers->Next;
    FreeAndNull((VOID **)&Health.Controllers);
    Health.Controllers = Next;
  }
}

HealthControllerNode *NewHealthControllerNode(EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 Status) {
  HealthControllerNode *Node = (HealthControllerNode *)PoolAllocZeroed(sizeof(HealthControllerNode));
  if (Node == NULL) {
    return NULL;
  }
  Node->Controller = Controller;
  Node->Child = Child;
  Node->Status = Status;
  // Link ends up at the last Next field, or at the list head when the list is empty, so both cases
  // append alike. Appending keeps node numbers in creation order, which GetHealthControllerNode
  // relies on.
  HealthControllerNode **Link = &Health.Controllers;
  while (*Link != NULL) {
    Link = &(*Link)->Next;
  }
  *Link = Node;
  return Node;
}

HealthControllerNode *GetHealthControllerNode(UINTN N) {
  HealthControllerNode *Node = Health.Controllers;
  for (; Node != NULL && N > 0; N--) {
    Node = Node->Next;
  }
  return Node;
}

// Reuses the existing handle array, so N means the same driver as in the last listing. The return
// value is the number of nodes; 0 can also mean that the driver was not found, which callers tell
// apart by SelectedHealth being NULL.
UINT16 BuildHealthControllerList(UINTN N) {
  FreeControllerList();
  if (Health.Drivers == NULL) {
    RefreshDriverArray();
  }
  Health.SelectedHealth = NthDriver(N, &Health.SelectedDriver);
  if (Health.SelectedHealth == NULL) {
    // NthDriver leaves its output alone on failure, so the handle of an earlier selection is
    // cleared here.
    Health.SelectedDriver = NULL;
    return 0;
  }
  EFI_DRIVER_HEALTH_PROTOCOL *Protocol = Health.SelectedHealth;
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, NULL, NULL, &Count, &Handles))) {
    return 0;
  }
  UINT16 Nodes = 0;
  // The driver is asked about every handle in the system, and an error means the handle is not one
  // of its controllers. Children are tried only below an accepted controller, so one controller
  // with two children gives three nodes: the controller itself, then each child. The 0xFFFF limit
  // keeps the 16-bit count from wrapping.
  for (UINTN C = 0; C < Count && Nodes < 0xFFFF; C++) {
    UINT32 Status = 0;
    if (EFI_ERROR(Protocol->GetHealthStatus(Protocol, Handles[C], NULL, &Status, NULL, NULL)) ||
        NewHealthControllerNode(Handles[C], NULL, Status) == NULL) {
      continue;
    }
    Nodes++;
    for (UINTN Child = 0; Child < Count && Nodes < 0xFFFF; Child++) {
      if (!EFI_ERROR(Protocol->GetHealthStatus(Protocol, Handles[C], Handles[Child], &Status, NULL, NULL)) &&
          NewHealthControllerNode(Handles[C], Handles[Child], Status) != NULL) {
        Nodes++;
      }
    }
  }
  FreeAndNull((VOID **)&Handles);
  return Nodes;
}

// A driver without controllers stores 0, while a missing driver returns EFI_NOT_FOUND and leaves
// the variable as it was. The count is widened to 64 bits, so the variable is 8 bytes long;
// without the non-volatile attribute it does not outlast a reset.
EFI_STATUS SaveHealthControllerCount(UINTN N) {
  UINT64 Count = BuildHealthControllerList(N);
  if (Health.SelectedHealth == NULL) {
    return EFI_NOT_FOUND;
  }
  return gRT->SetVariable((CHAR16 *)u"DrvHealthCtrlCnt", &gDriverHealthCountGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                          sizeof(Count), &Count);
}

// Asks for the status again and stores it in the node, so drawing the entry also updates the value
// RepairHealthController later switches on. NULL when nothing is selected or the driver no longer
// answers.
CHAR16 *GetControllerHealthText(HealthControllerNode *Node) {
  EFI_DRIVER_HEALTH_PROTOCOL *Protocol = Health.SelectedHealth;
  if (Node == NULL || Protocol == NULL ||
      EFI_ERROR(Protocol->GetHealthStatus(Protocol, Node->Controller, Node->Child, &Node->Status, NULL, NULL))) {
    return NULL;
  }
  EFI_COMPONENT_NAME2_PROTOCOL *Names = ComponentNames(Health.SelectedDriver);
  CHAR16 *Name = NULL;
  if (Names != NULL &&
      !EFI_ERROR(Names->GetControllerName(Names, Node->Controller, Node->Child, Names->SupportedLanguages, &Name)) &&
      Name != NULL) {
    return JoinWithStatus(Name, HealthStatusText(Node->Status));
  }
  CHAR16 Fallback[HEALTH_TEXT_CHARS];
  WideSPrintN(Fallback, sizeof(Fallback), u"Controller %lx Child %lx", (UINT64)(UINTN)Node->Controller,
              (UINT64)(UINTN)Node->Child);
  return JoinWithStatus(Fallback, HealthStatusText(Node->Status));
}

// A successful lookup is cached and a failed one is tried again on the next call. An instance
// without a MessageBox function counts as absent.
static BootTimeManagerProtocol *Manager(VOID) {
  if (Health.Manager == NULL &&
      EFI_ERROR(gBS->LocateProtocol(&gBootTimeManagerProtocolGuid, NULL, (VOID **)&Health.Manager))) {
    Health.Manager = NULL;
  }
  return Health.Manager != NULL && Health.Manager->MessageBox != NULL ? Health.Manager : NULL;
}

// The box's answer (0 Ok), or 0xFF when no box could be shown.
static UINT8 HealthBox(const CHAR16 *Message, UINT32 Type) {
  BootTimeManagerProtocol *Box = Manager();
  if (Box == NULL) {
    return 0xFF;
  }
  CHAR16 *Title = FetchHiiString(ENGINE_STRINGS_HANDLE, STR_DRIVER_HEALTH, NULL);
  UINT8 Answer = 0xFF;
  // The answer is put back to 0xFF on an error, so a failed box cannot be taken for Ok, which is
  // 0; callers that ask a question then do nothing.
  if (EFI_ERROR(Box->MessageBox(Title != NULL ? Title : (CHAR16 *)u"Driver Health", (CHAR16 *)Message, Type,
                                &Answer))) {
    Answer = 0xFF;
  }
  FreeAndNull((VOID **)&Title);
  return Answer;
}

VOID ShowHealthMessages(const EFI_DRIVER_HEALTH_HII_MESSAGE *Messages) {
  if (Messages == NULL || Manager() == NULL) {
    return;
  }
  UINTN Size = sizeof(CHAR16);
  CHAR16 *Joined = (CHAR16 *)PoolAllocZeroed(Size);
  // The list ends at the first null HII handle, with HEALTH_MESSAGES_MAX as a bound should that
  // end mark not come.
  for (UINTN Index = 0; Joined != NULL && Index < HEALTH_MESSAGES_MAX && Messages[Index].HiiHandle != NULL; Index++) {
    if (Messages[Index].StringId == 0xFFFF) {
      continue;
    }
    CHAR16 *Text = FetchHiiString(Messages[Index].HiiHandle, Messages[Index].StringId, NULL);
    if (Text == NULL) {
      continue;
    }
    // Add covers the text plus one character for the line feed; the terminator is already in Size.
    // Starting from the empty string, "AB" gives Size 2, Add 6 and NewSize 8: the text goes to
    // index 0, the line feed to 2 and the terminator to 3.
    const UINTN Add = (WideStrLen(Text) + 1) * sizeof(CHAR16);
    UINTN NewSize;
    CHAR16 *Grown = SafeAddUintn(Size, Add, &NewSize) ? (CHAR16 *)ResizePool(Joined, Size, NewSize) : NULL;
    if (Grown != NULL) {
      Joined = Grown;
      const UINTN Length = Size / sizeof(CHAR16) - 1;
      CopyBytes(Joined + Length, Text, Add - sizeof(CHAR16));
      Joined[NewSize / sizeof(CHAR16) - 2] = L'\n';
      Joined[NewSize / sizeof(CHAR16) - 1] = 0;
      Size = NewSize;
    }
    FreeAndNull((VOID **)&Text);
  }
  if (Joined != NULL) {
    (VOID)HealthBox(Joined, HEALTH_BOX_OK);
    FreeAndNull((VOID **)&Joined);
  }
}

// GetHealthStatus of the node with its messages shown; the configuration form's handle and
// the fresh status through the optional out-pointers.
static EFI_STATUS RefreshAndShow(HealthControllerNode *Node, EFI_HII_HANDLE *Form) {
  EFI_DRIVER_HEALTH_PROTOCOL *Protocol = Health.SelectedHealth;
  EFI_DRIVER_HEALTH_HII_MESSAGE *Messages = NULL;
  EFI_HII_HANDLE FormHandle = NULL;
  // The fresh status overwrites the node's own, and the repair case reads it there after this
  // returns. Callers have already checked the node and the selected protocol.
  EFI_STATUS Status =
      Protocol->GetHealthStatus(Protocol, Node->Controller, Node->Child, &Node->Status, &Messages, &FormHandle);
  if (!EFI_ERROR(Status)) {
    ShowHealthMessages(Messages);
  }
  FreeAndNull((VOID **)&Messages);  // the driver's pool copy
  if (Form != NULL) {
    *Form = EFI_ERROR(Status) ? NULL : FormHandle;
  }
  return Status;
}

// The engine page of the driver's configuration form becomes the control's destination.
static VOID OpenConfigurationForm(SetupControl *Control, EFI_HII_HANDLE Form) {
  if (Control == NULL || Form == NULL || PageTable == NULL) {
    return;
  }
  // The first page with the form's HII handle is used and gets the control's page as its parent.
  // Without a match the control keeps its destination.
  for (UINT32 Number = 0; Number < PageTable->Count; Number++) {
    SetupPage *Page = NULL;
    if (!EFI_ERROR(GetPageRecord(Number, &Page)) && Page != NULL && (EFI_HII_HANDLE)(UINTN)Page->HiiHandle == Form) {
      Page->Flags &= ~PAGE_FLAG_NOT_TOP_LEVEL;
      Page->ParentPage = Control->Page;
      Control->DestinationPage = (UINT16)Number;
      return;
    }
  }
}

static VOID AskAndReconnect(HealthControllerNode *Node) {
  CHAR16 *Message = FetchHiiString(ENGINE_STRINGS_HANDLE, STR_RECONNECT_CONTROLLER, NULL);
  if (HealthBox(Message != NULL ? Message : u"", HEALTH_BOX_OK_CANCEL) == 0) {
    // Disconnecting first lets drivers bind to the controller anew; the final TRUE connects its
    // children as well. Neither status is checked, so the connect is tried even after a failed
    // disconnect.
    gBS->DisconnectController(Node->Controller, NULL, NULL);
    gBS->ConnectController(Node->Controller, NULL, NULL, TRUE);
  }
  FreeAndNull((VOID **)&Message);
}

// The reboot drops every edit that was not saved: the box says so.
static VOID AskAndReboot(VOID) {
  CHAR16 *Prompt = FetchHiiString(ENGINE_STRINGS_HANDLE, STR_SYSTEM_REBOOT, NULL);
  CHAR16 Message[HEALTH_TEXT_CHARS];
  WideSPrintN(Message, sizeof(Message), ValuesChangedFlag ? u"%s\nChanges that were not saved will be lost." : u"%s",
              Prompt != NULL ? Prompt : u"");
  FreeAndNull((VOID **)&Prompt);
  if (HealthBox(Message, HEALTH_BOX_OK_CANCEL) != 0) {
    return;
  }
  EFI_DRIVER_HEALTH_PROTOCOL *Protocol = Health.SelectedHealth;
  for (HealthControllerNode *Node = Health.Controllers; Node != NULL; Node = Node->Next) {
    // Pending repairs run before the reset, chosen by the status last recorded in each node rather
    // than by a new query.
    if (Node->Status == EfiDriverHealthStatusRepairRequired) {
      Protocol->Repair(Protocol, Node->Controller, Node->Child, NULL);
    }
  }
  FreeControllerList();
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
}

// N is a node number in the current list. Without a message box service nothing is done, not even
// a repair that would need no question.
VOID RepairHealthController(SetupControl *Control, UINTN N) {
  HealthControllerNode *Node = GetHealthControllerNode(N);
  EFI_DRIVER_HEALTH_PROTOCOL *Protocol = Health.SelectedHealth;
  if (Node == NULL || Protocol == NULL || Manager() == NULL) {
    return;
  }
  EFI_HII_HANDLE Form = NULL;
  switch (Node->Status) {
    case EfiDriverHealthStatusHealthy:
    case EfiDriverHealthStatusFailed:
      (VOID)RefreshAndShow(Node, NULL);
      break;
    case EfiDriverHealthStatusRepairRequired:
      // The order matters: the repair runs first, then the status is read again, and the form
      // opens only if the driver now wants configuration. A repair that ends healthy just shows
      // its messages.
      if (EFI_ERROR(Protocol->Repair(Protocol, Node->Controller, Node->Child, NULL)) ||
          EFI_ERROR(RefreshAndShow(Node, &Form)) || Node->Status != EfiDriverHealthStatusConfigurationRequired) {
        break;
      }
      OpenConfigurationForm(Control, Form);
      break;
    case EfiDriverHealthStatusConfigurationRequired:
      if (!EFI_ERROR(RefreshAndShow(Node, &Form))) {
        OpenConfigurationForm(Control, Form);
      }
      break;
    case EfiDriverHealthStatusReconnectRequired:
      AskAndReconnect(Node);
      break;
    case EfiDriverHealthStatusRebootRequired:
      AskAndReboot();
      break;
    default:
      break;
  }
}

VOID DriverHealthResetGlobals(VOID) {
  FreeControllerList();
  FreeAndNull((VOID **)&Health.Drivers);
  Health.DriverCount = 0;
  Health.SelectedDriver = NULL;
  Health.SelectedHealth = NULL;
  // Forgotten rather than freed, so the next use locates the protocol again.
  Health.Manager = NULL;
}
