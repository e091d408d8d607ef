// The emulated Device Path To Text protocol (see DevicePathText.h).
#include "emu/misc/DevicePathText.h"

#include <cstdio>
#include <cstring>

#include "efi/Guids.h"

namespace emu {

namespace {

// Limit on the summed node lengths of a path, end nodes included. As each node counts at least 4
// bytes, a path without an end node stops after at most 16,384 nodes.
constexpr size_t kMaxPathBytes = 64 * 1024;

// The pattern must hold exactly one conversion for an unsigned long long, such as %llX. Results
// are cut at 63 characters.
std::string Format(const char *Pattern, unsigned long long A) {
  char Text[64];
  std::snprintf(Text, sizeof(Text), Pattern, A);
  return Text;
}

std::string HexNumber(unsigned long long Value) {
  return Format("0x%llX", Value);
}

std::string HexBytes(const UINT8 *Data, size_t Size) {
  std::string Out;
  for (size_t Index = 0; Index < Size; Index++) Out += Format("%02llX", Data[Index]);
  return Out;
}

// The first three fields are printed as numbers and Data4 byte by byte, so the text differs from
// the order of the bytes in memory. The 36 characters and the terminator fit the buffer.
std::string Guid(const UINT8 *At) {
  EFI_GUID G;
  std::memcpy(&G, At, sizeof(G));
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", G.Data1, G.Data2, G.Data3,
                G.Data4[0], G.Data4[1], G.Data4[2], G.Data4[3], G.Data4[4], G.Data4[5], G.Data4[6], G.Data4[7]);
  return Text;
}

// Copies instead of casting, because fields in a packed node can lie at unaligned addresses.
// Nothing is checked here: the caller must first make sure that the node is long enough.
template <typename T>
T Load(const UINT8 *At) {
  T Value;
  std::memcpy(&Value, At, sizeof(T));
  return Value;
}

// A node's bytes with their length; fields are read only when the node is long enough.
struct Node {
  UINT8 Type;
  UINT8 SubType;
  const UINT8 *Bytes;
  size_t Length;
  const UINT8 *Data() const { return Bytes + 4; }
  // Would wrap around for a length below 4; ReadNode refuses such nodes.
  size_t DataLength() const { return Length - 4; }
};

// Unpacks three letters of 5 bits each, where 1 stands for 'A', and appends the upper 16 bits in
// hex. For 0x0C0F41D0 the letters are 16, 14 and 16, giving PNP0C0F.
std::string EisaId(UINT32 Id) {
  std::string Text;
  Text += static_cast<char>('@' + ((Id >> 10) & 0x1F));
  Text += static_cast<char>('@' + ((Id >> 5) & 0x1F));
  Text += static_cast<char>('@' + (Id & 0x1F));
  Text += Format("%04llX", Id >> 16);
  return Text;
}

// Fallback for unknown subtypes and for nodes too short for their fields: subtype 9 with data 01
// 02 gives "HardwarePath(9,0102)" from HardwareText.
std::string Generic(const char *Kind, const Node &N) {
  return std::string(Kind) + "(" + std::to_string(N.SubType) + "," + HexBytes(N.Data(), N.DataLength()) + ")";
}

// An empty result means that the data can't hold a GUID; the callers then use the generic form.
// Bytes after the GUID are appended in hex.
std::string Vendor(const char *Kind, const Node &N) {
  if (N.DataLength() < sizeof(EFI_GUID)) return "";
  std::string Text = std::string(Kind) + "(" + Guid(N.Data());
  if (N.DataLength() > sizeof(EFI_GUID)) {
    Text += "," + HexBytes(N.Data() + sizeof(EFI_GUID), N.DataLength() - sizeof(EFI_GUID));
  }
  return Text + ")";
}

// The lengths tested here and in the functions below include the 4-byte header, so 6 means two
// data bytes. A node that is too short leaves the switch and gets the generic form.
std::string HardwareText(const Node &N) {
  const UINT8 *D = N.Data();
  switch (N.SubType) {
    case HW_PCI_DP:
      // The function is stored before the device but printed after it: data 02 1F gives
      // Pci(0x1F,0x2).
      if (N.Length >= 6) return "Pci(" + HexNumber(D[1]) + "," + HexNumber(D[0]) + ")";
      break;
    case 0x02:  // PC card
      if (N.Length >= 5) return "PcCard(" + HexNumber(D[0]) + ")";
      break;
    case 0x03:  // memory mapped
      if (N.Length >= 24) {
        return "MemoryMapped(" + HexNumber(Load<UINT32>(D)) + "," + HexNumber(Load<UINT64>(D + 4)) + "," +
               HexNumber(Load<UINT64>(D + 12)) + ")";
      }
      break;
    case HW_VENDOR_DP: {
      std::string Text = Vendor("VenHw", N);
      if (!Text.empty()) return Text;
      break;
    }
    case 0x05:  // controller
      if (N.Length >= 8) return "Ctrl(" + HexNumber(Load<UINT32>(D)) + ")";
      break;
    default:
      break;
  }
  return Generic("HardwarePath", N);
}

std::string AcpiText(const Node &N) {
  const UINT8 *D = N.Data();
  if (N.SubType == ACPI_DP && N.Length >= 12) {
    UINT32 Hid = Load<UINT32>(D);
    UINT32 Uid = Load<UINT32>(D + 4);
    // The low half holds the packed letters PNP and the high half selects a name: 0x0A0341D0 with
    // UID 0 gives PciRoot(0x0). Other numbers fall through to the Acpi form.
    if ((Hid & 0xFFFF) == 0x41D0) {
      switch (Hid >> 16) {
        case 0x0A03: return "PciRoot(" + HexNumber(Uid) + ")";
        case 0x0A08: return "PcieRoot(" + HexNumber(Uid) + ")";
        case 0x0604: return "Floppy(" + HexNumber(Uid) + ")";
        case 0x0301: return "Keyboard(" + HexNumber(Uid) + ")";
        case 0x0501: return "Serial(" + HexNumber(Uid) + ")";
        case 0x0401: return "ParallelPort(" + HexNumber(Uid) + ")";
        default: break;
      }
    }
    return "Acpi(" + EisaId(Hid) + "," + HexNumber(Uid) + ")";
  }
  if (N.SubType == 0x03 && N.Length >= 8) {
    std::string Text = "AcpiAdr(" + HexNumber(Load<UINT32>(D));
    // Appends any further addresses in the node. With 14 data bytes it reads those at 4 and 8 and
    // leaves out the incomplete one at 12.
    for (size_t At = 4; At + 4 <= N.DataLength(); At += 4) Text += "," + HexNumber(Load<UINT32>(D + At));
    return Text + ")";
  }
  return Generic("AcpiPath", N);
}

std::string MessagingText(const Node &N) {
  const UINT8 *D = N.Data();
  switch (N.SubType) {
    case 0x01:  // ATAPI
      if (N.Length >= 8) {
        return std::string("Ata(") + (D[0] ? "Secondary" : "Primary") + "," + (D[1] ? "Slave" : "Master") + "," +
               HexNumber(Load<UINT16>(D + 2)) + ")";
      }
      break;
    case 0x02:  // SCSI
      if (N.Length >= 8) return "Scsi(" + HexNumber(Load<UINT16>(D)) + "," + HexNumber(Load<UINT16>(D + 2)) + ")";
      break;
    case MSG_USB_DP:
      if (N.Length >= 6) return "USB(" + HexNumber(D[0]) + "," + HexNumber(D[1]) + ")";
      break;
    case 0x0A: {  // vendor
      std::string Text = Vendor("VenMsg", N);
      if (!Text.empty()) return Text;
      break;
    }
    case MSG_MAC_ADDR_DP:
      if (N.Length >= 37) {
        UINT8 IfType = D[32];
        // The address field takes 32 bytes whatever the interface type; for types 0 and 1 just the
        // first 6 are shown.
        size_t Size = (IfType == 0 || IfType == 1) ? 6 : 32;
        return "MAC(" + HexBytes(D, Size) + "," + HexNumber(IfType) + ")";
      }
      break;
    case MSG_SATA_DP:
      if (N.Length >= 10) {
        return "Sata(" + HexNumber(Load<UINT16>(D)) + "," + HexNumber(Load<UINT16>(D + 2)) + "," +
               HexNumber(Load<UINT16>(D + 4)) + ")";
      }
      break;
    case MSG_NVME_NAMESPACE_DP:
      if (N.Length >= 16) {
        // The EUI-64 as eight bytes, most significant first.
        UINT64 Eui = Load<UINT64>(D + 4);
        std::string Text = "NVMe(" + HexNumber(Load<UINT32>(D)) + ",";
        // Load puts the first stored byte lowest on a little-endian host, so stored bytes 01 to 08
        // come out as 08-07-06-05-04-03-02-01.
        for (int Byte = 7; Byte >= 0; Byte--) {
          Text += Format("%02llX", (Eui >> (8 * Byte)) & 0xFF);
          if (Byte) Text += "-";
        }
        return Text + ")";
      }
      break;
    default:
      break;
  }
  return Generic("Msg", N);
}

std::string MediaText(const Node &N, bool DisplayOnly) {
  const UINT8 *D = N.Data();
  switch (N.SubType) {
    case MEDIA_HARDDRIVE_DP:
      // 42 is the header (4), partition number (4), start (8), size (8), signature (16) and two
      // single bytes, the second of which is the signature type at D[37].
      if (N.Length >= 42) {
        UINT32 Partition = Load<UINT32>(D);
        UINT64 Start = Load<UINT64>(D + 4);
        UINT64 Size = Load<UINT64>(D + 12);
        const UINT8 *Signature = D + 20;
        UINT8 SignatureType = D[37];
        std::string Text = "HD(" + std::to_string(Partition) + ",";
        if (SignatureType == 0x01) {
          // An MBR signature uses the first 4 of the 16 signature bytes, whereas a GPT signature
          // fills them all.
          Text += "MBR," + Format("0x%08llX", Load<UINT32>(Signature));
        } else if (SignatureType == 0x02) {
          Text += "GPT," + Guid(Signature);
        } else {
          Text += HexNumber(SignatureType) + ",0";
        }
        // Display-only text stops after the signature, as in HD(1,MBR,0x12345678).
        if (!DisplayOnly) Text += "," + HexNumber(Start) + "," + HexNumber(Size);
        return Text + ")";
      }
      break;
    case MEDIA_CDROM_DP:
      if (N.Length >= 24) {
        std::string Text = "CDROM(" + HexNumber(Load<UINT32>(D));
        if (!DisplayOnly) Text += "," + HexNumber(Load<UINT64>(D + 4)) + "," + HexNumber(Load<UINT64>(D + 12));
        return Text + ")";
      }
      break;
    case MEDIA_VENDOR_DP: {
      std::string Text = Vendor("VenMedia", N);
      if (!Text.empty()) return Text;
      break;
    }
    case MEDIA_FILEPATH_DP: {
      std::string Text;
      // Ends at a NUL or at the end of the data, so an unterminated name is still read within its
      // node. An odd last byte is ignored, and an empty name gives empty text.
      for (size_t At = 0; At + 2 <= N.DataLength(); At += 2) {
        CHAR16 C = Load<CHAR16>(D + At);
        if (C == 0) break;
        // Writes UTF-8, which ToPool later turns back: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82
        // AC. Each half of a surrogate pair is encoded by itself and comes back as the same unit.
        if (C < 0x80) {
          Text += static_cast<char>(C);
        } else if (C < 0x800) {
          Text += static_cast<char>(0xC0 | (C >> 6));
          Text += static_cast<char>(0x80 | (C & 0x3F));
        } else {
          Text += static_cast<char>(0xE0 | (C >> 12));
          Text += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
          Text += static_cast<char>(0x80 | (C & 0x3F));
        }
      }
      return Text;
    }
    case 0x05:  // media protocol
      if (N.Length >= 20) return "Media(" + Guid(D) + ")";
      break;
    case MEDIA_PIWG_FW_FILE_DP:
      if (N.Length >= 20) return "FvFile(" + Guid(D) + ")";
      break;
    case MEDIA_PIWG_FW_VOL_DP:
      if (N.Length >= 20) return "Fv(" + Guid(D) + ")";
      break;
    default:
      break;
  }
  return Generic("MediaPath", N);
}

std::string BbsText(const Node &N, bool DisplayOnly) {
  const UINT8 *D = N.Data();
  if (N.SubType == BBS_BBS_DP && N.Length >= 8) {
    UINT16 DeviceType = Load<UINT16>(D);
    UINT16 Flags = Load<UINT16>(D + 2);
    static const char *const Names[] = {nullptr, "Floppy", "HD", "CDROM", "PCMCIA", "USB", "Network"};
    std::string Text = "BBS(";
    // The range check keeps type 0 away from the null first entry; types outside 1 to 6 are
    // printed as numbers.
    Text += (DeviceType >= 1 && DeviceType <= 6) ? Names[DeviceType] : HexNumber(DeviceType);
    Text += ",";
    // The description starts after the type and flags, and ends at a NUL or at the end of the
    // node.
    for (size_t At = 4; At < N.DataLength() && D[At] != 0; At++) Text += static_cast<char>(D[At]);
    if (!DisplayOnly) Text += "," + HexNumber(Flags);
    return Text + ")";
  }
  return Generic("BbsPath", N);
}

// DisplayOnly goes just to the media and BBS forms, the two that have fields to leave out.
std::string NodeText(const Node &N, bool DisplayOnly) {
  switch (N.Type) {
    case HARDWARE_DEVICE_PATH: return HardwareText(N);
    case ACPI_DEVICE_PATH: return AcpiText(N);
    case MESSAGING_DEVICE_PATH: return MessagingText(N);
    case MEDIA_DEVICE_PATH: return MediaText(N, DisplayOnly);
    case BBS_DEVICE_PATH: return BbsText(N, DisplayOnly);
    default:
      return "Path(" + std::to_string(N.Type) + "," + std::to_string(N.SubType) + "," +
             HexBytes(N.Data(), N.DataLength()) + ")";
  }
}

// The length is stored low byte first and counts the header: 0C 00 means 12. Refusing less than 4
// also guarantees that a walk moves forward at each node.
bool ReadNode(const EFI_DEVICE_PATH_PROTOCOL *At, Node *N) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(At);
  size_t Length = static_cast<size_t>(At->Length[0]) | (static_cast<size_t>(At->Length[1]) << 8);
  if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return false;
  *N = Node{At->Type, At->SubType, Bytes, Length};
  return true;
}

