/*
 * Builds a driver's form opcodes, its strings and the initial bytes of its varstores side by side,
 * so that the three agree. The constructor opens the formset; stores have to be declared before
 * the questions that use them. Question methods write opcodes to W_, seed their store through
 * SetInitial and pass their flags to Remember, which keeps those with a callback. Finish closes
 * the formset and copies out what was collected, so it comes last. Misuse such as a repeated store
 * id or an unclosed scope throws std::logic_error.
 */
#include "tools/board/FormBuilder.h"

#include <algorithm>
#include <stdexcept>

#include "efi/Guids.h"
#include "efi/Protocol/HiiDatabase.h"
#include "tools/hiibuild/PackageList.h"

namespace board {

using hiibuild::IfrValue;

// The tags are the keys by which Translate addresses a language, so a translation has to use
// exactly these spellings, for example "zh-cht" but "chs".
std::vector<hiibuild::StringTable::Language> BoardLanguages() {
  return {
      {"en-US", u"English"}, {"fr-FR", u"Français"}, {"zh-cht", u"繁體中文"},
      {"chs", u"简体中文"},   {"ja-JP", u"日本語"},   {"de-DE", u"Deutsch"},
      {"es-ES", u"Español"}, {"ru-RU", u"Русский"}, {"ko-KR", u"한국어"},
  };
}

// The FORM_SET scope opened here stays open until Finish, and everything else the builder writes
// nests inside it. The two default stores declare the classes that the questions' standard and
// manufacturing defaults refer to.
FormSetBuilder::FormSetBuilder(const EFI_GUID &FormSet, const char *Title, const char *Help, UINT16 Class,
                               UINT16 SubClass)
    : FormSet_(FormSet), Strings_(BoardLanguages()) {
  W_.FormSet(FormSet, S(Title), S(Help));
  W_.ClassGuid(Class);
  W_.SubClassGuid(SubClass);
  W_.DefaultStore(S("Standard Default"), EFI_HII_DEFAULT_CLASS_STANDARD);
  W_.DefaultStore(S("Manufacture Default"), EFI_HII_DEFAULT_CLASS_MANUFACTURING);
}

// Each pair holds a language tag and a UTF-8 text, which is converted to 16-bit characters and
// attached to the string id of the English text.
void FormSetBuilder::Translate(const std::string &English, const std::vector<std::pair<std::string, std::string>> &T) {
  EFI_STRING_ID id = S(English);
  for (const auto &t : T) Strings_.Translate(id, t.first, hiibuild::Utf8ToUcs2(t.second));
}

// ---------------------------------------------------------------------------
EFI_VARSTORE_ID FormSetBuilder::BufferStore(EFI_VARSTORE_ID Id, const EFI_GUID &Guid, const std::string &Name,
                                            UINT16 Size, bool InNvram, UINT32 Attributes) {
  // The check comes before any change, so a repeated id leaves the earlier store and the opcodes
  // untouched.
  if (Stores_.count(Id)) throw std::logic_error("varstore id used twice");
  Store s;
  s.Def.StoreKind = BoardVarStore::Kind::Buffer;
  s.Def.Id = Id;
  s.Def.Guid = Guid;
  s.Def.Name = Name;
  s.Def.InNvram = InNvram;
  s.Def.Attributes = Attributes;
  // Questions and Preset overwrite parts of these zeros later; bytes that nothing claims stay
  // zero.
  s.Def.Initial.assign(Size, 0);
  s.Size = Size;
  Stores_[Id] = s;
  StoreOrder_.push_back(Id);
  W_.VarStore(Guid, Id, Size, Name);
  return Id;
}

EFI_VARSTORE_ID FormSetBuilder::EfiStore(EFI_VARSTORE_ID Id, const EFI_GUID &Guid, const std::string &Name,
                                         UINT32 Attributes, UINT16 Size) {
  if (Stores_.count(Id)) throw std::logic_error("varstore id used twice");
  Store s;
  s.Def.StoreKind = BoardVarStore::Kind::Efi;
  s.Def.Id = Id;
  s.Def.Guid = Guid;
  s.Def.Name = Name;
  // An EFI varstore is by definition an NVRAM variable, so unlike BufferStore there is no choice
  // here.
  s.Def.InNvram = true;
  s.Def.Attributes = Attributes;
  s.Def.Initial.assign(Size, 0);
  s.Size = Size;
  Stores_[Id] = s;
  StoreOrder_.push_back(Id);
  W_.VarStoreEfi(Id, Guid, Attributes, Size, Name);
  return Id;
}

// This kind has no size or initial block. Its values appear one by one as SetInitial meets
// questions that name them.
EFI_VARSTORE_ID FormSetBuilder::NameValueStore(EFI_VARSTORE_ID Id, const EFI_GUID &Guid) {
  if (Stores_.count(Id)) throw std::logic_error("varstore id used twice");
  Store s;
  s.Def.StoreKind = BoardVarStore::Kind::NameValue;
  s.Def.Id = Id;
  s.Def.Guid = Guid;
  Stores_[Id] = s;
  StoreOrder_.push_back(Id);
  W_.VarStoreNameValue(Id, Guid);
  return Id;
}

// Sets bytes that no question covers, or replaces a question's default. The last write wins, so a
// Preset meant to override a question must come after it. It works by offset and therefore does
// not suit name/value stores.
void FormSetBuilder::Preset(EFI_VARSTORE_ID StoreId, UINT16 Offset, const std::vector<UINT8> &Bytes) {
  Q q{"", "", StoreId, Offset};
  SetInitial(q, static_cast<unsigned>(Bytes.size()), Bytes);
}

// Records the starting value of a question in its store. Name/value stores keep it under the
// question's value name, the other kinds at its offset.
void FormSetBuilder::SetInitial(const Q &Q, unsigned Width, const std::vector<UINT8> &Bytes) {
  // Store 0 marks a question without storage, so there is nothing to seed.
  if (Q.Store == 0) return;
  auto it = Stores_.find(Q.Store);
  if (it == Stores_.end()) throw std::logic_error(std::string("question '") + Q.Prompt + "' names an unknown varstore");
  Store &s = it->second;
  std::vector<UINT8> value = Bytes;
  // Short input is padded with zeros and long input is cut to Width. String and Password rely on
  // this when they pass no bytes at all.
  value.resize(Width, 0);
  if (s.Def.StoreKind == BoardVarStore::Kind::NameValue) {
    if (!Q.ValueName) throw std::logic_error(std::string("question '") + Q.Prompt + "' needs a value name");
    // Two questions may share one value name, as when alternative forms show the same setting. The
    // name keeps a single entry, which holds the value given last.
    for (auto &v : s.Def.Values) {
      if (v.first == Q.ValueName) {
        v.second = value;
        return;
      }
    }
    s.Def.Values.emplace_back(Q.ValueName, value);
    return;
  }
  // The end of the value may touch the end of the store but not pass it: in a 16-byte store a
  // two-byte value fits at offset 14 and throws at 15.
  if (static_cast<size_t>(Q.Offset) + Width > s.Size) {
    throw std::logic_error(std::string("question '") + Q.Prompt + "' lies past the end of its varstore");
  }
  std::copy(value.begin(), value.end(), s.Def.Initial.begin() + Q.Offset);
}

hiibuild::QuestionHeader FormSetBuilder::Header(const Q &Q, EFI_QUESTION_ID Id) {
  hiibuild::QuestionHeader h;
  h.Prompt = S(Q.Prompt);
  h.Help = S(Q.Help);
  h.QuestionId = Id;
  h.VarStoreId = Q.Store;
  // The opcode has one field for both uses: the string id of the value name in a name/value store,
  // or the byte offset in the other kinds.
  h.VarOffset = Q.ValueName ? S(Q.ValueName) : Q.Offset;
  h.Flags = Q.Flags;
  return h;
}

// Questions without the callback flag are dropped here, so callers can pass every question's flags
// without testing them first.
void FormSetBuilder::Remember(EFI_QUESTION_ID Id, UINT8 Flags, EFI_BROWSER_ACTION_REQUEST Request) {
  if (Flags & EFI_IFR_FLAG_CALLBACK) Interactive_.push_back({Id, Request});
}

// ---------------------------------------------------------------------------
void FormSetBuilder::BeginForm(EFI_FORM_ID Id, const char *Title) { W_.Form(Id, S(Title)); }

// A form map names its methods by GUID. Using the standard form GUID as the only method gives a
// form that behaves like one from BeginForm.
void FormSetBuilder::BeginFormMap(EFI_FORM_ID Id, const char *Title) {
  W_.FormMap(Id, {{S(Title), gEfiHiiStandardFormGuid}});
}

void FormSetBuilder::Subtitle(const char *Text) { W_.Subtitle(S(Text)); }

void FormSetBuilder::Text(const char *Prompt, const char *Help, const char *Value) {
  // String id 0 means that the line has no second text.
  W_.Text(S(Prompt), S(Help), Value ? S(Value) : 0);
}

// Links pass store 0, so they take a question id but hold no value in any varstore.
EFI_QUESTION_ID FormSetBuilder::Ref(const char *Prompt, const char *Help, EFI_FORM_ID Form, UINT8 Flags) {
  EFI_QUESTION_ID id = NextQuestionId();
  W_.Ref(Header({Prompt, Help, 0, 0, Flags}, id), Form);
  Remember(id, Flags);
  return id;
}

EFI_QUESTION_ID FormSetBuilder::Ref2(const char *Prompt, const char *Help, EFI_FORM_ID Form, EFI_QUESTION_ID Target) {
  EFI_QUESTION_ID id = NextQuestionId();
  W_.Ref2(Header({Prompt, Help}, id), Form, Target);
  return id;
}

EFI_QUESTION_ID FormSetBuilder::Ref3(const char *Prompt, const char *Help, const EFI_GUID &FormSet, EFI_FORM_ID Form) {
  EFI_QUESTION_ID id = NextQuestionId();
  // The 0 is the target question: the link leads to the form as a whole. Ref4 does the same.
  W_.Ref3(Header({Prompt, Help}, id), Form, 0, FormSet);
  return id;
}

EFI_QUESTION_ID FormSetBuilder::Ref4(const char *Prompt, const char *Help, const EFI_GUID &FormSet, EFI_FORM_ID Form,
                                     const std::string &DevicePathText) {
  EFI_QUESTION_ID id = NextQuestionId();
  W_.Ref4(Header({Prompt, Help}, id), Form, 0, FormSet, S(DevicePathText));
  return id;
}

void FormSetBuilder::ResetButton(const char *Prompt, const char *Help, EFI_DEFAULT_ID DefaultId) {
  W_.ResetButton(S(Prompt), S(Help), DefaultId);
}

EFI_QUESTION_ID FormSetBuilder::Action(const char *Prompt, const char *Help, UINT8 Flags,
                                       EFI_BROWSER_ACTION_REQUEST ChangedRequest) {
  EFI_QUESTION_ID id = NextQuestionId();
  // The trailing 0 is the configuration string id, so the action has no string to apply; its
  // effect comes from the driver's callback.
  W_.Action(Header({Prompt, Help, 0, 0, Flags}, id), 0);
  Remember(id, Flags, ChangedRequest);
  return id;
}

// ---------------------------------------------------------------------------
EFI_QUESTION_ID FormSetBuilder::OneOf(const Q &Q, unsigned Width, const std::vector<Option> &Options, UINT64 Std,
                                      UINT64 Mfg, const ScopeFn &InScope) {
  if (Options.empty()) throw std::logic_error("a ONE_OF needs options");
  // The opcode carries a value range, taken here from the options in whatever order they are
  // listed. Options 0, 1 and 2 give 0 to 2.
  UINT64 lo = Options.front().Value, hi = Options.front().Value;
  for (const Option &o : Options) {
    lo = std::min(lo, o.Value);
    hi = std::max(hi, o.Value);
  }
  // A nonzero Q.Id fixes the question's id; 0 takes the next automatic one. The other value
  // questions follow the same rule.
  EFI_QUESTION_ID id = Q.Id ? Q.Id : NextQuestionId();
  W_.OneOf(Header(Q, id), hiibuild::NumericSizeFlag(Width), lo, hi, 0);
  for (const Option &o : Options) {
    // One option can carry both default flags. The defaults are marked by value, so Std and Mfg
    // should each equal some option's value; otherwise no option is flagged for that class.
    UINT8 flags = static_cast<UINT8>((o.Value == Std ? EFI_IFR_OPTION_DEFAULT : 0) |
                                     (o.Value == Mfg ? EFI_IFR_OPTION_DEFAULT_MFG : 0));
    W_.OneOfOption(S(o.Text), flags, IfrValue::Number(Width, o.Value));
  }
  // Extra opcodes belong inside the question's scope, hence after the options and before END.
  if (InScope) InScope();
  W_.End();
  std::vector<UINT8> bytes;
  // Splits the default into little-endian bytes, lowest first: 0x1234 with a width of 2 gives
  // 0x34, 0x12.
  for (unsigned i = 0; i < Width; ++i) bytes.push_back(static_cast<UINT8>(Std >> (8 * i)));
  SetInitial(Q, Width, bytes);
  Remember(id, Q.Flags);
  return id;
}

EFI_QUESTION_ID FormSetBuilder::CheckBox(const Q &Q, bool Std, bool Mfg, const ScopeFn &InScope) {
  EFI_QUESTION_ID id = Q.Id ? Q.Id : NextQuestionId();
  UINT8 flags = static_cast<UINT8>((Std ? EFI_IFR_CHECKBOX_DEFAULT : 0) | (Mfg ? EFI_IFR_CHECKBOX_DEFAULT_MFG : 0));
  // The scope flag and the END below depend on the same test. An END without an open scope would
  // close the enclosing form instead.
  W_.CheckBox(Header(Q, id), flags, static_cast<bool>(InScope));
  if (InScope) {
    InScope();
    W_.End();
  }
  SetInitial(Q, 1, {static_cast<UINT8>(Std ? 1 : 0)});
  Remember(id, Q.Flags);
  return id;
}

EFI_QUESTION_ID FormSetBuilder::Numeric(const Q &Q, unsigned Width, UINT64 Min, UINT64 Max, UINT64 Step, UINT64 Std,
                                        UINT64 Mfg, bool Hex, const ScopeFn &InScope) {
  EFI_QUESTION_ID id = Q.Id ? Q.Id : NextQuestionId();
  UINT8 flags = static_cast<UINT8>(hiibuild::NumericSizeFlag(Width) |
                                   (Hex ? EFI_IFR_DISPLAY_UINT_HEX : EFI_IFR_DISPLAY_UINT_DEC));
  // A numeric always opens a scope, because its two defaults are separate opcodes nested in it,
  // unlike the flag bits of a checkbox.
  W_.Numeric(Header(Q, id), flags, Min, Max, Step, true);
  W_.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::Number(Width, Std));
  W_.Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, IfrValue::Number(Width, Mfg));
  if (InScope) InScope();
  W_.End();
  std::vector<UINT8> bytes;
  for (unsigned i = 0; i < Width; ++i) bytes.push_back(static_cast<UINT8>(Std >> (8 * i)));
  SetInitial(Q, Width, bytes);
  Remember(id, Q.Flags);
  return id;
}

