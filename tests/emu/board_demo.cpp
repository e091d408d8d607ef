// The demo board on the emulated platform: its drivers install, their form
// packages are well formed and self-consistent, and their stores and strings
// are there for every question.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "emu/VariableStore.h"
#include "emu/board/DemoBoard.h"
#include "emu/hii/EmuHii.h"
#include "tests/emu/notify_probe.h"
#include "tools/board/DemoBoard.h"
#include "tools/hiibuild/IfrCheck.h"
#include "tools/hiibuild/IfrWriter.h"
#include "tools/hiibuild/PackageList.h"

namespace {

using hiibuild::IfrOp;

// The value is put together byte by byte with the low byte first, so p needs no alignment; IFR
// fields often sit at odd offsets. The bytes B3 01 give 0x01B3, which is 435.
UINT16 Read16(const UINT8 *p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }

// An EFI_GUID is 4 + 2 + 2 + 8 bytes with no padding between its fields, so comparing the raw
// bytes is the same as comparing the fields.
bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0; }

// The opcodes listed here share the question header, and the callers rely on that when they read
// fixed offsets: prompt at 2, help at 4, question id at 6, varstore id at 8, offset or value name
// at 10, flags at 12. Adding an opcode without that header would make those reads pick up
// unrelated bytes.
bool IsQuestion(UINT8 Op) {
  switch (Op) {
    case EFI_IFR_ONE_OF_OP: case EFI_IFR_CHECKBOX_OP: case EFI_IFR_NUMERIC_OP: case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP: case EFI_IFR_REF_OP: case EFI_IFR_DATE_OP: case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP: case EFI_IFR_ORDERED_LIST_OP:
      return true;
    default:
      return false;
  }
}

// These opcodes open a scope whose first opcode has to belong to the condition's expression. The
// condition test looks at the opcode that follows each of them.
bool IsCondition(UINT8 Op) {
  return Op == EFI_IFR_SUPPRESS_IF_OP || Op == EFI_IFR_GRAY_OUT_IF_OP || Op == EFI_IFR_DISABLE_IF_OP ||
         Op == EFI_IFR_INCONSISTENT_IF_OP || Op == EFI_IFR_NO_SUBMIT_IF_OP;
}

// Opcodes that start or make up an expression.
bool IsExpression(UINT8 Op) {
  // The ranges lean on the numeric order of the opcodes in the UEFI specification. The gaps
  // between them matter: RULE and GRAY_OUT_IF lie between the first two ranges, and READ and WRITE
  // between the last two, and none of those is an expression.
  if (Op >= EFI_IFR_EQ_ID_VAL_OP && Op <= EFI_IFR_NOT_OP) return true;
  if (Op >= EFI_IFR_TO_LOWER_OP && Op <= EFI_IFR_MAP_OP) return true;
  if (Op >= EFI_IFR_MATCH_OP && Op <= EFI_IFR_SET_OP) return true;
  if (Op >= EFI_IFR_EQUAL_OP && Op <= EFI_IFR_THIS_OP) return true;
  return Op == EFI_IFR_SPAN_OP || Op == EFI_IFR_CATENATE_OP || Op == EFI_IFR_MATCH2_OP;
}

// The storage width of a question, 0 when it stores nothing.
unsigned StorageWidth(const UINT8 *Op) {
  // The offsets from 13 on are specific to each opcode, since the 2-byte opcode header and the
  // 11-byte question header end there. Which byte holds a size or a flag therefore has to be
  // chosen per opcode.
  switch (Op[0]) {
    case EFI_IFR_ONE_OF_OP:
    // Byte 13 holds the flags of both opcodes, and their size bits select the width of the value.
    case EFI_IFR_NUMERIC_OP: return hiibuild::NumericWidth(Op[13]);
    case EFI_IFR_CHECKBOX_OP: return 1;
    // The maximum length is a 16-bit count of characters at offset 15, behind the minimum at 13.
    // Each character takes two bytes, so a maximum of 20 gives a width of 40.
    case EFI_IFR_PASSWORD_OP: return 2u * Read16(Op + 15);
    // STRING keeps its minimum and maximum as single bytes, so the maximum is at 14 and not at 15
    // as for a password.
    case EFI_IFR_STRING_OP: return 2u * Op[14];
    case EFI_IFR_ORDERED_LIST_OP: return Op[13];
    // A date takes storage only in normal mode: two bytes of year, one of month and one of day.
    // With the other storage modes the value lives in the clock, so the width is 0.
    case EFI_IFR_DATE_OP: return (Op[13] & EFI_QF_DATE_STORAGE) == QF_DATE_STORAGE_NORMAL ? 4 : 0;
    case EFI_IFR_TIME_OP: return (Op[13] & QF_TIME_STORAGE) == QF_TIME_STORAGE_NORMAL ? 3 : 0;
    // ACTION and REF end up here, so a question of these types passes the store check with a width
    // of 0.
    default: return 0;
  }
}

