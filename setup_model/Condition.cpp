#include "setup_model/Condition.h"

#include "setup_model/BootTimeManagerProtocol.h"
#include "efi/Guids.h"
#include "efi/Ifr.h"
#include "setup_model/EngineServices.h"
#include "setup_model/Expr.h"
#include "setup_model/HelperLib.h"
#include "setup_model/HiiStrings.h"
#include "setup_model/Ifr.h"
#include "setup_model/QuestionValue.h"

// Title strings of the check boxes in the system's own strings.
#define STRING_INCONSISTENCY_ERROR 0x4C
#define STRING_SUBMIT_ERROR        0x4D

static BOOLEAN IsConditionOpcode(UINT8 Code) {
  return Code == EFI_IFR_SUPPRESS_IF_OP || Code == EFI_IFR_NO_SUBMIT_IF_OP || Code == EFI_IFR_INCONSISTENT_IF_OP ||
         Code == EFI_IFR_GRAY_OUT_IF_OP || Code == EFI_IFR_DISABLE_IF_OP;
}

// Kind a condition contributes when its expression is true.
static UINT8 ConditionKind(UINT8 Code) {
  switch (Code) {
    case EFI_IFR_SUPPRESS_IF_OP:
    case EFI_IFR_DISABLE_IF_OP: return CONDITION_SUPPRESSED;
    case EFI_IFR_GRAY_OUT_IF_OP: return CONDITION_GRAYED_OUT;
    case EFI_IFR_INCONSISTENT_IF_OP: return CONDITION_INCONSISTENT;
    case EFI_IFR_NO_SUBMIT_IF_OP: return CONDITION_NO_SUBMIT;
    default: return CONDITION_NORMAL;
  }
}

// Address of the opcode after Op's whole scope (after Op itself when it opens none); null
// when an opcode shorter than its header is met.
static const UINT8 *SkipWholeScope(const UINT8 *Op) {
  UINT8 Length = GetIfrLength(Op);
  if (Length < 2) {
    return nullptr;
  }
  if (!IfrHasScope(Op)) {
    return Op + Length;
  }
  UINTN Depth = 0;
  do {
    Length = GetIfrLength(Op);
    if (Length < 2) {
      return nullptr;
    }
    if (Op[0] == EFI_IFR_END_OP) {
      Depth--;
    } else if (IfrHasScope(Op)) {
      Depth++;
    }
    Op += Length;
  } while (Depth > 0);
  return Op;
}

UINTN GetConditionScopeLength(const UINT8 *Condition) {
  if (Condition == nullptr || !IsConditionOpcode(Condition[0])) {
    return 0;
  }
  const UINT8 Length = GetIfrLength(Condition);
  if (Length < 2) {
    return 0;
  }
  const UINT8 *End = SkipWholeScope(Condition + Length);
  return End == nullptr ? 0 : (UINTN)(End - Condition);
}

struct ConditionTruth {
  BOOLEAN Evaluated;  // FALSE: no condition here, or the evaluation failed
  BOOLEAN True;
  BOOLEAN Failed;     // a condition whose evaluation failed
  UINTN Step;         // bytes of the condition opcode and its expression
};

// Evaluates the condition at Position for the control whose header copy Context is.
static ConditionTruth EvaluateAt(SetupControl *Context, const UINT8 *Position) {
  ConditionTruth Truth = {FALSE, FALSE, FALSE, 0};
  if (!IsConditionOpcode(Position[0])) {
    return Truth;
  }
  Context->ConditionScope = (UINT64)(UINTN)Position;
  const BOOLEAN IsCheck = Position[0] == EFI_IFR_INCONSISTENT_IF_OP || Position[0] == EFI_IFR_NO_SUBMIT_IF_OP;
  const UINT8 *Outer = SetExprCheckUnderEvaluation(IsCheck ? Position : ExprCheckUnderEvaluation());
  ExprValue Value = {};
  UINTN Consumed = 0;
  const EFI_STATUS Status = EvalIfrExpression(Context, &Value, &Consumed);
  SetExprCheckUnderEvaluation(Outer);
  if (EFI_ERROR(Status) || Consumed == 0) {
    // Any failure, EFI_NOT_STARTED for a string question without text read through THIS
    // included: a check such as "THIS has length 0" must still be able to block.
    Truth.Failed = TRUE;
    Truth.Step = GetConditionScopeLength(Position);
    return Truth;
  }
  Truth.Evaluated = TRUE;
  Truth.True = Value.Type == EXPR_TYPE_BOOLEAN ? (BOOLEAN)((Value.Number & 0xFF) != 0) : FALSE;
  Truth.Step = Consumed;
  return Truth;
}

