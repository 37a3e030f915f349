/*
 * Tests SVG output. xml_fault is a strict well-formedness checker that the later tests run on
 * every document they produce. Further tests cover xml_escape, the SvgSurface mapping from page
 * units to a 297 by 210 mm sheet with its y axis flipped, and how pens, text and alignment are
 * written. Saving goes through a temporary file. PageFixture builds a small spectrum that
 * write_plot_svg renders as a whole page.
 */
#include "display/svg_surface.h"

#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "display/print_page.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cctype>
#include <string_view>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::WorkspaceFixture;

// A strict little XML check: one root element, every tag closed in order, attributes quoted,
// no raw '<' or stray '&' in text or attribute values, valid UTF-8. Returns "" or the fault.
std::string xml_fault(const std::string& doc)
{
  // The first pass walks the whole document by UTF-8 sequences before looking at any markup, and
  // rejects control characters other than newline, carriage return and tab.
  for (std::size_t i = 0; i < doc.size();) {
    const auto c = static_cast<unsigned char>(doc[i]);
    // The lead byte gives the sequence length: 0xC3 >> 5 is 6 for two bytes, 0xE2 >> 4 is 14 for
    // three and 0xF0 >> 3 is 30 for four. A continuation byte such as 0xA9 matches none of these
    // and yields 0.
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > doc.size()) return "invalid UTF-8";
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(doc[i + k]) & 0xC0) != 0x80) return "invalid UTF-8";
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return "control character";
    i += n;
  }
  auto is_name = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == ':' || ch == '.' || ch == '-'; };
  // Returns "" or a fault for text content or an attribute value. Every '&' must start one of the
  // five named entities or a decimal or x-prefixed hex character reference ending in ';'.
  auto check_text = [](std::string_view text) -> std::string {
    if (text.find('<') != std::string_view::npos) return "raw < in text";
    for (std::size_t p = text.find('&'); p != std::string_view::npos; p = text.find('&', p + 1)) {
      const std::size_t semi = text.find(';', p);
      if (semi == std::string_view::npos) return "stray &";
      const std::string_view name = text.substr(p + 1, semi - p - 1);
      const bool named = name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
      // The name needs at least two characters, so "&#;" is refused.
      bool numeric = name.size() > 1 && name[0] == '#';
      if (numeric) {
        const bool hex = name[1] == 'x';
        const auto digits = name.substr(hex ? 2 : 1);
        numeric = !digits.empty() && std::all_of(digits.begin(), digits.end(), [&](char ch) {
          return hex ? std::isxdigit(static_cast<unsigned char>(ch)) != 0 : std::isdigit(static_cast<unsigned char>(ch)) != 0;
        });
      }
      if (!named && !numeric) return "stray &";
    }
    return "";
  };
  std::vector<std::string> open;
  int roots = 0;
  std::size_t i = 0;
  // An XML declaration is skipped whole, up to its closing "?>".
  if (doc.rfind("<?xml", 0) == 0) i = doc.find("?>") + 2;
  while (i < doc.size()) {
    const std::size_t lt = doc.find('<', i);
    // The text runs from the current position to the next '<', or to the end when no tag follows.
    const std::string_view text = std::string_view(doc).substr(i, lt == std::string::npos ? std::string::npos : lt - i);
    if (auto f = check_text(text); !f.empty()) return f;
    // Nonblank text with no open element is refused, both before the root and after it closes.
    if (open.empty() && text.find_first_not_of(" \n\r\t") != std::string_view::npos) return "text outside the root";
    if (lt == std::string::npos) break;
    std::size_t p = lt + 1;
    const bool closing = p < doc.size() && doc[p] == '/';
    if (closing) ++p;
    const std::size_t name_start = p;
    while (p < doc.size() && is_name(doc[p])) ++p;
    const std::string name = doc.substr(name_start, p - name_start);
    if (name.empty()) return "tag without a name";
    if (closing) {
      if (p >= doc.size() || doc[p] != '>') return "malformed closing tag";
      // A closing tag must match the innermost open element, so "<a><b></a></b>" fails here.
      if (open.empty() || open.back() != name) return "mismatched </" + name + ">";
      open.pop_back();
      i = p + 1;
      continue;
    }
    // Attributes: name="value", separated by blanks.
    for (;;) {
      const std::size_t blanks = p;
      while (p < doc.size() && std::isspace(static_cast<unsigned char>(doc[p]))) ++p;
      if (p >= doc.size()) return "unclosed tag";
      if (doc[p] == '>' || doc[p] == '/') break;
      // Each attribute must follow at least one blank, so an attribute that starts right after a
      // closing quote is refused.
      if (p == blanks) return "attribute without a blank before it";
      const std::size_t attr = p;
      while (p < doc.size() && is_name(doc[p])) ++p;
      if (p == attr || p + 1 >= doc.size() || doc[p] != '=' || doc[p + 1] != '"') return "unquoted attribute in <" + name + ">";
      const std::size_t end = doc.find('"', p + 2);
      if (end == std::string::npos) return "unclosed attribute value";
      if (auto f = check_text(std::string_view(doc).substr(p + 2, end - p - 2)); !f.empty()) return f;
      p = end + 1;
    }
    // The attribute loop only stops at '>' or '/', so p is in range here, and '/' must begin a
    // self-closing "/>".
    const bool empty = doc[p] == '/';
    if (empty && (p + 1 >= doc.size() || doc[p + 1] != '>')) return "malformed empty tag";
    // The root count rises only when no element is open, so a second top-level element is caught.
    if (open.empty() && ++roots > 1) return "second root element";
    if (!empty) open.push_back(name);
    i = p + (empty ? 2 : 1);
  }
  if (!open.empty()) return "unclosed <" + open.back() + ">";
  return roots == 1 ? "" : "no root element";
}