// One driver's form package walked, with what the checks need.
struct Forms {
  // The opcodes of the form package without its 4-byte package header. The offsets in Ops count
  // from the start of this vector.
  std::vector<UINT8> Ifr;
  std::vector<IfrOp> Ops;
  struct Store {
    UINT8 Kind;  // the varstore opcode
    // Stays 0 for a name/value store, which declares no size; check Kind before comparing against
    // it.
    UINT16 Size;
  };
  // Filled by assignment, so if a formset declared one id twice, the later declaration would
  // replace the earlier one.
  std::map<EFI_VARSTORE_ID, Store> Stores;
  std::set<EFI_FORM_ID> FormIds;
  std::set<EFI_STRING_ID> StringIds;  // every string id the IFR names
  // The pointer leads into Ifr, so it holds only while this object lives and Ifr is left
  // unchanged.
  const UINT8 *At(const IfrOp &Op) const { return Ifr.data() + Op.Offset; }
};

// Splits the driver's package list, copies out its form package and collects ids from the opcodes
// in one pass. Since the function returns a value it can use EXPECT but not ASSERT, so after a
// failure it still returns what it has, perhaps an empty Forms. Callers that index Ops have to
// check for that first.
Forms WalkDriverForms(const board::PlatformDriver &D) {
  Forms f;
  std::vector<hiibuild::PackageRef> packages;
  std::string error;
  EXPECT_TRUE(hiibuild::SplitPackageList(D.PackageList.data(), D.PackageList.size(), nullptr, &packages, &error))
      << error;
  for (const hiibuild::PackageRef &p : packages) {
    if (p.Type != 0x02) continue;
    // The package length counts its own 4-byte header, which is left out here. A package at offset
    // 20 with length 100 gives the bytes 24 to 119, so 96 bytes of opcodes.
    f.Ifr.assign(D.PackageList.begin() + p.Offset + 4, D.PackageList.begin() + p.Offset + p.Length);
    // One form package is taken per driver; the first one wins.
    break;
  }
  EXPECT_TRUE(hiibuild::WalkIfr(f.Ifr.data(), f.Ifr.size(), &f.Ops, &error)) << D.Name << ": " << error;
  for (const IfrOp &op : f.Ops) {
    const UINT8 *b = f.At(op);
    switch (op.OpCode) {
      // This opcode has its GUID ahead of the id, which puts the id at 2 + 16 = 18 and the size at
      // 20. The other two varstore opcodes have the id first, at offset 2.
      case EFI_IFR_VARSTORE_OP: f.Stores[Read16(b + 18)] = {op.OpCode, Read16(b + 20)}; break;
      // Id, GUID and 32-bit attributes come first, so the size is at 2 + 2 + 16 + 4 = 24.
      case EFI_IFR_VARSTORE_EFI_OP: f.Stores[Read16(b + 2)] = {op.OpCode, Read16(b + 24)}; break;
      case EFI_IFR_VARSTORE_NAME_VALUE_OP: f.Stores[Read16(b + 2)] = {op.OpCode, 0}; break;
      case EFI_IFR_FORM_OP:
        f.FormIds.insert(Read16(b + 2));
        f.StringIds.insert(Read16(b + 4));
        break;
      case EFI_IFR_FORM_MAP_OP:
        f.FormIds.insert(Read16(b + 2));
        // A FORM_MAP has no title of its own. Behind the form id comes its first method, which
        // begins with the string id of the method's title, so the same offset as for a plain form
        // gives a string id here too.
        f.StringIds.insert(Read16(b + 4));
        break;
      // The formset's title and help follow its 16-byte GUID.
      case EFI_IFR_FORM_SET_OP: f.StringIds.insert({Read16(b + 18), Read16(b + 20)}); break;
      case EFI_IFR_SUBTITLE_OP: case EFI_IFR_TEXT_OP: case EFI_IFR_RESET_BUTTON_OP:
        f.StringIds.insert({Read16(b + 2), Read16(b + 4)});
        // Offset 6 is the second text for TEXT only; the other two opcodes hold something else
        // there or end earlier, hence the check of the opcode.
        if (op.OpCode == EFI_IFR_TEXT_OP && Read16(b + 6)) f.StringIds.insert(Read16(b + 6));
        break;
      case EFI_IFR_ONE_OF_OPTION_OP: f.StringIds.insert(Read16(b + 2)); break;
      case EFI_IFR_INCONSISTENT_IF_OP: case EFI_IFR_NO_SUBMIT_IF_OP: f.StringIds.insert(Read16(b + 2)); break;
      case EFI_IFR_DEFAULTSTORE_OP: f.StringIds.insert(Read16(b + 2)); break;
      default:
        if (IsQuestion(op.OpCode)) f.StringIds.insert({Read16(b + 2), Read16(b + 4)});
        break;
    }
  }
  // Id 0 means that no string is given. It gets into the set through absent help texts and the
  // like, and must go, or the string test would look up a string that cannot exist.
  f.StringIds.erase(0);
  return f;
}