// Gives null when there is no current platform or the pool has no room. Otherwise the block passes
// to the caller, who has to free it.
CHAR16 *ToPool(const std::string &Text) {
  Platform *Current = Platform::Current();
  if (Current == nullptr) return nullptr;
  // UTF-8 back to UCS-2.
  std::u16string Wide;
  for (size_t At = 0; At < Text.size(); At++) {
    UINT8 C = static_cast<UINT8>(Text[At]);
    // The lead byte tells how many bytes form the character; a sequence cut off by the end of the
    // text is dropped.
    if (C < 0x80) {
      Wide += static_cast<CHAR16>(C);
    } else if ((C & 0xE0) == 0xC0 && At + 1 < Text.size()) {
      Wide += static_cast<CHAR16>(((C & 0x1F) << 6) | (Text[At + 1] & 0x3F));
      At += 1;
    } else if (At + 2 < Text.size()) {
      Wide += static_cast<CHAR16>(((C & 0x0F) << 12) | ((Text[At + 1] & 0x3F) << 6) | (Text[At + 2] & 0x3F));
      At += 2;
    }
  }
  VOID *Block = nullptr;
  // One extra unit for the terminator, which the copy from c_str() brings along.
  size_t Bytes = (Wide.size() + 1) * sizeof(CHAR16);
  if (EFI_ERROR(Current->BootServices()->AllocatePool(EfiBootServicesData, Bytes, &Block)) || Block == nullptr) {
    return nullptr;
  }
  std::memcpy(Block, Wide.c_str(), Bytes);
  return static_cast<CHAR16 *>(Block);
}

