// The loader's pointer device and key-code input (see BoardInput.h).
#include "firmware/loader/BoardInput.h"

#include "efi/Guids.h"
#include "efi/Protocol/KeyCodeInput.h"
#include "efi/Protocol/PointerDevice.h"
#include "efi/Protocol/SimplePointer.h"
#include "efi/Protocol/SimpleTextIn.h"
#include "firmware/loader/LoaderLog.h"
#include "setup_model/HelperLib.h"

namespace {

// The firmware's Absolute Pointer protocol (UEFI), used here only.
EFI_GUID gAbsolutePointerGuid = {0x8D59D32B, 0xC655, 0x4AE9, {0x9B, 0x15, 0xF2, 0x59, 0x04, 0x99, 0x2A, 0x43}};

// The firmware fills this structure through GetState, so the order and widths of its fields are
// fixed by the UEFI specification.
struct AbsolutePointerState {
  UINT64 CurrentX;
  UINT64 CurrentY;
  UINT64 CurrentZ;
  UINT32 ActiveButtons;  // bit 0 touch / primary, bit 1 alternate
};
// Three 8-byte positions and one 4-byte button mask make 28 bytes, and 8-byte alignment pads them
// to 32.
static_assert(sizeof(AbsolutePointerState) == 32, "absolute pointer state layout");

// The device's fixed ranges. ScaleAxis maps X and Y from them, and Z counts as a wheel only when
// its maximum is above its minimum.
struct AbsolutePointerMode {
  UINT64 AbsoluteMinX;
  UINT64 AbsoluteMinY;
  UINT64 AbsoluteMinZ;
  UINT64 AbsoluteMaxX;
  UINT64 AbsoluteMaxY;
  UINT64 AbsoluteMaxZ;
  UINT32 Attributes;
};

// A binary interface owned by the firmware: calls go through these slots by offset, so none may be
// moved, dropped or given another calling convention.
struct AbsolutePointerProtocol {
  EFI_STATUS (EFIAPI *Reset)(AbsolutePointerProtocol *This, BOOLEAN ExtendedVerification);
  EFI_STATUS (EFIAPI *GetState)(AbsolutePointerProtocol *This, AbsolutePointerState *State);
  EFI_EVENT WaitForInput;
  AbsolutePointerMode *Mode;
};

// ---------------------------------------------------------------------------
// Pointer device

enum PointerSource : UINT8 { SourceNone, SourceAbsolute, SourceSimple };

// The whole state of the pointer device. SetRange starts a session and binds a source, Refresh
// polls that source into X, Y, Buttons and Wheel, and GetPosition and GetStateCode only hand out
// what the last Refresh stored. EndOfPass and Release keep the pass count for the serial log.
struct BoardPointer {
  POINTER_DEVICE_PROTOCOL Protocol;  // first: the driver calls with its address
  EFI_HANDLE Handle;
  PointerSource Source;
  AbsolutePointerProtocol *Absolute;
  EFI_SIMPLE_POINTER_PROTOCOL *Simple;
  UINT32 Left, Top, Width, Height;  // the range the GUI set
  UINT32 X, Y;                      // the position inside it
  UINT32 Buttons;                   // the state code of the buttons held
  UINT32 Wheel;                     // a wheel code for one read, else 0
  // The last absolute Z reading, meaningful only while HaveZ is TRUE.
  UINT64 LastZ;
  BOOLEAN HaveZ;
  BOOLEAN Running;  // between the GUI's start and its release
  // Main-loop passes since the last SetRange, counted only while Running.
  UINT32 Passes;
};

// The single instance. The protocol functions ignore their This argument and work on it directly.
BoardPointer Pointer = {};

// A device's handle other than the console input's (the console splitter's aggregate has no
// range of its own); the console input's when it is the only one.
VOID *FindPointerProtocol(EFI_GUID *Guid) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  // A failed search, which includes finding no handle, returns before there is a buffer to free.
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, Guid, nullptr, &Count, &Handles))) {
    return nullptr;
  }
  VOID *Found = nullptr;
  // The first pass skips the console input handle and the second tries every handle again. With
  // the console's handle as the only one, pass 0 finds nothing and pass 1 takes it.
  for (UINTN Pass = 0; Pass < 2 && Found == nullptr; Pass++) {
    for (UINTN I = 0; I < Count && Found == nullptr; I++) {
      if (Pass == 0 && Handles[I] == gST->ConsoleInHandle) {
        continue;
      }
      VOID *Interface = nullptr;
      if (!EFI_ERROR(gBS->HandleProtocol(Handles[I], Guid, &Interface))) {
        Found = Interface;
      }
    }
  }
  // Only the handle list belongs to the caller. The interface found stays the property of the
  // driver that installed it.
  gBS->FreePool(Handles);
  return Found;
}