class DemoBoardTest : public PlatformTest {
 protected:
  // Gives the driver data without installing the board, which is enough for the tests that just
  // walk the IFR.
  const std::vector<board::PlatformDriver> &Drivers() { return board::DemoBoardDrivers(); }
};

TEST_F(DemoBoardTest, InstallsEveryDriverWithItsPackageListAndNvramVariables) {
  auto b = emu::InstallDemoBoard(P());
  ASSERT_EQ(b->DriverCount(), Drivers().size());
  ASSERT_GE(b->DriverCount(), 3u);
  EXPECT_EQ(b->Hii().PackageListHandles().size(), b->DriverCount());
  for (size_t i = 0; i < b->DriverCount(); ++i) {
    SCOPED_TRACE(b->DriverData(i).Name);
    EXPECT_EQ(b->RegisterStatus(i), EFI_SUCCESS);
    // The handle is passed on to the export below, so a null one has to end the test here.
    ASSERT_NE(b->HiiHandle(i), nullptr);
    EXPECT_EQ(b->Driver(i).HiiHandle(), b->HiiHandle(i));
    EXPECT_EQ(b->Driver(b->DriverData(i).Name), &b->Driver(i));
    // The export is the registered list with the driver's device-path package before END.
    const std::vector<UINT8> &mine = b->DriverData(i).PackageList;
    std::vector<UINT8> exported = b->Hii().ExportList(b->HiiHandle(i));
    // This has to be an ASSERT: std::equal below gets no end for the exported list and relies on
    // it being the longer one.
    ASSERT_GT(exported.size(), mine.size());
    // The first 20 bytes are the list's GUID and total length, and the length differs because of
    // the added package. The last 4 bytes are the END package, which moves back in the export.
    // What lies between must be the same byte for byte.
    EXPECT_TRUE(std::equal(mine.begin() + 20, mine.end() - 4, exported.begin() + 20));
  }
  EXPECT_EQ(b->Driver("NoSuchDriver"), nullptr);

  std::vector<UINT8> data;
  UINT32 attributes = 0;
  ASSERT_TRUE(P().Variables().Get(u"Setup", board::kSetupVariableGuid, &data, &attributes));
  EXPECT_EQ(data.size(), board::kSetupVariableSize);
  // 7 is non-volatile (1), boot service access (2) and runtime access (4) together.
  EXPECT_EQ(attributes, 7u);
  EXPECT_EQ(data[435], 1);  // the effective CSM state
  EXPECT_EQ(data[443], 2);  // option ROM policy of expansion cards: UEFI driver first
  ASSERT_TRUE(P().Variables().Get(u"XOVDUXSetup", board::kPasswordVariableGuid, &data));
  EXPECT_EQ(data.size(), board::kPasswordVariableSize);
  EXPECT_EQ(data[80], 1);  // the logo is shown
  ASSERT_TRUE(P().Variables().Get(u"Timeout", gEfiGlobalVariableGuid, &data));
  // The timeout is a 16-bit number stored low byte first, so 5 seconds are the bytes 5 and 0.
  EXPECT_EQ(data, (std::vector<UINT8>{5, 0}));
}

