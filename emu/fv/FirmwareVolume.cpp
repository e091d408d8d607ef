// The emulated Firmware Volume 2 protocol (see FirmwareVolume.h).
#include "emu/fv/FirmwareVolume.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "efi/Guids.h"
#include "efi/Protocol/DevicePath.h"
#include "efi/Protocol/FirmwareVolume2.h"
#include "efi/Protocol/HiiDatabase.h"

namespace emu {

namespace {

// Installs parsed firmware volume images as read-only Firmware Volume 2 interfaces and answers the
// calls made on them. An install parses the image, fills a Volume with the protocol's functions,
// publishes it on a new handle and gives it to a per-platform registry. Protocol calls get back to
// their Volume through the This pointer, answer from its FvImage and log what they answered.
// Functions that take a handle go the other way, through HandleProtocol and the registry, so they
// accept just the volumes installed here.
struct Volume;

// The interface handed out; This leads back to its volume.
struct ProtocolBox {
  // Must stay the first member: VolumeOf casts a pointer to this table back to the whole box.
  EFI_FIRMWARE_VOLUME2_PROTOCOL Protocol;
  Volume *Owner;
};

struct Volume {
  Platform *Owner = nullptr;
  std::unique_ptr<FvImage> Image;
  // Stays null until the protocol is installed; FindVolume matches on it.
  EFI_HANDLE Handle = nullptr;
  ProtocolBox Box{};
  std::vector<CallRecord> Calls;
  void Log(const char *Service, const std::string &Detail) {
    // Once the cap is reached further calls go unlogged but are still served, so a polling caller
    // cannot grow the log without end.
    if (Calls.size() < kMaxCalls) Calls.push_back(CallRecord{Service, Detail});
  }
  static constexpr size_t kMaxCalls = 100000;
};

// Volumes live as long as their platform is in use (the platform cannot own them). At each
// install, volumes of platforms that are neither the one being served nor the current one
// are dropped, and so are volumes whose handle has left the platform.
std::map<const Platform *, std::vector<std::unique_ptr<Volume>>> &Registry() {
  // Keyed by address alone, so a later platform can meet the entry of an earlier one at the same
  // address. InstallFirmwareVolume clears that up.
  static std::map<const Platform *, std::vector<std::unique_ptr<Volume>>> Volumes;
  return Volumes;
}

std::string GuidString(const EFI_GUID &Guid) {
  // The text takes 36 characters and its terminator.
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

std::string StatusText(EFI_STATUS Status) {
  if (Status == EFI_SUCCESS) return "EFI_SUCCESS";
  if (Status == EFI_NOT_FOUND) return "EFI_NOT_FOUND";
  if (Status == EFI_VOLUME_CORRUPTED) return "EFI_VOLUME_CORRUPTED";
  if (Status == EFI_INVALID_PARAMETER) return "EFI_INVALID_PARAMETER";
  if (Status == EFI_OUT_OF_RESOURCES) return "EFI_OUT_OF_RESOURCES";
  if (Status == EFI_WARN_BUFFER_TOO_SMALL) return "EFI_WARN_BUFFER_TOO_SMALL";
  // Other statuses are logged as hex: "0x", at most 16 digits and the terminator make 19
  // characters.
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Status));
  return Text;
}

Volume *VolumeOf(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This) {
  // Valid only for a This that an install handed out. Null gives nullptr, which the callers check
  // for.
  return This ? reinterpret_cast<const ProtocolBox *>(This)->Owner : nullptr;
}

// log2 of the data alignment that the FFS attributes ask for.
UINT32 AlignmentBits(EFI_FFS_FILE_ATTRIBUTES Attributes) {
  static const UINT8 Small[8] = {0, 4, 7, 9, 10, 12, 15, 16};
  static const UINT8 Large[8] = {17, 18, 19, 20, 21, 22, 23, 24};
  // The three alignment bits sit at bits 3 to 5. Attributes of 0x18 give index 3, so 9 (512 bytes)
  // from Small, or 20 (1 MiB) from Large when the second alignment flag is set.
  UINT8 Index = (Attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> 3;
  return (Attributes & FFS_ATTRIB_DATA_ALIGNMENT_2) ? Large[Index] : Small[Index];
}

EFI_FV_FILE_ATTRIBUTES FileAttributesOf(const Volume &V, const FvFile &File) {
  // The exponent goes into the low bits of the result as it is; at most 24, it stays clear of the
  // flags added below.
  EFI_FV_FILE_ATTRIBUTES Attributes = AlignmentBits(File.Attributes);
  if (File.Attributes & FFS_ATTRIB_FIXED) Attributes |= EFI_FV_FILE_ATTRIB_FIXED;
  if (V.Image->Attributes() & EFI_FVB2_MEMORY_MAPPED) Attributes |= EFI_FV_FILE_ATTRIB_MEMORY_MAPPED;
  return Attributes;
}

// Hands Data to the caller: a new pool block when *Buffer is NULL, else the caller's buffer
// (cut to its size with EFI_WARN_BUFFER_TOO_SMALL). *BufferSize becomes the full size.
EFI_STATUS Deliver(Volume &V, const UINT8 *Data, size_t Size, VOID **Buffer, UINTN *BufferSize) {
  // *BufferSize is not read in this case, so the caller may leave it unset.
  if (*Buffer == nullptr) {
    VOID *Block = nullptr;
    // An empty section still asks for one byte, so that the caller gets a real block to free.
    EFI_STATUS Status = V.Owner->BootServices()->AllocatePool(EfiBootServicesData, Size ? Size : 1, &Block);
    if (EFI_ERROR(Status) || Block == nullptr) {
      // Neither *Buffer nor *BufferSize has been touched at this point.
      return EFI_OUT_OF_RESOURCES;
    }
    if (Size) std::memcpy(Block, Data, Size);
    *Buffer = Block;
    *BufferSize = Size;
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  size_t Copy = Size;
  // With 100 bytes of data and a 64-byte buffer, 64 bytes are copied, *BufferSize becomes 100 and
  // the warning is returned. The warning is not an EFI_ERROR, so callers must compare the status
  // itself to notice the cut.
  if (*BufferSize < Size) {
    Copy = static_cast<size_t>(*BufferSize);
    Status = EFI_WARN_BUFFER_TOO_SMALL;
  }
  if (Copy) std::memcpy(*Buffer, Data, Copy);
  *BufferSize = Size;
  return Status;
}

// ---------------------------------------------------------------------------
EFI_STATUS EFIAPI FvGetVolumeAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, EFI_FV_ATTRIBUTES *FvAttributes) {
  Volume *V = VolumeOf(This);
  if (V == nullptr || FvAttributes == nullptr) return EFI_INVALID_PARAMETER;
  // The capability and status bits keep their places; the volume is read-only here.
  const UINT64 Kept = EFI_FV2_READ_DISABLE_CAP | EFI_FV2_READ_ENABLE_CAP | EFI_FV2_READ_STATUS | EFI_FV2_LOCK_CAP |
                      EFI_FV2_LOCK_STATUS | EFI_FV2_READ_LOCK_CAP | EFI_FV2_READ_LOCK_STATUS |
                      EFI_FV2_WRITE_LOCK_CAP | EFI_FV2_WRITE_LOCK_STATUS | EFI_FV2_ALIGNMENT;
  *FvAttributes = (static_cast<UINT64>(V->Image->Attributes()) & Kept) | EFI_FV2_WRITE_DISABLE_CAP;
  V->Log("FV2.GetVolumeAttributes", "");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FvSetVolumeAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, EFI_FV_ATTRIBUTES *) {
  Volume *V = VolumeOf(This);
  // A null This changes nothing but the logging; the answer is the same either way.
  if (V) V->Log("FV2.SetVolumeAttributes", "EFI_UNSUPPORTED");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FvReadFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid, VOID **Buffer,
                             UINTN *BufferSize, EFI_FV_FILETYPE *FoundType, EFI_FV_FILE_ATTRIBUTES *FileAttributes,
                             UINT32 *AuthenticationStatus) {
  Volume *V = VolumeOf(This);
  if (V == nullptr || NameGuid == nullptr || BufferSize == nullptr || FoundType == nullptr ||
      FileAttributes == nullptr || AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // When the file is missing, none of the output parameters is written.
  const FvFile *File = V->Image->FindFile(*NameGuid);
  EFI_STATUS Status = EFI_NOT_FOUND;
  if (File) {
    *FoundType = File->Type;
    *FileAttributes = FileAttributesOf(*V, *File);
    *AuthenticationStatus = 0;
    // A null Buffer asks for the size alone, whereas a null *Buffer asks Deliver for a new block.
    // Type and attributes are filled in for both, and stay filled in when Deliver cuts the data or
    // runs out of memory.
    if (Buffer == nullptr) {
      *BufferSize = File->DataSize;
      Status = EFI_SUCCESS;
    } else {
      Status = Deliver(*V, V->Image->Bytes().data() + File->DataOffset, File->DataSize, Buffer, BufferSize);
    }
  }
  V->Log("FV2.ReadFile", GuidString(*NameGuid) + " " + StatusText(Status));
  return Status;
}

EFI_STATUS EFIAPI FvReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                                EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer,
                                UINTN *BufferSize, UINT32 *AuthenticationStatus) {
  Volume *V = VolumeOf(This);
  if (V == nullptr || NameGuid == nullptr || Buffer == nullptr || BufferSize == nullptr ||
      AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::string Detail = GuidString(*NameGuid) + " type " + std::to_string(SectionType) + " instance " +
                       std::to_string(SectionInstance);
  const FvFile *File = V->Image->FindFile(*NameGuid);
  EFI_STATUS Status = EFI_NOT_FOUND;
  std::string Reason;
  if (File) {
    // Owns the decoded bytes when the section came out of an LZMA one, so it has to outlive the
    // copy that Deliver makes.
    FvSectionData Found;
    // SectionInstance counts matches from zero across the whole file, nested sections included.
    Status = V->Image->FindSection(*File, SectionType, static_cast<size_t>(SectionInstance), &Found, &Reason);
    if (Status == EFI_SUCCESS) {
      *AuthenticationStatus = 0;
      Status = Deliver(*V, Found.Data, Found.Size, Buffer, BufferSize);
    }
  } else {
    // The status is EFI_NOT_FOUND for a missing file and for a missing section; just the logged
    // reason tells them apart.
    Reason = "no such file";
  }
  V->Log("FV2.ReadSection", Detail + " " + StatusText(Status) + (Reason.empty() ? "" : " (" + Reason + ")"));
  return Status;
}

EFI_STATUS EFIAPI FvWriteFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, UINT32, EFI_FV_WRITE_POLICY,
                              EFI_FV_WRITE_FILE_DATA *) {
  Volume *V = VolumeOf(This);
  if (V) V->Log("FV2.WriteFile", "EFI_WRITE_PROTECTED");
  return EFI_WRITE_PROTECTED;
}

EFI_STATUS EFIAPI FvGetNextFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, VOID *Key, EFI_FV_FILETYPE *FileType,
                                EFI_GUID *NameGuid, EFI_FV_FILE_ATTRIBUTES *Attributes, UINTN *Size) {
  Volume *V = VolumeOf(This);
  if (V == nullptr || Key == nullptr || FileType == nullptr || NameGuid == nullptr || Attributes == nullptr ||
      Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Position;
  // The key is the index of the next file to look at, so a zeroed key starts at the first one. It
  // is copied in and out because the caller's buffer need not be aligned for UINTN.
  std::memcpy(&Position, Key, sizeof(Position));
  const std::vector<FvFile> &Files = V->Image->Files();
  EFI_STATUS Status = EFI_NOT_FOUND;
  while (Position < Files.size()) {
    const FvFile &File = Files[static_cast<size_t>(Position)];
    Position++;
    // *FileType is both the filter and the result. A caller that walks all files has to set it
    // back to EFI_FV_FILETYPE_ALL before each call, or the next one looks only for the type just
    // found.
    if (*FileType == EFI_FV_FILETYPE_ALL || *FileType == File.Type) {
      *FileType = File.Type;
      *NameGuid = File.Name;
      *Attributes = FileAttributesOf(*V, File);
      *Size = File.DataSize;
      Status = EFI_SUCCESS;
      break;
    }
  }
  // Written back on failure too: after EFI_NOT_FOUND the key stands at the end or beyond, and
  // asking again with it gives the same answer.
  std::memcpy(Key, &Position, sizeof(Position));
  V->Log("FV2.GetNextFile", StatusText(Status));
  return Status;
}

EFI_STATUS EFIAPI FvGetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *, UINTN *, VOID *) {
  Volume *V = VolumeOf(This);
  if (V) V->Log("FV2.GetInfo", "EFI_UNSUPPORTED");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FvSetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *, UINTN, const VOID *) {
  Volume *V = VolumeOf(This);
  if (V) V->Log("FV2.SetInfo", "EFI_UNSUPPORTED");
  return EFI_UNSUPPORTED;
}

// ---------------------------------------------------------------------------
std::vector<UINT8> VolumeNode(const EFI_GUID &Name) {
  MEDIA_FW_VOL_DEVICE_PATH Node = {};
  Node.Header.Type = MEDIA_DEVICE_PATH;
  Node.Header.SubType = MEDIA_PIWG_FW_VOL_DP;
  // The node is far shorter than 256 bytes, so the low length byte is enough and the high one
  // stays zero.
  Node.Header.Length[0] = sizeof(Node);
  Node.FvName = Name;
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&Node);
  return std::vector<UINT8>(Bytes, Bytes + sizeof(Node));
}

