// The secure-boot summary "SecureVarPresent", the signature-list check and the publishing of
// the state into the form browser's varstores.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/SecureBootState.h"
#include "efi/Guids.h"
#include "efi/Protocol/FormBrowser2.h"
#include "efi/Protocol/HiiConfig.h"
#include "emu/VariableStore.h"
#include "emu/misc/DigestService.h"
#include "setup_model/Callback.h"
#include "setup_model/HelperLib.h"
#include "tests/common/PlatformTest.h"

namespace {

using Bytes = std::vector<UINT8>;

const EFI_GUID kX509 = {0xA5C059A1, 0x94E4, 0x4AA7, {0x87, 0xB5, 0xAB, 0x15, 0x5C, 0x2B, 0xF0, 0x72}};
const EFI_GUID kRsa2048 = {0x3C5766E8, 0x269C, 0x4E34, {0xAA, 0x14, 0xED, 0x77, 0x6E, 0x85, 0xB3, 0xB6}};
const EFI_GUID kSha256 = {0xC1C41626, 0x504C, 0x4092, {0xAC, 0xA9, 0x41, 0xF9, 0x36, 0x93, 0x43, 0x28}};
// Matches none of the types the check accepts, so a list that carries it must be refused.
const EFI_GUID kUnknown = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
// A signature that holds this text gives its database state 4.
const std::string kReferenceKey = "AM4 demo platform key, not for production use";

// Copies bytes, so the offset need not be aligned, but nothing checks the range: At + 4 must lie
// within the vector.
void Put32(Bytes *B, size_t At, UINT32 V) { std::memcpy(B->data() + At, &V, 4); }

// One EFI_SIGNATURE_LIST of Count signatures, each an owner GUID and Data.
Bytes SignatureList(const EFI_GUID &Type, const Bytes &Data, UINT32 Count = 1, UINT32 HeaderSize = 0) {
  // The fixed part is 28 bytes: the type GUID, then three 32-bit fields for list size, header size
  // and signature size at offsets 16, 20 and 24. The optional header follows as zeros.
  Bytes L(28 + HeaderSize, 0);
  std::memcpy(L.data(), &Type, 16);
  for (UINT32 I = 0; I < Count; I++) {
    Bytes Owner(16, static_cast<UINT8>(0x40 + I));
    L.insert(L.end(), Owner.begin(), Owner.end());
    L.insert(L.end(), Data.begin(), Data.end());
  }
  // The list size is known only once the signatures are appended. Two 32-byte hashes with their
  // 16-byte owners give 28 + 2 * 48 = 124.
  Put32(&L, 16, static_cast<UINT32>(L.size()));
  Put32(&L, 20, HeaderSize);
  Put32(&L, 24, static_cast<UINT32>(16 + Data.size()));
  return L;
}
Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}
Bytes Hash(UINT8 Fill) { return Bytes(32, Fill); }
Bytes Text(const std::string &S) { return Bytes(S.begin(), S.end()); }

// A form browser that records what the state pushes into it.
struct Push {
  std::u16string Name;
  Bytes Value;
  // Holds BrowserCallbackOpen as it was during the call, since the flag is put back before a test
  // can look at it.
  BOOLEAN Open;
};
struct RecordingBrowser {
  EFI_FORM_BROWSER2_PROTOCOL Browser{};
  EFI_HII_CONFIG_ROUTING_PROTOCOL Routing{};
  std::vector<Push> Pushes;
};
// The protocol functions receive no test context, so they reach the recorder through this global.
// It is set only while a fixture is alive.
RecordingBrowser *gRec = nullptr;