// Chooses the source for the coming session, trying an absolute device before a relative one. It
// leaves the pointer of the source not chosen null, so Refresh must go by Source.
VOID BindPointerSource(VOID) {
  Pointer.Absolute = static_cast<AbsolutePointerProtocol *>(FindPointerProtocol(&gAbsolutePointerGuid));
  Pointer.Simple = nullptr;
  // Both spans must be above zero because ScaleAxis divides by them. A device that reports an
  // empty range is passed over for the simple pointer.
  if (Pointer.Absolute != nullptr && Pointer.Absolute->Mode != nullptr &&
      Pointer.Absolute->Mode->AbsoluteMaxX > Pointer.Absolute->Mode->AbsoluteMinX &&
      Pointer.Absolute->Mode->AbsoluteMaxY > Pointer.Absolute->Mode->AbsoluteMinY) {
    Pointer.Source = SourceAbsolute;
    return;
  }
  Pointer.Absolute = nullptr;
  Pointer.Simple = static_cast<EFI_SIMPLE_POINTER_PROTOCOL *>(FindPointerProtocol(&gEfiSimplePointerProtocolGuid));
  Pointer.Source = Pointer.Simple != nullptr ? SourceSimple : SourceNone;
}

// Maps a device range linearly onto the pixels Origin to Origin + Extent - 1, rounding down. With
// a range of 0 to 32767 and 1024 pixels from 0, the value 16384 gives 16384 * 1023 / 32767 = 511,
// and 32767 gives 1023, the last pixel. Max must be above Min.
UINT32 ScaleAxis(UINT64 Value, UINT64 Min, UINT64 Max, UINT32 Origin, UINT32 Extent) {
  // With no pixels, the unsigned Extent - 1 below would wrap to a huge number.
  if (Extent == 0) {
    return Origin;
  }
  // Clamping comes before the subtraction, since a value under Min would wrap in unsigned
  // arithmetic.
  UINT64 Clamped = Value < Min ? Min : (Value > Max ? Max : Value);
  return Origin + static_cast<UINT32>((Clamped - Min) * (Extent - 1) / (Max - Min));
}

// Adds a relative movement to a position and holds the result inside the range. At 16 counts per
// millimetre, 12 counts from position 100 give 12 * 8 / 16 = 6, so 106. At exactly 8 a count is
// one pixel, which is where the scaled and the unscaled case meet.
UINT32 MoveAxis(UINT32 At, INT32 Counts, UINT64 Resolution, UINT32 Origin, UINT32 Extent) {
  // About eight pixels per millimetre of travel; counts of a device without a resolution are
  // pixels.
  INT64 Step = Resolution >= 8 ? static_cast<INT64>(Counts) * 8 / static_cast<INT64>(Resolution) : Counts;
  // The sum is signed and 64 bits wide so that a move past the left or top edge goes negative and
  // is clamped: 3 with a step of -10 is -7, which becomes Origin.
  INT64 Next = static_cast<INT64>(At) + Step;
  INT64 Low = Origin;
  INT64 High = Extent > 0 ? static_cast<INT64>(Origin) + Extent - 1 : Origin;
  return static_cast<UINT32>(Next < Low ? Low : (Next > High ? High : Next));
}

// The state holds one code, so the primary button wins when both are held.
UINT32 ButtonCode(BOOLEAN Primary, BOOLEAN Secondary) {
  return Primary ? POINTER_STATE_PRIMARY : (Secondary ? POINTER_STATE_SECONDARY : 0);
}

// Fills the slots that need no work here; each reports success.
EFI_STATUS EFIAPI PointerPlain(POINTER_DEVICE_PROTOCOL *) { return EFI_SUCCESS; }