EFI_QUESTION_ID FormSetBuilder::String(const Q &Q, UINT8 MinSize, UINT8 MaxSize, const ScopeFn &InScope) {
  EFI_QUESTION_ID id = Q.Id ? Q.Id : NextQuestionId();
  W_.String(Header(Q, id), MinSize, MaxSize, 0, static_cast<bool>(InScope));
  if (InScope) {
    InScope();
    W_.End();
  }
  // Sizes count 16-bit characters, so the store needs two bytes for each: a maximum of 32 reserves
  // 64 zero bytes. Password does the same.
  SetInitial(Q, 2u * MaxSize, {});
  Remember(id, Q.Flags);
  return id;
}

EFI_QUESTION_ID FormSetBuilder::Password(const Q &Q, UINT16 MinSize, UINT16 MaxSize, const ScopeFn &InScope) {
  EFI_QUESTION_ID id = Q.Id ? Q.Id : NextQuestionId();
  W_.Password(Header(Q, id), MinSize, MaxSize, static_cast<bool>(InScope));
  if (InScope) {
    InScope();
    W_.End();
  }
  SetInitial(Q, 2u * MaxSize, {});
  Remember(id, Q.Flags);
  return id;
}

EFI_QUESTION_ID FormSetBuilder::Date(const Q &Q, UINT8 Flags, const ScopeFn &InScope) {
  EFI_QUESTION_ID id = Q.Id ? Q.Id : NextQuestionId();
  // The year takes two little-endian bytes, so 0xE2, 0x07 below is 0x07E2, or 2018, followed by
  // month and day. With any other storage kind the varstore is left alone.
  W_.Date(Header(Q, id), Flags, static_cast<bool>(InScope));
  if (InScope) {
    InScope();
    W_.End();
  }
  // A date kept in a varstore starts as 2018-01-01.
  if ((Flags & EFI_QF_DATE_STORAGE) == QF_DATE_STORAGE_NORMAL) SetInitial(Q, 4, {0xE2, 0x07, 1, 1});
  Remember(id, Q.Flags);
  return id;
}

