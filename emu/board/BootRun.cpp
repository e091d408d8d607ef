/*
 * Prepares a bootable demo disk, runs the boot manager handshake and turns the call log into a
 * readable report. AddDemoBootDisk registers a loader whose start hook throws, and that exception
 * unwinds through the handshake into RunBootManager, which takes it as a successful boot.
 * RunBootManager does not watch the handshake live: it switches the call log on, waits for the
 * return or an exception, then walks the records added since. Boot options are built and decoded
 * here by hand in the same byte layout, so the two sides must stay in step.
 */
#include "emu/board/BootRun.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "setup_model/BootTimeManagerProtocol.h"
#include "efi/Guids.h"
#include "efi/Protocol/DevicePathToText.h"
#include "emu/Names.h"
#include "emu/Platform.h"
#include "emu/TextConsole.h"
#include "emu/VariableStore.h"
#include "emu/bootimages/BootImages.h"
#include "emu/storage/Storage.h"

namespace emu {

namespace {

// Stops at the terminator or after Max characters, whichever comes first. A null Text gives an
// empty string, and characters outside ASCII become '?'.
std::string Narrow(const CHAR16 *Text, size_t Max) {
  std::string Out;
  for (size_t I = 0; Text != nullptr && I < Max && Text[I] != 0; I++) {
    Out += Text[I] < 0x80 ? static_cast<char>(Text[I]) : '?';
  }
  return Out;
}

// The number is four uppercase hex digits, so option 10 is "Boot000A".
std::string OptionName(UINT16 Number) {
  char Name[16];
  std::snprintf(Name, sizeof(Name), "Boot%04X", Number);
  return Name;
}

// "Boot####: description, device path" from the variable store.
std::string DescribeOption(Platform &P, UINT16 Number) {
  std::string Name = OptionName(Number);
  std::vector<UINT8> Data;
  std::u16string Wide(Name.begin(), Name.end());
  if (!P.Variables().Get(Wide, gEfiGlobalVariableGuid, &Data, nullptr) || Data.size() < 8) {
    return Name + " (no such option)";
  }
  // An option holds 4 attribute bytes, the path length at offset 4, the description from offset 6
  // and then the path. "Demo OS" takes 16 bytes with its terminator, so its path starts at offset
  // 22.
  UINT16 PathLength = 0;
  std::memcpy(&PathLength, &Data[4], 2);
  size_t Offset = 6;
  std::string Description;
  // The bound keeps each two-byte read inside the data. A description without a terminator simply
  // ends with the data, leaving no room for a path.
  while (Offset + 1 < Data.size()) {
    CHAR16 C = 0;
    std::memcpy(&C, &Data[Offset], 2);
    Offset += 2;
    if (C == 0) {
      break;
    }
    Description += C < 0x80 ? static_cast<char>(C) : '?';
  }
  std::string Text = Name + " \"" + Description + "\"";
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = nullptr;
  // The path is converted only when its stated length fits in the data and covers at least one
  // 4-byte node header. Otherwise the text ends after the description.
  if (Offset + PathLength <= Data.size() && PathLength >= 4 &&
      P.BootServices()->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, nullptr, (VOID **)&ToText) == EFI_SUCCESS &&
      ToText != nullptr) {
    std::vector<UINT8> Path(Data.begin() + Offset, Data.begin() + Offset + PathLength);
    CHAR16 *PathText = ToText->ConvertDevicePathToText((EFI_DEVICE_PATH_PROTOCOL *)Path.data(), FALSE, FALSE);
    if (PathText != nullptr) {
      Text += " " + Narrow(PathText, 1024);
      P.BootServices()->FreePool(PathText);
    }
  }
  return Text;
}

// Thrown by the demo loader: the operating system took the machine over.
struct OperatingSystemStarted {
  std::string Name;
};

constexpr char16_t kDemoLoader[] = u"\\EFI\\DEMO\\DEMOOS.EFI";
constexpr char kDemoLoaderName[] = "Demo OS loader";

// Creates each prefix in turn, as mkdir makes one level at a time: "a/b" creates "a", then "a/b".
// The empty prefix before a leading slash is skipped, and a folder that already exists counts as
// success.
bool MakeFolders(const std::string &Path) {
  std::string Partial;
  for (size_t I = 0; I <= Path.size(); I++) {
    if (I == Path.size() || Path[I] == '/') {
      if (!Partial.empty() && mkdir(Partial.c_str(), 0755) != 0 && errno != EEXIST) {
        return false;
      }
    }
    if (I < Path.size()) {
      Partial += Path[I];
    }
  }
  return true;
}

// The device path bytes of a handle, without its end node.
std::vector<UINT8> PathOf(Platform &P, EFI_HANDLE Handle) {
  UINT8 *Path = nullptr;
  if (P.BootServices()->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&Path) != EFI_SUCCESS ||
      Path == nullptr) {
    return {};
  }
  std::vector<UINT8> Bytes;
  for (size_t Offset = 0; Offset < 4096;) {
    // A node's length is stored low byte first in its bytes 2 and 3 and includes the 4-byte
    // header. A length below 4 ends the walk, since a length of 0 would never advance it.
    UINT16 Length = (UINT16)(Path[Offset + 2] | (Path[Offset + 3] << 8));
    if (Path[Offset] == 0x7F || Length < 4) {
      break;
    }
    Bytes.insert(Bytes.end(), Path + Offset, Path + Offset + Length);
    Offset += Length;
  }
  return Bytes;
}

}  // namespace

