// The UEFI variable store of the emulated platform: the runtime variable services with
// their attribute and size rules, raw access for tests, and a store file for the
// non-volatile variables.
#ifndef EMU_VARIABLE_STORE_H
#define EMU_VARIABLE_STORE_H

#include <cstddef>
#include <string>
#include <vector>

#include "efi/Uefi.h"

namespace emu {

struct Variable {
  std::u16string Name;
  EFI_GUID Guid;
  UINT32 Attributes;
  std::vector<UINT8> Data;
};

class VariableStore {
 public:
  // Name plus data of one variable may not exceed this (SetVariable: EFI_OUT_OF_RESOURCES).
  static constexpr size_t kMaxVariableSize = 64 * 1024;
  // All variables together (names and data) may not exceed this.
  static constexpr size_t kMaxStoreSize = 2 * 1024 * 1024;

  // --- Raw access (no rules, no call log).
  bool Exists(const std::u16string &Name, const EFI_GUID &Guid) const;
  bool Get(const std::u16string &Name, const EFI_GUID &Guid, std::vector<UINT8> *Data,
           UINT32 *Attributes = nullptr) const;
  std::vector<UINT8> GetOr(const std::u16string &Name, const EFI_GUID &Guid) const;  // empty when absent
  void Set(const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, const std::vector<UINT8> &Data);
  bool Delete(const std::u16string &Name, const EFI_GUID &Guid);
  void Clear();
  const std::vector<Variable> &List() const { return vars_; }  // in creation order
  size_t Count() const { return vars_.size(); }

  // --- Failure injection: the next Count SetVariable (or GetVariable) calls answer Status.
  void FailSetVariable(EFI_STATUS Status, size_t Count = 1);
  void FailGetVariable(EFI_STATUS Status, size_t Count = 1);
  // Write protection: SetVariable of this name answers EFI_WRITE_PROTECTED (empty name: none).
  void SetReadOnly(const std::u16string &Name, const EFI_GUID &Guid);

  // --- The runtime services, with the UEFI rules.
  EFI_STATUS GetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize, VOID *Data);
  EFI_STATUS GetNextVariableName(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Guid) const;
  EFI_STATUS SetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize,
                         const VOID *Data);
  EFI_STATUS QueryVariableInfo(UINT32 Attributes, UINT64 *MaximumStorage, UINT64 *Remaining,
                               UINT64 *MaximumVariable) const;

  // --- Store file: magic "AM4NVRAM", version, record count, records, CRC-32 of all before it.
  // Only non-volatile variables are saved. Parse returns false on any malformed byte and
  // then leaves the store unchanged; on success the non-volatile variables are replaced.
  std::vector<UINT8> SerializeNonVolatile() const;
  bool ParseNonVolatile(const std::vector<UINT8> &Bytes, std::string *Error = nullptr);
  bool LoadFile(const std::string &Path, std::string *Error = nullptr);
  bool SaveFile(const std::string &Path) const;

 private:
  Variable *Find(const std::u16string &Name, const EFI_GUID &Guid);
  const Variable *Find(const std::u16string &Name, const EFI_GUID &Guid) const;
  size_t UsedBytes() const;

  std::vector<Variable> vars_;
  EFI_STATUS failSetStatus_ = EFI_SUCCESS;
  size_t failSetCount_ = 0;
  EFI_STATUS failGetStatus_ = EFI_SUCCESS;
  size_t failGetCount_ = 0;
  std::vector<std::pair<std::u16string, EFI_GUID>> readOnly_;
};

// Reads a NUL-terminated UCS-2 name of at most MaxChars characters; false when no
// terminator is found within the limit.
bool ReadUcs2Name(const CHAR16 *Name, size_t MaxChars, std::u16string *Out);

}  // namespace emu

#endif  // EMU_VARIABLE_STORE_H
