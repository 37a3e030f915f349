/*
 * Exercises parse_jcamp, which turns JCAMP-DX text into blocks of labelled values and decoded
 * tables and reports the first damage as an error text with a 1-based line number. Several tests
 * derive damaged files by replacing one line of the shared compressed table, so each case differs
 * from a known good file in one place. Tables keep their factors, axis values and declared counts
 * next to the ordinates without applying them, and choose_nmr_block picks among nested blocks.
 */
#include "jcamp/jcamp_file.h"
#include "jcamp/jcamp_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

// A compressed table: Y check at every line start, X in units of XFACTOR.
const char* const compressed = "##TITLE= small\n"
                               "##JCAMP-DX= 5.01\n"
                               "##DATA TYPE= NMR SPECTRUM\n"
                               "##XUNITS= HZ\n"
                               "##XFACTOR= 0.5\n"
                               "##YFACTOR= 2\n"
                               "##FIRSTX= 5\n"
                               "##LASTX= 0\n"
                               "##NPOINTS= 11\n"
                               "##XYDATA= (X++(Y..Y))\n"
                               "10@JJJ\n"          // 0 1 2 3
                               "7CJJ%\n"           // (3) 4 5 5
                               "4EjT\n"            // (5) 4 3
                               "2C\n"              // (3): the check value alone
                               "##END=\n";

TEST(JcampFile, CompressedTableWithYChecksDecodes)
{
  const auto file = parse_jcamp(compressed);
  ASSERT_TRUE(file.error.empty()) << file.error_line << ": " << file.error;
  ASSERT_EQ(file.blocks.size(), 1u);
  const auto* t = file.blocks[0].table("Y");
  ASSERT_NE(t, nullptr);
  // Only 9 of the 11 declared points: the reader, not the parser, judges the count.
  EXPECT_EQ(t->y, (std::vector<double>{0, 1, 2, 3, 4, 5, 5, 4, 3}));
  // Factors are kept, not applied: the ordinates stay as written and first_x is FIRSTX itself.
  EXPECT_DOUBLE_EQ(t->y_factor, 2.0);
  EXPECT_DOUBLE_EQ(t->first_x, 5.0);
  EXPECT_EQ(t->declared, 11);
  // The 1-based lines of the four data lines, after the ten header lines.
  EXPECT_EQ(t->line_numbers, (std::vector<std::size_t>{11, 12, 13, 14}));
}

// 7D makes the check 4 where the last value was 3; 12 puts the abscissa where 7 should follow; #
// belongs to no ASDF form.
TEST(JcampFile, DamageIsReportedWithItsLine)
{
  struct Case {
    const char* name;
    std::string from;
    std::string to;
    std::size_t line;
  } cases[] = {
    {"a check value that does not repeat the last value", "7CJJ%", "7DJJ%", 12},
    {"an abscissa that does not follow the points before it", "7CJJ%", "12CJJ%", 12},
    {"a character of no form", "4EjT", "4Ej#", 13},
  };
  // replace edits only the first occurrence, and each from string occurs once in the table.
  for (const auto& c : cases) {
    std::string text = compressed;
    text.replace(text.find(c.from), c.from.size(), c.to);
    const auto file = parse_jcamp(text);
    EXPECT_EQ(file.error_line, c.line) << c.name;
    EXPECT_FALSE(file.error.empty()) << c.name;
  }
}

TEST(JcampFile, LabelsAreComparedAsTheStandardSays)
{
  // Blanks, hyphens, slashes and underscores drop out and letters are upper-cased while a leading
  // period stays; the H of $SW_h remains, so it differs from $SW.
  EXPECT_EQ(jcamp_key("JCAMP-DX"), jcamp_key("JCAMPDX"));
  EXPECT_EQ(jcamp_key(".Observe Frequency"), ".OBSERVEFREQUENCY");
  EXPECT_EQ(jcamp_key("data_type"), "DATATYPE");
  EXPECT_EQ(jcamp_key("SPECTROMETER/DATA SYSTEM"), "SPECTROMETERDATASYSTEM");
  EXPECT_NE(jcamp_key("$SW_h"), jcamp_key("$SW"));

  // Lowercase labels, tabs after the equals sign and a $$ comment after a number must still match
  // their normalised keys.
  const auto file = parse_jcamp("##title=\tx\n##Data_Type=\tnmr spectrum\n##.OBSERVE-FREQUENCY=\t400.5 $$ MHz\n"
                                "##npoints=2\n##firstx=2\n##lastx=1\n##xydata=(X++(Y..Y))\n2 7 8\n##end=\n");
  ASSERT_TRUE(file.error.empty()) << file.error;
  ASSERT_EQ(file.blocks.size(), 1u);
  const auto& b = file.blocks[0];
  EXPECT_EQ(b.text("TITLE"), "x");
  EXPECT_EQ(b.number(".OBSERVEFREQUENCY"), 400.5);
  ASSERT_NE(b.table("Y"), nullptr);
  EXPECT_EQ(b.table("Y")->y, (std::vector<double>{7, 8}));
}