EFI_STATUS EFIAPI RecordCallback(const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *Size, EFI_STRING Data, BOOLEAN Retrieve,
                                 const EFI_GUID *, const CHAR16 *Name) {
  static const std::u16string Answer = u"OFFSET=0&WIDTH=1";
  if (Retrieve) {
    // 16 characters and the terminating zero make 34 bytes. A smaller buffer gets the needed size
    // back, so the caller can allocate and ask again.
    UINTN Needed = (Answer.size() + 1) * 2;
    if (*Size < Needed) {
      *Size = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(Data, Answer.c_str(), Needed);
    return EFI_SUCCESS;
  }
  std::u16string Config(Data);
  size_t At = Config.find(u"&VALUE=");
  Push P{Name, {}, BrowserCallbackOpen};
  if (At != std::u16string::npos) {
    // Skips the seven characters of "&VALUE="; the rest of the string is taken as hex digits.
    std::u16string Digits = Config.substr(At + 7);
    // The text has the highest byte first, so pairs are read from the end to restore memory order:
    // "0201" becomes the bytes 01, 02.
    for (size_t I = Digits.size(); I >= 2; I -= 2) {
      P.Value.push_back(static_cast<UINT8>(std::stoi(std::string(Digits.begin() + I - 2, Digits.begin() + I), nullptr, 16)));
    }
  }
  gRec->Pushes.push_back(P);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RecordBlockToConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const EFI_STRING Request,
                                      const UINT8 *Block, const UINTN BlockSize, EFI_STRING *Config,
                                      EFI_STRING *Progress) {
  *Progress = Request;
  std::u16string Response = std::u16string(Request) + u"&VALUE=";
  // Writes the last byte of the block first, the order RecordCallback undoes. The counter is
  // unsigned, so it runs from BlockSize down to 1 and indexes with I - 1.
  for (UINTN I = BlockSize; I > 0; I--) {
    const char *Digits = "0123456789abcdef";
    Response.push_back(Digits[Block[I - 1] >> 4]);
    Response.push_back(Digits[Block[I - 1] & 15]);
  }
  VOID *Out = nullptr;
  // The result comes from pool memory because the caller of BlockToConfig is the one who frees it.
  gBS->AllocatePool(EfiBootServicesData, (Response.size() + 1) * 2, &Out);
  std::memcpy(Out, Response.c_str(), (Response.size() + 1) * 2);
  *Config = static_cast<EFI_STRING>(Out);
  return EFI_SUCCESS;
}

class SecureBootStateTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InitDriverLibrary();
    emu::InstallDigestService(P());
    // The function pointers are filled in before the protocols are installed, so whoever finds
    // them can call them at once.
    Rec.Browser.BrowserCallback = RecordCallback;
    Rec.Routing.BlockToConfig = RecordBlockToConfig;
    gRec = &Rec;
    P().InstallProtocol(nullptr, gEfiFormBrowser2ProtocolGuid, &Rec.Browser);
    P().InstallProtocol(nullptr, gEfiHiiConfigRoutingProtocolGuid, &Rec.Routing);
  }
  void TearDown() override {
    gRec = nullptr;
    PlatformTest::TearDown();
  }
  void Db(const std::u16string &Name, const Bytes &Value) {
    // KEK and PK live under the global variable GUID, the signature databases under the image
    // security one. The defaults below use the global GUID for every name.
    const bool Global = Name == u"KEK" || Name == u"PK";
    P().Variables().Set(Name, Global ? gEfiGlobalVariableGuid : gImageSecurityDatabaseGuid, 0x27, Value);
  }
  void Default(const std::u16string &Name, const Bytes &Value) {
    P().Variables().Set(Name + u"Default", gEfiGlobalVariableGuid, 6, Value);
  }
  Bytes Summary() {
    Bytes Value;
    UINT32 Attributes = 0;
    // A missing variable gives an empty vector, which differs from a summary of six zeros.
    if (!P().Variables().Get(u"SecureVarPresent", gSecureVarPresentGuid, &Value, &Attributes)) return {};
    EXPECT_EQ(Attributes, (UINT32)EFI_VARIABLE_BOOTSERVICE_ACCESS);
    return Value;
  }
  RecordingBrowser Rec;
};

TEST_F(SecureBootStateTest, EachDatabaseGetsItsStateByte) {
  const Bytes Db1 = SignatureList(kX509, Text("certificate one"));
  const Bytes Db2 = SignatureList(kSha256, Hash(7), 3);
  Db(u"dbx", SignatureList(kSha256, Hash(1)));                  // present, no default: 1
  Default(u"dbt", SignatureList(kSha256, Hash(2)));              // absent: 0 (a default alone)
  // The default equals the second list and so starts at offset 172, after 28 + 3 * 48 bytes. The
  // search has to step from list to list to find it.
  Db(u"dbr", Cat({Db2, Db1}));                                   // default at a later boundary: 3
  Default(u"dbr", Db1);
  Db(u"db", Cat({Db1, Db2}));                                    // default and one more list: 3
  Default(u"db", Db1);
  Db(u"KEK", SignatureList(kRsa2048, Text(kReferenceKey)));     // a reference key wins: 4
  // The database also equals its default, which alone would give 2; the reference key takes
  // precedence.
  Default(u"KEK", SignatureList(kRsa2048, Text(kReferenceKey)));
  Db(u"PK", SignatureList(kX509, Text("platform key")));        // equal to its default: 2
  Default(u"PK", SignatureList(kX509, Text("platform key")));
  CheckSecureBootDefaults();
  // The bytes stand in the order dbx, dbt, dbr, db, KEK, PK.
  EXPECT_EQ(Summary(), (Bytes{1, 0, 3, 3, 4, 2}));
}

TEST_F(SecureBootStateTest, ADefaultThatDiffersOrIsLongerLeavesPresent) {
  Db(u"PK", SignatureList(kX509, Text("platform key")));
  // Both texts are 12 characters long, so the lists match in size and only the contents tell them
  // apart.
  Default(u"PK", SignatureList(kX509, Text("another key!")));
  Db(u"db", SignatureList(kX509, Text("certificate one")));
  // The default begins with the whole database but has one more list, so the database does not
  // contain it.
  Default(u"db", Cat({SignatureList(kX509, Text("certificate one")), SignatureList(kSha256, Hash(1))}));
  CheckSecureBootDefaults();
  EXPECT_EQ(Summary(), (Bytes{0, 0, 0, 1, 0, 1}));
}

