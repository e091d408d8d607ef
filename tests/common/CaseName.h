// Parameter names for table-driven tests: a case's Name text as an identifier
// ("device 5 not listed" -> "Device5NotListed"), so a failing row is named in the test's own name.
#ifndef TESTS_COMMON_CASE_NAME_H
#define TESTS_COMMON_CASE_NAME_H

#include <gtest/gtest.h>

#include <cctype>
#include <string>

inline std::string CaseIdentifier(const char *Name) {
  std::string Out;
  bool Upper = true;
  for (const char *P = Name; *P != '\0'; P++) {
    unsigned char C = static_cast<unsigned char>(*P);
    if (std::isalnum(C)) {
      Out.push_back(Upper ? static_cast<char>(std::toupper(C)) : static_cast<char>(C));
      Upper = false;
    } else {
      Upper = true;
    }
  }
  return Out.empty() ? "Unnamed" : Out;
}

// The name generator for INSTANTIATE_TEST_SUITE_P over cases that have a Name member.
template <class CaseT>
std::string CaseNameOf(const ::testing::TestParamInfo<CaseT> &Info) {
  return CaseIdentifier(Info.param.Name);
}

#endif  // TESTS_COMMON_CASE_NAME_H
