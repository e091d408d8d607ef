// Simple File System volumes over host folders: the File protocol on host files, with
// "\" separated names matched without regard to case as on FAT.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>

#include "efi/Guids.h"
#include "emu/storage/Storage_private.h"

namespace emu {

namespace fs = std::filesystem;

namespace {

// Proto has to stay the first member: callers hold a pointer to it, and FileOf casts that same
// address back to the whole EmuFile.
struct EmuFile {
  EFI_FILE_PROTOCOL Proto;
  EmuVolume *Volume = nullptr;
  // Empty means the volume root. The names keep the host's spelling, because HostPath joins them
  // on a file system that may tell case apart.
  std::vector<std::string> Rel;  // host names from the volume root
  bool Dir = false;
  bool Writable = false;
  bool Valid = true;  // false once the media was removed
  // Stays -1 for directories, so the closing code tests for >= 0 before it calls close.
  int Fd = -1;
  // Byte offset for files. Reads and writes pass it to pread and pwrite, so the descriptor's own
  // offset plays no part.
  UINT64 Pos = 0;
  // Index into the sorted Listing of the next entry a directory read returns; setting the position
  // to 0 rewinds it.
  size_t DirIndex = 0;
};

// Open files of every volume, owned here (closed files are erased).
std::map<EmuVolume *, std::map<EmuFile *, std::unique_ptr<EmuFile>>> &OpenTable() {
  // Built on first use. The outer key is the volume, so that ejecting or dropping one volume can
  // reach all its handles without a search through the others.
  static std::map<EmuVolume *, std::map<EmuFile *, std::unique_ptr<EmuFile>>> Table;
  return Table;
}

// Encodes one 16-bit unit at a time into one, two or three bytes. For example 0x00E9 takes the
// middle branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
std::string ToUtf8(const std::u16string &S) {
  std::string Out;
  for (char16_t C : S) {
    if (C < 0x80) {
      Out += static_cast<char>(C);
    } else if (C < 0x800) {
      Out += static_cast<char>(0xC0 | (C >> 6));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
      Out += static_cast<char>(0xE0 | (C >> 12));
      Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    }
  }
  return Out;
}

// Reverse of ToUtf8 for sequences of up to three bytes. A byte that starts no complete sequence of
// that kind becomes one '?' and the scan moves on by a single byte, so the loop always advances
// and never reads past the end.
std::u16string ToUtf16(const std::string &S) {
  std::u16string Out;
  for (size_t I = 0; I < S.size();) {
    unsigned char C = static_cast<unsigned char>(S[I]);
    if (C < 0x80) {
      Out += C;
      I++;
    } else if ((C & 0xE0) == 0xC0 && I + 1 < S.size()) {
      Out += static_cast<char16_t>(((C & 0x1F) << 6) | (S[I + 1] & 0x3F));
      I += 2;
    } else if ((C & 0xF0) == 0xE0 && I + 2 < S.size()) {
      Out += static_cast<char16_t>(((C & 0x0F) << 12) | ((S[I + 1] & 0x3F) << 6) | (S[I + 2] & 0x3F));
      I += 3;
    } else {
      Out += u'?';
      I++;
    }
  }
  return Out;
}

// Compares byte by byte after a length check, so "BOOTX64.EFI" equals "bootx64.efi". The casts to
// unsigned char are needed because tolower is undefined for negative char values, which UTF-8
// bytes above 0x7F can be.
bool SameNameNoCase(const std::string &A, const std::string &B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); I++) {
    if (std::tolower(static_cast<unsigned char>(A[I])) != std::tolower(static_cast<unsigned char>(B[I]))) return false;
  }
  return true;
}

// The /= operator drops what came before when its right side is an absolute path. Names must
// therefore hold no '/', which FileOpen checks before it adds one to Rel.
fs::path HostPath(const EmuVolume &V, const std::vector<std::string> &Rel) {
  fs::path P(V.Folder);
  for (const std::string &C : Rel) P /= C;
  return P;
}

// A folder that cannot be read gives an empty list rather than an error.
std::vector<std::string> Listing(const fs::path &Dir) {
  std::vector<std::string> Names;
  std::error_code Ec;
  for (fs::directory_iterator It(Dir, Ec), End; !Ec && It != End; It.increment(Ec)) {
    Names.push_back(It->path().filename().string());
  }
  // Directory iteration has no defined order. Sorting gives FileRead a stable meaning for DirIndex
  // and FileOpen a fixed choice among names that differ only in case.
  std::sort(Names.begin(), Names.end());
  return Names;
}