// READ, WRITE and the VALUE of a DEFAULT in the question's scope of a FORM_MAP page.
static VOID RunStorageExpressions(const SetupControl *Control) {
  const UINT8 *Question = (const UINT8 *)(UINTN)Control->Opcode;
  if (Question == nullptr || !IfrHasScope(Question) || GetIfrLength(Question) < 2) {
    return;
  }
  const UINT8 *Op = Question + GetIfrLength(Question);
  while (Op != nullptr && GetIfrLength(Op) >= 2 && Op[0] != EFI_IFR_END_OP) {
    ExprValue Result = {};
    if (Op[0] == EFI_IFR_READ_OP) {
      if (EvalQuestionExpression(Op, Control, &Result) == EFI_SUCCESS && Result.Type != EXPR_TYPE_STORAGE_UNDEFINED &&
          Result.Type != EXPR_TYPE_UNDEFINED) {
        WriteQuestionValue(Control->QuestionId, Control->Page, &Result);
      }
    } else if (Op[0] == EFI_IFR_WRITE_OP) {
      EvalQuestionExpression(Op, Control, &Result);
    } else if (Op[0] == EFI_IFR_DEFAULT_OP) {
      const UINT8 *Next = Op + GetIfrLength(Op);
      if (GetIfrLength(Next) >= 2 && Next[0] == EFI_IFR_VALUE_OP) {
        EvalQuestionExpression(Next, Control, &Result);
      }
    }
    Op = SkipWholeScope(Op);
  }
}

// The result the access level gives, or 0xFF when the control has none.
static UINT8 AccessLevelResult(const SetupControl *Control) {
  const UINT32 Level = (Control->Flags & CONTROL_FLAG_ACCESS_MASK) >> CONTROL_FLAG_ACCESS_SHIFT;
  if (Level == 0) {
    return 0xFF;
  }
  if (UserAccessLevel == 1) {
    if (Level == 2) return CONDITION_GRAYED_OUT;
    if (Level == 3) return CONDITION_SUPPRESSED;
  }
  return CONDITION_NORMAL;
}

static BOOLEAN IsCheckRecord(const SetupControl *Control) {
  return Control->Type == ControlTypeInconsistentIf || Control->Type == ControlTypeNoSubmitIf;
}

static ConditionResult CheckRecordKind(const SetupControl *Control) {
  return Control->Type == ControlTypeInconsistentIf ? CONDITION_INCONSISTENT : CONDITION_NO_SUBMIT;
}

