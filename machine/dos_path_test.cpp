// Tests of the DOS name rule: exactly the control codes and " * + , : ; < = > ? [ ] | are
// forbidden in a name (blanks, dots, the separators and the letters of code page 850 above 127 are
// not), and both "\" and "/" separate.
#include "machine/dos_path.h"

#include <gtest/gtest.h>

#include <string_view>

namespace mirak::machine {
namespace {

TEST(DosNameRuleTest, ForbidsExactlyTheControlCodesAndTheReservedMarks) {
  constexpr std::string_view kReserved = "\"*+,:;<=>?[]|";
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const bool forbidden = c < 32 || kReserved.find(static_cast<char>(c)) != std::string_view::npos;
    EXPECT_EQ(IsForbiddenInDosName(static_cast<unsigned char>(c)), forbidden);
  }
}

TEST(DosNameRuleTest, BothSlashesSeparate) {
  EXPECT_TRUE(IsDosSeparator('\\'));
  EXPECT_TRUE(IsDosSeparator('/'));
  for (char c : std::string_view(" .:-_A\x9A")) EXPECT_FALSE(IsDosSeparator(c)) << c;
}

}  // namespace
}  // namespace mirak::machine