// Converts to UTC. struct tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon
// 0 becomes 2024, month 1. Fields not set here stay zero.
EFI_TIME ToEfiTime(time_t T) {
  EFI_TIME E{};
  struct tm Tm {};
  gmtime_r(&T, &Tm);
  E.Year = static_cast<UINT16>(Tm.tm_year + 1900);
  E.Month = static_cast<UINT8>(Tm.tm_mon + 1);
  E.Day = static_cast<UINT8>(Tm.tm_mday);
  E.Hour = static_cast<UINT8>(Tm.tm_hour);
  E.Minute = static_cast<UINT8>(Tm.tm_min);
  E.Second = static_cast<UINT8>(Tm.tm_sec);
  return E;
}

// Builds the EFI_FILE_INFO of a host path; the name given is the one reported.
std::vector<UINT8> FileInfoOf(const fs::path &Host, const std::u16string &Name, bool ReadOnlyVolume) {
  // The name follows the fixed header with its terminating zero, so "a.txt" adds 2 * (5 + 1) = 12
  // bytes. Size below reports this whole length.
  std::vector<UINT8> B(SIZE_OF_EFI_FILE_INFO + 2 * (Name.size() + 1), 0);
  EFI_FILE_INFO *Info = reinterpret_cast<EFI_FILE_INFO *>(B.data());
  struct stat St {};
  // When stat fails the record is still built, with size 0, zero times and the archive attribute.
  bool Ok = ::stat(Host.c_str(), &St) == 0;
  Info->Size = B.size();
  bool IsDir = Ok && S_ISDIR(St.st_mode);
  Info->FileSize = Ok && !IsDir ? static_cast<UINT64>(St.st_size) : 0;
  // Rounds up to whole 512-byte units: 1000 becomes 1511 / 512 * 512 = 1024, and 0 stays 0.
  Info->PhysicalSize = (Info->FileSize + 511) / 512 * 512;
  if (Ok) {
    Info->CreateTime = ToEfiTime(St.st_ctime);
    Info->LastAccessTime = ToEfiTime(St.st_atime);
    Info->ModificationTime = ToEfiTime(St.st_mtime);
  }
  // The read-only bit follows the volume's setting, not the permission bits of the host file.
  Info->Attribute = (IsDir ? EFI_FILE_DIRECTORY : EFI_FILE_ARCHIVE) | (ReadOnlyVolume ? EFI_FILE_READ_ONLY : 0);
  std::memcpy(B.data() + SIZE_OF_EFI_FILE_INFO, Name.c_str(), 2 * (Name.size() + 1));
  return B;
}

// The cast keeps a null pointer null, so callers can test the result instead of This.
EmuFile *FileOf(EFI_FILE_PROTOCOL *This) { return reinterpret_cast<EmuFile *>(This); }

// First check of the handle operations apart from Close and Delete, which have to release a handle
// even after its media has gone.
EFI_STATUS Usable(EmuFile *F) {
  if (F == nullptr) return EFI_INVALID_PARAMETER;
  if (!F->Valid) return EFI_NO_MEDIA;
  return EFI_SUCCESS;
}

// Declared ahead because the calls form a ring: NewFile needs FillFile, which stores the address
// of FileOpen, which calls NewFile.
void FillFile(EmuFile &F);

// Takes over Fd; FileClose or ForgetVolumeFiles closes it later. The table owns the object, and
// the returned pointer is valid until one of those two erases it.
EmuFile *NewFile(EmuVolume &V, std::vector<std::string> Rel, bool Dir, bool Writable, int Fd) {
  auto F = std::make_unique<EmuFile>();
  FillFile(*F);
  F->Volume = &V;
  F->Rel = std::move(Rel);
  F->Dir = Dir;
  F->Writable = Writable;
  F->Fd = Fd;
  // Taken before the move below, which leaves F empty.
  EmuFile *Raw = F.get();
  OpenTable()[&V][Raw] = std::move(F);
  V.State->OpenFiles++;
  return Raw;
}

