// The setup, SendForm and show runs of the loader (see SetupRuns.h).
#include "firmware/loader/SetupRuns.h"

#include "efi/Guids.h"
#include "efi/Protocol/FormBrowser2.h"
#include "efi/Protocol/GraphicsOutput.h"
#include "efi/Protocol/HiiConfig.h"
#include "firmware/loader/BoardForms.h"
#include "firmware/loader/LoaderLog.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/SetupBuilder.h"

namespace {

// The event groups the handshake and the setup signal (a protocol installed and removed).
EFI_GUID gWaitStartGroup = {0x1CBFC9B6, 0x7F1E, 0x4E9E, {0x80, 0x1F, 0xFB, 0xCE, 0x4D, 0x92, 0xA7, 0x6D}};
EFI_GUID gSetupEntryGroup = {0x71202EEE, 0x5F53, 0x40D9, {0xAB, 0x3D, 0x9E, 0x0C, 0x26, 0xD9, 0x66, 0x57}};
EFI_GUID gSetupReturnedGroup = {0x03CCB061, 0xCDA8, 0x4C45, {0x96, 0x09, 0xEC, 0xDB, 0xCF, 0xD9, 0xE2, 0x39}};

// One protocol GUID to watch and the line to print when it is installed. The entry's address
// becomes the event context, so entries must stay in place for as long as the events exist.
struct SignalWatch {
  EFI_GUID *Group;
  const CHAR16 *Line;
  VOID *Registration;
  BOOLEAN Reported;  // setup entry: once per setup run (it is signalled twice)
};

// The order matters: SignalSeen reaches the setup entry row as Watches[1].
SignalWatch Watches[] = {
    {&gWaitStartGroup, u"hot-key wait started", nullptr, FALSE},
    {&gSetupEntryGroup, u"setup entry signalled", nullptr, FALSE},
    {&gSetupReturnedGroup, u"setup returned", nullptr, FALSE},
};

// Runs at TPL_CALLBACK for each watched installation. Rows are told apart by the address in Group,
// not by GUID bytes, so a row must point at the very objects declared above.
VOID EFIAPI SignalSeen(EFI_EVENT, VOID *Context) {
  SignalWatch *Watch = static_cast<SignalWatch *>(Context);
  if (Watch->Group == &gSetupEntryGroup) {
    if (Watch->Reported) {
      return;
    }
    Watch->Reported = TRUE;
  } else if (Watch->Group == &gSetupReturnedGroup) {
    Watches[1].Reported = FALSE;  // the next setup run reports its entry again
  }
  SerialLine(u"%s", Watch->Line);
}

// The formset GUID and title string id of a form package (package header first).
BOOLEAN FormSetOf(const UINT8 *Package, EFI_GUID *Guid, EFI_STRING_ID *Title) {
  // The length is the low 24 bits, little-endian, and the fourth header byte is not part of it:
  // bytes 2A 01 00 give 0x12A, 298 bytes.
  const UINT32 Length = Package[0] | (Package[1] << 8) | (Package[2] << 16);
  const UINT8 *Op = Package + 4;
  // The formset opcode must come first and hold 2 header bytes, a 16-byte GUID and the 2-byte
  // title id, 20 in all. The mask drops the scope bit from the opcode length. A package under 24
  // bytes is refused before Op is read.
  if (Length < 4 + 20 || Op[0] != 0x0E || (Op[1] & 0x7F) < 20) {
    return FALSE;
  }
  CopyBytes(Guid, Op + 2, sizeof(EFI_GUID));
  CopyBytes(Title, Op + 18, sizeof(EFI_STRING_ID));
  return TRUE;
}

// The saved service, null until WatchVariableWrites runs; it doubles as the mark that the watch is
// installed.
decltype(EFI_RUNTIME_SERVICES::SetVariable) FirmwareSetVariable = nullptr;

EFI_STATUS EFIAPI WatchedSetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN Size, VOID *Data) {
  EFI_STATUS Status = FirmwareSetVariable(Name, Guid, Attributes, Size, Data);
  // The report formats both name and GUID, so a failed call that lacks either one is passed back
  // without a line.
  if (EFI_ERROR(Status) && Name != nullptr && Guid != nullptr) {
    SerialLine(u"SetVariable %s %g %d bytes: %r", Name, Guid, static_cast<UINT32>(Size), Status);
  }
  return Status;
}

