// Platform lookups (configuration tables, capsule HOBs, status codes, controller names), the
// form-browser varstore push and event-group signals.
#include "efi/Guids.h"
#include "efi/Pi/Hob.h"
#include "efi/Protocol/ComponentName.h"
#include "efi/Protocol/FormBrowser2.h"
#include "efi/Protocol/HiiConfig.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HelperLib_private.h"

// The platform protocols located once, and the console-input handle kept for key reads.
struct HelperPlatformState {
  // NULL in the first three fields means not located yet. LocateCached fills each one on first
  // need and keeps it until HelperPlatformReset.
  EFI_STATUS_CODE_PROTOCOL *StatusCode;
  EFI_FORM_BROWSER2_PROTOCOL *FormBrowser;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *ConfigRouting;
  // Not a cached lookup but a second candidate for LocateConsoleInProtocol, stored by
  // KeepConsoleInHandle.
  EFI_HANDLE KeptConsoleInHandle;
};

static HelperPlatformState Platform = {NULL, NULL, NULL, NULL};

// Forgets the kept console handle along with the cached interfaces. Nothing is freed, since the
// interfaces belong to the drivers that installed them.
VOID HelperPlatformReset(VOID) {
  Platform = HelperPlatformState{NULL, NULL, NULL, NULL};
}

// Locates a protocol into *Cache when it is not cached yet; the lookup's status.
static EFI_STATUS LocateCached(EFI_GUID *Guid, VOID **Cache) {
  // A cached interface is returned without touching gBS, so only the first successful call costs a
  // lookup.
  if (*Cache != NULL) {
    return EFI_SUCCESS;
  }
  if (gBS == NULL) {
    return EFI_NOT_READY;
  }
  // The result goes through a local, so a failed lookup leaves the cache NULL and the next call
  // tries again.
  VOID *Interface = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(Guid, NULL, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Interface == NULL) {
    return EFI_NOT_FOUND;
  }
  *Cache = Interface;
  return EFI_SUCCESS;
}

VOID KeepConsoleInHandle(EFI_HANDLE Handle) { Platform.KeptConsoleInHandle = Handle; }