TEST_F(DemoBoardTest, KeepsNvramVariablesThatAlreadyExist) {
  // The variable gets a pattern in full size, so that a single default written over it would show
  // up. It has to be set before the board is installed, as the install is what would create it.
  std::vector<UINT8> mine(board::kSetupVariableSize, 0xA5);
  P().Variables().Set(u"Setup", board::kSetupVariableGuid, 7, mine);
  auto b = emu::InstallDemoBoard(P());
  EXPECT_EQ(P().Variables().GetOr(u"Setup", board::kSetupVariableGuid), mine);
  // The driver serves its buffer store from that variable.
  EXPECT_EQ(b->Driver("MainSetup")->StoreBytes(board::kSetupVariableGuid, u"Setup"), mine);
}

TEST_F(DemoBoardTest, EveryFormPackageIsWellFormedAndOfThePlatformSetupClass) {
  for (const board::PlatformDriver &d : Drivers()) {
    SCOPED_TRACE(d.Name);
    std::string why;
    EXPECT_EQ(emu::HiiServices::ValidatePackageList(d.PackageList.data(), d.PackageList.size(), &why), EFI_SUCCESS)
        << why;
    Forms f = WalkDriverForms(d);
    // Guards the access to Ops[0] below, because a failed walk leaves the vector empty.
    ASSERT_FALSE(f.Ops.empty());
    const UINT8 *fs = f.At(f.Ops[0]);
    ASSERT_EQ(fs[0], EFI_IFR_FORM_SET_OP);
    EXPECT_EQ(f.Ops.back().Offset + f.Ops.back().Length, f.Ifr.size());  // the FORM_SET's END ends the package
    EFI_GUID guid, cls;
    // Both GUIDs are copied out because an IFR field may lie at an unaligned address. The class
    // GUID begins at 23, behind the formset GUID, the title, the help and a single flags byte at
    // 22.
    std::memcpy(&guid, fs + 2, 16);
    std::memcpy(&cls, fs + 23, 16);
    EXPECT_TRUE(SameGuid(guid, d.FormSetGuid));
    EXPECT_TRUE(SameGuid(cls, gEfiHiiPlatformSetupFormsetGuid));
    // The class and subclass extensions come first inside the formset.
    EXPECT_EQ(f.At(f.Ops[1])[0], EFI_IFR_GUID_OP);
    // Byte 18 is the extended opcode, behind the 2-byte header and the 16-byte GUID of a GUID
    // opcode.
    EXPECT_EQ(f.At(f.Ops[1])[18], EFI_IFR_EXTEND_OP_CLASS);
    EXPECT_EQ(f.At(f.Ops[2])[18], EFI_IFR_EXTEND_OP_SUBCLASS);
  }
}

TEST_F(DemoBoardTest, EveryQuestionNamesAStoreOfItsFormsetAndFitsInIt) {
  for (const board::PlatformDriver &d : Drivers()) {
    SCOPED_TRACE(d.Name);
    Forms f = WalkDriverForms(d);
    // Question ids are compared within one formset; two drivers may use the same id.
    std::set<EFI_QUESTION_ID> ids;
    for (const IfrOp &op : f.Ops) {
      if (!IsQuestion(op.OpCode)) continue;
      const UINT8 *q = f.At(op);
      EFI_QUESTION_ID id = Read16(q + 6);
      // The insert reports false when the id is already in the set, which is how a duplicate
      // shows.
      EXPECT_TRUE(ids.insert(id).second) << "question id " << id << " used twice";
      EFI_VARSTORE_ID store = Read16(q + 8);
      unsigned width = StorageWidth(q);
      // Varstore id 0 stands for no store. That suits an ACTION, a REF or a date kept in the
      // clock, but not a question with a value to keep.
      if (store == 0) {
        EXPECT_EQ(width, 0u) << "question " << id << " stores a value but names no varstore";
        continue;
      }
      auto s = f.Stores.find(store);
      // The iterator is dereferenced below, so an unknown store has to stop the test.
      ASSERT_NE(s, f.Stores.end()) << "question " << id << " names varstore " << store;
      if (s->second.Kind == EFI_IFR_VARSTORE_NAME_VALUE_OP) {
        // For a name/value store the field at offset 10 is the string id of the value's name and
        // not a byte offset, so there is no range to check.
        EXPECT_NE(Read16(q + 10), 0) << "question " << id << " has no value name";
        continue;
      }
      // The end of the value may equal the size of the store: a one-byte value at offset 435 needs
      // a store of at least 436 bytes. The sum is formed in more than 16 bits, so a large offset
      // cannot wrap round to a small one.
      EXPECT_LE(Read16(q + 10) + width, s->second.Size) << "question " << id << " lies past its store";
    }
    // Every declared store is one the driver carries, with its size.
    for (const auto &s : f.Stores) {
      bool found = false;
      for (const board::BoardVarStore &data : d.VarStores) {
        if (data.Id != s.first) continue;
        found = true;
        // A name/value store has no byte image whose length could be compared.
        if (data.StoreKind != board::BoardVarStore::Kind::NameValue) {
          EXPECT_EQ(data.Initial.size(), s.second.Size);
        }
      }
      EXPECT_TRUE(found) << "varstore " << s.first;
    }
  }
}