// Polls the bound device once. Without a device, or when it has nothing new, position and buttons
// keep their values, and the caller gets EFI_SUCCESS in each case.
EFI_STATUS EFIAPI PointerRefresh(POINTER_DEVICE_PROTOCOL *) {
  // Cleared before the poll, so a wheel step lasts until the next Refresh and is not repeated.
  Pointer.Wheel = 0;
  if (Pointer.Source == SourceAbsolute) {
    AbsolutePointerState State = {};
    // Anything but EFI_SUCCESS, such as EFI_NOT_READY when nothing changed, leaves State without
    // usable data.
    if (Pointer.Absolute->GetState(Pointer.Absolute, &State) == EFI_SUCCESS) {
      const AbsolutePointerMode *Mode = Pointer.Absolute->Mode;
      Pointer.X = ScaleAxis(State.CurrentX, Mode->AbsoluteMinX, Mode->AbsoluteMaxX, Pointer.Left, Pointer.Width);
      Pointer.Y = ScaleAxis(State.CurrentY, Mode->AbsoluteMinY, Mode->AbsoluteMaxY, Pointer.Top, Pointer.Height);
      Pointer.Buttons = ButtonCode((State.ActiveButtons & 1) != 0, (State.ActiveButtons & 2) != 0);
      if (Mode->AbsoluteMaxZ > Mode->AbsoluteMinZ) {
        // The first Z reading only sets the baseline. After that just the direction counts: 5 then
        // 8 is one wheel-up code, and a further 8 gives none.
        if (Pointer.HaveZ && State.CurrentZ != Pointer.LastZ) {
          Pointer.Wheel = State.CurrentZ > Pointer.LastZ ? POINTER_STATE_WHEEL_UP : POINTER_STATE_WHEEL_DOWN;
        }
        Pointer.LastZ = State.CurrentZ;
        Pointer.HaveZ = TRUE;
      }
    }
  } else if (Pointer.Source == SourceSimple) {
    EFI_SIMPLE_POINTER_STATE State = {};
    if (Pointer.Simple->GetState(Pointer.Simple, &State) == EFI_SUCCESS) {
      // A null Mode is passed on as resolution 0, which makes MoveAxis take counts as pixels.
      const EFI_SIMPLE_POINTER_MODE *Mode = Pointer.Simple->Mode;
      Pointer.X = MoveAxis(Pointer.X, State.RelativeMovementX, Mode != nullptr ? Mode->ResolutionX : 0, Pointer.Left,
                           Pointer.Width);
      Pointer.Y = MoveAxis(Pointer.Y, State.RelativeMovementY, Mode != nullptr ? Mode->ResolutionY : 0, Pointer.Top,
                           Pointer.Height);
      Pointer.Buttons = ButtonCode(State.LeftButton, State.RightButton);
      if (State.RelativeMovementZ != 0) {
        // The sign is read the other way round from the absolute branch: a negative movement is
        // wheel up here, while there a growing Z is.
        Pointer.Wheel = State.RelativeMovementZ < 0 ? POINTER_STATE_WHEEL_UP : POINTER_STATE_WHEEL_DOWN;
      }
    }
  }
  return EFI_SUCCESS;
}

const CHAR16 *SourceName(VOID) {
  switch (Pointer.Source) {
    case SourceAbsolute: return u"absolute pointer";
    case SourceSimple: return u"simple pointer";
    default: return u"no pointer (it never moves)";
  }
}

// Starts a session: stores the GUI's rectangle and drops buttons, wheel and pass count left from
// an earlier one.
EFI_STATUS EFIAPI PointerSetRange(POINTER_DEVICE_PROTOCOL *, UINT32 Left, UINT32 Top, UINT32 Width, UINT32 Height) {
  Pointer.Left = Left;
  Pointer.Top = Top;
  Pointer.Width = Width;
  Pointer.Height = Height;
  // Until the device reports, the pointer rests in the middle (where the GUI puts its cursor).
  Pointer.X = Left + Width / 2;
  Pointer.Y = Top + Height / 2;
  Pointer.Buttons = 0;
  Pointer.Wheel = 0;
  // The device may be a different one after the binding below, so an old Z must not be compared
  // with its first reading.
  Pointer.HaveZ = FALSE;
  Pointer.Passes = 0;
  Pointer.Running = TRUE;
  // Binding at each start, not at installation, lets a device that appeared in between be used.
  BindPointerSource();
  SerialLine(u"pointer device: range %d,%d %dx%d over %s", Left, Top, Width, Height, SourceName());
  return EFI_SUCCESS;
}