// Walks the name one component at a time, matching each against the real folder listing, then
// opens the resulting host path. From a handle on \EFI\BOOT the name "..\Demo" turns Rel from
// {EFI, BOOT} into {EFI} and then {EFI, Demo}.
EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 Mode,
                           UINT64 Attributes) {
  EmuFile *F = FileOf(This);
  EFI_STATUS S = Usable(F);
  if (S != EFI_SUCCESS) return S;
  if (NewHandle == nullptr || FileName == nullptr) return EFI_INVALID_PARAMETER;
  // Read, read/write and read/write/create are the accepted combinations; write alone or create
  // without write is refused.
  if (Mode != EFI_FILE_MODE_READ && Mode != (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE) &&
      Mode != (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE)) {
    return EFI_INVALID_PARAMETER;
  }
  EmuVolume &V = *F->Volume;
  bool Write = (Mode & EFI_FILE_MODE_WRITE) != 0;
  bool Create = (Mode & EFI_FILE_MODE_CREATE) != 0;
  // Tested before the walk, so a read-only volume never gets as far as creating anything.
  if (Write && V.ReadOnly) return EFI_WRITE_PROTECTED;

  std::u16string Name(FileName);
  std::vector<std::string> Rel;
  // A name without a leading backslash is relative to the handle. For a file handle that means the
  // folder holding it, hence the pop. A leading backslash leaves Rel empty, which is the root.
  if (Name.empty() || Name[0] != u'\\') {
    Rel = F->Rel;
    if (!F->Dir && !Rel.empty()) Rel.pop_back();
  }
  std::vector<std::u16string> Parts;
  std::u16string Cur;
  // "\EFI\BOOT\" splits into "", "EFI", "BOOT" and "". The empty parts are skipped in the walk, so
  // doubled and trailing backslashes do no harm.
  for (char16_t C : Name) {
    if (C == u'\\') {
      Parts.push_back(Cur);
      Cur.clear();
    } else {
      Cur += C;
    }
  }
  Parts.push_back(Cur);
  for (size_t I = 0; I < Parts.size(); I++) {
    const std::u16string &Part = Parts[I];
    if (Part.empty() || Part == u".") continue;
    if (Part == u"..") {
      // At the root there is nothing to pop, so ".." there stays at the root.
      if (!Rel.empty()) Rel.pop_back();
      continue;
    }
    std::string Want = ToUtf8(Part);
    // The host would take '/' as a separator, turning one component into several.
    if (Want.find('/') != std::string::npos || Want.find('\0') != std::string::npos) return EFI_INVALID_PARAMETER;
    fs::path Dir = HostPath(V, Rel);
    std::string Found;
    // Takes the host's spelling of the first match. Sorting puts upper case first, so with both
    // "BOOT" and "boot" present, "BOOT" is found.
    for (const std::string &Entry : Listing(Dir)) {
      if (SameNameNoCase(Entry, Want)) {
        Found = Entry;
        break;
      }
    }
    // A component counts as last when only empty or "." parts follow, so creating "\new\" works
    // like creating "\new".
    bool Last = true;
    for (size_t J = I + 1; J < Parts.size(); J++) {
      if (!Parts[J].empty() && Parts[J] != u".") Last = false;
    }
    if (Found.empty()) {
      // Only the final component can be created; a missing parent folder is an error even in
      // create mode.
      if (!Create || !Last) return EFI_NOT_FOUND;
      fs::path Target = Dir / Want;
      std::error_code Ec;
      // Attributes matter just here, when something new is made. For an existing entry its kind on
      // the host decides.
      if ((Attributes & EFI_FILE_DIRECTORY) != 0) {
        if (!fs::create_directory(Target, Ec)) return EFI_DEVICE_ERROR;
      } else {
        // Makes the empty file and closes it again; the common code after the walk opens the
        // descriptor that the handle keeps.
        int Fd = ::open(Target.c_str(), O_CREAT | O_RDWR, 0644);
        if (Fd < 0) return EFI_DEVICE_ERROR;
        ::close(Fd);
      }
      Found = Want;
    }
    Rel.push_back(Found);
  }
  fs::path Host = HostPath(V, Rel);
  std::error_code Ec;
  bool IsDir = fs::is_directory(Host, Ec);
  if (!IsDir && !fs::is_regular_file(Host, Ec)) return EFI_NOT_FOUND;
  int Fd = -1;
  if (!IsDir) {
    Fd = ::open(Host.c_str(), Write ? O_RDWR : O_RDONLY);
    if (Fd < 0) return Write ? EFI_ACCESS_DENIED : EFI_DEVICE_ERROR;
  }
  *NewHandle = &NewFile(V, Rel, IsDir, Write, Fd)->Proto;
  return EFI_SUCCESS;
}