TEST_F(DemoBoardTest, ConditionsOpenWithAnExpressionAndEveryFormButTheFirstHasOneRefLeadingThere) {
  // The key is the formset GUID as text, which gives the map an ordering to work with.
  std::map<std::string, std::set<EFI_FORM_ID>> forms_by_set;
  std::vector<Forms> all;
  // The forms of all drivers are gathered before any REF is checked, since a REF may lead into the
  // formset of a driver that comes later in the list.
  for (const board::PlatformDriver &d : Drivers()) {
    all.push_back(WalkDriverForms(d));
    forms_by_set[hiibuild::GuidToString(d.FormSetGuid)] = all.back().FormIds;
  }
  for (size_t k = 0; k < all.size(); ++k) {
    const Forms &f = all[k];
    SCOPED_TRACE(Drivers()[k].Name);
    std::map<EFI_FORM_ID, int> refs_into;  // REFs within the formset from other forms, by target form
    // 0 means that no form has been met yet.
    EFI_FORM_ID first_form = 0;
    EFI_FORM_ID current_form = 0;
    for (size_t i = 0; i < f.Ops.size(); ++i) {
      const IfrOp &op = f.Ops[i];
      if (op.OpCode == EFI_IFR_FORM_OP || op.OpCode == EFI_IFR_FORM_MAP_OP) {
        current_form = Read16(f.At(op) + 2);
        if (first_form == 0) first_form = current_form;
      }
      // A REF into its own form (the Exit form's exit actions) stays on it.
      if (op.OpCode == EFI_IFR_REF_OP && op.Length >= sizeof(EFI_IFR_REF) && op.Length < sizeof(EFI_IFR_REF3) &&
          Read16(f.At(op) + 13) != current_form) {
        // The lengths that get here are 15 and 17 bytes. A 13-byte REF carries no form id, and
        // from 33 bytes on the REF names a formset, so that its form id need not belong to this
        // one.
        refs_into[Read16(f.At(op) + 13)]++;
      }
    }
    for (EFI_FORM_ID form : f.FormIds) {
      // Looking up a form without any REF creates an entry of 0, which is the right count. The
      // first form is the entry point and must have none; any other form needs exactly one, so
      // both an orphan and a form reachable from two places fail.
      EXPECT_EQ(refs_into[form], form == first_form ? 0 : 1) << "REFs into form 0x" << std::hex << form;
    }
    for (size_t i = 0; i < f.Ops.size(); ++i) {
      const IfrOp &op = f.Ops[i];
      if (IsCondition(op.OpCode)) {
        // Without a scope the opcode after the condition would not belong to it, and the check
        // below would mean nothing.
        ASSERT_TRUE(op.Scope) << "condition at " << op.Offset << " without scope";
        ASSERT_LT(i + 1, f.Ops.size());
        EXPECT_TRUE(IsExpression(f.Ops[i + 1].OpCode)) << "condition at " << op.Offset << " does not start with "
                                                        << "an expression";
      }
      if (op.OpCode == EFI_IFR_REF_OP && op.Length >= sizeof(EFI_IFR_REF)) {
        const UINT8 *r = f.At(op);
        EFI_FORM_ID target = Read16(r + 13);
        // A short REF stays in its own formset. From REF3 on, a formset GUID at offset 17 takes
        // over.
        std::string set = hiibuild::GuidToString(Drivers()[k].FormSetGuid);
        if (op.Length >= sizeof(EFI_IFR_REF3)) {
          EFI_GUID other;
          std::memcpy(&other, r + 17, 16);
          set = hiibuild::GuidToString(other);
        }
        // Checked before the set is indexed below, since indexing an unknown key would add an
        // empty entry.
        ASSERT_TRUE(forms_by_set.count(set)) << "REF at " << op.Offset << " into an unknown formset";
        EXPECT_TRUE(forms_by_set[set].count(target)) << "REF at " << op.Offset << " to missing form " << target;
      }
    }
  }
}