// Steps 3 to 6: the conditions from Context->ConditionScope up to the control's opcode.
static ConditionResult WalkConditions(SetupControl *Context, BOOLEAN CheckRecord, ConditionResult CheckKind) {
  const UINT8 *Start = (const UINT8 *)(UINTN)Context->ConditionScope;
  const UINT8 *Own = (const UINT8 *)(UINTN)Context->Opcode;
  ConditionTruth Truth = EvaluateAt(Context, Start);
  if (CheckRecord && Truth.Failed && (Start[0] == EFI_IFR_INCONSISTENT_IF_OP || Start[0] == EFI_IFR_NO_SUBMIT_IF_OP)) {
    return CheckKind;  // a check that cannot be evaluated blocks
  }
  if (Truth.True) {
    const UINT8 Kind = ConditionKind(Start[0]);
    if (Kind != CONDITION_GRAYED_OUT && Kind != CONDITION_NORMAL) {
      return Kind;
    }
  }

  UINT8 Kinds[CONDITION_STACK_LIMIT];
  UINTN Depth = 0;
  const UINT8 *Position = Start;
  for (;;) {
    const UINT8 Code = Position[0];
    const UINT8 Length = GetIfrLength(Position);
    if (Length < 2) {
      break;
    }
    BOOLEAN Last = FALSE;
    BOOLEAN Enters = FALSE;  // the step lands inside the opcode's scope
    const UINT8 *Next = nullptr;
    if (Code == EFI_IFR_FORM_OP || Code == EFI_IFR_FORM_MAP_OP) {
      Next = Position + Length;
      Enters = IfrHasScope(Position);
    } else if (IsConditionOpcode(Code)) {
      Last = Code == EFI_IFR_INCONSISTENT_IF_OP || Code == EFI_IFR_NO_SUBMIT_IF_OP;
      Next = Truth.Step != 0 ? Position + Truth.Step : nullptr;
      Enters = IfrHasScope(Position);
    } else if (Code == EFI_IFR_END_OP) {
      if (Depth > 0) {
        Depth--;
      }
      Next = Position + Length;
    } else {
      Last = Position == Own;
      Next = SkipWholeScope(Position);
    }
    if (Enters) {
      if (Depth == CONDITION_STACK_LIMIT) {
        return CheckRecord ? CheckKind : CONDITION_SUPPRESSED;
      }
      Kinds[Depth++] = Truth.True ? ConditionKind(Code) : CONDITION_NORMAL;
    }
    // The walk moves forward only; passing the control's own opcode ends it as well.
    if (Last || Next == nullptr || (Own != nullptr && Next > Own)) {
      break;
    }
    Position = Next;
    Truth = EvaluateAt(Context, Position);
    if (CheckRecord && Position == Own && IsConditionOpcode(Position[0]) && Truth.Failed) {
      Truth.True = TRUE;  // the record's own check cannot be evaluated: it blocks
      Truth.Step = GetConditionScopeLength(Position);
    }
  }

  // Innermost outwards. A failing check stays failing unless a scope around it suppresses
  // it: an enclosing scope whose condition is false (or a form) does not clear it.
  ConditionResult Result = CONDITION_NORMAL;
  while (Depth > 0) {
    const UINT8 Kind = Kinds[--Depth];
    if (Result == CONDITION_NORMAL) {
      Result = Kind;
    } else if (Result == CONDITION_INCONSISTENT || Result == CONDITION_NO_SUBMIT) {
      if (Kind == CONDITION_SUPPRESSED) Result = Kind;
    } else if (Result == CONDITION_GRAYED_OUT && Kind != CONDITION_NORMAL) {
      Result = Kind;
    }
  }
  return Result;
}

ConditionResult EvaluateControlCondition(const SetupControl *Control) {
  if (Control == nullptr) {
    return CONDITION_NORMAL;
  }
  SetupControl Context;
  CopyBytes(&Context, Control, sizeof(SetupControl));
  if ((Context.Flags & CONTROL_FLAG_FORM_MAP_EXPRESSION) != 0) {
    RunStorageExpressions(&Context);
  }
  const UINT8 Access = AccessLevelResult(&Context);
  if (Context.ConditionScope == 0) {
    return Access == 0xFF ? CONDITION_NORMAL : Access;
  }
  const BOOLEAN CheckRecord = IsCheckRecord(&Context);
  const ConditionResult Result = WalkConditions(&Context, CheckRecord, CheckRecord ? CheckRecordKind(&Context) : 0);
  return Access == 0xFF ? Result : Access;
}