// Asks the system table's current console-input handle first and the kept handle second; the first
// one that carries the protocol wins. Once the arguments pass the check, *Interface is NULL on
// every failure.
EFI_STATUS LocateConsoleInProtocol(EFI_GUID *Guid, VOID **Interface) {
  if (Guid == NULL || Interface == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = NULL;
  if (gST == NULL || gBS == NULL) {
    return EFI_NOT_READY;
  }
  EFI_HANDLE Handles[2] = {gST->ConsoleInHandle, Platform.KeptConsoleInHandle};
  for (UINTN Index = 0; Index < 2; Index++) {
    VOID *Found = NULL;
    if (Handles[Index] != NULL && !EFI_ERROR(gBS->HandleProtocol(Handles[Index], Guid, &Found)) && Found != NULL) {
      *Interface = Found;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Returns the table pointer of the first entry with this GUID. It is the system table's own
// pointer, not a copy, so the caller must not free it.
VOID *FindConfigTable(const EFI_GUID *Guid) {
  if (Guid == NULL || gST == NULL || gST->ConfigurationTable == NULL) {
    return NULL;
  }
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (GuidEqual(&gST->ConfigurationTable[Index].VendorGuid, Guid)) {
      return gST->ConfigurationTable[Index].VendorTable;
    }
  }
  return NULL;
}

// Moves *Hob to the next capsule HOB behind the one it points at. The starting HOB itself is not
// tested, so passing the previous result back in continues the walk. On EFI_NOT_FOUND *Hob keeps
// its old value.
EFI_STATUS NextCapsuleHob(VOID **Hob) {
  if (Hob == NULL || *Hob == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Cursor = (const UINT8 *)*Hob;
  for (;;) {
    const EFI_HOB_GENERIC_HEADER *Header = (const EFI_HOB_GENERIC_HEADER *)Cursor;
    // The end marker has to be seen before stepping, as nothing valid follows it. A length below
    // the header size also ends the walk: with a length of 0 the cursor would stay in place and
    // the loop would never finish.
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return EFI_NOT_FOUND;
    }
    Cursor += Header->HobLength;
    if (((const EFI_HOB_GENERIC_HEADER *)Cursor)->HobType == EFI_HOB_TYPE_UEFI_CAPSULE) {
      *Hob = (VOID *)Cursor;
      return EFI_SUCCESS;
    }
  }
}

EFI_STATUS LocateStatusCodeService(VOID) {
  return LocateCached(&gEfiStatusCodeRuntimeProtocolGuid, (VOID **)&Platform.StatusCode);
}

// Locating the service first guarantees that Platform.StatusCode is set when it is called below.
// The code is reported with instance 0, no caller id and no extra data.
EFI_STATUS ReportStatus(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value) {
  EFI_STATUS Status = LocateStatusCodeService();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Platform.StatusCode->ReportStatusCode(Type, Value, 0, NULL, NULL);
}

// Asks the agent's Component Name 2 ("en-US", then "en") and then its Component Name ("eng").
static BOOLEAN AskDriverForName(EFI_HANDLE Agent, EFI_HANDLE Controller, EFI_HANDLE Child, CHAR16 **Name) {
  VOID *Interface = NULL;
  if (!EFI_ERROR(gBS->HandleProtocol(Agent, &gEfiComponentName2ProtocolGuid, &Interface)) && Interface != NULL) {
    EFI_COMPONENT_NAME2_PROTOCOL *Names = (EFI_COMPONENT_NAME2_PROTOCOL *)Interface;
    // Local arrays, because the protocol takes the language as a pointer to non-const characters,
    // which a string literal cannot supply.
    CHAR8 EnUs[] = "en-US";
    CHAR8 En[] = "en";
    // A name counts only when the call succeeds and also yields a string; otherwise the next
    // language or protocol is tried.
    if (!EFI_ERROR(Names->GetControllerName(Names, Controller, Child, EnUs, Name)) && *Name != NULL) {
      return TRUE;
    }
    if (!EFI_ERROR(Names->GetControllerName(Names, Controller, Child, En, Name)) && *Name != NULL) {
      return TRUE;
    }
  }
  // Cleared so that the NULL test below speaks of this lookup and not of the Component Name 2 one.
  Interface = NULL;
  if (!EFI_ERROR(gBS->HandleProtocol(Agent, &gEfiComponentNameProtocolGuid, &Interface)) && Interface != NULL) {
    EFI_COMPONENT_NAME_PROTOCOL *Names = (EFI_COMPONENT_NAME_PROTOCOL *)Interface;
    // The older protocol uses three-letter ISO 639-2 codes, hence "eng" rather than the tags
    // above.
    CHAR8 Eng[] = "eng";
    if (!EFI_ERROR(Names->GetControllerName(Names, Controller, Child, Eng, Name)) && *Name != NULL) {
      return TRUE;
    }
  }
  *Name = NULL;
  return FALSE;
}

// Searches the agents that opened one protocol of the controller.
static BOOLEAN NameFromProtocolOpeners(EFI_HANDLE Controller, EFI_GUID *Protocol, EFI_HANDLE Child, CHAR16 **Name,
                                       BOOLEAN *ChildMatched) {
  // The firmware allocates this array from pool and leaves it to the caller, so it is freed after
  // the loop on both outcomes.
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = NULL;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->OpenProtocolInformation(Controller, Protocol, &Entries, &Count))) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  for (UINTN Index = 0; Index < Count && !Found; Index++) {
    const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entry = &Entries[Index];
    BOOLEAN ByChild = FALSE;
    // Without a child, the agents worth asking are the drivers managing the controller, which
    // opened the protocol BY_DRIVER. With a child, they are the bus drivers that opened it on
    // behalf of exactly that child; openers for its siblings are passed over.
    if (Child == NULL) {
      if ((Entry->Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) == 0) {
        continue;
      }
    } else {
      if ((Entry->Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) == 0 || Entry->ControllerHandle != Child) {
        continue;
      }
      ByChild = TRUE;
    }
    if (AskDriverForName(Entry->AgentHandle, Controller, Child, Name)) {
      Found = TRUE;
      if (ByChild && ChildMatched != NULL) {
        *ChildMatched = TRUE;
      }
    }
  }
  FreeAndNull((VOID **)&Entries);
  return Found;
}

// Goes through the protocols on the controller's handle and asks the drivers that opened each one,
// stopping at the first name. The string is the one the driver returned, not a copy made here.
// *ChildMatched becomes TRUE only when the name was found through an opener for Child.
BOOLEAN GetControllerDisplayName(EFI_HANDLE Controller, EFI_HANDLE Child, CHAR16 **Name, BOOLEAN *ChildMatched) {
  if (ChildMatched != NULL) {
    *ChildMatched = FALSE;
  }
  if (Name == NULL) {
    return FALSE;
  }
  *Name = NULL;
  if (Controller == NULL || gBS == NULL) {
    return FALSE;
  }
  EFI_GUID **Protocols = NULL;
  UINTN ProtocolCount = 0;
  if (EFI_ERROR(gBS->ProtocolsPerHandle(Controller, &Protocols, &ProtocolCount))) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  for (UINTN Index = 0; Index < ProtocolCount && !Found; Index++) {
    // Openers of Disk I/O are not asked on account of that protocol, but the same driver can still
    // be reached through another protocol on the handle.
    if (Protocols[Index] == NULL || GuidEqual(Protocols[Index], &gEfiDiskIoProtocolGuid)) {
      continue;
    }
    Found = NameFromProtocolOpeners(Controller, Protocols[Index], Child, Name, ChildMatched);
  }
  // Only the array was allocated for the caller; the GUIDs it points to stay with the firmware.
  FreeAndNull((VOID **)&Protocols);
  return Found;
}

// ---------------------------------------------------------------------------
// The form-browser varstore push.

// The header that makes the browser's answer a complete configuration request; BlockToConfig
// copies it into its response, and the browser reads only the block part behind it.
static const CHAR16 PlaceholderHeader[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&";
// Without the terminator: "GUID=" and 32 digits make 37, "&NAME=0000" brings it to 47, "&PATH=00"
// to 55 and the last "&" to 56.
#define PLACEHOLDER_HEADER_CHARS (sizeof(PlaceholderHeader) / sizeof(CHAR16) - 1)
static_assert(PLACEHOLDER_HEADER_CHARS == 56, "placeholder header length");

// Hands the contents of Buffer to the open form browser as a varstore's new values. The browser is
// asked which blocks it holds, BlockToConfig turns those blocks of Buffer into configuration text,
// and the text is given back to the browser.
EFI_STATUS SetBrowserVarData(UINTN BufferSize, const VOID *Buffer, const EFI_GUID *VarstoreGuid,
                             const CHAR16 *VarstoreName) {
  if (Buffer == NULL || VarstoreGuid == NULL || VarstoreName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = LocateCached(&gEfiFormBrowser2ProtocolGuid, (VOID **)&Platform.FormBrowser);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = LocateCached(&gEfiHiiConfigRoutingProtocolGuid, (VOID **)&Platform.ConfigRouting);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  // A call with size 0 and no buffer only asks for the length, so EFI_BUFFER_TOO_SMALL is the
  // expected answer here and AnswerSize then holds the bytes needed.
  UINTN AnswerSize = 0;
  Status =
      Platform.FormBrowser->BrowserCallback(Platform.FormBrowser, &AnswerSize, NULL, TRUE, VarstoreGuid, VarstoreName);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    // A browser that answers a size query with success has handed over nothing to push.
    return EFI_ERROR(Status) ? Status : EFI_PROTOCOL_ERROR;
  }
  // The header, the answer and one terminator more than the browser promised.
  UINTN TextSize;
  // For an answer of 100 bytes this gives 100 + 114 + 2 = 216 bytes, or 108 characters: 56 of
  // header, 50 of answer and 2 spare zeros.
  if (!SafeAddUintn(AnswerSize, sizeof(PlaceholderHeader) + sizeof(CHAR16), &TextSize)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  CHAR16 *Request = (CHAR16 *)PoolAllocZeroed(TextSize);
  if (Request == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The header goes in without its terminator, so that the answer written right behind it
  // continues the same string.
  CopyBytes(Request, PlaceholderHeader, PLACEHOLDER_HEADER_CHARS * sizeof(CHAR16));
  // The browser may change the size it is given, so it gets a copy.
  UINTN ReadSize = AnswerSize;
  Status = Platform.FormBrowser->BrowserCallback(Platform.FormBrowser, &ReadSize, Request + PLACEHOLDER_HEADER_CHARS,
                                                 TRUE, VarstoreGuid, VarstoreName);
  if (!EFI_ERROR(Status)) {
    // This last character lies beyond the AnswerSize bytes offered to the browser, so the text
    // ends inside the block even if the answer has no terminator.
    Request[TextSize / sizeof(CHAR16) - 1] = 0;
    StripConfigValues(Request);
    EFI_STRING Response = NULL;
    EFI_STRING Progress = NULL;
    // Response is allocated by BlockToConfig and freed below. Progress only points into Request,
    // so it must not be freed.
    Status = Platform.ConfigRouting->BlockToConfig(Platform.ConfigRouting, Request, (const UINT8 *)Buffer, BufferSize,
                                                   &Response, &Progress);
    if (!EFI_ERROR(Status) && Response == NULL) {
      Status = EFI_PROTOCOL_ERROR;
    }
    if (!EFI_ERROR(Status)) {
      // The size is in bytes and includes the terminator: 60 characters give 122.
      UINTN ResponseSize = (WideStrLen(Response) + 1) * sizeof(CHAR16);
      // FALSE reverses the direction of the call: the browser now takes the text instead of
      // supplying it.
      Status = Platform.FormBrowser->BrowserCallback(Platform.FormBrowser, &ResponseSize, Response, FALSE, VarstoreGuid,
                                                     VarstoreName);
    }
    FreeAndNull((VOID **)&Response);
  }
  FreeAndNull((VOID **)&Request);
  return Status;
}

// ---------------------------------------------------------------------------
// Events

EFI_STATUS SignalProtocolGuid(const EFI_GUID *Guid) {
  if (Guid == NULL || gBS == NULL) {
    return EFI_SUCCESS;
  }
  // A NULL handle makes the firmware create a new one. Installing the GUID on it signals the
  // events registered for that protocol, and removing it again makes the temporary handle
  // disappear.
  EFI_HANDLE Handle = NULL;
  if (!EFI_ERROR(gBS->InstallProtocolInterface(&Handle, (EFI_GUID *)Guid, EFI_NATIVE_INTERFACE, NULL))) {
    gBS->UninstallProtocolInterface(Handle, (EFI_GUID *)Guid, NULL);
  }
  return EFI_SUCCESS;
}

// Event notification that sets the byte at Context to 1. The byte must stay valid while the event
// can fire; the volatile store makes sure the write is really made.
VOID EFIAPI SetByteFlagCallback(EFI_EVENT Event, VOID *Context) {
  (VOID)Event;
  if (Context != NULL) {
    *(volatile UINT8 *)Context = 1;
  }
}
