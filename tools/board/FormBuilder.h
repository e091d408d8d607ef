// The board's form builder: writes one formset (IFR and strings) question by
// question, gives out question ids, and keeps each varstore's initial bytes in
// step with the questions' standard defaults.
//
//   FormSetBuilder b(guid, "Title", "Help");
//   EFI_VARSTORE_ID setup = b.BufferStore(1, guid, "Setup", 452, true, 7);
//   b.BeginForm(0x1000, "Main");
//   EFI_QUESTION_ID q = b.OneOf({"Mode", "Help", setup, 0}, 1, {{"Auto", 0}, {"Manual", 1}}, 0, 0);
//   b.SuppressIf([&] { b.W().EqIdVal(q, 0); }, [&] { ... questions ... });
//   b.EndForm();
//   PlatformDriver d = b.Finish("Name", deviceGuid);
#ifndef TOOLS_BOARD_FORMBUILDER_H
#define TOOLS_BOARD_FORMBUILDER_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/board/DemoBoard.h"
#include "tools/hiibuild/IfrWriter.h"
#include "tools/hiibuild/StringPackage.h"

namespace board {

// The nine languages of the board's string packages (English first).
std::vector<hiibuild::StringTable::Language> BoardLanguages();

struct Option {
  const char *Text;
  UINT64      Value;
};

// Where a question lives and how it is shown.
struct Q {
  const char     *Prompt;
  const char     *Help;
  EFI_VARSTORE_ID Store = 0;
  UINT16          Offset = 0;          // buffer and EFI stores
  UINT8           Flags = 0;           // EFI_IFR_FLAG_*
  const char     *ValueName = nullptr; // name/value stores: the value's name
  EFI_QUESTION_ID Id = 0;              // a reserved question id (ReserveQuestionId), 0: the next one
};

using ScopeFn = std::function<void()>;

class FormSetBuilder {
 public:
  FormSetBuilder(const EFI_GUID &FormSet, const char *Title, const char *Help, UINT16 Class = EFI_NON_DEVICE_CLASS,
                 UINT16 SubClass = EFI_SETUP_APPLICATION_SUBCLASS);

  hiibuild::IfrWriter &W() { return W_; }
  hiibuild::StringTable &Strings() { return Strings_; }
  // The id of a text (one id per distinct untranslated text).
  EFI_STRING_ID S(const std::string &Utf8) { return Strings_.Intern(Utf8); }
  // Translations {code, text} of a text (every use of the text shows them).
  void Translate(const std::string &English, const std::vector<std::pair<std::string, std::string>> &T);

  // --- Storage (declared in the formset; initial bytes start zeroed).
  EFI_VARSTORE_ID BufferStore(EFI_VARSTORE_ID Id, const EFI_GUID &Guid, const std::string &Name, UINT16 Size,
                              bool InNvram, UINT32 Attributes);
  EFI_VARSTORE_ID EfiStore(EFI_VARSTORE_ID Id, const EFI_GUID &Guid, const std::string &Name, UINT32 Attributes,
                           UINT16 Size);
  EFI_VARSTORE_ID NameValueStore(EFI_VARSTORE_ID Id, const EFI_GUID &Guid);
  // Initial bytes of a store at an offset (for values no question's default sets).
  void Preset(EFI_VARSTORE_ID Store, UINT16 Offset, const std::vector<UINT8> &Bytes);

  // --- Forms and statements.
  void BeginForm(EFI_FORM_ID Id, const char *Title);
  void BeginFormMap(EFI_FORM_ID Id, const char *Title);  // lists the standard form method
  void EndForm() { W_.End(); }
  void Subtitle(const char *Text);
  void Text(const char *Prompt, const char *Help, const char *Value = nullptr);
  EFI_QUESTION_ID Ref(const char *Prompt, const char *Help, EFI_FORM_ID Form, UINT8 Flags = 0);
  EFI_QUESTION_ID Ref2(const char *Prompt, const char *Help, EFI_FORM_ID Form, EFI_QUESTION_ID Target);
  EFI_QUESTION_ID Ref3(const char *Prompt, const char *Help, const EFI_GUID &FormSet, EFI_FORM_ID Form);
  EFI_QUESTION_ID Ref4(const char *Prompt, const char *Help, const EFI_GUID &FormSet, EFI_FORM_ID Form,
                       const std::string &DevicePathText);
  void ResetButton(const char *Prompt, const char *Help, EFI_DEFAULT_ID DefaultId);
  EFI_QUESTION_ID Action(const char *Prompt, const char *Help, UINT8 Flags = EFI_IFR_FLAG_CALLBACK,
                         EFI_BROWSER_ACTION_REQUEST ChangedRequest = 0);