TEST_F(DemoBoardTest, EveryStringTheFormsNameExistsInEveryLanguage) {
  auto b = emu::InstallDemoBoard(P());
  EFI_HII_STRING_PROTOCOL *s = b->Hii().String();
  const char *languages[] = {"en-US", "fr-FR", "zh-cht", "chs", "ja-JP", "de-DE", "es-ES", "ru-RU", "ko-KR"};
  for (size_t i = 0; i < b->DriverCount(); ++i) {
    SCOPED_TRACE(b->DriverData(i).Name);
    Forms f = WalkDriverForms(b->DriverData(i));
    // More than a plausibility check, as the call to GetString below dereferences the first
    // element of this set.
    ASSERT_GT(f.StringIds.size(), 5u);
    for (const char *lang : languages) {
      for (EFI_STRING_ID id : f.StringIds) {
        std::u16string text;
        EXPECT_TRUE(b->Hii().LookupString(b->HiiHandle(i), lang, id, &text)) << lang << " id " << id;
      }
      std::u16string name;
      // Id 1 is looked up for itself, because the forms need not refer to it. By UEFI convention
      // it holds the name of the language.
      EXPECT_TRUE(b->Hii().LookupString(b->HiiHandle(i), lang, 1, &name)) << lang;
    }
    std::u16string text;
    UINTN size = 0;
    // A null buffer of size 0 asks for the needed size. The answer EFI_BUFFER_TOO_SMALL shows that
    // the protocol found the string; a missing one would give another status.
    EXPECT_EQ(s->GetString(s, "en-US", b->HiiHandle(i), *f.StringIds.begin(), nullptr, &size, nullptr),
              EFI_BUFFER_TOO_SMALL);
  }
  // A translated tab title and an untranslated one in French.
  std::u16string title;
  Forms main = WalkDriverForms(b->DriverData(0));
  for (const IfrOp &op : main.Ops) {
    if (op.OpCode != EFI_IFR_FORM_OP || Read16(main.At(op) + 2) != board::kFormAdvanced) continue;
    ASSERT_TRUE(b->Hii().LookupString(b->HiiHandle(0), "fr-FR", Read16(main.At(op) + 4), &title));
    EXPECT_EQ(title, u"Avancé");
    // The same string id in Japanese gives the English text, so a title without a translation
    // still resolves.
    ASSERT_TRUE(b->Hii().LookupString(b->HiiHandle(0), "ja-JP", Read16(main.At(op) + 4), &title));
    EXPECT_EQ(title, u"Advanced");
  }
}

