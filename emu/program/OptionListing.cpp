/*
 * Lists the boot and driver options as text. PrintBootOptions has to run the scan first, because
 * PrintList reads the global lists the scan leaves behind. PrintOrder instead reads the order
 * variables from the current Platform's store.
 */
#include "emu/program/OptionListing.h"

#include <iomanip>
#include <sstream>
#include <string>

#include "boot/BootOptions.h"
#include "boot/DevicePathText.h"
#include "boot/DriveNames.h"
#include "efi/Guids.h"
#include "emu/Platform.h"
#include "emu/VariableStore.h"
#include "setup_model/HelperLib.h"

namespace emu {

namespace {

std::string Narrow(const CHAR16 *Text) {
  std::string Out;
  for (; Text != nullptr && *Text != 0; Text++) Out += *Text < 0x80 ? static_cast<char>(*Text) : '?';
  return Out;
}

// Pads to four digits, so 0x1A gives "001A".
std::string Hex4(UINT16 V) {
  std::ostringstream S;
  S << std::uppercase << std::hex << std::setw(4) << std::setfill('0') << V;
  return S.str();
}

void PrintList(std::ostream &Out, const char *Kind, BootOption *List, UINTN Count, bool Devices) {
  UINTN Device = 0;
  for (UINTN I = 0; List != nullptr && I < Count; I++) {
    const BootOption &O = List[I];
    Out << Kind << Hex4(O.Number) << "  ";
    if (Devices) {
      // Device is the running index. If a legacy group of 3 follows one ordinary option, it shows
      // "1-3" and the next option gets 4; a group of 0 shows "-" and uses up no index.
      UINTN Covers = IsLegacyOption(&O) ? O.LegacyDeviceCount : 1;
      std::string Range = Covers == 1 ? std::to_string(Device)
                          : Covers == 0 ? std::string("-")
                                        : std::to_string(Device) + "-" + std::to_string(Device + Covers - 1);
      // std::left would stay in force on the stream, so std::right puts the alignment back.
      Out << "dev " << std::left << std::setw(6) << Range << std::right;
      Device += Covers;
    }
    Out << ((O.Attributes & LOAD_OPTION_ACTIVE) ? "active  " : "inactive")
        << ((O.Attributes & LOAD_OPTION_HIDDEN) ? " hidden" : "") << "  "
        << Narrow(Devices ? GetBootOptionName(&O) : O.Description);
    CHAR16 *Text = DevicePathToShortText(O.DevicePath);
    if (Text != nullptr) Out << "  " << Narrow(Text);
    FreeAndNull(reinterpret_cast<VOID **>(&Text));
    Out << "\n";
  }
}

void PrintOrder(std::ostream &Out, const std::u16string &Name) {
  Platform *P = Platform::Current();
  if (P == nullptr) return;
  std::vector<UINT8> Data = P->Variables().GetOr(Name, gEfiGlobalVariableGuid);
  Out << std::string(Name.begin(), Name.end()) << ":";
  // Entries are little-endian 16-bit numbers, so bytes 03 00 print as 0003; an odd byte at the end
  // is ignored.
  for (size_t I = 0; I + 1 < Data.size(); I += 2) Out << " " << Hex4(static_cast<UINT16>(Data[I] | (Data[I + 1] << 8)));
  Out << "\n";
}

}  // namespace

// The scan's status is only passed on: the listing is printed even when the scan failed.
EFI_STATUS PrintBootOptions(std::ostream &Out) {
  EFI_STATUS Status = EnumerateLoadOptions();
  RenameHardDriveBootEntries();
  PrintList(Out, "Boot", BootOptionList, BootOptionCount, true);
  PrintList(Out, "Driver", DriverOptionList, DriverOptionCount, false);
  PrintOrder(Out, u"BootOrder");
  PrintOrder(Out, u"DriverOrder");
  Out << "bootable devices: " << CountBootDevices() << "\n";
  return Status;
}

}  // namespace emu