TEST(JcampFile, NtuplesPagesTakeTheirFactorAxisAndSizeBySymbol)
{
  const auto file = parse_jcamp("##TITLE= t\n##DATA TYPE= NMR FID\n##DATA CLASS= NTUPLES\n##NTUPLES= NMR FID\n"
                                "##VAR_NAME= TIME, FID/REAL, FID/IMAG\n##SYMBOL= X, R, I\n"
                                "##VAR_DIM= 4, 4, 4\n##UNITS= SECONDS, ARBITRARY UNITS, ARBITRARY UNITS\n"
                                "##FACTOR= 0.001, 1, 0.5\n##FIRST= 0, 1, 2\n##LAST= 0.003, 4, 8\n"
                                "##PAGE= N=1\n##DATA TABLE= (X++(R..R)), XYDATA\n0A%JJ\n3C\n"
                                "##PAGE= N=2\n##DATA TABLE= (X++(I..I)), XYDATA\n0B4C4D4\n3E6\n"
                                "##END NTUPLES= NMR FID\n##END=\n");
  ASSERT_TRUE(file.error.empty()) << file.error_line << ": " << file.error;
  const auto& b = file.blocks.at(0);
  const auto* re = b.table("R");
  const auto* im = b.table("I");
  ASSERT_TRUE(re && im);
  EXPECT_EQ(re->y, (std::vector<double>{1, 1, 2, 3}));
  EXPECT_EQ(im->y, (std::vector<double>{24, 34, 44, 56}));
  EXPECT_DOUBLE_EQ(im->y_factor, 0.5);
  EXPECT_DOUBLE_EQ(re->last_x, 0.003);
  EXPECT_EQ(re->x_units, "SECONDS");
  EXPECT_EQ(re->declared, 4);
}

TEST(JcampFile, LabelsInsideAPageOverrideTheLists)
{
  // NPOINTS, FIRSTX, LASTX and YFACTOR inside the page set the table's count, axis and factor,
  // while x_units still comes from the UNITS list.
  const auto file = parse_jcamp("##TITLE= t\n##DATA TYPE= NMR SPECTRUM\n##NTUPLES= NMR SPECTRUM\n##SYMBOL= X, R, I\n"
                                "##UNITS= HZ, ARBITRARY UNITS, ARBITRARY UNITS\n##PAGE= N=1\n##NPOINTS= 3\n"
                                "##FIRSTX= 20\n##LASTX= 10\n##YFACTOR= 0.25\n##DATA TABLE= (X++(R..R)), XYDATA\n"
                                "20 1 2 3\n##END NTUPLES= NMR SPECTRUM\n##END=\n");
  ASSERT_TRUE(file.error.empty()) << file.error;
  const auto* t = file.blocks.at(0).table("R");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->declared, 3);
  EXPECT_DOUBLE_EQ(t->first_x, 20.0);
  EXPECT_DOUBLE_EQ(t->last_x, 10.0);
  EXPECT_DOUBLE_EQ(t->y_factor, 0.25);
  EXPECT_EQ(t->x_units, "HZ");
}

