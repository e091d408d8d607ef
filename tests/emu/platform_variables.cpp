// The variable services and the non-volatile store file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "emu/VariableStore.h"
#include "tests/emu/notify_probe.h"

namespace {

// Checks the variable services from the caller's side and the serialized store from the inside.
// Tests write through the runtime table with the fixture's Set and then read back either through
// GetVariable or through the store object of the platform. The store tests turn the non-volatile
// variables into bytes or a file and load these into a second platform, which stands for the next
// boot. Failures can be injected into the store, so that callers' error paths can be reached.
constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
// Differs from kNvBs in the runtime bit alone, which makes the pair fit for testing a change of
// attributes.
constexpr UINT32 kNvBsRt = kNvBs | EFI_VARIABLE_RUNTIME_ACCESS;

class VariableTest : public PlatformTest {
 protected:
  // Empty data goes out as size 0 with a null pointer, which is a delete unless the append bit is
  // set. Size and pointer always agree here, so a test of a mismatch has to call SetVariable
  // itself.
  EFI_STATUS Set(const char16_t *Name, UINT32 Attributes, std::vector<UINT8> Data) {
    return RT()->SetVariable(const_cast<CHAR16 *>(Name), &Guid, Attributes, Data.size(),
                           Data.empty() ? nullptr : Data.data());
  }
  // The process id keeps test processes that run at the same time out of each other's files. The
  // caller removes the file.
  std::string TempPath(const char *Tag) {
    return std::string("/tmp/emu_nvram_") + Tag + "_" + std::to_string(getpid()) + ".bin";
  }
  // Part of each variable's identity: the same name under another GUID is a different variable.
  EFI_GUID Guid = TestGuid(1);
};

TEST_F(VariableTest, GetVariableAnswersASizeQueryWithTheSizeAndAttributes) {
  ASSERT_EQ(Set(u"Boot", kNvBsRt, {1, 2, 3, 4, 5}), EFI_SUCCESS);
  UINTN Size = 0;
  UINT32 Attributes = 0;
  // Attributes are filled in even though the call fails for lack of room, so one query yields both
  // facts.
  EXPECT_EQ(RT()->GetVariable(const_cast<CHAR16 *>(u"Boot"), &Guid, &Attributes, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(Attributes, kNvBsRt);
  UINT8 Data[8] = {};
  Size = sizeof(Data);
  ASSERT_EQ(RT()->GetVariable(const_cast<CHAR16 *>(u"Boot"), &Guid, nullptr, &Size, Data), EFI_SUCCESS);
  // Size goes in as the capacity, 8, and comes back as the number of bytes stored, 5.
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(Data[4], 5);
  EFI_GUID OtherGuid = TestGuid(2);
  EXPECT_EQ(RT()->GetVariable(const_cast<CHAR16 *>(u"Boot"), &OtherGuid, nullptr, &Size, Data), EFI_NOT_FOUND);
  EXPECT_EQ(RT()->GetVariable(nullptr, &Guid, nullptr, &Size, Data), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RT()->GetVariable(const_cast<CHAR16 *>(u"Boot"), nullptr, nullptr, &Size, Data), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RT()->GetVariable(const_cast<CHAR16 *>(u"Boot"), &Guid, nullptr, nullptr, Data), EFI_INVALID_PARAMETER);
  // With a size of 8 the variable would fit, so a null buffer is now an error. With size 0 the
  // same null pointer was a valid size query.
  Size = 8;
  EXPECT_EQ(RT()->GetVariable(const_cast<CHAR16 *>(u"Boot"), &Guid, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(VariableTest, SetVariableFollowsTheAttributeAndSizeRules) {
  struct Case {
    const char *What;
    const char16_t *Name;
    UINT32 Attributes;
    size_t Size;
    EFI_STATUS Expected;
  };
  // Has to exist before the table runs, as the case of changed attributes writes to it with the
  // runtime bit added.
  ASSERT_EQ(Set(u"Existing", kNvBs, {1}), EFI_SUCCESS);
  // Size is the number of data bytes to send; 0 becomes a delete. The size-limit case sends
  // exactly kMaxVariableSize bytes of data and is still refused, so data alone may not fill the
  // limit.
  const Case Cases[] = {
      {"empty name", u"", kNvBs, 1, EFI_INVALID_PARAMETER},
      {"runtime without boot-service access", u"X", EFI_VARIABLE_RUNTIME_ACCESS, 1, EFI_INVALID_PARAMETER},
      {"unknown attribute bit", u"X", kNvBs | 0x100, 1, EFI_INVALID_PARAMETER},
      {"changed attributes", u"Existing", kNvBsRt, 1, EFI_INVALID_PARAMETER},
      {"delete of an absent variable", u"Absent", kNvBs, 0, EFI_NOT_FOUND},
      {"delete by attributes 0 of an absent variable", u"Absent", 0, 1, EFI_NOT_FOUND},
      {"larger than the variable size limit", u"Big", kNvBs, emu::VariableStore::kMaxVariableSize,
       EFI_OUT_OF_RESOURCES},
      {"authenticated write", u"Auth", kNvBs | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, 1,
       EFI_SECURITY_VIOLATION},
      {"volatile", u"Volatile", EFI_VARIABLE_BOOTSERVICE_ACCESS, 2, EFI_SUCCESS},
  };
  for (const Case &C : Cases) {
    std::vector<UINT8> Data(C.Size, 0x5A);
    EXPECT_EQ(Set(C.Name, C.Attributes, Data), C.Expected) << C.What;
  }
  // Four bytes are announced but no buffer is given. Set cannot produce this combination, hence
  // the direct call.
  EXPECT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(u"X"), &Guid, kNvBs, 4, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RT()->SetVariable(const_cast<CHAR16 *>(u"X"), nullptr, kNvBs, 0, nullptr), EFI_INVALID_PARAMETER);
  // The refused write left no variable behind, not even a shortened one.
  EXPECT_FALSE(P().Variables().Exists(u"Big", Guid));
}

TEST_F(VariableTest, SizeZeroOrAttributesZeroDeleteAndAppendWriteAppends) {
  ASSERT_EQ(Set(u"A", kNvBs, {1}), EFI_SUCCESS);
  ASSERT_EQ(Set(u"B", kNvBs, {2}), EFI_SUCCESS);
  EXPECT_EQ(Set(u"A", kNvBs, {}), EFI_SUCCESS);
  EXPECT_FALSE(P().Variables().Exists(u"A", Guid));
  // Attributes of 0 delete the variable although a data byte is passed along; that byte is
  // ignored.
  EXPECT_EQ(Set(u"B", 0, {9}), EFI_SUCCESS);
  EXPECT_FALSE(P().Variables().Exists(u"B", Guid));

  ASSERT_EQ(Set(u"Log", kNvBs, {1, 2}), EFI_SUCCESS);
  // The new byte goes after the stored ones, giving 1, 2, 3. The other attribute bits must equal
  // the stored ones.
  EXPECT_EQ(Set(u"Log", kNvBs | EFI_VARIABLE_APPEND_WRITE, {3}), EFI_SUCCESS);
  EXPECT_EQ(Set(u"Log", kNvBs | EFI_VARIABLE_APPEND_WRITE, {}), EFI_SUCCESS);  // no change, not a delete
  EXPECT_EQ(P().Variables().GetOr(u"Log", Guid), std::vector<UINT8>({1, 2, 3}));
  UINT32 Attributes = 0;
  P().Variables().Get(u"Log", Guid, nullptr, &Attributes);
  EXPECT_EQ(Attributes, kNvBs);  // append is no stored attribute
}

TEST_F(VariableTest, GetNextVariableNameWalksEveryVariableOnce) {
  EFI_GUID Other = TestGuid(3);
  Set(u"First", kNvBs, {1});
  // Lives under another GUID, so the walk has to cross vendors and return the GUID together with
  // the name.
  RT()->SetVariable(const_cast<CHAR16 *>(u"LongerName"), &Other, kNvBs, 1, const_cast<char *>("x"));
  // A size too small for the first name answers with the size needed.
  CHAR16 Empty[1] = {0};
  UINTN Size = sizeof(Empty);
  EFI_GUID Vendor{};
  EXPECT_EQ(RT()->GetNextVariableName(&Size, Empty, &Vendor), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof(u"First"));

  std::vector<std::u16string> Seen;
  // Name and Vendor are both result and cursor: each call reads the previous pair and replaces it
  // with the next, so they must not be touched between calls.
  CHAR16 Name[64] = {0};
  for (;;) {
    // Size comes back as the length of the name found. Without this reset the second call would
    // offer the 12 bytes of "First" for "LongerName", which needs 22.
    Size = sizeof(Name);
    EFI_STATUS Status = RT()->GetNextVariableName(&Size, Name, &Vendor);
    if (Status == EFI_NOT_FOUND) {
      break;
    }
    ASSERT_EQ(Status, EFI_SUCCESS);
    EXPECT_EQ(Size, (std::u16string(Name).size() + 1) * 2);
    Seen.push_back(Name);
    // Stops the loop if the walk ever starts to repeat itself.
    ASSERT_LE(Seen.size(), 2u);
  }
  EXPECT_EQ(Seen, std::vector<std::u16string>({u"First", u"LongerName"}));
  EXPECT_TRUE(GuidEqual(&Vendor, &Other));

  // An unknown current name, and a buffer without a terminator, are refused.
  CHAR16 Unknown[] = u"Nope";
  Size = sizeof(Unknown);
  EXPECT_EQ(RT()->GetNextVariableName(&Size, Unknown, &Guid), EFI_INVALID_PARAMETER);
  // Two characters fill all 4 bytes with no terminator. The search for the end of the name has to
  // stop at Size.
  CHAR16 Unterminated[2] = {u'F', u'i'};
  Size = sizeof(Unterminated);
  EXPECT_EQ(RT()->GetNextVariableName(&Size, Unterminated, &Guid), EFI_INVALID_PARAMETER);
}

TEST_F(VariableTest, TheStoreFileKeepsNonVolatileVariablesOnly) {
  Set(u"Kept", kNvBsRt, {1, 2, 3});
  Set(u"Lost", EFI_VARIABLE_BOOTSERVICE_ACCESS, {4});
  std::string Path = TempPath("roundtrip");
  ASSERT_TRUE(P().SaveVariableFile(Path));
  // A second platform starts with a store of its own, so whatever it finds after loading came from
  // the file.
  emu::Platform Next;
  ASSERT_TRUE(Next.LoadVariableFile(Path));
  // The contents are loaded by now. Removing the file here keeps a failed check further down from
  // leaving it behind.
  std::remove(Path.c_str());
  std::vector<UINT8> Data;
  UINT32 Attributes = 0;
  ASSERT_TRUE(Next.Variables().Get(u"Kept", Guid, &Data, &Attributes));
  EXPECT_EQ(Data, std::vector<UINT8>({1, 2, 3}));
  EXPECT_EQ(Attributes, kNvBsRt);
  EXPECT_FALSE(Next.Variables().Exists(u"Lost", Guid));
}

TEST_F(VariableTest, AMalformedStoreIsRefusedAndLeavesTheStoreUnchanged) {
  Set(u"Name", kNvBs, {7, 7});
  const std::vector<UINT8> Good = P().Variables().SerializeNonVolatile();
  // Rewrites the CRC after a change, so that the record checks themselves are reached.
  auto Resealed = [](std::vector<UINT8> Bytes) {
    Bytes.resize(Bytes.size() - 4);
    UINT32 Crc = 0;
    emu::Platform::Current()->BootServices()->CalculateCrc32(Bytes.data(), Bytes.size(), &Crc);
    for (int Shift = 0; Shift < 32; Shift += 8) {
      Bytes.push_back(static_cast<UINT8>(Crc >> Shift));
    }
    return Bytes;
  };
  struct Case {
    const char *What;
    std::vector<UINT8> Bytes;
  };
  std::vector<Case> Cases;
  Cases.push_back({"empty", {}});
  Cases.push_back({"truncated", std::vector<UINT8>(Good.begin(), Good.end() - 3)});
  std::vector<UINT8> Flipped = Good;
  // Not resealed, so the checksum is what has to catch this one.
  Flipped[30] ^= 1;
  Cases.push_back({"a flipped byte", Flipped});
  std::vector<UINT8> BadMagic = Good;
  BadMagic[0] = 'X';
  Cases.push_back({"bad magic", Resealed(BadMagic)});
  std::vector<UINT8> MoreRecords = Good;
  // The image holds one record but now announces two, which sends the reader past the end.
  MoreRecords[12] = 2;
  Cases.push_back({"a record count past the end", Resealed(MoreRecords)});
  std::vector<UINT8> HugeName = Good;
  // This is the highest byte of a 4-byte length, so the name now claims about two billion bytes.
  // The length has to be compared with the bytes left before it is used.
  HugeName[16 + 20 + 3] = 0x7F;  // name length of the first record
  Cases.push_back({"a name length past the end", Resealed(HugeName)});
  std::vector<UINT8> OddName = Good;
  // Names are made of 2-byte characters, so an odd byte length cannot be valid.
  OddName[16 + 20] = 7;
  Cases.push_back({"an odd name length", Resealed(OddName)});
  std::vector<UINT8> Volatile = Good;
  // Overwrites the attributes of the first record so that the non-volatile bit is gone.
  Volatile[16 + 16] = EFI_VARIABLE_BOOTSERVICE_ACCESS;
  Cases.push_back({"a volatile record", Resealed(Volatile)});
  std::vector<UINT8> Trailing = Good;
  // The extra byte goes in before the 4 checksum bytes, so that it counts as content after the
  // last record.
  Trailing.insert(Trailing.end() - 4, 0);
  Cases.push_back({"bytes after the records", Resealed(Trailing)});

  emu::Platform Next;
  // Acts as the witness: it must survive each refused image, which means that nothing may be
  // replaced until the whole image has been checked.
  Next.Variables().Set(u"Before", Guid, kNvBs, {1});
  for (const Case &C : Cases) {
    std::string Error;
    EXPECT_FALSE(Next.Variables().ParseNonVolatile(C.Bytes, &Error)) << C.What;
    EXPECT_FALSE(Error.empty()) << C.What;
    EXPECT_EQ(Next.Variables().Count(), 1u) << C.What;
  }
  EXPECT_TRUE(Next.Variables().ParseNonVolatile(Good));
  EXPECT_TRUE(Next.Variables().Exists(u"Name", Guid));
  EXPECT_FALSE(Next.Variables().Exists(u"Before", Guid));  // non-volatile variables are replaced
  EXPECT_FALSE(Next.LoadVariableFile("/nonexistent/emu/nvram.bin"));
}

TEST_F(VariableTest, InjectedFailuresAnswerTheNextCalls) {
  // The injected status answers one call. The identical write after it succeeds.
  P().Variables().FailSetVariable(EFI_DEVICE_ERROR);
  EXPECT_EQ(Set(u"A", kNvBs, {1}), EFI_DEVICE_ERROR);
  EXPECT_EQ(Set(u"A", kNvBs, {1}), EFI_SUCCESS);
  // Unlike the injected failure, this is tied to one variable by name and GUID.
  P().Variables().SetReadOnly(u"A", Guid);
  EXPECT_EQ(Set(u"A", kNvBs, {2}), EFI_WRITE_PROTECTED);
  P().Variables().FailGetVariable(EFI_DEVICE_ERROR);
  UINTN Size = 0;
  EXPECT_EQ(RT()->GetVariable(const_cast<CHAR16 *>(u"A"), &Guid, nullptr, &Size, nullptr), EFI_DEVICE_ERROR);
  // The normal answer to a size query is back, so the injected read failure is used up as well.
  EXPECT_EQ(RT()->GetVariable(const_cast<CHAR16 *>(u"A"), &Guid, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
}

}  // namespace