// Does not ask for Valid, because handles of ejected media still have to be released. After the
// erase the EmuFile is gone and This must not be used again.
EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL *This) {
  EmuFile *F = FileOf(This);
  if (F == nullptr) return EFI_INVALID_PARAMETER;
  // Read now, since the erase below destroys F while the counter still has to be lowered.
  StorageState *State = F->Volume->State;
  auto &Files = OpenTable()[F->Volume];
  if (Files.find(F) == Files.end()) return EFI_INVALID_PARAMETER;
  if (F->Fd >= 0) ::close(F->Fd);
  Files.erase(F);
  State->OpenFiles--;
  return EFI_SUCCESS;
}

// Closes the handle whatever the outcome, and reports a failed removal as a warning. The root is
// refused, and a folder that still has entries fails in fs::remove.
EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL *This) {
  EmuFile *F = FileOf(This);
  if (F == nullptr) return EFI_INVALID_PARAMETER;
  // The verdict and the host path are worked out first, because FileClose frees F.
  bool Ok = F->Valid && F->Writable && !F->Rel.empty();
  fs::path Host = HostPath(*F->Volume, F->Rel);
  FileClose(This);
  if (!Ok) return EFI_WARN_DELETE_FAILURE;
  std::error_code Ec;
  return fs::remove(Host, Ec) ? EFI_SUCCESS : EFI_WARN_DELETE_FAILURE;
}

EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  EmuFile *F = FileOf(This);
  EFI_STATUS S = Usable(F);
  if (S != EFI_SUCCESS) return S;
  if (BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) return EFI_INVALID_PARAMETER;
  if (F->Dir) {
    std::vector<std::string> Names = Listing(HostPath(*F->Volume, F->Rel));
    // The end of a directory is success with a size of zero. The listing is read afresh on each
    // call, so DirIndex counts within the folder's present contents.
    if (F->DirIndex >= Names.size()) {
      *BufferSize = 0;
      return EFI_SUCCESS;
    }
    std::vector<UINT8> Info =
        FileInfoOf(HostPath(*F->Volume, F->Rel) / Names[F->DirIndex], ToUtf16(Names[F->DirIndex]), F->Volume->ReadOnly);
    // DirIndex has not moved yet, so a retry with the larger buffer gets the same entry.
    if (*BufferSize < Info.size()) {
      *BufferSize = Info.size();
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(Buffer, Info.data(), Info.size());
    *BufferSize = Info.size();
    F->DirIndex++;
    return EFI_SUCCESS;
  }
  struct stat St {};
  if (::fstat(F->Fd, &St) != 0) return EFI_DEVICE_ERROR;
  UINT64 Size = static_cast<UINT64>(St.st_size);
  // Also keeps Size - Pos below from wrapping round.
  if (F->Pos > Size) return EFI_DEVICE_ERROR;
  // Cuts the request to what is left: size 100, position 90 and a 64-byte buffer read 10 bytes. At
  // the exact end this is 0, which tells the caller the file is finished.
  UINTN Want = static_cast<UINTN>(std::min<UINT64>(*BufferSize, Size - F->Pos));
  ssize_t Got = Want == 0 ? 0 : ::pread(F->Fd, Buffer, Want, static_cast<off_t>(F->Pos));
  if (Got < 0) return EFI_DEVICE_ERROR;
  F->Pos += static_cast<UINT64>(Got);
  *BufferSize = static_cast<UINTN>(Got);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  EmuFile *F = FileOf(This);
  EFI_STATUS S = Usable(F);
  if (S != EFI_SUCCESS) return S;
  if (BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) return EFI_INVALID_PARAMETER;
  if (F->Dir) return EFI_UNSUPPORTED;
  if (F->Volume->ReadOnly) return EFI_WRITE_PROTECTED;
  if (!F->Writable) return EFI_ACCESS_DENIED;
  // Writing beyond the end makes the file longer, and the host fills any gap with zeros. Pos and
  // BufferSize then follow the count the host took.
  ssize_t Put = *BufferSize == 0 ? 0 : ::pwrite(F->Fd, Buffer, *BufferSize, static_cast<off_t>(F->Pos));
  if (Put < 0) {
    *BufferSize = 0;
    return EFI_DEVICE_ERROR;
  }
  F->Pos += static_cast<UINT64>(Put);
  *BufferSize = static_cast<UINTN>(Put);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  EmuFile *F = FileOf(This);
  EFI_STATUS S = Usable(F);
  if (S != EFI_SUCCESS) return S;
  if (Position == nullptr) return EFI_INVALID_PARAMETER;
  if (F->Dir) return EFI_UNSUPPORTED;
  *Position = F->Pos;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  EmuFile *F = FileOf(This);
  EFI_STATUS S = Usable(F);
  if (S != EFI_SUCCESS) return S;
  if (F->Dir) {
    // A directory has no byte offsets; zero is accepted and means start the listing again.
    if (Position != 0) return EFI_UNSUPPORTED;
    F->DirIndex = 0;
    return EFI_SUCCESS;
  }
  // All ones asks for the end of the file. Other values are stored unchecked: past the end,
  // FileRead fails while FileWrite extends the file.
  if (Position == ~0ULL) {
    struct stat St {};
    if (::fstat(F->Fd, &St) != 0) return EFI_DEVICE_ERROR;
    F->Pos = static_cast<UINT64>(St.st_size);
  } else {
    F->Pos = Position;
  }
  return EFI_SUCCESS;
}

