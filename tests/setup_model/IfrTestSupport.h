// What the form-parsing tests share when they write IFR with the package builder.
#ifndef TESTS_SETUP_MODEL_IFR_TEST_SUPPORT_H
#define TESTS_SETUP_MODEL_IFR_TEST_SUPPORT_H

#include "tools/hiibuild/IfrWriter.h"

namespace setuptest {

// A question header whose prompt (0x40 + Id) and help (0x20) are distinct string ids.
inline hiibuild::QuestionHeader Q(UINT16 Id, UINT16 Store, UINT16 Offset) {
  hiibuild::QuestionHeader q;
  q.Prompt = (EFI_STRING_ID)(0x40 + Id);
  q.Help = 0x20;
  q.QuestionId = Id;
  q.VarStoreId = Store;
  q.VarOffset = Offset;
  return q;
}

}  // namespace setuptest

#endif  // TESTS_SETUP_MODEL_IFR_TEST_SUPPORT_H
