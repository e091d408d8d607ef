// The question header the IFR-building tests give their questions: prompt and help strings
// numbered after the question (0x100 + id, 0x200 + id), so that a row or a record names the
// question it came from.
#ifndef TESTS_COMMON_QUESTION_BUILDER_H
#define TESTS_COMMON_QUESTION_BUILDER_H

#include "tools/hiibuild/IfrWriter.h"

inline hiibuild::QuestionHeader NumberedQuestion(UINT16 Id, UINT16 Store, UINT16 Offset, UINT8 Flags = 0) {
  hiibuild::QuestionHeader q;
  q.Prompt = static_cast<EFI_STRING_ID>(0x100 + Id);
  q.Help = static_cast<EFI_STRING_ID>(0x200 + Id);
  q.QuestionId = Id;
  q.VarStoreId = Store;
  q.VarOffset = Offset;
  q.Flags = Flags;
  return q;
}

// A question of no store, kept at the byte of its own number.
inline hiibuild::QuestionHeader NumberedQuestion(UINT16 Id) { return NumberedQuestion(Id, 0, Id); }

#endif  // TESTS_COMMON_QUESTION_BUILDER_H