decltype(EFI_HII_CONFIG_ROUTING_PROTOCOL::RouteConfig) FirmwareRouteConfig = nullptr;

// A configuration the router or its driver refused: the varstore it names and how far the
// router got (never the values).
EFI_STATUS EFIAPI WatchedRouteConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Configuration,
                                     EFI_STRING *Progress) {
  EFI_STATUS Status = FirmwareRouteConfig(This, Configuration, Progress);
  if (EFI_ERROR(Status)) {
    EFI_GUID Guid = {};
    CHAR16 Name[64];
    // Progress points into the caller's string, so the difference counts CHAR16 characters, not
    // bytes. A null pointer, or one before the string, is reported as 0.
    const UINT32 At = Progress != nullptr && *Progress != nullptr && Configuration != nullptr && *Progress >= Configuration
                          ? static_cast<UINT32>(*Progress - Configuration)
                          : 0;
    if (ParseConfigHeader(Configuration, &Guid, Name, 64)) {
      SerialLine(u"RouteConfig %s %g: %r at character %d", Name, &Guid, Status, At);
    } else {
      SerialLine(u"RouteConfig without a varstore header: %r", Status);
    }
  }
  return Status;
}

}  // namespace

VOID WatchConfigRouting(VOID) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = nullptr;
  // A second call must stop here: it would save WatchedRouteConfig as the firmware's function,
  // which would then call itself without end.
  if (FirmwareRouteConfig != nullptr ||
      EFI_ERROR(gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Routing))) ||
      Routing == nullptr) {
    return;
  }
  // Save first, then replace, since the wrapper calls through the saved pointer. The loader runs
  // BridgeVarstoreNames earlier, so if that installed a bridge, the bridge is what gets saved
  // here, and the reports show the caller's varstore names and positions.
  FirmwareRouteConfig = Routing->RouteConfig;
  Routing->RouteConfig = WatchedRouteConfig;
}

VOID WatchVariableWrites(VOID) {
  if (FirmwareSetVariable != nullptr || gRT == nullptr) {
    return;
  }
  FirmwareSetVariable = gRT->SetVariable;
  gRT->SetVariable = WatchedSetVariable;
  // The table's checksum covers the SetVariable pointer just changed and is computed with its own
  // field at zero. If the calculation fails, the field stays 0.
  gRT->Hdr.CRC32 = 0;
  UINT32 Crc = 0;
  if (!EFI_ERROR(gBS->CalculateCrc32(gRT, gRT->Hdr.HeaderSize, &Crc))) {
    gRT->Hdr.CRC32 = Crc;
  }
}

VOID PrepareSetupPlatform(VOID) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles))) {
    for (UINTN I = 0; I < Count; I++) {
      // TRUE connects recursively, so controllers created below a handle are reached too. The
      // status is ignored because many handles have no driver to connect.
      gBS->ConnectController(Handles[I], nullptr, nullptr, TRUE);
    }
    gBS->FreePool(Handles);
  }
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Gop))) ||
      Gop == nullptr || Gop->Mode == nullptr) {
    ConsoleLine(u"display: none");
    return;
  }
  for (UINT32 Mode = 0; Mode < Gop->Mode->MaxMode; Mode++) {
    UINTN Size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
    // The first mode that cannot be queried ends the list; later modes are not tried.
    if (EFI_ERROR(Gop->QueryMode(Gop, Mode, &Size, &Info)) || Info == nullptr) {
      break;
    }
    ConsoleLine(u"display mode %d: %dx%d", Mode, Info->HorizontalResolution, Info->VerticalResolution);
    gBS->FreePool(Info);
  }
  if (Gop->Mode->Info != nullptr) {
    ConsoleLine(u"display mode now: %d %dx%d", Gop->Mode->Mode, Gop->Mode->Info->HorizontalResolution,
                Gop->Mode->Info->VerticalResolution);
  }
}

