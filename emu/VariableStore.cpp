// The variable store: UEFI variable rules and the non-volatile store file.
#include "emu/VariableStore.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "efi/Guids.h"
#include "emu/PlatformImpl.h"

namespace emu {

namespace {

// Keeps variables in one vector keyed by name and GUID, and moves the non-volatile ones to and
// from a checksummed file image. The calls returning EFI_STATUS check their arguments and enforce
// limits, read-only entries and armed failures before touching the vector; Get, Set and Delete
// work on it directly, without those checks. Vector order is also the enumeration order of
// GetNextVariableName. Loading builds a separate list first and replaces the non-volatile
// variables only once the whole image has been accepted.
constexpr UINT32 kKnownAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                    EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_HARDWARE_ERROR_RECORD |
                                    0x10U /* authenticated write (deprecated) */ |
                                    EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_APPEND_WRITE;
// Counts characters without the terminator; SetVariable, GetVariable and the file parser share
// this limit.
constexpr size_t kMaxNameChars = 1024;

const char kMagic[8] = {'A', 'M', '4', 'N', 'V', 'R', 'A', 'M'};
constexpr UINT32 kVersion = 1;
// Fixes the offsets ParseNonVolatile reads: version at 8, count at 12, first record at 16.
constexpr size_t kHeaderBytes = 8 + 4 + 4;        // magic, version, record count
constexpr size_t kRecordHeaderBytes = 16 + 4 + 4 + 4;  // GUID, attributes, name bytes, data bytes

// Appends the low byte first, whatever the host's byte order: 1 becomes 01 00 00 00.
void PutU32(std::vector<UINT8> *Out, UINT32 Value) {
  for (int Shift = 0; Shift < 32; Shift += 8) {
    Out->push_back(static_cast<UINT8>(Value >> Shift));
  }
}

// Reads the byte order PutU32 writes. The caller must have checked that four bytes are there.
UINT32 GetU32(const UINT8 *P) {
  return static_cast<UINT32>(P[0]) | (static_cast<UINT32>(P[1]) << 8) | (static_cast<UINT32>(P[2]) << 16) |
         (static_cast<UINT32>(P[3]) << 24);
}

// Always returns false, so a parser can report and leave in one statement; Error may be null.
bool Fail(std::string *Error, const char *Text) {
  if (Error != nullptr) {
    *Error = Text;
  }
  return false;
}

}  // namespace

// Copies up to the terminator and returns false if none turns up in the first MaxChars + 1
// characters. With MaxChars 3 it reads at most Name[0] to Name[3], so a name of exactly three
// characters still passes. On false, Out holds the characters read so far.
bool ReadUcs2Name(const CHAR16 *Name, size_t MaxChars, std::u16string *Out) {
  Out->clear();
  for (size_t I = 0; I <= MaxChars; I++) {
    if (Name[I] == 0) {
      return true;
    }
    Out->push_back(Name[I]);
  }
  return false;
}

// Linear search that returns the first match. The pointer goes stale once vars_ grows, erases or
// is replaced.
Variable *VariableStore::Find(const std::u16string &Name, const EFI_GUID &Guid) {
  for (Variable &V : vars_) {
    if (V.Name == Name && GuidEqual(&V.Guid, &Guid)) {
      return &V;
    }
  }
  return nullptr;
}

// The cast lets both overloads share one search; the other overload modifies nothing itself.
const Variable *VariableStore::Find(const std::u16string &Name, const EFI_GUID &Guid) const {
  return const_cast<VariableStore *>(this)->Find(Name, Guid);
}

// Counts each name with its terminator, two bytes per character, plus the data; volatile variables
// count too. A 4-character name with 10 data bytes takes 5 * 2 + 10 = 20.
size_t VariableStore::UsedBytes() const {
  size_t Total = 0;
  for (const Variable &V : vars_) {
    Total += (V.Name.size() + 1) * 2 + V.Data.size();
  }
  return Total;
}

bool VariableStore::Exists(const std::u16string &Name, const EFI_GUID &Guid) const {
  return Find(Name, Guid) != nullptr;
}

// Either output may be null. When the variable is missing, both are left as they were.
bool VariableStore::Get(const std::u16string &Name, const EFI_GUID &Guid, std::vector<UINT8> *Data,
                        UINT32 *Attributes) const {
  const Variable *V = Find(Name, Guid);
  if (V == nullptr) {
    return false;
  }
  if (Data != nullptr) {
    *Data = V->Data;
  }
  if (Attributes != nullptr) {
    *Attributes = V->Attributes;
  }
  return true;
}

// A missing variable and one with empty data give the same result; Exists tells them apart.
std::vector<UINT8> VariableStore::GetOr(const std::u16string &Name, const EFI_GUID &Guid) const {
  const Variable *V = Find(Name, Guid);
  return V != nullptr ? V->Data : std::vector<UINT8>();
}

// Overwrites in place, so an existing variable keeps its enumeration position; a new one goes
// last. Sizes, attributes and read-only entries are not checked here, SetVariable does that before
// calling.
void VariableStore::Set(const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes,
                        const std::vector<UINT8> &Data) {
  Variable *V = Find(Name, Guid);
  if (V != nullptr) {
    V->Attributes = Attributes;
    V->Data = Data;
  } else {
    vars_.push_back(Variable{Name, Guid, Attributes, Data});
  }
}

bool VariableStore::Delete(const std::u16string &Name, const EFI_GUID &Guid) {
  for (auto It = vars_.begin(); It != vars_.end(); ++It) {
    if (It->Name == Name && GuidEqual(&It->Guid, &Guid)) {
      vars_.erase(It);
      return true;
    }
  }
  return false;
}

void VariableStore::Clear() { vars_.clear(); }

// Arms the next Count SetVariable calls that pass the argument, size and read-only checks to
// return Status without changing anything. A new call replaces the old count, and 0 disarms it.
void VariableStore::FailSetVariable(EFI_STATUS Status, size_t Count) {
  failSetStatus_ = Status;
  failSetCount_ = Count;
}

// The GetVariable counterpart: a failure is used up after the name checks but before the lookup,
// so it also hits names that do not exist.
void VariableStore::FailGetVariable(EFI_STATUS Status, size_t Count) {
  failGetStatus_ = Status;
  failGetCount_ = Count;
}

// Takes effect in SetVariable only. The variable need not exist yet, in which case its creation is
// refused as well.
void VariableStore::SetReadOnly(const std::u16string &Name, const EFI_GUID &Guid) {
  readOnly_.emplace_back(Name, Guid);
}

EFI_STATUS VariableStore::GetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes,
                                      UINTN *DataSize, VOID *Data) {
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Key;
  if (!ReadUcs2Name(Name, kMaxNameChars, &Key)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Key.empty()) {
    return EFI_NOT_FOUND;
  }
  if (failGetCount_ > 0) {
    failGetCount_--;
    return failGetStatus_;
  }
  const Variable *V = Find(Key, *Guid);
  if (V == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (Attributes != nullptr) {
    *Attributes = V->Attributes;
  }
  // Tested before Data, so a caller can pass size 0 and a null Data to learn the size. Attributes
  // has already been filled in by then.
  if (*DataSize < V->Data.size()) {
    *DataSize = V->Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::memcpy(Data, V->Data.data(), V->Data.size());
  *DataSize = V->Data.size();
  return EFI_SUCCESS;
}

// Takes the previous name and GUID as the position and returns the entry after it in vars_; an
// empty name starts from the beginning.
EFI_STATUS VariableStore::GetNextVariableName(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Guid) const {
  if (NameSize == nullptr || Name == nullptr || Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The current name must end within the buffer the caller gave.
  size_t MaxChars = *NameSize / sizeof(CHAR16);
  std::u16string Current;
  // MaxChars - 1 leaves room for the terminator: a NameSize of 8 bytes is 4 characters, so only
  // Name[0] to Name[3] are read. The zero test keeps the subtraction from wrapping.
  if (MaxChars == 0 || !ReadUcs2Name(Name, MaxChars - 1, &Current)) {
    return EFI_INVALID_PARAMETER;
  }
  size_t Next = 0;
  if (!Current.empty()) {
    size_t Index = 0;
    while (Index < vars_.size() && !(vars_[Index].Name == Current && GuidEqual(&vars_[Index].Guid, Guid))) {
      Index++;
    }
    // The position is found by name, so deleting the variable just returned ends the enumeration
    // with this error.
    if (Index == vars_.size()) {
      return EFI_INVALID_PARAMETER;
    }
    Next = Index + 1;
  }
  if (Next >= vars_.size()) {
    return EFI_NOT_FOUND;
  }
  const Variable &V = vars_[Next];
  UINTN Needed = (V.Name.size() + 1) * sizeof(CHAR16);
  // Name and Guid stay untouched here, so the caller can retry with a larger buffer holding the
  // same previous name.
  if (*NameSize < Needed) {
    *NameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Name, V.Name.c_str(), Needed);
  *Guid = V.Guid;
  *NameSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::SetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize,
                                      const VOID *Data) {
  if (Name == nullptr || Guid == nullptr || (DataSize != 0 && Data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Key;
  if (!ReadUcs2Name(Name, kMaxNameChars, &Key) || Key.empty()) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & ~kKnownAttributes) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0 && (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // A hardware error record must be both non-volatile and runtime accessible; together with the
  // test above this means boot service access too.
  if ((Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0 &&
      (Attributes & (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_RUNTIME_ACCESS)) !=
          (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_RUNTIME_ACCESS)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & 0x10U) != 0) {
    return EFI_UNSUPPORTED;
  }
  if ((Attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) != 0) {
    return EFI_SECURITY_VIOLATION;  // this platform holds no keys to check an authenticated write
  }
  // DataSize is tested alone first, so the sum with the name bytes cannot wrap on a huge value.
  if (DataSize > kMaxVariableSize || (Key.size() + 1) * 2 + DataSize > kMaxVariableSize) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (auto &Entry : readOnly_) {
    if (Entry.first == Key && GuidEqual(&Entry.second, Guid)) {
      return EFI_WRITE_PROTECTED;
    }
  }
  // Comes after the validation and read-only tests, so calls rejected there do not use up an armed
  // failure.
  if (failSetCount_ > 0) {
    failSetCount_--;
    return failSetStatus_;
  }
  const bool Append = (Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  // APPEND_WRITE describes the call, not the variable, so it is dropped before comparing or
  // storing attributes.
  const UINT32 Stored = Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  Variable *V = Find(Key, *Guid);
  // Two ways to delete: no data without append, or neither access attribute. Attributes 0 with 5
  // data bytes deletes; an append of 0 bytes with access attributes does not.
  const bool Delete = (!Append && DataSize == 0) ||
                      (Stored & (EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)) == 0;
  // Stored 0 is let through because it is a delete request. A delete with nonzero attributes still
  // has to match the variable.
  if (V != nullptr && Stored != 0 && Stored != V->Attributes) {
    return EFI_INVALID_PARAMETER;  // the attributes of a variable cannot change
  }
  if (Delete) {
    if (V == nullptr) {
      return EFI_NOT_FOUND;
    }
    // The local bool Delete hides the method, hence the explicit this.
    this->Delete(Key, *Guid);
    return EFI_SUCCESS;
  }
  const auto *Bytes = static_cast<const UINT8 *>(Data);
  // An append to a missing variable falls through and creates it with the given data; an empty
  // append succeeds without creating anything.
  if (Append) {
    if (DataSize == 0) {
      return EFI_SUCCESS;
    }
    if (V != nullptr) {
      if (V->Data.size() + DataSize > kMaxVariableSize || UsedBytes() + DataSize > kMaxStoreSize) {
        return EFI_OUT_OF_RESOURCES;
      }
      V->Data.insert(V->Data.end(), Bytes, Bytes + DataSize);
      return EFI_SUCCESS;
    }
  }
  // The old copy's bytes are given back before the limit test, since Set replaces it. With 100
  // bytes used, an old entry of 30 and a new one of 40, the total tested is 110.
  size_t OldBytes = V != nullptr ? (V->Name.size() + 1) * 2 + V->Data.size() : 0;
  if (UsedBytes() - OldBytes + (Key.size() + 1) * 2 + DataSize > kMaxStoreSize) {
    return EFI_OUT_OF_RESOURCES;
  }
  Set(Key, *Guid, Stored, std::vector<UINT8>(Bytes, Bytes + DataSize));
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::QueryVariableInfo(UINT32 Attributes, UINT64 *MaximumStorage, UINT64 *Remaining,
                                            UINT64 *MaximumVariable) const {
  if (MaximumStorage == nullptr || Remaining == nullptr || MaximumVariable == nullptr ||
      (Attributes & (EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  *MaximumStorage = kMaxStoreSize;
  *Remaining = kMaxStoreSize - UsedBytes();
  *MaximumVariable = kMaxVariableSize;
  return EFI_SUCCESS;
}

// Layout is header, records, then a CRC over everything before it. One variable with a 4-character
// name and 1 data byte gives 16 + (28 + 8 + 1) + 4 = 57 bytes.
std::vector<UINT8> VariableStore::SerializeNonVolatile() const {
  std::vector<UINT8> Out(kMagic, kMagic + sizeof(kMagic));
  PutU32(&Out, kVersion);
  UINT32 Count = 0;
  // The count precedes the records, so it takes a pass of its own with the same filter as the loop
  // below.
  for (const Variable &V : vars_) {
    Count += (V.Attributes & EFI_VARIABLE_NON_VOLATILE) != 0 ? 1 : 0;
  }
  PutU32(&Out, Count);
  for (const Variable &V : vars_) {
    if ((V.Attributes & EFI_VARIABLE_NON_VOLATILE) == 0) {
      continue;
    }
    const auto *Guid = reinterpret_cast<const UINT8 *>(&V.Guid);
    Out.insert(Out.end(), Guid, Guid + sizeof(EFI_GUID));
    PutU32(&Out, V.Attributes);
    // Names are stored without a terminator; the length is in bytes, two per character.
    PutU32(&Out, static_cast<UINT32>(V.Name.size() * 2));
    PutU32(&Out, static_cast<UINT32>(V.Data.size()));
    for (char16_t C : V.Name) {
      Out.push_back(static_cast<UINT8>(C));
      Out.push_back(static_cast<UINT8>(C >> 8));
    }
    Out.insert(Out.end(), V.Data.begin(), V.Data.end());
  }
  PutU32(&Out, Crc32(Out.data(), Out.size()));
  return Out;
}

// Each failure returns before vars_ is touched, so a rejected image leaves the store as it was.
bool VariableStore::ParseNonVolatile(const std::vector<UINT8> &Bytes, std::string *Error) {
  if (Bytes.size() < kHeaderBytes + 4) {
    return Fail(Error, "store file too short");
  }
  if (std::memcmp(Bytes.data(), kMagic, sizeof(kMagic)) != 0) {
    return Fail(Error, "not a variable store file");
  }
  if (GetU32(Bytes.data() + 8) != kVersion) {
    return Fail(Error, "unknown store file version");
  }
  // Body excludes the trailing CRC and is the end limit for all records.
  const size_t Body = Bytes.size() - 4;
  if (Crc32(Bytes.data(), Body) != GetU32(Bytes.data() + Body)) {
    return Fail(Error, "store file CRC mismatch");
  }
  const UINT32 Count = GetU32(Bytes.data() + 12);
  std::vector<Variable> Loaded;
  size_t Offset = kHeaderBytes;
  size_t Total = 0;
  for (UINT32 Index = 0; Index < Count; Index++) {
    // Offset never passes Body, because each advance is checked first, so this subtraction cannot
    // wrap.
    if (Body - Offset < kRecordHeaderBytes) {
      return Fail(Error, "store record header past the end");
    }
    Variable V;
    std::memcpy(&V.Guid, Bytes.data() + Offset, sizeof(EFI_GUID));
    V.Attributes = GetU32(Bytes.data() + Offset + 16);
    const UINT32 NameBytes = GetU32(Bytes.data() + Offset + 20);
    const UINT32 DataBytes = GetU32(Bytes.data() + Offset + 24);
    Offset += kRecordHeaderBytes;
    // The name length is bounded before it enters the sum, and size_t widens the data length.
    if (NameBytes == 0 || NameBytes % 2 != 0 || NameBytes / 2 > kMaxNameChars || DataBytes == 0 ||
        DataBytes > kMaxVariableSize || NameBytes + 2 + static_cast<size_t>(DataBytes) > kMaxVariableSize) {
      return Fail(Error, "store record with a bad name or data length");
    }
    if (Body - Offset < static_cast<size_t>(NameBytes) + DataBytes) {
      return Fail(Error, "store record past the end");
    }
    if ((V.Attributes & EFI_VARIABLE_NON_VOLATILE) == 0 || (V.Attributes & ~kKnownAttributes) != 0 ||
        (V.Attributes & EFI_VARIABLE_APPEND_WRITE) != 0 ||
        (V.Attributes & (EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)) == 0) {
      return Fail(Error, "store record with bad attributes");
    }
    for (UINT32 I = 0; I < NameBytes; I += 2) {
      char16_t C = static_cast<char16_t>(Bytes[Offset + I] | (Bytes[Offset + I + 1] << 8));
      // ReadUcs2Name stops at a null, so no caller's name could ever match such a variable.
      if (C == 0) {
        return Fail(Error, "store record name holds a null character");
      }
      V.Name.push_back(C);
    }
    Offset += NameBytes;
    V.Data.assign(Bytes.begin() + static_cast<std::ptrdiff_t>(Offset),
                  Bytes.begin() + static_cast<std::ptrdiff_t>(Offset + DataBytes));
    Offset += DataBytes;
    for (const Variable &Other : Loaded) {
      if (Other.Name == V.Name && GuidEqual(&Other.Guid, &V.Guid)) {
        return Fail(Error, "store holds a variable twice");
      }
    }
    // Adds 2 for the terminator the file omits, matching how UsedBytes counts.
    Total += NameBytes + 2 + DataBytes;
    if (Total > kMaxStoreSize) {
      return Fail(Error, "store larger than the variable space");
    }
    Loaded.push_back(std::move(V));
  }
  // Catches a record count smaller than the records present, even when the CRC matches.
  if (Offset != Body) {
    return Fail(Error, "store file has bytes after its records");
  }
  // Volatile variables survive a load and are placed after the loaded ones; the previous
  // non-volatile ones are dropped, even if absent from the image.
  std::vector<Variable> Kept;
  for (Variable &V : vars_) {
    if ((V.Attributes & EFI_VARIABLE_NON_VOLATILE) == 0) {
      Kept.push_back(std::move(V));
    }
  }
  vars_ = std::move(Loaded);
  vars_.insert(vars_.end(), Kept.begin(), Kept.end());
  return true;
}

bool VariableStore::LoadFile(const std::string &Path, std::string *Error) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    return Fail(Error, "cannot open the store file");
  }
  std::vector<UINT8> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (In.bad()) {
    return Fail(Error, "cannot read the store file");
  }
  return ParseNonVolatile(Bytes, Error);
}

// Writes to a sibling ".tmp" file and renames it over Path, so a failed open or write returns
// false with the existing file untouched.
bool VariableStore::SaveFile(const std::string &Path) const {
  std::vector<UINT8> Bytes = SerializeNonVolatile();
  std::string Temp = Path + ".tmp";
  {
    // The enclosing block closes the stream, which flushes its buffer, before the rename.
    std::ofstream Out(Temp, std::ios::binary | std::ios::trunc);
    if (!Out) {
      return false;
    }
    Out.write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    if (!Out) {
      return false;
    }
  }
  return std::rename(Temp.c_str(), Path.c_str()) == 0;
}

}  // namespace emu