TEST(XmlCheck, CatchesTheFaultsItIsFor)
{
  EXPECT_EQ(xml_fault("<a><b x=\"1\"/>t &amp; u</a>"), "");
  EXPECT_NE(xml_fault("<a><b></a></b>"), "");
  EXPECT_NE(xml_fault("<a>x & y</a>"), "");
  EXPECT_NE(xml_fault("<a>x < y</a>"), "");
  EXPECT_NE(xml_fault("<a x=1></a>"), "");
  EXPECT_NE(xml_fault("<a></a><b></b>"), "");
  // A lone 0xE9 byte is not valid UTF-8 and fails the first pass.
  EXPECT_NE(xml_fault("<a>\xE9</a>"), "");
}

TEST(XmlEscape, MarkupBadBytesAndControls)
{
  const std::pair<std::string, std::string> cases[] = {
    {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
    {"caf\xC3\xA9", "caf\xC3\xA9"},            // valid UTF-8 passes
    {"caf\xE9", "caf&#xE9;"},                  // a Latin-1 byte becomes its character
    {"\xC0\xAF", "&#xC0;&#xAF;"},              // overlong sequence: bytes taken one by one
    {"\xED\xA0\x80", "&#xED;&#xA0;"},          // surrogate: the C1 byte is dropped
    {"a\x01\x1F\tb\x7F", "a b"},               // controls dropped, tab as a blank
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four-byte character
    {"\xE2\x82", "&#xE2;"},                    // cut short at the end
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(xml_escape(in), out);
}

// The default surface is a landscape sheet at 100 units per mm. Page y grows upwards with negative
// values and maps to SVG y by a change of sign, so -18000 becomes 18000.
TEST(SvgSurface, PageUnitsMapToTheSheet)
{
  SvgSurface page;
  page.set_pen(Pen{20, PenStyle::solid, black});
  page.line({1000, -1000}, {26000, -18000});
  // This segment starts where the last one ended, so it extends the same path instead of starting
  // another.
  page.line({26000, -18000}, {26000, -1000});  // continues the same path
  page.rectangle({1000, -1000}, {26000, -18000});
  const auto doc = page.document();
  EXPECT_EQ(xml_fault(doc), "");
  EXPECT_NE(doc.find("width=\"297mm\" height=\"210mm\" viewBox=\"0 0 29700 21000\""), std::string::npos);
  EXPECT_NE(doc.find("<path d=\"M1000,1000 L26000,18000 L26000,1000\""), std::string::npos) << doc;
  // The rectangle's width and height come from its corners: 26000 - 1000 = 25000 and 18000 - 1000
  // = 17000.
  EXPECT_NE(doc.find("<rect x=\"1000\" y=\"1000\" width=\"25000\" height=\"17000\""), std::string::npos);
  EXPECT_NE(doc.find("stroke-width=\"20\""), std::string::npos);
  EXPECT_EQ(page.to_svg({0, -21000}), (SurfacePoint{0, 21000}));
}

// A 1-unit pen is drawn 10 units wide, and a dotted pen becomes the dash pattern "10 20". A grey
// of 150 in each channel is written as #969696.
TEST(SvgSurface, ThinPensDrawAtTheSmallestVisibleWidth)
{
  SvgSurface page;
  page.set_pen(Pen{1, PenStyle::dotted, Colour{150, 150, 150}});
  const SurfacePoint points[] = {{0, 0}, {100, -100}};
  page.polyline(points);
  const auto doc = page.document();
  EXPECT_NE(doc.find("<polyline points=\"0,0 100,100\" fill=\"none\" stroke=\"#969696\" stroke-width=\"10\" "
                     "stroke-dasharray=\"10 20\""),
            std::string::npos)
    << doc;
}

TEST(SvgSurface, TextAlignmentRotationAndEscaping)
{
  SvgSurface page;
  page.set_font(Font{500, 300, 0});
  page.set_text_align({HAlign::left, VAlign::top});
  page.text({1050, -1050}, "Veltrosan 2.2: <A & B> \xE9t\xE9");
  page.set_font(Font{200, 400, 90});
  page.set_text_align({HAlign::centre, VAlign::baseline});
  page.text({5000, -9000}, "7.26");
  const auto doc = page.document();
  EXPECT_EQ(xml_fault(doc), "");
  // Top alignment drops the base line by the font's ascent.
  EXPECT_NE(doc.find("<text x=\"1050\" y=\"1514\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"500\" "
                     "font-weight=\"300\" text-anchor=\"start\""),
            std::string::npos)
    << doc;
  EXPECT_NE(doc.find(">Veltrosan 2.2: &lt;A &amp; B&gt; &#xE9;t&#xE9;</text>"), std::string::npos);
  // A 90-degree font turns into rotate(-90) because the SVG y axis points down. Centre alignment
  // becomes text-anchor middle.
  EXPECT_NE(doc.find("<text x=\"5000\" y=\"9000\" transform=\"rotate(-90 5000,9000)\""), std::string::npos) << doc;
  EXPECT_NE(doc.find("text-anchor=\"middle\""), std::string::npos);
}

TEST(SvgSurface, ScreenUnitsKeepYDown)
{
  // In screen mode the viewBox is the given pixel size and y is written as given, with no flip.
  SvgSurface screen(1200, 800, 1.0, false);
  screen.line({10, 20}, {30, 40});
  const auto doc = screen.document();
  EXPECT_NE(doc.find("viewBox=\"0 0 1200 800\""), std::string::npos);
  EXPECT_NE(doc.find("M10,20 L30,40"), std::string::npos);
}

TEST(SvgSurface, SaveReplacesThroughATemporaryFile)
{
  test::TempDir tmp;
  SvgSurface page;
  page.text({0, 0}, "one");
  const auto path = tmp / "plot.svg";
  test::write_bytes(path, "old");
  // The old file's bytes must be fully replaced and no .tmp file left behind. Saving into a folder
  // that does not exist returns false.
  ASSERT_TRUE(page.save(path));
  EXPECT_EQ(test::read_text(path), page.document());
  EXPECT_FALSE(std::filesystem::exists(tmp / "plot.svg.tmp"));
  EXPECT_FALSE(page.save(tmp / "no such folder" / "plot.svg"));
}

// A processed-looking 1D data set: 4096 points over 10 ppm at 400 MHz with three lines.
struct PageFixture : WorkspaceFixture {
  PageFixture()
  {
    auto& d = ws.data;
    d.F2Data.SI = d.F2Proc.SI = 4096;
    d.F2Data.SF = d.F2Proc.SF = 400.0;
    d.F2Data.SFO1 = d.F2Proc.SFO1 = 400.0;
    d.F2Data.SW = d.F2Proc.SW = 10.0;
    d.F2Data.TD = 8192;
    d.F2LeftHz = 4000.0;
    d.F2HzPerPoint = 4000.0 / 4095.0;
    d.DataFileName = "fid";
    d.PULPROG = "zg<30> & co";
    alloc_spectrum_arrays(ws);
    for (std::size_t i = 0; i < 4096; ++i) {
      double y = 0.0;
      for (double c : {800.0, 1500.0, 3900.0}) y += 5e7 / (1.0 + (static_cast<double>(i) - c) * (static_cast<double>(i) - c) / 4.0);
      d.SpecRe[i] = static_cast<std::int32_t>(y);
    }
    ws.display.view_width = 1200;
    ws.display.view_height = 800;
    update_scale(ws);
    ws.display.PlotLeftHz = 4000.0;
    ws.display.PlotRightHz = 0.0;
    ws.plot.plot_title = "Sample <1> & \"2\"";
    // The peak sits at 4000 - 800 * 4000/4095 ≈ 3218.56 Hz. At 400 MHz that is 8.046 ppm, the
    // label checked below.
    ws.peaks.hz[0] = 4000.0 - 800.0 * d.F2HzPerPoint;
    ws.peaks.count = 1;
  }
};

TEST(WritePlotSvg, WritesAWellFormedPage)
{
  PageFixture f;
  const auto path = f.tmp / "plot.svg";
  // write_plot_svg reports success with 1 and failure with 0.
  ASSERT_EQ(write_plot_svg(f.ws, path), 1);
  const auto doc = test::read_text(path);
  EXPECT_EQ(xml_fault(doc), "");
  EXPECT_NE(doc.find(">Veltrosan 2.2: Sample &lt;1&gt; &amp; &quot;2&quot;</text>"), std::string::npos);
  EXPECT_NE(doc.find(">PPM</text>"), std::string::npos);
  EXPECT_NE(doc.find(">5.0</text>"), std::string::npos);
  EXPECT_NE(doc.find(">file: fid   expt: zg&lt;30&gt; &amp; co</text>"), std::string::npos);
  EXPECT_NE(doc.find(">8.046</text>"), std::string::npos);  // the peak label
  // The plot factor maps the 100 pixel offset onto the page: 17000 / 780 per pixel.
  const int base = 18000 - static_cast<int>(100 * 17000.0 / 780.0);
  EXPECT_NE(doc.find("<polyline points=\"1000," + std::to_string(base)), std::string::npos);
  EXPECT_TRUE(f.platform.messages().empty());
  // Rendering the page must leave the view size as it was.
  EXPECT_EQ(f.ws.display.view_height, 800);
}

TEST(WritePlotSvg, ViewWithoutSizeTakesTheVirtualView)
{
  // Two identical fixtures differ only in view size, so any difference in output comes from the
  // missing size.
  PageFixture a;
  PageFixture b;
  b.ws.display.view_width = 0;
  b.ws.display.view_height = 0;
  ASSERT_EQ(write_plot_svg(a.ws, a.tmp / "a.svg"), 1);
  ASSERT_EQ(write_plot_svg(b.ws, b.tmp / "b.svg"), 1);
  EXPECT_EQ(test::read_text(a.tmp / "a.svg"), test::read_text(b.tmp / "b.svg"));
  // The virtual view stands in only while the page is rendered. The stored zero size stays, and
  // the factor still matches a 1200 by 800 view.
  EXPECT_EQ(b.ws.display.view_height, 0);
  EXPECT_DOUBLE_EQ(page_target(b.ws).factor, 17000.0 / 780.0);
}

TEST(WritePlotSvg, ReportsAFileThatCannotBeWritten)
{
  PageFixture f;
  // A path into a missing folder yields 0 and exactly one error message.
  EXPECT_EQ(write_plot_svg(f.ws, f.tmp / "missing" / "plot.svg"), 0);
  EXPECT_EQ(f.platform.messages(Icon::error).size(), 1u);
}

} // namespace
} // namespace vt