  // A question id for a question written later (for REF2 targets and
  // conditions that precede their question).
  EFI_QUESTION_ID ReserveQuestionId() { return NextQuestionId(); }

  // --- Questions; each returns its question id. InScope adds opcodes (checks,
  // REFRESH, ...) inside the question's scope before its END.
  EFI_QUESTION_ID OneOf(const Q &Q, unsigned Width, const std::vector<Option> &Options, UINT64 Std, UINT64 Mfg,
                        const ScopeFn &InScope = {});
  EFI_QUESTION_ID CheckBox(const Q &Q, bool Std, bool Mfg, const ScopeFn &InScope = {});
  EFI_QUESTION_ID Numeric(const Q &Q, unsigned Width, UINT64 Min, UINT64 Max, UINT64 Step, UINT64 Std, UINT64 Mfg,
                          bool Hex = false, const ScopeFn &InScope = {});
  EFI_QUESTION_ID String(const Q &Q, UINT8 MinSize, UINT8 MaxSize, const ScopeFn &InScope = {});
  EFI_QUESTION_ID Password(const Q &Q, UINT16 MinSize, UINT16 MaxSize, const ScopeFn &InScope = {});
  EFI_QUESTION_ID Date(const Q &Q, UINT8 Flags, const ScopeFn &InScope = {});
  EFI_QUESTION_ID Time(const Q &Q, UINT8 Flags, const ScopeFn &InScope = {});
  // One byte per container; Std is the default order.
  EFI_QUESTION_ID OrderedList(const Q &Q, const std::vector<Option> &Options, const std::vector<UINT8> &Std);

  // --- Conditions around statements and questions.
  void SuppressIf(const ScopeFn &Condition, const ScopeFn &Body) { Conditional(0, Condition, Body); }
  void GrayOutIf(const ScopeFn &Condition, const ScopeFn &Body) { Conditional(1, Condition, Body); }
  void DisableIf(const ScopeFn &Condition, const ScopeFn &Body) { Conditional(2, Condition, Body); }
  // Checks inside a question's scope (use from InScope).
  void InconsistentIf(const char *Error, const ScopeFn &Condition);
  void NoSubmitIf(const char *Error, const ScopeFn &Condition);

  // The finished driver: package list {formset GUID: forms, nine string packages}.
  PlatformDriver Finish(const std::string &Name, const EFI_GUID &DeviceGuid);

 private:
  struct Store {
    BoardVarStore Def;
    UINT16       Size = 0;
  };
  EFI_QUESTION_ID NextQuestionId() { return NextQuestion_++; }
  hiibuild::QuestionHeader Header(const Q &Q, EFI_QUESTION_ID Id);
  void SetInitial(const Q &Q, unsigned Width, const std::vector<UINT8> &Bytes);
  void Conditional(int Kind, const ScopeFn &Condition, const ScopeFn &Body);
  void Remember(EFI_QUESTION_ID Id, UINT8 Flags, EFI_BROWSER_ACTION_REQUEST Request = 0);

  EFI_GUID FormSet_;
  hiibuild::IfrWriter W_;
  hiibuild::StringTable Strings_;
  std::map<EFI_VARSTORE_ID, Store> Stores_;
  std::vector<EFI_VARSTORE_ID> StoreOrder_;
  std::vector<InteractiveQuestion> Interactive_;
  EFI_QUESTION_ID NextQuestion_ = 0x1000;
};

}  // namespace board

#endif  // TOOLS_BOARD_FORMBUILDER_H