TEST_F(DemoBoardTest, TheBoardUsesEveryQuestionTypeConditionAndDefaultStore) {
  std::set<UINT8> opcodes;
  std::set<UINT8> ref_lengths;
  std::set<EFI_DEFAULT_ID> default_ids;
  bool hex = false, dec = false, interactive = false;
  std::set<UINT8> store_kinds;
  for (const board::PlatformDriver &d : Drivers()) {
    Forms f = WalkDriverForms(d);
    for (const IfrOp &op : f.Ops) {
      const UINT8 *b = f.At(op);
      opcodes.insert(op.OpCode);
      if (op.OpCode == EFI_IFR_REF_OP) ref_lengths.insert(op.Length);
      if (op.OpCode == EFI_IFR_DEFAULT_OP) default_ids.insert(Read16(b + 2));
      if (op.OpCode == EFI_IFR_NUMERIC_OP) {
        hex = hex || (b[13] & EFI_IFR_DISPLAY) == EFI_IFR_DISPLAY_UINT_HEX;
        dec = dec || (b[13] & EFI_IFR_DISPLAY) == EFI_IFR_DISPLAY_UINT_DEC;
      }
      // The flags byte of the question header is at offset 12 for each question opcode, so one
      // test covers them all.
      if (IsQuestion(op.OpCode) && (b[12] & EFI_IFR_FLAG_CALLBACK)) interactive = true;
    }
    for (const auto &s : f.Stores) store_kinds.insert(s.second.Kind);
  }
  // Each opcode listed has to occur somewhere on the board, not in each driver. Further opcodes
  // are allowed.
  for (UINT8 op : {EFI_IFR_ONE_OF_OP, EFI_IFR_CHECKBOX_OP, EFI_IFR_NUMERIC_OP, EFI_IFR_STRING_OP,
                   EFI_IFR_PASSWORD_OP, EFI_IFR_DATE_OP, EFI_IFR_TIME_OP, EFI_IFR_ORDERED_LIST_OP, EFI_IFR_ACTION_OP,
                   EFI_IFR_REF_OP, EFI_IFR_RESET_BUTTON_OP, EFI_IFR_SUPPRESS_IF_OP, EFI_IFR_GRAY_OUT_IF_OP,
                   EFI_IFR_DISABLE_IF_OP, EFI_IFR_INCONSISTENT_IF_OP, EFI_IFR_NO_SUBMIT_IF_OP, EFI_IFR_DEFAULT_OP,
                   EFI_IFR_DEFAULTSTORE_OP, EFI_IFR_TEXT_OP, EFI_IFR_SUBTITLE_OP, EFI_IFR_FORM_MAP_OP,
                   EFI_IFR_REFRESH_OP, EFI_IFR_REFRESH_ID_OP, EFI_IFR_RULE_OP, EFI_IFR_LOCKED_OP,
                   EFI_IFR_MODAL_TAG_OP, EFI_IFR_VARSTORE_DEVICE_OP, EFI_IFR_READ_OP, EFI_IFR_WRITE_OP}) {
    EXPECT_TRUE(opcodes.count(op)) << "no opcode 0x" << std::hex << unsigned(op);
  }
  // The length tells the REF variants apart: 15 bytes name a form, 17 add a question id, 33 add a
  // formset GUID and 35 add the string id of a device path. The sets must match exactly, so a new
  // variant on the board needs a change here.
  EXPECT_EQ(ref_lengths, (std::set<UINT8>{15, 17, 33, 35}));
  EXPECT_EQ(default_ids, (std::set<EFI_DEFAULT_ID>{EFI_HII_DEFAULT_CLASS_STANDARD,
                                                   EFI_HII_DEFAULT_CLASS_MANUFACTURING}));
  EXPECT_TRUE(hex && dec && interactive);
  EXPECT_EQ(store_kinds, (std::set<UINT8>{EFI_IFR_VARSTORE_OP, EFI_IFR_VARSTORE_EFI_OP,
                                          EFI_IFR_VARSTORE_NAME_VALUE_OP}));
}

TEST_F(DemoBoardTest, InteractiveQuestionsAnswerTheirCallbacks) {
  auto b = emu::InstallDemoBoard(P());
  const board::PlatformDriver &main = b->DriverData(0);
  ASSERT_FALSE(main.Interactive.empty());
  EFI_HII_CONFIG_ACCESS_PROTOCOL *access = b->Driver(0).ConfigAccess();
  bool saw_request = false;
  for (const board::InteractiveQuestion &q : main.Interactive) {
    EFI_IFR_TYPE_VALUE value{};
    EFI_BROWSER_ACTION_REQUEST request = 0xFF;
    EXPECT_EQ(access->Callback(access, EFI_BROWSER_ACTION_CHANGING, q.QuestionId, EFI_IFR_TYPE_NUM_SIZE_8, &value,
                               &request),
              EFI_SUCCESS);
    // Set again to a value that no request uses here, so that the check below sees what the
    // CHANGED call wrote and not a leftover.
    request = 0xFF;
    EXPECT_EQ(access->Callback(access, EFI_BROWSER_ACTION_CHANGED, q.QuestionId, EFI_IFR_TYPE_NUM_SIZE_8, &value,
                               &request),
              EFI_SUCCESS);
    EXPECT_EQ(request, q.ChangedRequest);
    saw_request = saw_request || q.ChangedRequest != EFI_BROWSER_ACTION_REQUEST_NONE;
  }
  // Makes sure that the comparison in the loop was not merely NONE against NONE for each question.
  EXPECT_TRUE(saw_request);
  EFI_IFR_TYPE_VALUE value{};
  EFI_BROWSER_ACTION_REQUEST request = 0;
  // An id that is not among the interactive questions has to be turned down, even with an action
  // that is otherwise handled.
  EXPECT_EQ(access->Callback(access, EFI_BROWSER_ACTION_CHANGED, 0x0FFF, EFI_IFR_TYPE_NUM_SIZE_8, &value, &request),
            EFI_UNSUPPORTED);
  // The reverse case: a known question with an action the driver does not handle.
  EXPECT_EQ(access->Callback(access, EFI_BROWSER_ACTION_DEFAULT_STANDARD, main.Interactive[0].QuestionId,
                             EFI_IFR_TYPE_NUM_SIZE_8, &value, &request),
            EFI_UNSUPPORTED);
}

