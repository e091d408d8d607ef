// Package bytes for the HII service tests, written out by hand so that tests can also
// build the malformed ones, and a fixture with the HII services on a fresh platform.
#ifndef TESTS_EMU_HII_FIXTURES_H
#define TESTS_EMU_HII_FIXTURES_H

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "efi/HiiPackages.h"
#include "efi/Ifr.h"
#include "efi/Protocol/HiiDatabase.h"
#include "emu/hii/EmuHii.h"
#include "tests/emu/notify_probe.h"

namespace hiitest {

using Bytes = std::vector<UINT8>;

inline void Put16(Bytes *B, UINT16 V) {
  B->push_back((UINT8)V);
  B->push_back((UINT8)(V >> 8));
}
inline void Put32(Bytes *B, UINT32 V) {
  for (int S = 0; S < 32; S += 8) B->push_back((UINT8)(V >> S));
}
inline void PutGuid(Bytes *B, const EFI_GUID &G) {
  const UINT8 *P = reinterpret_cast<const UINT8 *>(&G);
  B->insert(B->end(), P, P + sizeof(G));
}
inline void PutUcs2(Bytes *B, const std::u16string &S) {
  for (char16_t C : S) Put16(B, (UINT16)C);
  Put16(B, 0);
}

// A package of Type around Body (the header's length counts the header).
inline Bytes Package(UINT8 Type, const Bytes &Body) {
  Bytes B;
  Put32(&B, (UINT32)(Body.size() + 4) | ((UINT32)Type << 24));
  B.insert(B.end(), Body.begin(), Body.end());
  return B;
}

// List header, packages, END.
inline Bytes List(const EFI_GUID &Guid, const std::vector<Bytes> &Packages) {
  Bytes B(sizeof(EFI_HII_PACKAGE_LIST_HEADER), 0);
  std::memcpy(B.data(), &Guid, sizeof(Guid));
  for (auto &P : Packages) B.insert(B.end(), P.begin(), P.end());
  Bytes End = Package(EFI_HII_PACKAGE_END, {});
  B.insert(B.end(), End.begin(), End.end());
  UINT32 Length = (UINT32)B.size();
  std::memcpy(B.data() + 16, &Length, 4);
  return B;
}

// A string package whose string blocks are Blocks (END not added).
inline Bytes StringPackageRaw(const std::string &Language, const Bytes &Blocks, EFI_STRING_ID LanguageName = 1) {
  Bytes Body;
  UINT32 HdrSize = (UINT32)(46 + Language.size() + 1);
  Put32(&Body, HdrSize);
  Put32(&Body, HdrSize);
  for (int I = 0; I < 16; I++) Put16(&Body, 0);
  Put16(&Body, LanguageName);
  Body.insert(Body.end(), Language.begin(), Language.end());
  Body.push_back(0);
  Body.insert(Body.end(), Blocks.begin(), Blocks.end());
  return Package(EFI_HII_PACKAGE_STRINGS, Body);
}

// UCS-2 blocks for the strings (gaps skipped) and END.
inline Bytes StringPackage(const std::string &Language, const std::map<UINT16, std::u16string> &Strings) {
  Bytes Blocks;
  UINT32 Next = 1;
  for (auto &S : Strings) {
    if (S.first > Next) {
      Blocks.push_back(EFI_HII_SIBT_SKIP2);
      Put16(&Blocks, (UINT16)(S.first - Next));
    }
    Blocks.push_back(EFI_HII_SIBT_STRING_UCS2);
    PutUcs2(&Blocks, S.second);
    Next = S.first + 1u;
  }
  Blocks.push_back(EFI_HII_SIBT_END);
  return StringPackageRaw(Language, Blocks);
}

// IFR opcode bytes: opcode, length with the scope bit, body.
inline Bytes Op(UINT8 Code, const Bytes &Body, bool Scope = false) {
  Bytes B{Code, (UINT8)((Body.size() + 2) | (Scope ? 0x80 : 0))};
  B.insert(B.end(), Body.begin(), Body.end());
  return B;
}

inline Bytes FormSetOpen(const EFI_GUID &Guid) {
  Bytes Body;
  PutGuid(&Body, Guid);
  Put16(&Body, 2);  // title
  Put16(&Body, 3);  // help
  Body.push_back(0);
  return Op(EFI_IFR_FORM_SET_OP, Body, true);
}

inline Bytes VarStore(const EFI_GUID &Guid, UINT16 Id, UINT16 Size, const std::string &Name) {
  Bytes Body;
  PutGuid(&Body, Guid);
  Put16(&Body, Id);
  Put16(&Body, Size);
  Body.insert(Body.end(), Name.begin(), Name.end());
  Body.push_back(0);
  return Op(EFI_IFR_VARSTORE_OP, Body);
}

inline Bytes VarStoreEfi(const EFI_GUID &Guid, UINT16 Id, UINT32 Attributes, UINT16 Size, const std::string &Name) {
  Bytes Body;
  Put16(&Body, Id);
  PutGuid(&Body, Guid);
  Put32(&Body, Attributes);
  Put16(&Body, Size);
  Body.insert(Body.end(), Name.begin(), Name.end());
  Body.push_back(0);
  return Op(EFI_IFR_VARSTORE_EFI_OP, Body);
}

inline Bytes VarStoreNameValue(const EFI_GUID &Guid, UINT16 Id) {
  Bytes Body;
  Put16(&Body, Id);
  PutGuid(&Body, Guid);
  return Op(EFI_IFR_VARSTORE_NAME_VALUE_OP, Body);
}

// A CHECKBOX question on varstore Id at VarInfo (an offset, or a name string id).
inline Bytes Checkbox(UINT16 QuestionId, UINT16 VarStoreId, UINT16 VarInfo) {
  Bytes Body;
  Put16(&Body, 10);  // prompt
  Put16(&Body, 11);  // help
  Put16(&Body, QuestionId);
  Put16(&Body, VarStoreId);
  Put16(&Body, VarInfo);
  Body.push_back(0);  // question flags
  Body.push_back(0);  // checkbox flags
  return Op(EFI_IFR_CHECKBOX_OP, Body);
}

// A form package: FORM_SET scope holding Inner, closed by END.
inline Bytes FormPackage(const EFI_GUID &FormSet, const std::vector<Bytes> &Inner) {
  Bytes Ifr = FormSetOpen(FormSet);
  for (auto &I : Inner) Ifr.insert(Ifr.end(), I.begin(), I.end());
  Bytes End = Op(EFI_IFR_END_OP, {});
  Ifr.insert(Ifr.end(), End.begin(), End.end());
  return Package(EFI_HII_PACKAGE_FORMS, Ifr);
}

inline EFI_GUID G(UINT8 N) { return TestGuid(N); }

// One notification as a notify function saw it.
struct SeenNotify {
  UINT8 Type;
  UINTN Kind;
  EFI_HII_HANDLE Handle;
  Bytes Package;
};

// The fixture: HII services on the platform, and a notify function that records into Seen
// and runs OnNotify (when set) from inside the notification.
class HiiTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Current = this;
  }
  void TearDown() override {
    Current = nullptr;
    PlatformTest::TearDown();
  }

  EFI_HII_DATABASE_PROTOCOL *Db() { return Hii.Database(); }
  EFI_HII_STRING_PROTOCOL *Str() { return Hii.String(); }
  EFI_HII_FONT_PROTOCOL *Font() { return Hii.Font(); }
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() { return Hii.ConfigRouting(); }

  EFI_STATUS NewList(const Bytes &L, EFI_HANDLE Driver, EFI_HII_HANDLE *Handle) {
    return Db()->NewPackageList(Db(), reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(L.data()), Driver,
                                Handle);
  }
  EFI_HANDLE Watch(UINT8 Type, UINTN Mask, const EFI_GUID *Guid = nullptr) {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(Db()->RegisterPackageNotify(Db(), Type, Guid, &Record, Mask, &Handle), EFI_SUCCESS);
    return Handle;
  }
  Bytes Export(EFI_HII_HANDLE Handle) {
    UINTN Size = 0;
    if (Db()->ExportPackageLists(Db(), Handle, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) return {};
    Bytes Out(Size);
    EXPECT_EQ(Db()->ExportPackageLists(Db(), Handle, &Size,
                                       reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Out.data())),
              EFI_SUCCESS);
    return Out;
  }
  std::u16string Get(EFI_HII_HANDLE Handle, const char *Language, EFI_STRING_ID Id, EFI_STATUS *Status = nullptr) {
    CHAR16 Buffer[256] = {};
    UINTN Size = sizeof(Buffer);
    EFI_STATUS S = Str()->GetString(Str(), Language, Handle, Id, Buffer, &Size, nullptr);
    if (Status != nullptr) *Status = S;
    return EFI_ERROR(S) ? std::u16string() : std::u16string(Buffer);
  }

  static EFI_STATUS EFIAPI Record(UINT8 Type, const EFI_GUID *, const EFI_HII_PACKAGE_HEADER *Package,
                                  EFI_HII_HANDLE Handle, EFI_HII_DATABASE_NOTIFY_TYPE Kind) {
    const UINT8 *P = reinterpret_cast<const UINT8 *>(Package);
    UINT32 Length = P[0] | (P[1] << 8) | (P[2] << 16);
    Current->Seen.push_back(SeenNotify{Type, Kind, Handle, Bytes(P, P + Length)});
    if (Current->OnNotify) Current->OnNotify(Current->Seen.back());
    return EFI_SUCCESS;
  }

  static HiiTest *Current;
  emu::HiiServices Hii{P()};
  std::vector<SeenNotify> Seen;
  std::function<void(const SeenNotify &)> OnNotify;
};

inline HiiTest *HiiTest::Current = nullptr;

}  // namespace hiitest

#endif  // TESTS_EMU_HII_FIXTURES_H