CHAR16 *EFIAPI ConvertDeviceNodeToText(const EFI_DEVICE_PATH_PROTOCOL *DeviceNode, BOOLEAN DisplayOnly,
                                       BOOLEAN AllowShortcuts) {
  std::string Text;
  if (!DeviceNodeToString(DeviceNode, DisplayOnly != FALSE, AllowShortcuts != FALSE, &Text)) return nullptr;
  return ToPool(Text);
}

CHAR16 *EFIAPI ConvertDevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN DisplayOnly,
                                       BOOLEAN AllowShortcuts) {
  std::string Text;
  if (!DevicePathToString(DevicePath, DisplayOnly != FALSE, AllowShortcuts != FALSE, &Text)) return nullptr;
  return ToPool(Text);
}

// Filled by position, so the node converter must stay first. The table is shared by all platforms,
// which is why ToPool asks for the current one.
EFI_DEVICE_PATH_TO_TEXT_PROTOCOL ToText = {ConvertDeviceNodeToText, ConvertDevicePathToText};

}  // namespace

// The unnamed parameter, the shortcuts flag, has no effect on the text. An end node succeeds as
// well: "," between instances, otherwise an empty string.
bool DeviceNodeToString(const EFI_DEVICE_PATH_PROTOCOL *DeviceNode, bool DisplayOnly, bool, std::string *Text) {
  Node N;
  if (DeviceNode == nullptr || !ReadNode(DeviceNode, &N)) return false;
  if (N.Type == END_DEVICE_PATH_TYPE) {
    *Text = N.SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE ? "," : "";
    return true;
  }
  *Text = NodeText(N, DisplayOnly);
  return true;
}