TEST_F(SecureBootStateTest, AMalformedDatabaseEndsTheCheckAndTheOldSummaryStays) {
  // No state in these tests is 9, so a summary written by mistake would show.
  const Bytes Old{9, 9, 9, 9, 9, 9};
  P().Variables().Set(u"SecureVarPresent", gSecureVarPresentGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, Old);
  Db(u"PK", SignatureList(kX509, Text("platform key")));
  // The list is well formed apart from its 4-byte signature header, and that is enough to refuse
  // the database.
  Db(u"dbx", SignatureList(kSha256, Hash(1), 1, 4));  // a signature header
  CheckSecureBootDefaults();
  EXPECT_EQ(Summary(), Old);
  EXPECT_TRUE(Rec.Pushes.empty()) << "nothing is published";
  // 0x20000 / 48 + 1 is 2731 signatures, or 131088 bytes before the list header, just over the
  // limit of 131072.
  Db(u"dbx", SignatureList(kSha256, Hash(1), 0x20000 / 48 + 1));  // more than 0x20000 bytes
  CheckSecureBootDefaults();
  EXPECT_EQ(Summary(), Old);
}

TEST_F(SecureBootStateTest, SignatureListsAreCheckedWhole) {
  const Bytes Good = SignatureList(kSha256, Hash(3), 2);
  UINTN Count = 0;
  ASSERT_EQ(ValidateSignatureLists(Cat({Good, Good}).data(), 2 * Good.size(), &Count), EFI_SUCCESS);
  // The count is the total over all lists: two lists of two signatures.
  EXPECT_EQ(Count, 4u);

  struct Case {
    const char *What;
    Bytes Data;
  };
  Bytes ZeroSize = Good, Small = Good, Past = Good, Uneven = Good;
  Put32(&ZeroSize, 24, 0);
  // One byte less than the 16 the owner GUID needs.
  Put32(&Small, 24, 15);
  // A signature size of 124, the size of the whole list, leaves no room for the 28-byte list
  // header.
  Put32(&Past, 24, static_cast<UINT32>(Good.size()));
  Bytes Truncated = Cat({Good, Good});
  // Leaves 40 bytes of the second list: its header is complete but still claims 124 bytes.
  Truncated.resize(Good.size() + 40);
  // 45 is the smallest possible list: 28 bytes of header, a 16-byte owner and one byte of data. 44
  // falls just short.
  Put32(&Uneven, 16, 44);
  std::vector<Case> Cases = {
      {"signature size 0", ZeroSize},
      {"signature size below the owner GUID", Small},
      {"signature beyond the list", Past},
      {"a truncated later list", Truncated},
      {"an unknown type", SignatureList(kUnknown, Hash(1))},
      {"a list below 45 bytes", Uneven},
      {"a stray tail", Cat({Good, Bytes(10, 0)})},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(ValidateSignatureLists(C.Data.data(), C.Data.size(), &Count), EFI_SECURITY_VIOLATION) << C.What;
  }
  // A null buffer and a zero length are refused as well, not taken as an empty database.
  EXPECT_EQ(ValidateSignatureLists(nullptr, 10, &Count), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(ValidateSignatureLists(Good.data(), 0, &Count), EFI_SECURITY_VIOLATION);
}

TEST_F(SecureBootStateTest, TheStateAndTheModeVariablesArePublishedInsideTheBrowserWindow) {
  Db(u"PK", SignatureList(kX509, Text("platform key")));
  P().Variables().Set(u"SetupMode", gEfiGlobalVariableGuid, 6, {1});
  P().Variables().Set(u"SecureBoot", gEfiGlobalVariableGuid, 6, {1});
  // Starts closed, so the test can tell the restored value from the open one that each push
  // records.
  BrowserCallbackOpen = FALSE;
  CheckSecureBootDefaults();
  EXPECT_FALSE(BrowserCallbackOpen) << "the flag is put back";
  // One push for the summary and one for each of the five mode variables, in that order.
  ASSERT_EQ(Rec.Pushes.size(), 6u);
  EXPECT_EQ(Rec.Pushes[0].Name, u"SecureVarPresent");
  EXPECT_EQ(Rec.Pushes[0].Value, (Bytes{0, 0, 0, 0, 0, 1}));
  const std::u16string Modes[] = {u"SetupMode", u"SecureBoot", u"VendorKeys", u"AuditMode", u"DeployedMode"};
  // Only SetupMode and SecureBoot were stored above, so the other three stand for variables that
  // cannot be read.
  const Bytes Values[] = {{1}, {1}, {0}, {0}, {0}};  // the unread ones publish 0
  for (size_t I = 0; I < 5; I++) {
    EXPECT_EQ(Rec.Pushes[I + 1].Name, Modes[I]);
    EXPECT_EQ(Rec.Pushes[I + 1].Value, Values[I]) << I;
  }
  // Every push must fall inside the window, the mode variables as well as the summary.
  for (const Push &P : Rec.Pushes) EXPECT_TRUE(P.Open);
}

}  // namespace