// Makes names unique within the process by writing a counter into the last four bytes, high byte
// first: the 258th name ends in 00 00 01 02.
EFI_GUID MadeUpName() {
  static UINT32 Counter = 0;
  Counter++;
  EFI_GUID Name = {0x9E21FD93, 0x9C72, 0x4C15, {0x8C, 0x4B, 0xE7, 0x7F, 0, 0, 0, 0}};
  Name.Data4[4] = static_cast<UINT8>(Counter >> 24);
  Name.Data4[5] = static_cast<UINT8>(Counter >> 16);
  Name.Data4[6] = static_cast<UINT8>(Counter >> 8);
  Name.Data4[7] = static_cast<UINT8>(Counter);
  return Name;
}

// Finds the volume without casting the interface, since the handle may carry a Firmware Volume 2
// protocol that was not installed here. Interface and handle must both match a registered volume
// of this platform.
Volume *FindVolume(Platform &Platform, EFI_HANDLE Handle) {
  if (Handle == nullptr) return nullptr;
  VOID *Interface = nullptr;
  EFI_STATUS Status = Platform.BootServices()->HandleProtocol(Handle, &gEfiFirmwareVolume2ProtocolGuid, &Interface);
  if (EFI_ERROR(Status) || Interface == nullptr) return nullptr;
  auto Found = Registry().find(&Platform);
  if (Found == Registry().end()) return nullptr;
  for (const std::unique_ptr<Volume> &V : Found->second) {
    if (Interface == &V->Box.Protocol && V->Handle == Handle) return V.get();
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
bool IsHiiPackageList(const UINT8 *Data, size_t Size) {
  if (Data == nullptr || Size < sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER)) {
    return false;
  }
  UINT32 Length;
  std::memcpy(&Length, Data + offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), sizeof(Length));
  // The list has to fill Data exactly; trailing bytes make it something else.
  if (Length != Size) {
    return false;
  }
  size_t Offset = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  // Offset never passes Size, because each package length is checked against what is left; the
  // subtraction cannot wrap.
  while (Size - Offset >= sizeof(EFI_HII_PACKAGE_HEADER)) {
    UINT32 Word;
    std::memcpy(&Word, Data + Offset, sizeof(Word));
    // Length and type share one little-endian word: 0x02000010 is a package of type 2 and 16
    // bytes.
    UINT32 PackageLength = Word & 0xFFFFFF;
    UINT8 Type = static_cast<UINT8>(Word >> 24);
    // The lower bound also keeps the loop moving, as a length of zero would read the same package
    // forever.
    if (PackageLength < sizeof(EFI_HII_PACKAGE_HEADER) || PackageLength > Size - Offset) {
      return false;
    }
    Offset += PackageLength;
    if (Type == EFI_HII_PACKAGE_END) {
      // An END package counts only as a bare header that closes the list. A list that runs out
      // without one is refused below.
      return PackageLength == sizeof(EFI_HII_PACKAGE_HEADER) && Offset == Size;
    }
  }
  return false;
}