EFI_QUESTION_ID FormSetBuilder::Time(const Q &Q, UINT8 Flags, const ScopeFn &InScope) {
  EFI_QUESTION_ID id = Q.Id ? Q.Id : NextQuestionId();
  W_.Time(Header(Q, id), Flags, static_cast<bool>(InScope));
  if (InScope) {
    InScope();
    W_.End();
  }
  // Hour, minute and second take one byte each. Other storage kinds do not use the varstore, so
  // nothing is seeded for them.
  if ((Flags & QF_TIME_STORAGE) == QF_TIME_STORAGE_NORMAL) SetInitial(Q, 3, {0, 0, 0});
  Remember(id, Q.Flags);
  return id;
}

EFI_QUESTION_ID FormSetBuilder::OrderedList(const Q &Q, const std::vector<Option> &Options,
                                            const std::vector<UINT8> &Std) {
  // The size of Std is also the number of containers, which the opcode holds in a single byte.
  if (Std.empty() || Std.size() > 0xFF) throw std::logic_error("an ordered list needs 1 to 255 containers");
  EFI_QUESTION_ID id = Q.Id ? Q.Id : NextQuestionId();
  W_.OrderedList(Header(Q, id), static_cast<UINT8>(Std.size()), 0);
  // Each container is one byte, so option values have to fit in 8 bits. The options carry no
  // default flags, because the default is a whole order and not one option.
  for (const Option &o : Options) W_.OneOfOption(S(o.Text), 0, IfrValue::U8(static_cast<UINT8>(o.Value)));
  // The default order goes in as a buffer, and the same bytes seed the store. Only the standard
  // class gets a default.
  W_.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::Buffer(Std));
  W_.End();
  SetInitial(Q, static_cast<unsigned>(Std.size()), Std);
  Remember(id, Q.Flags);
  return id;
}