bool AddDemoBootDisk(Platform &P, const std::string &Folder, std::string *Error) {
  if (!MakeFolders(Folder + "/EFI/DEMO")) {
    *Error = "cannot create the boot disk folder " + Folder;
    return false;
  }
  // What the loader does comes from the OnStart hook below, not from the bytes of this file.
  std::ofstream(Folder + "/EFI/DEMO/DEMOOS.EFI", std::ios::binary) << "demo loader";
  EFI_HANDLE Volume = AddHostFolderVolume(P, Folder, u"DEMO-OS", false);
  if (Volume == nullptr) {
    *Error = "cannot add the boot disk";
    return false;
  }
  BootImageDesc Desc;
  Desc.Name = kDemoLoaderName;
  Desc.OnStart = [](Platform &) { throw OperatingSystemStarted{kDemoLoaderName}; };
  BootImagesOf(P).AddFile(Volume, kDemoLoader, Desc);
  if (P.Variables().Exists(u"BootOrder", gEfiGlobalVariableGuid)) {
    return true;  // a store of an earlier run keeps its own options
  }

  std::vector<UINT8> Path = PathOf(P, Volume);
  std::vector<UINT8> File = FilePathNode(kDemoLoader);
  Path.insert(Path.end(), File.begin(), File.end());
  // PathOf leaves the end node out so that the file node can follow the volume's path; the
  // finished path needs one again.
  const UINT8 End[4] = {0x7F, 0xFF, 4, 0};
  Path.insert(Path.end(), End, End + 4);
  std::vector<UINT8> Option(6, 0);
  Option[0] = 1;  // LOAD_OPTION_ACTIVE
  // The path length goes in low byte first: 300 bytes (0x012C) are stored as 0x2C, 0x01.
  Option[4] = (UINT8)(Path.size() & 0xFF);
  Option[5] = (UINT8)(Path.size() >> 8);
  const char16_t Description[] = u"Demo OS";
  // sizeof counts the terminator too, and DescribeOption needs it to find where the path starts.
  Option.insert(Option.end(), reinterpret_cast<const UINT8 *>(Description),
                reinterpret_cast<const UINT8 *>(Description) + sizeof(Description));
  Option.insert(Option.end(), Path.begin(), Path.end());
  const UINT32 Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  P.Variables().Set(u"Boot0000", gEfiGlobalVariableGuid, Attributes, Option);
  P.Variables().Set(u"BootOrder", gEfiGlobalVariableGuid, Attributes, {0, 0});
  return true;
}

namespace {

// Parsing stops at the first character that is not a hex digit, so trailing text is ignored. Text
// without digits, or a value too large for the type, makes stoull throw and gives 0.
UINT64 ParseHex(const std::string &Text) {
  try {
    return std::stoull(Text, nullptr, 16);
  } catch (...) {
    return 0;
  }
}

}  // namespace