// Collects the text in Out and assigns *Text at the end, so a malformed path leaves the caller's
// string unchanged.
bool DevicePathToString(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, bool DisplayOnly, bool, std::string *Text) {
  if (DevicePath == nullptr) return false;
  std::string Out;
  const UINT8 *At = reinterpret_cast<const UINT8 *>(DevicePath);
  size_t Walked = 0;
  bool NeedSeparator = false;
  while (true) {
    Node N;
    if (!ReadNode(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(At), &N)) return false;
    // Comparing with the remaining room avoids an overflow in the sum; Walked can't exceed the
    // limit, so the subtraction doesn't wrap.
    if (N.Length > kMaxPathBytes - Walked) return false;
    Walked += N.Length;
    if (N.Type == END_DEVICE_PATH_TYPE) {
      // Any end node other than an end-of-instance one finishes the path.
      if (N.SubType != END_INSTANCE_DEVICE_PATH_SUBTYPE) break;
      Out += ",";
      // The comma already separates the instances, so the next node gets no slash: two one-node
      // instances read "PciRoot(0x0),PciRoot(0x1)".
      NeedSeparator = false;
    } else {
      if (NeedSeparator) Out += "/";
      Out += NodeText(N, DisplayOnly);
      NeedSeparator = true;
    }
    At += N.Length;
  }
  *Text = Out;
  return true;
}

EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *DevicePathToTextInterface() { return &ToText; }

// Each call uses a new handle but the same static table, so the table outlives any platform it is
// installed on.
EFI_HANDLE InstallDevicePathToText(Platform &Platform) {
  return Platform.InstallProtocol(nullptr, gEfiDevicePathToTextProtocolGuid, &ToText);
}

}  // namespace emu