// ---------------------------------------------------------------------------
void FormSetBuilder::Conditional(int Kind, const ScopeFn &Condition, const ScopeFn &Body) {
  // Kind 0 suppresses, 1 grays out, and any other value disables.
  if (Kind == 0) W_.SuppressIf();
  else if (Kind == 1) W_.GrayOutIf();
  else W_.DisableIf();
  // The condition has to be written first, since the first expression in the scope decides about
  // everything after it.
  Condition();
  Body();
  W_.End();
}

// Call this from a question's InScope function, so that the check attaches to that question. The
// error text is shown when the condition holds. NoSubmitIf is used the same way, but its check
// runs on submit.
void FormSetBuilder::InconsistentIf(const char *Error, const ScopeFn &Condition) {
  W_.InconsistentIf(S(Error));
  Condition();
  W_.End();
}

void FormSetBuilder::NoSubmitIf(const char *Error, const ScopeFn &Condition) {
  W_.NoSubmitIf(S(Error));
  Condition();
  W_.End();
}

PlatformDriver FormSetBuilder::Finish(const std::string &Name, const EFI_GUID &DeviceGuid) {
  // Only the FORM_SET scope may still be open here. A form without its EndForm leaves a depth of 2
  // and throws, rather than letting the END below close the wrong scope.
  if (W_.Depth() != 1) throw std::logic_error("formset " + Name + ": unbalanced scopes before its END");
  W_.End();  // FORM_SET
  std::vector<hiibuild::Bytes> packages{hiibuild::FormPackage(W_.Finish())};
  // The string packages are built only now, after the last text has been added, and follow the
  // form package.
  for (hiibuild::Bytes &p : Strings_.BuildPackages()) packages.push_back(std::move(p));
  PlatformDriver d;
  d.Name = Name;
  d.DeviceGuid = DeviceGuid;
  d.FormSetGuid = FormSet_;
  d.PackageList = hiibuild::PackageList(FormSet_, packages);
  // Walks the ids in the order of declaration and copies each store with its seeded bytes. Changes
  // made to the builder afterwards do not reach the returned driver.
  for (EFI_VARSTORE_ID id : StoreOrder_) d.VarStores.push_back(Stores_[id].Def);
  d.Interactive = Interactive_;
  return d;
}

}  // namespace board