EFI_HANDLE InstallFirmwareVolume(Platform &Platform, std::vector<UINT8> Image) {
  return InstallFirmwareVolume(Platform, std::move(Image), nullptr);
}

EFI_HANDLE InstallFirmwareVolume(Platform &Platform, std::vector<UINT8> Image, std::string *Error) {
  auto &Volumes = Registry();
  // Dropping a volume frees its image and log, so pointers from FirmwareVolumeImage for such a
  // platform end here.
  for (auto It = Volumes.begin(); It != Volumes.end();) {
    if (It->first != &Platform && It->first != Platform::Current()) {
      It = Volumes.erase(It);
    } else {
      ++It;
    }
  }
  // A platform built where an earlier one lived inherits nothing: volumes whose handle is
  // gone are dropped too.
  auto Mine = Volumes.find(&Platform);
  if (Mine != Volumes.end()) {
    std::vector<EFI_HANDLE> Live = Platform.HandlesWith(gEfiFirmwareVolume2ProtocolGuid);
    auto &List = Mine->second;
    for (auto It = List.begin(); It != List.end();) {
      bool Found = false;
      for (EFI_HANDLE H : Live) Found |= (H == (*It)->Handle);
      It = Found ? It + 1 : List.erase(It);
    }
  }

  std::unique_ptr<FvImage> Parsed;
  std::string Reason;
  // Parsing comes before any handle is made, so a malformed image leaves the platform as it was.
  EFI_STATUS Status = FvImage::Parse(std::move(Image), &Parsed, &Reason);
  if (EFI_ERROR(Status)) {
    if (Error) *Error = Reason;
    return nullptr;
  }

  std::unique_ptr<Volume> V(new Volume());
  V->Owner = &Platform;
  V->Image = std::move(Parsed);
  V->Box.Owner = V.get();
  EFI_FIRMWARE_VOLUME2_PROTOCOL &P = V->Box.Protocol;
  P.GetVolumeAttributes = FvGetVolumeAttributes;
  P.SetVolumeAttributes = FvSetVolumeAttributes;
  P.ReadFile = FvReadFile;
  P.ReadSection = FvReadSection;
  P.WriteFile = FvWriteFile;
  P.GetNextFile = FvGetNextFile;
  // Has to agree with the number of bytes FvGetNextFile copies from and to the key.
  P.KeySize = sizeof(UINTN);
  P.ParentHandle = nullptr;
  P.GetInfo = FvGetInfo;
  P.SetInfo = FvSetInfo;

  // A second volume of the same name gets a made-up one: device paths must differ.
  EFI_HANDLE Handle = nullptr;
  if (V->Image->HasName()) {
    Handle = Platform.NewHandleWithDevicePath(VolumeNode(V->Image->Name()));
  }
  // Reached when the image has no name, or when no handle could be made with the name it has.
  if (Handle == nullptr) {
    Handle = Platform.NewHandleWithDevicePath(VolumeNode(MadeUpName()));
  }
  if (Handle == nullptr) {
    if (Error) *Error = "no handle for the volume";
    return nullptr;
  }
  if (Platform.InstallProtocol(Handle, gEfiFirmwareVolume2ProtocolGuid, &V->Box.Protocol) == nullptr) {
    if (Error) *Error = "Firmware Volume 2 could not be installed";
    return nullptr;
  }
  V->Handle = Handle;
  // The registry takes ownership only now; moving the pointer leaves the Volume, and so the
  // installed interface, where it is.
  Volumes[&Platform].push_back(std::move(V));
  return Handle;
}