ConditionResult EvaluateOptionSuppress(const SetupControl *Control, const UINT8 *SuppressIf, const UINT8 *Option) {
  if (Control == nullptr || SuppressIf == nullptr || Option == nullptr) {
    return CONDITION_NORMAL;
  }
  SetupControl Temporary;
  SetBytes(&Temporary, sizeof(Temporary), 0);
  Temporary.HiiHandle = Control->HiiHandle;
  Temporary.Page = Control->Page;
  Temporary.QuestionId = Control->QuestionId;
  Temporary.ConditionScope = (UINT64)(UINTN)SuppressIf;
  Temporary.Opcode = (UINT64)(UINTN)Option;
  return EvaluateControlCondition(&Temporary);
}

// Shows the failing check's Error string under the title TitleId.
static VOID ShowCheckError(const SetupControl *Control, EFI_STRING_ID TitleId) {
  BootTimeManagerProtocol *Manager = nullptr;
  if (gBS == nullptr || gBS->LocateProtocol(&gBootTimeManagerProtocolGuid, nullptr, (VOID **)&Manager) != EFI_SUCCESS ||
      Manager == nullptr || Manager->MessageBox == nullptr) {
    return;
  }
  // The check opcode itself: the record's opcode, or where its condition walk starts.
  const UINT8 *Check = (const UINT8 *)(UINTN)Control->Opcode;
  if (Check == nullptr || (Check[0] != EFI_IFR_INCONSISTENT_IF_OP && Check[0] != EFI_IFR_NO_SUBMIT_IF_OP)) {
    Check = (const UINT8 *)(UINTN)Control->ConditionScope;
  }
  const EFI_STRING_ID ErrorId = (EFI_STRING_ID)GetIfrField16(Check, 2);
  CHAR16 *Title = FetchHiiString(ENGINE_STRINGS_HANDLE, TitleId, nullptr);
  CHAR16 *Message = ErrorId != 0 ? FetchHiiString((EFI_HII_HANDLE)(UINTN)Control->HiiHandle, ErrorId, nullptr) : nullptr;
  UINT8 Answer = 0;
  Manager->MessageBox(Title != nullptr ? Title : (CHAR16 *)u"", Message != nullptr ? Message : (CHAR16 *)u"", 1,
                      &Answer);
  FreeAndNull((VOID **)&Title);
  FreeAndNull((VOID **)&Message);
}

// The first control of page Page of Type whose result is Failing, shown; TRUE when found.
static BOOLEAN CheckPage(const SetupPage *Page, UINT16 Type, ConditionResult Failing, EFI_STRING_ID TitleId) {
  if (ControlBlob == nullptr) {
    return FALSE;
  }
  for (UINT32 Position = 0; Position < Page->ControlCount; Position++) {
    const SetupControl *Control = (const SetupControl *)(ControlBlob + Page->ControlOffsets[Position]);
    if (Control->Type == Type && EvaluateControlCondition(Control) == Failing) {
      ShowCheckError(Control, TitleId);
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN CheckInconsistentIf(UINT32 PageNumber) {
  SetupPage *Page = nullptr;
  if (GetPageRecord(PageNumber, &Page) != EFI_SUCCESS || Page == nullptr) {
    return FALSE;
  }
  return CheckPage(Page, ControlTypeInconsistentIf, CONDITION_INCONSISTENT, STRING_INCONSISTENCY_ERROR);
}

BOOLEAN CheckNoSubmitIf(VOID) {
  if (PageTable == nullptr) {
    return FALSE;
  }
  for (UINT32 Number = 0; Number < PageTable->Count; Number++) {
    SetupPage *Page = nullptr;
    if (GetPageRecord(Number, &Page) != EFI_SUCCESS || Page == nullptr || Page->HiiHandle == 0 ||
        Page->HiiHandle == SETUP_PAGE_REMOVED_HANDLE) {
      continue;
    }
    if (CheckPage(Page, ControlTypeNoSubmitIf, CONDITION_NO_SUBMIT, STRING_SUBMIT_ERROR)) {
      return TRUE;
    }
  }
  return FALSE;
}
