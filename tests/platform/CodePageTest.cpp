/*
 * Tests the code-page layer the pages use for clock text. It checks the choice of a Windows code
 * page from a locale name and, in the "C" locale, from LC_ALL, LC_CTYPE and LANG in that order. It
 * checks conversion from UTF-8 to a code page, with '?' for what the page lacks, and back, with
 * U+FFFD for bytes that are no character. It checks FitToField, which cuts encoded text to a field
 * width at a character boundary, and TextBeforeZero, which reads a fixed field up to its first
 * zero.
 */
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/CodePage.h"

namespace marindo {
namespace {

// The UTF-8 bytes of U+FFFD, expected wherever FromCodePage meets a byte it cannot decode.
constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

TEST(CodePageTest, LocaleNameGivesTheWindowsCodePageOfItsLanguage) {
  struct Case {
    const char* locale;
    CodePage expected;
  };
  // The language part alone decides, except that zh_TW and zh_HK take 950 while other zh names
  // take 936; "RU_ru" shows the language is matched without case, and "rux_RU" shows it must match
  // whole, not as a prefix. "", "C", "POSIX" and "C.UTF-8" all fall back to 1252.
  const Case cases[] = {
      {"zh_CN.UTF-8", CodePage::Cp936},
      {"zh_SG.GBK", CodePage::Cp936},
      {"zh", CodePage::Cp936},
      {"zh_TW.UTF-8", CodePage::Cp950},
      {"zh_HK.BIG5-HKSCS", CodePage::Cp950},
      {"ja_JP.UTF-8", CodePage::Cp932},
      {"ko_KR.EUC-KR", CodePage::Cp949},
      {"ru_RU.UTF-8", CodePage::Cp1251},
      {"uk_UA", CodePage::Cp1251},
      {"sr_RS", CodePage::Cp1251},
      {"cs_CZ.UTF-8", CodePage::Cp1250},
      {"pl_PL", CodePage::Cp1250},
      {"sq_AL", CodePage::Cp1250},
      {"el_GR.UTF-8", CodePage::Cp1253},
      {"tr_TR.UTF-8", CodePage::Cp1254},
      {"az_AZ", CodePage::Cp1254},
      {"he_IL.UTF-8", CodePage::Cp1255},
      {"ar_EG.UTF-8", CodePage::Cp1256},
      {"fa_IR", CodePage::Cp1256},
      {"lt_LT.UTF-8", CodePage::Cp1257},
      {"lv_LV", CodePage::Cp1257},
      {"vi_VN", CodePage::Cp1258},
      {"th_TH.UTF-8", CodePage::Cp874},
      {"RU_ru", CodePage::Cp1251},
      {"ru", CodePage::Cp1251},
      {"en_US.UTF-8", CodePage::Cp1252},
      {"de_DE@euro", CodePage::Cp1252},
      {"fr", CodePage::Cp1252},
      {"C", CodePage::Cp1252},
      {"POSIX", CodePage::Cp1252},
      {"C.UTF-8", CodePage::Cp1252},
      {"", CodePage::Cp1252},
      {"rux_RU", CodePage::Cp1252},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodePageForLanguage(c.locale), c.expected) << c.locale;
  }
}

// The test process never calls setlocale(LC_ALL, ""), so it runs in "C" and
// the code page comes from the environment.
class CodePageEnvironmentTest : public ::testing::Test {
 protected:
  // The assertion guards the premise of every test here: in any other locale the code page would
  // not come from these variables. Each variable is then saved and removed so every test starts
  // with none of them set.
  void SetUp() override {
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    for (std::size_t i = 0; i < kVariables.size(); ++i) {
      if (const char* value = std::getenv(kVariables[i])) {
        saved_[i] = value;
      }
      ::unsetenv(kVariables[i]);
    }
  }
  // Puts each variable back as it was, removing the ones that were unset, so later tests in the
  // process see the original environment.
  void TearDown() override {
    for (std::size_t i = 0; i < kVariables.size(); ++i) {
      if (saved_[i]) {
        ::setenv(kVariables[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kVariables[i]);
      }
    }
  }

  // Highest precedence first; saved_ holds the value of the variable at the same index, nullopt
  // for one that was unset.
  static constexpr std::array<const char*, 3> kVariables{"LC_ALL", "LC_CTYPE", "LANG"};
  std::array<std::optional<std::string>, 3> saved_;
};

// Each step sets a variable of higher precedence than the last and the result follows it: nothing
// set gives 1252, LANG=ja gives 932, LC_CTYPE=ko overrides LANG for 949, an empty LC_ALL is
// skipped so 949 stays, and LC_ALL=ru wins with 1251.
TEST_F(CodePageEnvironmentTest, CLocaleFallsBackToTheEnvironmentInItsPrecedence) {
  EXPECT_EQ(CodePageForLocale(), CodePage::Cp1252);
  ::setenv("LANG", "ja_JP.UTF-8", 1);
  EXPECT_EQ(CodePageForLocale(), CodePage::Cp932);
  ::setenv("LC_CTYPE", "ko_KR.UTF-8", 1);
  EXPECT_EQ(CodePageForLocale(), CodePage::Cp949);
  ::setenv("LC_ALL", "", 1);
  EXPECT_EQ(CodePageForLocale(), CodePage::Cp949) << "empty counts as unset";
  ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
  EXPECT_EQ(CodePageForLocale(), CodePage::Cp1251);
}

// Each case must hold in both directions, so a conversion that drops or reorders bytes fails one
// of the two checks. In 1258 "Việt" is four characters but five bytes, and "Vie" must come out
// whole though its last letter could still take a mark.
TEST(CodePageTest, TextRoundTripsThroughItsCodePage) {
  struct Case {
    CodePage cp;
    const char* utf8;
    const char* bytes;
  };
  const Case cases[] = {
      {CodePage::Cp1252,
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC",
       "Gr\xFC\xDF"
       "e \x80"},                                                             // Grüße €
      {CodePage::Cp936, "A1\xE4\xB8\xAD\xE6\x96\x87", "A1\xD6\xD0\xCE\xC4"},  // A1中文
      {CodePage::Cp932, "\xE6\x99\x82\xE8\xA8\x88", "\x8E\x9E\x8C\x76"},      // 時計
      {CodePage::Cp950, "\xE6\x99\x82\xE9\x90\x98", "\xAE\xC9\xC4\xC1"},      // 時鐘
      {CodePage::Cp949, "\xEC\x8B\x9C\xEA\xB3\x84", "\xBD\xC3\xB0\xE8"},      // 시계
      {CodePage::Cp1251, "\xD0\x9F\xD1\x80\xD0\xB8", "\xCF\xF0\xE8"},         // При
      {CodePage::Cp1258, "Vi\xE1\xBB\x87t", "Vi\xEA\xF2t"},                   // Việt
      {CodePage::Cp1258, "Vie", "Vie"},  // a last letter that might still take a mark
  };
  for (const Case& c : cases) {
    // The enum is cast so a failure prints the code page as a number.
    EXPECT_EQ(ToCodePage(c.utf8, c.cp), c.bytes) << static_cast<unsigned>(c.cp);
    EXPECT_EQ(FromCodePage(c.bytes, c.cp), c.utf8) << static_cast<unsigned>(c.cp);
  }
}

// One '?' stands for each unmappable or malformed unit: the four-byte emoji gives one '?', a stray
// 0xFF gives one, and the cut two-byte tail of a three-byte sequence gives one. The last case
// shows an embedded zero is kept, so the string's length, not a terminator, bounds the conversion.
TEST(CodePageTest, CharacterTheCodePageLacksBecomesAQuestionMark) {
  struct Case {
    CodePage cp;
    std::string utf8;
    std::string expected;
  };
  const Case cases[] = {
      {CodePage::Cp1252,
       "a\xE4\xB8\xAD"
       "b",
       "a?b"},                                                         // 中
      {CodePage::Cp1251, "\xC3\x84x", "?x"},                           // Ä
      {CodePage::Cp936, "\xF0\x9F\x98\x80\xE4\xB8\xAD", "?\xD6\xD0"},  // emoji, 中
      {CodePage::Cp1252,
       "a\xFF"
       "b",
       "a?b"},                                // not UTF-8
      {CodePage::Cp1252, "a\xE4\xB8", "a?"},  // cut sequence
      {CodePage::Cp1252, std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToCodePage(c.utf8, c.cp), c.expected) << c.utf8;
  }
}

// A lead byte with nothing after it, or followed by a byte that cannot trail it, gives one U+FFFD
// and the next byte is read afresh, which is why " x" survives. A CP949 pair that is no character
// gives two replacements, and a zero is never taken as a trail byte, so it stays in the output.
TEST(CodePageTest, BytesInvalidInTheCodePageShowAsReplacementCharacters) {
  struct Case {
    CodePage cp;
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {CodePage::Cp1252,
       "a\x81"
       "b",
       std::string("a") + kReplacement + "b"},
      {CodePage::Cp936, "\xD6\xD0\x81", std::string("\xE4\xB8\xAD") + kReplacement},  // lead byte at the end
      {CodePage::Cp936, "\x81 x", std::string(kReplacement) + " x"},                  // lead without trail
      {CodePage::Cp932, "\x81", kReplacement},
      // A pair that is no character: each byte is replaced on its own, and
      // the zero after it still ends the field.
      {CodePage::Cp949, std::string("H\xA2\xE8\0A", 5),
       std::string("H") + kReplacement + kReplacement + std::string("\0A", 2)},
      {CodePage::Cp949, "\xC3\xBD\xA2\xE8", std::string("\xEC\xB2\xB5") + kReplacement + kReplacement},
      {CodePage::Cp949,
       "\xA2\xE8"
       "A",
       std::string(kReplacement) + kReplacement + "A"},
      {CodePage::Cp936, std::string("\xD6\0\xD0", 3), std::string(kReplacement) + std::string("\0", 1) + kReplacement},
      {CodePage::Cp1252, std::string("a\0b", 3), std::string("a\0b", 3)},
      {CodePage::Cp1252, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FromCodePage(c.bytes, c.cp), c.expected) << c.bytes;
  }
}

// FitToField keeps the longest run of whole characters within the width: two 2-byte characters cut
// to width 3 keep 2 bytes, to width 1 keep none, and "a" plus a 2-byte character plus "b" at width
// 3 keeps 3 bytes and drops "b". Single-byte pages cut at any byte, and a width beyond the text
// returns it all.
TEST(CodePageTest, FitToFieldNeverSplitsADoubleByteCharacter) {
  struct Case {
    CodePage cp;
    std::string encoded;
    std::size_t width;
    std::string expected;
  };
  const Case cases[] = {
      {CodePage::Cp936, "\xD6\xD0\xCE\xC4", 4, "\xD6\xD0\xCE\xC4"},
      {CodePage::Cp936, "\xD6\xD0\xCE\xC4", 3, "\xD6\xD0"},
      {CodePage::Cp936, "\xD6\xD0\xCE\xC4", 1, ""},
      {CodePage::Cp936, "ab\xD6\xD0", 3, "ab"},
      {CodePage::Cp936,
       "a\xD6\xD0"
       "b",
       3, "a\xD6\xD0"},
      {CodePage::Cp932, "a\x8E\x9E", 2, "a"},
      {CodePage::Cp932, "\xB1\xB2\xB3", 2, "\xB1\xB2"},  // half-width kana: one byte each
      {CodePage::Cp950, "\xAE\xC9\xC4\xC1", 3, "\xAE\xC9"},
      {CodePage::Cp949, "\xBD\xC3\xB0\xE8", 3, "\xBD\xC3"},
      {CodePage::Cp1252, "\xFC\xDF\xE4", 2, "\xFC\xDF"},  // single-byte: any byte ends a character
      {CodePage::Cp1252, "abc", 0, ""},
      {CodePage::Cp1252, "abc", 10, "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitToField(c.encoded, c.width, c.cp), c.expected) << static_cast<unsigned>(c.cp) << " width " << c.width;
  }
}

// The size bounds the read, so a field filled to its end with no zero still gives all its bytes; a
// size of 0 or a null pointer gives an empty string.
TEST(CodePageTest, TextBeforeZeroStopsAtZeroOrTheFieldsEnd) {
  const char withZero[8] = {'A', '1', '\0', 'x', 'y', 'z', 'w', 'v'};
  const char full[4] = {'A', 'B', 'C', 'D'};  // no terminator at all
  EXPECT_EQ(TextBeforeZero(withZero, sizeof withZero), "A1");
  EXPECT_EQ(TextBeforeZero(full, sizeof full), "ABCD");
  EXPECT_EQ(TextBeforeZero(full, 2), "AB");
  EXPECT_EQ(TextBeforeZero(full, 0), "");
  EXPECT_EQ(TextBeforeZero(nullptr, 5), "");
}

}  // namespace
}  // namespace marindo