EFI_HANDLE InstallFirmwareVolumeFile(Platform &Platform, const std::string &Path, std::string *Error) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    if (Error) *Error = "cannot read " + Path;
    return nullptr;
  }
  // In one read: the board volume is megabytes, and a byte-by-byte stream walk dominated a
  // boot run.
  In.seekg(0, std::ios::end);
  std::streamoff Size = In.tellg();
  In.seekg(0, std::ios::beg);
  // tellg answers -1 when it fails, which must not reach the conversion to size_t.
  if (!In || Size < 0) {
    if (Error) *Error = "cannot read " + Path;
    return nullptr;
  }
  std::vector<UINT8> Image(static_cast<size_t>(Size));
  // An empty file skips the read and is then refused by the parser as shorter than a volume
  // header.
  if (!Image.empty() && !In.read(reinterpret_cast<char *>(Image.data()), Size)) {
    if (Error) *Error = "cannot read " + Path;
    return nullptr;
  }
  return InstallFirmwareVolume(Platform, std::move(Image), Error);
}

// Registers the file's node under the volume's handle, then tries the file's RAW sections in
// search order for a package list. A file without one is still registered.
EFI_HANDLE RegisterDriverFromVolume(Platform &Platform, EFI_HANDLE FvHandle, const EFI_GUID &FileGuid,
                                    EFI_IMAGE_ENTRY_POINT Entry) {
  Volume *V = FindVolume(Platform, FvHandle);
  if (V == nullptr) return nullptr;
  const FvFile *File = V->Image->FindFile(FileGuid);
  if (File == nullptr) return nullptr;

  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH Node = {};
  Node.Header.Type = MEDIA_DEVICE_PATH;
  Node.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  Node.Header.Length[0] = sizeof(Node);
  Node.FvFileName = FileGuid;
  const UINT8 *NodeBytes = reinterpret_cast<const UINT8 *>(&Node);
  EFI_HANDLE Registration =
      Platform.RegisterImageAt(Entry, FvHandle, std::vector<UINT8>(NodeBytes, NodeBytes + sizeof(Node)));
  if (Registration == nullptr) return nullptr;

  for (size_t Instance = 0;; Instance++) {
    std::vector<UINT8> Data;
    std::string Reason;
    // Ends the loop after the last RAW section, and likewise on a file without sections or a
    // corrupt encapsulation.
    if (V->Image->ReadSection(*File, EFI_SECTION_RAW, Instance, &Data, &Reason) != EFI_SUCCESS) break;
    // The first RAW section that passes is taken; later ones are not looked at.
    if (IsHiiPackageList(Data.data(), Data.size())) {
      Platform.SetImagePackageList(Registration, std::move(Data));
      break;
    }
  }
  return Registration;
}

// The image belongs to the volume, so the pointer is good only until an install drops that volume.
const FvImage *FirmwareVolumeImage(Platform &Platform, EFI_HANDLE FvHandle) {
  Volume *V = FindVolume(Platform, FvHandle);
  return V ? V->Image.get() : nullptr;
}

// Gives a copy, which later calls do not change. A handle that is no emulated volume gives an
// empty log, just like a volume nobody has called.
std::vector<CallRecord> FirmwareVolumeCalls(Platform &Platform, EFI_HANDLE FvHandle) {
  Volume *V = FindVolume(Platform, FvHandle);
  return V ? V->Calls : std::vector<CallRecord>();
}

}  // namespace emu