VOID WatchSetupSignals(VOID) {
  for (SignalWatch &Watch : Watches) {
    EFI_EVENT Event = nullptr;
    // The events are never closed, so the watch lasts for the rest of the run. If one cannot be
    // created, only its own line is lost.
    if (!EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SignalSeen, &Watch, &Event))) {
      gBS->RegisterProtocolNotify(Watch.Group, Event, &Watch.Registration);
    }
  }
}

VOID PrintConfiguredVariable(const RunConfig *Config) {
  if (!Config->HaveVariable) {
    return;
  }
  UINTN Size = 0;
  UINT8 *Data = static_cast<UINT8 *>(
      ReadVariableAlloc(Config->VariableName, const_cast<EFI_GUID *>(&Config->VariableGuid), nullptr, &Size));
  if (Data == nullptr) {
    ConsoleLine(u"variable %s %g: not found", Config->VariableName, &Config->VariableGuid);
    return;
  }
  CHAR16 Hex[2 * 128 + 1];
  // Only the dump is cut, not the reported size: a 200-byte variable prints "200 bytes" followed
  // by 256 hex digits.
  UINTN Shown = Size < 128 ? Size : 128;
  for (UINTN I = 0; I < Shown; I++) {
    // Room for two digits and a terminator, which the next byte's digits overwrite.
    WideSPrintN(Hex + 2 * I, 3, u"%02x", Data[I]);
  }
  // Needed when Size is 0, as the loop then writes nothing to Hex.
  Hex[2 * Shown] = 0;
  ConsoleLine(u"variable %s %g: %d bytes %s", Config->VariableName, &Config->VariableGuid, static_cast<UINT32>(Size),
              Hex);
  FreeAndNull(reinterpret_cast<VOID **>(&Data));
}

VOID RunSendFormOnFormSet(const RunConfig *Config) {
  EFI_FORM_BROWSER2_PROTOCOL *Browser = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Browser))) ||
      Browser == nullptr || EFI_ERROR(LocateHiiProtocols())) {
    ConsoleLine(u"SendForm: no form browser");
    return;
  }
  UINTN Count = 0;
  EFI_HII_HANDLE *Handles = ListHiiHandles(&Count);
  EFI_HII_HANDLE Chosen = nullptr;
  EFI_GUID ChosenGuid = {};
  // Stops at the first formset whose title matches, so with duplicate titles the earliest handle
  // in the list wins. Both Title and Package are freed on every pass, matched or not.
  for (UINTN I = 0; I < Count && Chosen == nullptr; I++) {
    UINT64 Size = 0;
    UINT8 *Package = ExportFormPackage(Handles[I], &Size);
    EFI_GUID Guid = {};
    EFI_STRING_ID TitleId = 0;
    if (Package != nullptr && FormSetOf(Package, &Guid, &TitleId)) {
      CHAR16 *Title = FetchHiiString(Handles[I], TitleId, nullptr);
      if (Title != nullptr && WideStrCmp(Title, Config->FormSetTitle) == 0) {
        Chosen = Handles[I];
        ChosenGuid = Guid;
      }
      FreeAndNull(reinterpret_cast<VOID **>(&Title));
    }
    FreeAndNull(reinterpret_cast<VOID **>(&Package));
  }
  // Chosen holds a copy of the handle value, so the list can go before SendForm uses it.
  FreeAndNull(reinterpret_cast<VOID **>(&Handles));
  if (Chosen == nullptr) {
    ConsoleLine(u"SendForm: no formset \"%s\"", Config->FormSetTitle);
    return;
  }
  ConsoleLine(u"SendForm formset \"%s\" %g", Config->FormSetTitle, &ChosenGuid);
  EFI_BROWSER_ACTION_REQUEST Action = EFI_BROWSER_ACTION_REQUEST_NONE;
  // Passes a list of one handle. Form id 0 leaves the browser to open the formset's first form,
  // and the null argument sets no screen dimensions.
  EFI_STATUS Status = Browser->SendForm(Browser, &Chosen, 1, &ChosenGuid, 0, nullptr, &Action);
  SerialLine(u"SendForm: %r, action request %d", Status, static_cast<UINT32>(Action));
}