// Returns the stored position without polling, so it is as fresh as the last Refresh.
EFI_STATUS EFIAPI PointerGetPosition(POINTER_DEVICE_PROTOCOL *, UINT32 *X, UINT32 *Y, UINT32 *Z) {
  if (X == nullptr || Y == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *X = Pointer.X;
  *Y = Pointer.Y;
  // Z is optional and reads as 0; wheel movement is reported through GetStateCode instead.
  if (Z != nullptr) {
    *Z = 0;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerSetMode(POINTER_DEVICE_PROTOCOL *, UINT32) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI PointerSetIndicator(POINTER_DEVICE_PROTOCOL *, UINT32) { return EFI_SUCCESS; }
BOOLEAN EFIAPI PointerIsBusy(POINTER_DEVICE_PROTOCOL *) { return FALSE; }

// A wheel code hides the held button until the next Refresh clears it, then the button shows
// again. Reading the code does not clear it.
EFI_STATUS EFIAPI PointerGetStateCode(POINTER_DEVICE_PROTOCOL *, UINT32 *Code) {
  if (Code == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Code = Pointer.Wheel != 0 ? Pointer.Wheel : Pointer.Buttons;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerEndOfPass(POINTER_DEVICE_PROTOCOL *) {
  // The counter moves only while Running, because the test before it stops the evaluation. The
  // line is therefore written once per session.
  if (Pointer.Running && Pointer.Passes++ == 0) {
    SerialLine(u"GUI main loop running");
  }
  return EFI_SUCCESS;
}

// A second release without a new SetRange writes nothing. The device stays bound and the protocol
// stays installed.
EFI_STATUS EFIAPI PointerRelease(POINTER_DEVICE_PROTOCOL *) {
  if (Pointer.Running) {
    SerialLine(u"GUI released after %d main-loop passes", Pointer.Passes);
  }
  Pointer.Running = FALSE;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Key-code input

struct BoardKeyCode {
  KEY_CODE_INPUT_PROTOCOL Protocol;  // first: the driver calls with its address
  // Set before the protocol is installed; the functions below use it without a null check.
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InputEx;
  UINT32 KeysRead;
};

// One instance serves the console input handle, and its functions ignore their This argument too.
BoardKeyCode KeyCode = {};

// The lock key a toggle-only report names (EFI_KEY positions), else 0.
UINT32 EfiKeyPosition(const EFI_KEY_DATA &Data) {
  const EFI_KEY_TOGGLE_STATE Toggle = Data.KeyState.KeyToggleState;
  // A report with a scan code or a character is an ordinary key, and without the exposed bit the
  // toggle state is no report of a lock key by itself.
  if (Data.Key.ScanCode != 0 || Data.Key.UnicodeChar != 0 || (Toggle & EFI_KEY_STATE_EXPOSED) == 0) {
    return 0;
  }
  if ((Toggle & EFI_CAPS_LOCK_ACTIVE) != 0) {
    return 31;
  }
  if ((Toggle & EFI_NUM_LOCK_ACTIVE) != 0) {
    return 85;
  }
  return (Toggle & EFI_SCROLL_LOCK_ACTIVE) != 0 ? 103 : 0;
}

EFI_STATUS EFIAPI KeyCodeReset(KEY_CODE_INPUT_PROTOCOL *, BOOLEAN ExtendedVerification) {
  return KeyCode.InputEx->Reset(KeyCode.InputEx, ExtendedVerification);
}

EFI_STATUS EFIAPI KeyCodeRead(KEY_CODE_INPUT_PROTOCOL *, KEY_CODE_INPUT_KEY_DATA *KeyData) {
  if (KeyData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_KEY_DATA Data = {};
  EFI_STATUS Status = KeyCode.InputEx->ReadKeyStrokeEx(KeyCode.InputEx, &Data);
  // With no key waiting the firmware's EFI_NOT_READY goes straight back, and KeyData is left
  // untouched.
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // Fields that the firmware's key data does not supply then read as zero, not as the caller's old
  // contents.
  SetBytes(KeyData, sizeof(*KeyData), 0);
  KeyData->ScanCode = Data.Key.ScanCode;
  KeyData->UnicodeChar = Data.Key.UnicodeChar;
  KeyData->KeyShiftState = Data.KeyState.KeyShiftState;
  KeyData->KeyToggleState = Data.KeyState.KeyToggleState;
  KeyData->EfiKey = EfiKeyPosition(Data);
  KeyCode.KeysRead++;
  SerialLine(u"key %d read", KeyCode.KeysRead);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI KeyCodeSetState(KEY_CODE_INPUT_PROTOCOL *, EFI_KEY_TOGGLE_STATE *State) {
  return KeyCode.InputEx->SetState(KeyCode.InputEx, State);
}

// Key notifies are not offered on this protocol (the setup never registers one).
EFI_STATUS EFIAPI KeyCodeRegisterNotify(KEY_CODE_INPUT_PROTOCOL *, KEY_CODE_INPUT_KEY_DATA *,
                                        KEY_CODE_INPUT_NOTIFY_FUNCTION, VOID **) {
  return EFI_UNSUPPORTED;
}

// No registration ever succeeds, so no notify handle can be valid.
EFI_STATUS EFIAPI KeyCodeUnregisterNotify(KEY_CODE_INPUT_PROTOCOL *, VOID *) { return EFI_INVALID_PARAMETER; }

}  // namespace

// Fills every slot before publishing the table, since a driver may call through it as soon as it
// is installed.
EFI_STATUS InstallBoardPointer(VOID) {
  POINTER_DEVICE_PROTOCOL &P = Pointer.Protocol;
  P.Reserved0 = PointerPlain;
  P.Refresh = PointerRefresh;
  P.SetRange = PointerSetRange;
  P.Resume = PointerPlain;
  P.Suspend = PointerPlain;
  P.Reserved5 = PointerPlain;
  P.GetPosition = PointerGetPosition;
  P.Reserved7 = PointerPlain;
  P.SetMode = PointerSetMode;
  P.GetStateCode = PointerGetStateCode;
  P.Reserved10 = PointerPlain;
  P.Reserved11 = PointerPlain;
  P.Release = PointerRelease;
  P.Reserved13 = PointerPlain;
  P.Reserved14 = PointerPlain;
  P.Reserved15 = PointerPlain;
  P.SetIndicator = PointerSetIndicator;
  P.Reserved17 = PointerPlain;
  P.Reserved18 = PointerPlain;
  P.IsBusy = PointerIsBusy;
  P.EndOfPass = PointerEndOfPass;
  // A null handle makes the firmware create a new one and store it here.
  Pointer.Handle = nullptr;
  // The firmware keeps the address, not a copy, so the table must live in static storage.
  return gBS->InstallProtocolInterface(&Pointer.Handle, &gPointerDeviceProtocolGuid, EFI_NATIVE_INTERFACE, &P);
}

EFI_STATUS InstallBoardKeyCodeInput(VOID) {
  EFI_HANDLE Console = gST->ConsoleInHandle;
  VOID *Existing = nullptr;
  if (Console == nullptr) {
    return EFI_NOT_FOUND;
  }
  // An existing protocol is left in place, as a handle can carry only one interface per GUID.
  if (!EFI_ERROR(gBS->HandleProtocol(Console, &gKeyCodeInputProtocolGuid, &Existing)) && Existing != nullptr) {
    return EFI_ALREADY_STARTED;
  }
  VOID *InputEx = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Console, &gEfiSimpleTextInputExProtocolGuid, &InputEx)) || InputEx == nullptr) {
    return EFI_NOT_FOUND;
  }
  KeyCode.InputEx = static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *>(InputEx);
  KeyCode.KeysRead = 0;
  KEY_CODE_INPUT_PROTOCOL &P = KeyCode.Protocol;
  P.Reset = KeyCodeReset;
  P.ReadKeyCode = KeyCodeRead;
  // The firmware's own event is shared, so waiting on it works without an event of the loader's.
  P.WaitForKeyCode = KeyCode.InputEx->WaitForKeyEx;
  P.SetState = KeyCodeSetState;
  P.RegisterKeyNotify = KeyCodeRegisterNotify;
  P.UnregisterKeyNotify = KeyCodeUnregisterNotify;
  // Console is a local copy of a handle that is not null, so the protocol is added to the existing
  // console handle.
  return gBS->InstallProtocolInterface(&Console, &gKeyCodeInputProtocolGuid, EFI_NATIVE_INTERFACE, &P);
}