TEST_F(DemoBoardTest, ConfigRoutingReachesEveryKindOfBoardStore) {
  auto b = emu::InstallDemoBoard(P());
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = b->Hii().ConfigRouting();
  const EFI_GUID kNetworkStore = {0x9C52ED13, 0x597D, 0x48CE, {0xA5, 0x3C, 0x05, 0xEB, 0x91, 0xBB, 0x85, 0xA9}};
  struct Case {
    const char *Driver;
    EFI_GUID Guid;
    std::u16string Name;
    std::u16string Tail;      // the request behind the header
    std::string Expected;     // in the results
  };
  // The numbers in a request are hexadecimal without a prefix: 1b3 is 256 + 176 + 3 = 435, and 50
  // is 80. The network store has an empty name and is asked for a value by name, without offset
  // and width.
  const std::vector<Case> cases = {
      {"MainSetup", board::kSetupVariableGuid, u"Setup", u"&OFFSET=1b3&WIDTH=1", "&VALUE=01"},  // byte 435
      {"MainSetup", board::kPasswordVariableGuid, u"XOVDUXSetup", u"&OFFSET=50&WIDTH=1", "&VALUE=01"},  // byte 80
      {"NetworkStack", kNetworkStore, u"", u"&Ipv4Pxe", "Ipv4Pxe=01"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Driver);
    emu::EmuConfigDriver *d = b->Driver(c.Driver);
    ASSERT_NE(d, nullptr);
    std::u16string request = d->Header(c.Guid, c.Name) + c.Tail;
    EFI_STRING progress = nullptr;
    EFI_STRING results = nullptr;
    // The protocol takes a non-const string, hence the cast. The request string has to outlive the
    // use of progress, which points into it.
    ASSERT_EQ(routing->ExtractConfig(routing, const_cast<CHAR16 *>(request.c_str()), &progress, &results),
              EFI_SUCCESS);
    ASSERT_NE(results, nullptr);
    std::string text = emu::ToUtf8(results);
    // The results repeat the request around the value, so the test searches for the value instead
    // of comparing the whole text.
    EXPECT_NE(text.find(c.Expected), std::string::npos) << text;
    // The results come from pool memory that belongs to the caller.
    BS()->FreePool(results);
  }
}

TEST_F(DemoBoardTest, TheNameValueStoreHoldsOneValuePerQuestion) {
  auto b = emu::InstallDemoBoard(P());
  const board::PlatformDriver *net = nullptr;
  for (size_t i = 0; i < b->DriverCount(); ++i) {
    // The pointer leads into data reached through the board b, so b has to stay alive until the
    // end of the test.
    if (b->DriverData(i).Name == "NetworkStack") net = &b->DriverData(i);
  }
  ASSERT_NE(net, nullptr);
  const board::BoardVarStore *store = nullptr;
  for (const board::BoardVarStore &s : net->VarStores) {
    if (s.StoreKind == board::BoardVarStore::Kind::NameValue) store = &s;
  }
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->Values.size(), 6u);
  for (const auto &v : store->Values) {
    // The name is widened character by character, which is right as long as value names are plain
    // ASCII.
    EXPECT_EQ(b->Driver("NetworkStack")->NameValue(store->Guid, std::u16string(v.first.begin(), v.first.end())),
              v.second)
        << v.first;
  }
}

}  // namespace