// The size is tested before the pointer, so a caller may ask for the length with size 0 and a null
// buffer. Each caller's data has at least a two-byte terminator, so size 0 always ends in that
// branch.
EFI_STATUS CopyOut(const std::vector<UINT8> &Data, UINTN *BufferSize, VOID *Buffer) {
  if (*BufferSize < Data.size()) {
    *BufferSize = Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) return EFI_INVALID_PARAMETER;
  std::memcpy(Buffer, Data.data(), Data.size());
  *BufferSize = Data.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN *BufferSize, VOID *Buffer) {
  EmuFile *F = FileOf(This);
  EFI_STATUS S = Usable(F);
  if (S != EFI_SUCCESS) return S;
  if (Type == nullptr || BufferSize == nullptr) return EFI_INVALID_PARAMETER;
  EmuVolume &V = *F->Volume;
  if (GuidEqual(Type, &gEfiFileInfoGuid)) {
    // The root has no name of its own and reports an empty one.
    std::u16string Name = F->Rel.empty() ? std::u16string() : ToUtf16(F->Rel.back());
    return CopyOut(FileInfoOf(HostPath(V, F->Rel), Name, V.ReadOnly), BufferSize, Buffer);
  }
  if (GuidEqual(Type, &gEfiFileSystemInfoGuid)) {
    std::vector<UINT8> B(SIZE_OF_EFI_FILE_SYSTEM_INFO + 2 * (V.Label.size() + 1), 0);
    EFI_FILE_SYSTEM_INFO *Info = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(B.data());
    Info->Size = B.size();
    Info->ReadOnly = V.ReadOnly;
    Info->VolumeSize = V.SizeBytes;
    // Usage is summed over the host folder on each query, so it follows changes made outside, at a
    // cost that grows with the tree.
    UINT64 Used = 0;
    std::error_code Ec;
    for (fs::recursive_directory_iterator It(V.Folder, Ec), End; !Ec && It != End; It.increment(Ec)) {
      if (It->is_regular_file(Ec)) Used += It->file_size(Ec);
    }
    // The folder can hold more than the volume's nominal size. A 100 MiB volume with 30 MiB of
    // files reports 70 MiB free, with 120 MiB it reports 0 instead of wrapping.
    Info->FreeSpace = Used < V.SizeBytes ? V.SizeBytes - Used : 0;
    Info->BlockSize = V.BlockSize;
    std::memcpy(B.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO, V.Label.c_str(), 2 * (V.Label.size() + 1));
    return CopyOut(B, BufferSize, Buffer);
  }
  if (GuidEqual(Type, &gEfiFileSystemVolumeLabelInfoIdGuid)) {
    std::vector<UINT8> B(2 * (V.Label.size() + 1), 0);
    std::memcpy(B.data(), V.Label.c_str(), B.size());
    return CopyOut(B, BufferSize, Buffer);
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FileSetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN BufferSize, VOID *Buffer) {
  EmuFile *F = FileOf(This);
  EFI_STATUS S = Usable(F);
  if (S != EFI_SUCCESS) return S;
  if (Type == nullptr || Buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (F->Volume->ReadOnly) return EFI_WRITE_PROTECTED;
  if (GuidEqual(Type, &gEfiFileInfoGuid)) {
    if (BufferSize < SIZE_OF_EFI_FILE_INFO) return EFI_BAD_BUFFER_SIZE;
    const EFI_FILE_INFO *Info = static_cast<const EFI_FILE_INFO *>(Buffer);
    if (!F->Dir) {
      if (!F->Writable) return EFI_ACCESS_DENIED;
      if (::ftruncate(F->Fd, static_cast<off_t>(Info->FileSize)) != 0) return EFI_DEVICE_ERROR;
    }
    return EFI_SUCCESS;
  }
  if (GuidEqual(Type, &gEfiFileSystemVolumeLabelInfoIdGuid) || GuidEqual(Type, &gEfiFileSystemInfoGuid)) {
    // The label stands after the fixed header in one record type and at the very start in the
    // other; the rest of the branch is common to both.
    size_t At = GuidEqual(Type, &gEfiFileSystemInfoGuid) ? SIZE_OF_EFI_FILE_SYSTEM_INFO : 0;
    if (BufferSize < At + 2) return EFI_BAD_BUFFER_SIZE;
    const CHAR16 *Label = reinterpret_cast<const CHAR16 *>(static_cast<const UINT8 *>(Buffer) + At);
    std::u16string New;
    // Stops at the terminator or at the buffer's end, whichever is first. With At 0 and 6 bytes at
    // most three units are read.
    for (size_t I = 0; At + 2 * I + 2 <= BufferSize && Label[I] != 0; I++) New += Label[I];
    F->Volume->Label = New;
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

// Writes go straight to the host file and nothing is held back here, so checking the handle is
// enough.
EFI_STATUS EFIAPI FileFlush(EFI_FILE_PROTOCOL *This) { return Usable(FileOf(This)); }

void FillFile(EmuFile &F) {
  // Clears the protocol part alone, since the rest of EmuFile holds live C++ objects. Entries not
  // assigned below stay null.
  std::memset(&F.Proto, 0, sizeof(F.Proto));
  F.Proto.Revision = EFI_FILE_PROTOCOL_REVISION;
  F.Proto.Open = FileOpen;
  F.Proto.Close = FileClose;
  F.Proto.Delete = FileDelete;
  F.Proto.Read = FileRead;
  F.Proto.Write = FileWrite;
  F.Proto.GetPosition = FileGetPosition;
  F.Proto.SetPosition = FileSetPosition;
  F.Proto.GetInfo = FileGetInfo;
  F.Proto.SetInfo = FileSetInfo;
  F.Proto.Flush = FileFlush;
}

// Each call makes a separate root handle that the caller has to close. A pointer kept from before
// an eject gets EFI_NO_MEDIA through the Installed test.
EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root) {
  if (This == nullptr || Root == nullptr) return EFI_INVALID_PARAMETER;
  EmuVolume *V = reinterpret_cast<SfsBlock *>(This)->Volume;
  if (!V->Installed) return EFI_NO_MEDIA;
  std::error_code Ec;
  if (!fs::is_directory(V->Folder, Ec)) return EFI_DEVICE_ERROR;
  *Root = &NewFile(*V, {}, true, !V->ReadOnly, -1)->Proto;
  return EFI_SUCCESS;
}

}  // namespace

// Stores the volume's address, so the EmuVolume must stay where it is from now on.
void FillSimpleFileSystem(EmuVolume &Volume) {
  Volume.Sfs.Proto.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  Volume.Sfs.Proto.OpenVolume = OpenVolume;
  Volume.Sfs.Volume = &Volume;
}

// Marks handles dead without freeing them, as callers still hold the pointers. Their descriptors
// stay open until FileClose, and inserting the media again does not revive them.
void InvalidateVolumeFiles(EmuVolume &Volume) {
  for (auto &Entry : OpenTable()[&Volume]) {
    Entry.second->Valid = false;
  }
}

// Unlike invalidation this frees the file objects, so handles still held by callers dangle
// afterwards.
void ForgetVolumeFiles(EmuVolume &Volume) {
  auto &Table = OpenTable();
  auto It = Table.find(&Volume);
  if (It == Table.end()) return;
  for (auto &Entry : It->second) {
    if (Entry.second->Fd >= 0) ::close(Entry.second->Fd);
  }
  Table.erase(It);
}

}  // namespace emu