TEST(JcampFile, LinkBlocksNestAndTheFirstNmrBlockIsChosen)
{
  // BLOCKS= 2 makes the next two blocks children of the link block, which closes at the last END,
  // and all three appear in blocks; the infrared block is passed over for the NMR one at depth 1.
  const auto file = parse_jcamp("##TITLE= link\n##DATA TYPE= LINK\n##BLOCKS= 2\n"
                                "##$MNOVA/ITEM/POLYGON= (XY..XY)\n5321,5835\n8722,5835\n"
                                "##TITLE= infrared\n##DATA TYPE= INFRARED SPECTRUM\n##NPOINTS= 1\n"
                                "##XYDATA= (X++(Y..Y))\n1 5\n##END=\n"
                                "##TITLE= proton\n##DATA TYPE= NMR SPECTRUM\n##NPOINTS= 1\n"
                                "##XYDATA= (X++(Y..Y))\n1 9\n##END=\n"
                                "##END=\n");
  ASSERT_TRUE(file.error.empty()) << file.error;
  ASSERT_EQ(file.blocks.size(), 3u);
  const auto* chosen = choose_nmr_block(file);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->text("TITLE"), "proton");
  EXPECT_EQ(chosen->depth, 1);
  EXPECT_EQ(chosen->table("Y")->y, (std::vector<double>{9}));
}

TEST(JcampFile, XyPairTablesGiveOrdinatesAndTheirAxis)
{
  // Only the Y of each pair becomes an ordinate; with no FIRSTX or LASTX the axis comes from the
  // first and last X times XFACTOR: 30 x 2 = 60 and 10 x 2 = 20.
  const auto file = parse_jcamp("##TITLE= p\n##DATA TYPE= NMR SPECTRUM\n##XFACTOR= 2\n##NPOINTS= 3\n"
                                "##XYPOINTS= (XY..XY)\n30, 1; 20, -2\n10, 3\n##END=\n");
  ASSERT_TRUE(file.error.empty()) << file.error;
  const auto* t = file.blocks.at(0).table("Y");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->y, (std::vector<double>{1, -2, 3}));
  EXPECT_DOUBLE_EQ(t->first_x, 60.0);
  EXPECT_DOUBLE_EQ(t->last_x, 20.0);
}

TEST(JcampFile, AnyBytesEndInAResultNotACrash)
{
  std::string text = compressed;
  // Every single-byte change of a small file, to the characters that mean something here.
  const std::string specials = "#=$@%?JsS-+.,;\n\r\t\0Z9";
  // Every byte is replaced in turn by each special character; a result only has to come back
  // without a crash and with tables under 1000 values, and a huge repeat count must end in an
  // error.
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (const char c : specials) {
      std::string damaged = text;
      damaged[i] = c;
      const auto file = parse_jcamp(damaged);
      for (const auto& b : file.blocks)
        for (const auto& t : b.tables) EXPECT_LE(t.y.size(), 1000u);
    }
  }
  // Truncated anywhere.
  for (std::size_t n = 0; n < text.size(); ++n) (void)parse_jcamp(text.substr(0, n));
  // A repeat count that would fill memory is damage.
  EXPECT_FALSE(parse_jcamp("##TITLE=a\n##XYDATA=(X++(Y..Y))\n1 5Z999999999999\n##END=\n").error.empty());
}

TEST(JcampFile, ARepeatFarBeyondTheDeclaredPointsIsDamage)
{
  // 9000 values from a line of a table of 16 points: refused at that line, before the values
  // are made. Without NPOINTS the same line is data; a mild overrun stays for the reader to report.
  const auto table = [](const char* npoints, const char* line) {
    return std::string("##TITLE=a\n") + npoints + "##XYDATA=(X++(Y..Y))\n" + line + "\n##END=\n";
  };
  // Z999 makes the 5 fill 8999 points, far beyond the 16 declared, so the line is refused before
  // the values exist.
  const auto refused = parse_jcamp(table("##NPOINTS=16\n", "1 5Z999"));
  EXPECT_EQ(refused.error, "a repeat count too large");
  EXPECT_EQ(refused.error_line, 4u);
  // Without NPOINTS the same line keeps its 8999 values; with NPOINTS=16, T9 gives 29 values, an
  // overrun left in the table.
  for (const auto& [npoints, points] : {std::pair{"", 8999u}, std::pair{"##NPOINTS=16\n", 29u}}) {
    const auto file = parse_jcamp(table(npoints, *npoints ? "1 5T9" : "1 5Z999"));
    ASSERT_TRUE(file.error.empty()) << file.error;
    ASSERT_EQ(file.blocks.size(), 1u);
    ASSERT_EQ(file.blocks[0].tables.size(), 1u);
    EXPECT_EQ(file.blocks[0].tables[0].y.size(), points);
  }
}

} // namespace
} // namespace vt