EFI_STATUS RunBootManager(Platform &P, std::ostream &Out) {
  std::vector<EFI_HANDLE> Handles = P.HandlesWith(gBootTimeManagerProtocolGuid);
  BootTimeManagerProtocol *Manager = nullptr;
  if (Handles.empty() ||
      P.BootServices()->HandleProtocol(Handles[0], &gBootTimeManagerProtocolGuid, (VOID **)&Manager) != EFI_SUCCESS ||
      Manager == nullptr) {
    Out << "boot manager: no boot-time manager protocol\n";
    return EFI_NOT_FOUND;
  }
  // Remembers where the log stands, so the report leaves out calls made before the handshake.
  // Logging must be on before the handshake runs, as the whole report is drawn from these records.
  size_t First = P.Calls().size();
  P.SetCallLogEnabled(true);
  // The clock counts units of 100 ns, so dividing by 10000 gives milliseconds: 25000000 is 2500
  // ms.
  Out << "boot manager: calling the handshake at " << P.Now() / 10000 << " ms\n";
  EFI_STATUS Status = EFI_ABORTED;
  bool Reset = false;
  bool ScriptEnded = false;
  std::string Booted;
  // A handshake that does not return leaves by one of these exceptions. Status then keeps its
  // EFI_ABORTED, and at most one of the three outcome variables is set.
  try {
    Status = Manager->Handshake();
  } catch (const ResetException &) {
    Reset = true;
  } catch (const OperatingSystemStarted &Os) {
    Booted = Os.Name;
  } catch (const KeyScriptEnded &) {
    ScriptEnded = true;
  }
  const std::vector<CallRecord> &Calls = P.Calls();
  // The decision is inferred from the first telling record: the setup code means setup, the
  // ready-to-boot code or a BootCurrent write means boot. This flag keeps it to one line, even
  // when several attempts follow.
  bool Decided = false;
  for (size_t I = First; I < Calls.size(); I++) {
    const CallRecord &Call = Calls[I];
    if (Call.Service == "ReportStatusCode") {
      // The code is the part of the detail after the first space. Without a space the value is 0,
      // which matches none of the codes below.
      size_t Space = Call.Detail.find(' ');
      UINT64 Value = Space == std::string::npos ? 0 : ParseHex(Call.Detail.substr(Space + 1));
      if (Value == 0x03050007) {
        if (!Decided) {
          Out << "  handshake decision: setup\n";
          Decided = true;
        }
        Out << "  setup entered\n";
      } else if (Value == 0x03051001) {
        if (!Decided) {
          Out << "  handshake decision: boot\n";
          Decided = true;
        }
        Out << "  ready to boot\n";
      } else if (Value == 0x03051002) {
        Out << "  status: the option could not be loaded (0x03051002)\n";
      } else if (Value == 0x03051003) {
        Out << "  status: the started image failed (0x03051003)\n";
      }
    } else if (Call.Service == "SetVariable" && Call.Detail.rfind("BootCurrent ", 0) == 0) {
      size_t Value = Call.Detail.find(" =");
      // A BootCurrent record without " =" gives no option number and is passed over.
      if (Value != std::string::npos) {
        if (!Decided) {
          Out << "  handshake decision: boot\n";
          Decided = true;
        }
        Out << "  boot attempt: " << DescribeOption(P, (UINT16)ParseHex(Call.Detail.substr(Value + 2))) << "\n";
      }
    } else if (Call.Service == "LoadImage" || Call.Service == "StartImage" ||
               Call.Service == "LegacyBios.LegacyBoot") {
      Out << "  " << Call.Service << " " << Call.Detail << "\n";
    }
  }
  if (!Booted.empty()) {
    Out << "boot manager: the booted image took the machine over (" << Booted << ") at " << P.Now() / 10000
        << " ms\n";
    return EFI_SUCCESS;
  }
  if (ScriptEnded) {
    Out << "boot manager: the key script ended while setup ran; the run stops at " << P.Now() / 10000 << " ms\n";
    return EFI_ABORTED;
  }
  if (Reset) {
    std::vector<UINT8> Cf9 = P.ResetPortWrites();
    // Only the last write to the port counts, and it is reported only when bit 2 is set: 0x06 is
    // shown, 0x02 is not.
    if (!Cf9.empty() && (Cf9.back() & 0x04) != 0) {
      char Value[8];
      std::snprintf(Value, sizeof(Value), "0x%02X", Cf9.back());
      Out << "boot manager: the chipset reset register (port 0xCF9) was written " << Value << "\n";
    }
    Out << "boot manager: the run ended in a reset (type " << P.ResetType() << ", " << StatusName(P.ResetStatus())
        << ") at " << P.Now() / 10000 << " ms\n";
    return EFI_ABORTED;
  }
  Out << "boot manager: the handshake returned " << StatusName(Status) << " at " << P.Now() / 10000 << " ms\n";
  return Status;
}

// Looks through the recorded status codes rather than the call log; one match at any point of the
// run is enough.
bool SetupEntered(const Platform &P) {
  for (const StatusCodeRecord &R : P.StatusCodes()) {
    if (R.Value == 0x03050007U) {
      return true;
    }
  }
  return false;
}

}  // namespace emu
