#include "invoice_text.h"

#include <gtest/gtest.h>

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "http.h"

namespace {

using fw::PdfTextResult;

const std::string kFFFD = "\xEF\xBF\xBD";

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string ownFixture(const std::string& name) {
  return readFile(std::string(FERROWICK_SOURCE_DIR) + "/tests/fixtures/invoices/" + name);
}

// The samples written by others: FERROWICK_FIXTURES, else the folder beside
// the clone that the build names.
std::string sharedFixturesDir() {
  const char* env = std::getenv("FERROWICK_FIXTURES");
  return env && *env ? env : FERROWICK_FIXTURES_DIR;
}

// Empty when the folder is there, else the one line that says it is missing.
std::string sharedFixturesMissing() {
  std::error_code ec;
  if (std::filesystem::is_directory(sharedFixturesDir(), ec)) return "";
  return "fixtures folder missing: " + sharedFixturesDir() + " (set FERROWICK_FIXTURES)";
}

bool underCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// Skips the test when the folder is missing; under CI=true fails it instead.
#define NEED_SHARED_FIXTURES()                                                      \
  do {                                                                              \
    std::string missing = sharedFixturesMissing();                                  \
    if (!missing.empty()) {                                                         \
      if (underCi()) FAIL() << missing << "; CI=true needs it";                     \
      GTEST_SKIP() << missing;                                                      \
    }                                                                               \
  } while (0)

std::string sharedFixture(const std::string& name) {
  return readFile(sharedFixturesDir() + "/invoices/" + name);
}

std::string stream(const std::string& data, const std::string& dict = "") {
  return "<< /Length " + std::to_string(data.size()) + dict + " >>\nstream\n" + data +
         "\nendstream";
}

// A PDF of the given objects (object i + 1 is objs[i], object 1 the catalog)
// with a correct cross-reference table.
std::string buildPdf(const std::vector<std::string>& objs) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// One page showing `content`, with `fonts` as its font resources; `extra`
// become objects 5, 6, ...
std::string onePage(const std::string& content, const std::string& fonts = "<< >>",
                    const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font " + fonts +
          " >> /Contents 4 0 R >>",
      stream(content),
  };
  objs.insert(objs.end(), extra.begin(), extra.end());
  return buildPdf(objs);
}

std::string extract(const std::string& pdf, PdfTextResult expect = PdfTextResult::Ok,
                    std::size_t limit = fw::kInvoiceDecodeLimit) {
  std::string text;
  EXPECT_EQ(fw::extractPdfText(pdf, text, limit), expect);
  return text;
}

std::string flate(const std::string& data) {
  std::string out;
  Pl_String sink("out", nullptr, out);
  Pl_Flate deflate("deflate", &sink, Pl_Flate::a_deflate);
  deflate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  deflate.finish();
  return out;
}

TEST(InvoiceTextLayout, TextOperatorsAndLineBreaks) {
  struct Case {
    const char* what;
    std::string content, text;
  } cases[] = {
      {"one text object", "BT (Hello) Tj ET", "\nHello"},
      {"Td joins without space", "BT (发票) Tj 50 0 Td (号码) Tj 0 -20 TD (：1) Tj ET",
       "\n发票号码：1"},
      {"T* breaks, ' and \" do not",
       "BT (a) Tj T* (b) ' 1 2 (c) \" [(d) -250 (e) <66>] TJ ET", "\na\nbcdef"},
      {"positioning and spacing add nothing",
       "BT 1 0 0 1 5 5 Tm 2 Tc 3 Tw 100 Tz 14 TL (x) Tj ET\nBT (y) Tj ET", "\nx\ny"},
      {"literal string escapes", "BT (a\\(b\\)c\\\\d\\101\\\ne) Tj ET", "\na(b)c\\dAe"},
      {"nested parentheses", "BT (f(g)h) Tj ET", "\nf(g)h"},
      {"comments", "BT % (no) Tj\n(yes) Tj ET", "\nyes"},
      {"marked-content properties are not shown",
       "/Span << /ActualText (hidden) /Nested << /A (x) >> >> BDC BT (shown) Tj ET EMC",
       "\nshown"},
      {"operands of other kinds", "BT 12 Tj /Name Tj [1 2] Tj (s) TJ ET", "\n"},
      {"empty text objects", "BT ET BT ET", "\n\n"},
      {"no text object", "0 0 m 10 10 l S", ""},
      {"inline image data is skipped",
       "BI /W 4 /H 1 /BPC 8 /CS /G ID \x01(Z) Tj BT\xff EI\nBT (after) Tj ET", "\nafter"},
  };
  for (const Case& c : cases) EXPECT_EQ(extract(onePage(c.content)), c.text) << c.what;
}

// A table cell whose text goes on in its column on the next lines is given
// whole, on a line of its own; anything else keeps the layout above. /F is
// no font of the page, so the strings read as UTF-8 at the size Tf gives.
TEST(InvoiceTextLayout, WrappedTableCellsJoinTheirCell) {
  struct Case {
    const char* what;
    std::string content, text;
  } cases[] = {
      {"an item name wrapping twice, then the next item's row, all in one text object",
       "BT /F 9 Tf 1 0 0 1 27 225 Tm (*其他食品*良品铺子 臭豆腐 休闲零) Tj 1 0 0 1 178 225 Tm (臭豆腐) Tj "
       "1 0 0 1 314 225 Tm (3) Tj 1 0 0 1 459 225 Tm (50.18) Tj 1 0 0 1 486 225 Tm (13%) Tj "
       "1 0 0 1 575 225 Tm (6.52) Tj 1 0 0 1 27 213 Tm (食 黑色油炸豆腐干香辣味零食小吃1) Tj "
       "1 0 0 1 27 201 Tm (20g) Tj 1 0 0 1 27 189 Tm (*其他食品*良品铺子 臭豆腐 休闲零) Tj "
       "1 0 0 1 460 189 Tm (-2.92) Tj 1 0 0 1 486 189 Tm (13%) Tj 1 0 0 1 572 189 Tm (-0.38) Tj "
       "1 0 0 1 27 177 Tm (食 黑色油炸豆腐干香辣味零食小吃1) Tj 1 0 0 1 27 165 Tm (20g) Tj ET",
       "\n*其他食品*良品铺子 臭豆腐 休闲零食 黑色油炸豆腐干香辣味零食小吃120g\n臭豆腐350.1813%6.52"
       "\n*其他食品*良品铺子 臭豆腐 休闲零食 黑色油炸豆腐干香辣味零食小吃120g\n-2.9213%-0.38"},
      {"name and model wrapping on one line, each cell its own text object, under a scaled CTM",
       "q 2 0 0 2 0 0 cm BT /F 5 Tf 10 50 Td (*餐饮服务*餐饮服务费用) Tj ET BT /F 5 Tf 67.5 50 Td (规格甲乙) Tj ET "
       "BT /F 5 Tf 90 50 Td (1) Tj ET BT /F 5 Tf 100 50 Td (6%) Tj ET "
       "BT /F 5 Tf 10 50 Td 0 -6 Td (明细) Tj ET BT /F 5 Tf 67.5 44 Td (丙丁) Tj ET Q",
       "\n*餐饮服务*餐饮服务费用明细\n规格甲乙丙丁\n1\n6%"},
      {"a name as wide as its cell and the next item's row right under it",
       "BT /F 10 Tf 20 100 Td (*餐饮服务*餐饮服务费用) Tj 115 0 Td (1) Tj 20 0 Td (6%) Tj "
       "-135 -12 Td (*餐饮服务*餐费) Tj 135 0 Td (6%) Tj ET",
       "\n*餐饮服务*餐饮服务费用16%*餐饮服务*餐费6%"},
      {"a short name with text under it",
       "BT /F 10 Tf 20 100 Td (*餐饮*餐费) Tj 115 0 Td (1) Tj 20 0 Td (6%) Tj -135 -12 Td (备注) Tj ET",
       "\n*餐饮*餐费16%备注"},
      {"labels with their values, the next line's too",
       "BT /F 9 Tf 20 100 Td (名称：) Tj 27 0 Td (杭州小店餐饮有限公司) Tj 100 0 Td (密码区) Tj "
       "-127 -12 Td (纳税人识别号：) Tj ET",
       "\n名称：杭州小店餐饮有限公司密码区纳税人识别号："},
      {"a line continued by T* in a wide cell: the same line",
       "BT /F 10 Tf 12 TL 20 100 Td (*餐饮服务*餐饮服务费用) Tj T* (明细) Tj ET",
       "\n*餐饮服务*餐饮服务费用\n明细"},
      {"rotated text keeps its place",
       "BT /F 10 Tf 0 1 -1 0 100 20 Tm (*餐饮服务*餐饮服务费用) Tj 0 1 -1 0 100 135 Tm (1) Tj "
       "0 1 -1 0 112 20 Tm (明细) Tj ET",
       "\n*餐饮服务*餐饮服务费用1明细"},
  };
  for (const Case& c : cases) EXPECT_EQ(extract(onePage(c.content)), c.text) << c.what;
}

TEST(InvoiceTextLayout, SeveralContentStreamsReadAsOne) {
  // The string starts in one stream and ends in the next: no separator.
  std::string pdf = buildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 5 0 R 6 0 R] >>",
      stream("BT (Hel"),
      stream("lo) Tj (a"),
      stream(flate("b) Tj ET"), " /Filter /FlateDecode"),
  });
  EXPECT_EQ(extract(pdf), "\nHelloab");
}

// Row-wise predictor encodings of `data` (rows of `columns` bytes, one byte
// per pixel): PNG rows cycle through the five filter types.
std::string pngRows(const std::string& data, std::size_t columns) {
  std::string out, prev(columns, '\0');
  for (std::size_t at = 0, type = 0; at < data.size(); at += columns, type = (type + 1) % 5) {
    std::string row = data.substr(at, columns);
    row.resize(columns, ' ');
    out += static_cast<char>(type);
    for (std::size_t i = 0; i < columns; ++i) {
      int left = i ? static_cast<unsigned char>(row[i - 1]) : 0;
      int up = static_cast<unsigned char>(prev[i]);
      int upLeft = i ? static_cast<unsigned char>(prev[i - 1]) : 0;
      int pred = 0;
      if (type == 1) pred = left;
      if (type == 2) pred = up;
      if (type == 3) pred = (left + up) / 2;
      if (type == 4) {
        int p = left + up - upLeft, pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
        pred = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      out += static_cast<char>(static_cast<unsigned char>(row[i]) - pred);
    }
    prev = row;
  }
  return out;
}

std::string tiffRows(const std::string& data, std::size_t columns) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i)
    out += static_cast<char>(data[i] - (i % columns ? data[i - 1] : 0));
  return out;
}

TEST(InvoiceTextLayout, FlatePredictorsAreUndone) {
  const std::string content = "BT (predicted rows, five filter types) Tj ET ";  // 45 bytes
  struct Case {
    const char* what;
    std::string data, parms;
  } cases[] = {
      {"PNG", pngRows(content, 9), " /DecodeParms << /Predictor 12 /Columns 9 >>"},
      {"PNG optimum", pngRows(content, 9), " /DecodeParms << /Predictor 15 /Columns 9 >>"},
      {"TIFF", tiffRows(content, 5), " /DecodeParms << /Predictor 2 /Columns 5 >>"},
  };
  for (const Case& c : cases) {
    std::string pdf = buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R >>",
        stream(flate(c.data), " /Filter /FlateDecode" + c.parms),
    });
    EXPECT_EQ(extract(pdf), "\npredicted rows, five filter types") << c.what;
  }
}

TEST(InvoiceTextLayout, PagesInOrderJoinedWithNothing) {
  std::string pdf = buildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      // Page order comes from the tree, not from object numbers.
      "<< /Type /Pages /Kids [4 0 R 7 0 R 3 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 6 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 5 0 R >>",
      stream("BT (page one) Tj ET"),
      stream("BT (page three) Tj ET"),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>",  // no content
  });
  EXPECT_EQ(extract(pdf), "\npage one\npage three");
}

const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica";

TEST(InvoiceTextFonts, EncodingsDecodeShownStrings) {
  const std::string toUnicode2 = stream(R"(/CIDInit /ProcSet findresource begin
begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange
2 beginbfchar <0001> <53D1> <0002> <7968> endbfchar
1 beginbfrange <0010> <0019> <0030> endbfrange endcmap end)");
  const std::string type0 = "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding ";
  struct Case {
    const char* what;
    std::string font, content, text;
    std::vector<std::string> extra;
  } cases[] = {
      {"WinAnsi", kHelvetica + " /Encoding /WinAnsiEncoding >>", "<80 E9 41> Tj", "€éA", {}},
      {"MacRoman", kHelvetica + " /Encoding /MacRomanEncoding >>", "<8E A5> Tj", "é•", {}},
      {"no encoding, no map: PDFDoc", kHelvetica + " >>", "<80 A0 41> Tj", "•€A", {}},
      {"Differences over WinAnsi",
       kHelvetica + " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences "
                    "[65 /Euro /uni4E2D /u1F600 /f_i /bogus 97 /yen] >> >>",
       "(ABCDEFa\x80) Tj", "€中😀fi" + kFFFD + "F¥€", {}},
      {"Differences without a base: PDFDoc", kHelvetica + " /Encoding << /Differences [66 /A] >> >>",
       "(AB\x80) Tj", "AA•", {}},
      {"GBK-EUC-H", type0 + "/GBK-EUC-H >>", "<B7A2C6B1BAC5C2EB A3BA 3132> Tj", "发票号码：12", {}},
      {"GBK-EUC-V", type0 + "/GBK-EUC-V >>", "<B7A2 FF> Tj", "发" + kFFFD, {}},
      {"UniGB-UCS2-H, odd byte dropped", type0 + "/UniGB-UCS2-H >>", "<53D1 7968 41> Tj", "发票", {}},
      {"Identity-H with ToUnicode", type0 + "/Identity-H /ToUnicode 6 0 R >>",
       "<0001 0002 0011 0005> Tj", "发票1" + kFFFD, {toUnicode2}},
      {"Identity-H without ToUnicode: PDFDoc", type0 + "/Identity-H >>", "<41 80> Tj", "A•", {}},
      {"simple font with ToUnicode, one-byte codes",
       kHelvetica + " /ToUnicode 6 0 R >>", "(AB) Tj", "B" + kFFFD,
       {stream("1 beginbfchar <41> <0042> endbfchar")}},
      {"garbage ToUnicode", type0 + "/Identity-H /ToUnicode 6 0 R >>", "<0001> Tj", kFFFD,
       {stream("]]] >> << not a cmap (((")}},
      {"encoding not named: UTF-8", type0 + "/Identity-V >>", "<E58F91 FF> Tj", "发" + kFFFD, {}},
      {"encoding stream: UTF-8", type0 + "6 0 R >>", "<E58F91> Tj", "发", {stream("x")}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> extra = {c.font};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    std::string pdf = onePage("BT /F1 12 Tf " + c.content + " ET", "<< /F1 5 0 R >>", extra);
    EXPECT_EQ(extract(pdf), "\n" + c.text) << c.what;
  }
}

TEST(InvoiceTextFonts, FontSelectionFollowsTf) {
  std::string fonts = "<< /W 5 0 R /M 6 0 R >>";
  std::vector<std::string> extra = {kHelvetica + " /Encoding /WinAnsiEncoding >>",
                                    kHelvetica + " /Encoding /MacRomanEncoding >>"};
  struct Case {
    const char* what;
    std::string content, text;
  } cases[] = {
      {"no font yet: UTF-8", "BT <C3A9 80> Tj ET", "\né" + kFFFD},
      {"font kept across text objects", "BT /W 1 Tf <E9> Tj ET BT <E9> Tj ET", "\né\né"},
      {"switching fonts", "BT /W 1 Tf <8E> Tj /M 1 Tf <8E> Tj ET", "\nŽé"},
      {"an undefined font reads UTF-8", "BT /W 1 Tf /Nope 1 Tf <E9> Tj ET", "\n" + kFFFD},
  };
  for (const Case& c : cases) EXPECT_EQ(extract(onePage(c.content, fonts, extra)), c.text) << c.what;
}

TEST(InvoiceTextFonts, EachPageStartsWithoutFontAndUsesItsOwnResources) {
  // Page 2 inherits its resources from the tree; page 3 names /F1 differently.
  std::string pdf = buildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Resources << /Font << /F1 8 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 6 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 7 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 10 0 R /Resources << /Font << /F1 9 0 R >> >> >>",
      stream("BT /F1 1 Tf <E9> Tj ET"),
      stream("BT <E9> Tj ET"),
      kHelvetica + " /Encoding /WinAnsiEncoding >>",
      kHelvetica + " /Encoding /MacRomanEncoding >>",
      stream("BT /F1 1 Tf <8E> Tj ET"),
  });
  EXPECT_EQ(extract(pdf), "\né\n" + kFFFD + "\né");
}

TEST(InvoiceTextFiles, RealProducers) {
  std::string cjk = extract(ownFixture("cjk_ucs2.pdf"));
  for (const char* piece : {"\n电子发票（普通发票）\n", "发票号码：24112000000012345678\n",
                            "开票日期：2024年01月05日\n", "名称：杭州小店餐饮有限公司\n",
                            "项目名称：*餐饮服务*餐费\n", "合计税额 ¥13.00\n",
                            "价税合计（大写）壹佰壹拾叁圆整\n", "（小写）¥113.00\n"})
    EXPECT_NE(cjk.find(piece), std::string::npos) << piece;
  EXPECT_EQ(cjk[0], '\n');

  // The two-page copy holds the same lines; only empty text objects differ.
  std::string twoPages = extract(ownFixture("cjk_two_pages.pdf"));
  auto squeeze = [](std::string s) {
    std::string out;
    for (char c : s)
      if (c != '\n' || (!out.empty() && out.back() != '\n')) out += c;
    return out;
  };
  EXPECT_EQ(squeeze(twoPages), squeeze(cjk));

  std::string ttf = extract(ownFixture("ttf_subset.pdf"));
  EXPECT_NE(ttf.find("Invoice No: 98765432\n"), std::string::npos) << ttf;
  EXPECT_NE(ttf.find("Café Zoë — total ¥42.50\n"), std::string::npos) << ttf;
  EXPECT_NE(ttf.find("a < b & c > d"), std::string::npos) << ttf;

  // Electronic invoices written by others: Identity-H subsets with ToUnicode,
  // and UniGB-UCS2-H.
  NEED_SHARED_FIXTURES();
  struct Shared {
    const char* file;
    std::vector<std::string> pieces;
  } shared[] = {
      {"fapiaogo_shudian_putong_25447000001115703415.pdf",
       {"\n25447000001115703415\n", "\n2025年09月23日\n", "\n广州灵感之茶餐饮管理有限公司\n",
        "\n价税合计（大写）\n", "\n（小写）\n", "\n50.00\n", "\n*餐饮服务*餐饮服务\n"}},
      {"yc_hubei_tongxingfei_11162913.pdf",
       {"\n发票号码:\n", "\n11162913\n", "\n2018年03月23日\n", "\n湖北楚天智能交通股份有限公司\n",
        "\n￥190.19\n", "\n*经营租赁*通行费\n"}},
      // Its item names wrap in their cells, the rest of each after the row.
      {"yc_tianjin_jd_012001900111_51142414.pdf",
       {"天津京东达业贸易有限公司", "¥53.40", "发票号码:", "012001900111",
        "\n*其他食品*良品铺子 臭豆腐 休闲零食 黑色油炸豆腐干香辣味零食小吃120g\n臭豆腐316.72566372",
        "6.52\n*其他食品*良品铺子 臭豆腐 休闲零食 黑色油炸豆腐干香辣味零食小吃120g\n-2.92"}},
  };
  for (const Shared& s : shared) {
    std::string text = extract(sharedFixture(s.file));
    for (const std::string& piece : s.pieces)
      EXPECT_NE(text.find(piece), std::string::npos) << s.file << ": " << piece;
  }
}

TEST(InvoiceTextFiles, EncryptedWithEmptyPasswordOpen) {
  std::string plain = extract(ownFixture("cjk_ucs2.pdf"));
  for (const char* f : {"enc_rc4_40.pdf", "enc_rc4_128.pdf", "enc_aes_128.pdf", "enc_aes_256.pdf"})
    EXPECT_EQ(extract(ownFixture(f)), plain) << f;
  EXPECT_EQ(extract(ownFixture("enc_needs_password.pdf"), PdfTextResult::Unreadable), "");
}

TEST(InvoiceTextBadInput, UnreadableDocuments) {
  std::string real = ownFixture("cjk_ucs2.pdf");
  ASSERT_GT(real.size(), 1000u);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text file", "发票号码：12345678\n价税合计 ¥113.00\n"},
      {"header only", "%PDF-1.7\n"},
      {"first bytes of a real file", real.substr(0, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    extract(c.bytes, PdfTextResult::Unreadable);
  }
}

TEST(InvoiceTextBadInput, DamagedDocuments) {
  // Wrong cross-reference offsets: the reader rebuilds the table.
  std::string pdf = onePage("BT (still here) Tj ET");
  auto at = pdf.find("startxref\n") + 10;
  pdf.replace(at, pdf.find('\n', at) - at, "999999");
  EXPECT_EQ(extract(pdf), "\nstill here");

  // A page tree that contains itself cannot be walked.
  std::string loop = buildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R >>",
      stream("BT (once) Tj ET"),
  });
  extract(loop, PdfTextResult::Unreadable);
}

TEST(InvoiceTextBadInput, ExtractionFailures) {
  std::string broken = buildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 6 0 R >>",
      stream("BT (page one is fine) Tj ET"),
      stream("this is not deflate data", " /Filter /FlateDecode"),
  });
  EXPECT_EQ(extract(broken, PdfTextResult::NotExtractable), "");  // no partial text

  std::string unknownFilter = buildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R >>",
      stream("BT (x) Tj ET", " /Filter /NoSuchDecode"),
  });
  extract(unknownFilter, PdfTextResult::NotExtractable);
}

// Object 3 (the page) packed in object stream 5, found through a
// cross-reference stream.
std::string withObjectStream(const std::string& packedObjects) {
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "",
      stream("BT (x) Tj ET"),
      stream(packedObjects, " /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode"),
  };
  std::string out = "%PDF-1.5\n";
  std::vector<std::size_t> offsets(objs.size() + 2, 0);
  for (std::size_t i = 0; i < objs.size(); ++i) {
    if (objs[i].empty()) continue;
    offsets[i + 1] = out.size();
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  offsets[6] = out.size();
  std::string rows;
  auto row = [&](int type, std::size_t field, int index) {
    rows += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field >> shift) & 0xFF);
    rows += static_cast<char>(index);
  };
  row(0, 0, static_cast<char>(0xFF));
  for (int i = 1; i <= 6; ++i) {
    if (i == 3) row(2, 5, 0);
    else row(1, offsets[i], 0);
  }
  out += "6 0 obj\n" + stream(rows, " /Type /XRef /Size 7 /W [1 4 1] /Root 1 0 R") +
         "\nendobj\nstartxref\n" + std::to_string(offsets[6]) + "\n%%EOF\n";
  return out;
}

TEST(InvoiceTextBadInput, DecompressionIsCapped) {
  // 64 MiB of zeros deflate to about 64 KiB.
  std::string bomb;
  {
    Pl_String sink("out", nullptr, bomb);
    Pl_Flate deflate("deflate", &sink, Pl_Flate::a_deflate);
    std::string chunk(1 << 20, '\0');
    for (int i = 0; i < 64; ++i)
      deflate.write(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
    deflate.finish();
  }
  ASSERT_LT(bomb.size(), 1u << 20);
  std::string pdf = buildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R >>",
      stream(bomb, " /Filter /FlateDecode"),
  });
  extract(pdf, PdfTextResult::NotExtractable, 16 << 20);
  extract(pdf, PdfTextResult::Ok, 192 << 20);  // the same file within a larger cap

  // The cap covers character maps too.
  std::string cmapBomb = onePage(
      "BT /F1 1 Tf <0001> Tj ET", "<< /F1 5 0 R >>",
      {"<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode 6 0 R >>",
       stream(bomb, " /Filter /FlateDecode")});
  extract(cmapBomb, PdfTextResult::NotExtractable, 16 << 20);

  // And the object streams the reader unpacks for itself: here the page
  // object sits in front of 64 MiB of blanks.
  std::string objects = "3 0 << /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R >>";
  std::string packed;
  {
    Pl_String sink("out", nullptr, packed);
    Pl_Flate deflate("deflate", &sink, Pl_Flate::a_deflate);
    deflate.write(reinterpret_cast<const unsigned char*>(objects.data()), objects.size());
    std::string blanks(1 << 20, ' ');
    for (int i = 0; i < 64; ++i)
      deflate.write(reinterpret_cast<const unsigned char*>(blanks.data()), blanks.size());
    deflate.finish();
  }
  EXPECT_EQ(extract(withObjectStream(packed), PdfTextResult::Ok, 192 << 20), "\nx");
  extract(withObjectStream(packed), PdfTextResult::Unreadable, 16 << 20);
}

TEST(InvoiceTextBadInput, DeepNestingDoesNotOverflow) {
  std::string deep(200000, '[');
  EXPECT_EQ(extract(onePage("BT " + deep + "(x) TJ ET BT (y) Tj ET")), "\nx\ny");
  std::string dicts;
  for (int i = 0; i < 100000; ++i) dicts += "<< /A ";
  EXPECT_EQ(extract(onePage(dicts + " BDC BT (z) Tj ET")), "\nz");
  // Deep nesting inside the page object: the reader gives the object up (the
  // page then shows nothing) instead of recursing until the stack runs out.
  EXPECT_EQ(extract(onePage("BT (q) Tj ET", "<< /F1 " + deep + " >>")), "");
}

// ---- the handler ----------------------------------------------------------

struct Reply {
  int status;
  std::string body, contentType;
};

Reply post(const std::string& method, const std::string& body, bool readFails = false) {
  fw::Request req;
  req.method = method;
  req.path = "/api/parse-invoice";
  std::size_t seenLimit = 0;
  req.readBody = [&](std::size_t limit, std::string& out) {
    seenLimit = limit;
    if (readFails) return false;
    out = body.substr(0, limit);
    return true;
  };
  fw::Response res;
  fw::parseInvoice(req, res);
  if (method == "POST") {
    EXPECT_EQ(seenLimit, 33554432u);
  }
  std::string type;
  for (auto& [k, v] : res.headers) {
    if (k == "Content-Type") type = v;
  }
  return {res.status, res.body, type};
}

TEST(InvoiceTextHandler, RefusalsInTheErrorForm) {
  struct Case {
    const char* method;
    std::string body;
    bool readFails;
    int status;
    std::string message;
  } cases[] = {
      {"GET", "", false, 405, "method not allowed\n"},
      {"post", onePage("BT (x) Tj ET"), false, 405, "method not allowed\n"},
      {"POST", "", false, 400, "empty file\n"},
      {"POST", "%PDF", true, 400, "empty file\n"},
      {"POST", "hello, not a pdf", false, 400, "not a readable pdf\n"},
      {"POST",
       buildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
                 stream("garbage", " /Filter /FlateDecode")}),
       false, 400, "cannot extract text\n"},
  };
  for (const Case& c : cases) {
    Reply r = post(c.method, c.body, c.readFails);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.body, c.message);
    EXPECT_EQ(r.contentType, "text/plain; charset=utf-8");
  }
}

TEST(InvoiceTextHandler, AnswersTheTextAsJson) {
  Reply r = post("POST", onePage("BT (a<b>&\"c\") Tj ET BT <E9> Tj ET"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
  EXPECT_EQ(r.body, "{\"text\":\"\\na\\u003cb\\u003e\\u0026\\\"c\\\"\\n\xEF\xBF\xBD\"}\n");

  Reply empty = post("POST", onePage("0 0 m S"));
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "{\"text\":\"\"}\n");
}

TEST(InvoiceTextHandler, BodyCutAtTheLimitIsUnreadable) {
  // A PDF grown past 32 MiB by an unused stream: cut, it loses its
  // cross-reference table and trailer.
  std::string big = onePage("BT (x) Tj ET", "<< >>", {stream(std::string(33 << 20, 'x'))});
  EXPECT_EQ(extract(big), "\nx");  // complete, it reads
  Reply r = post("POST", big);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "not a readable pdf\n");
}

}  // namespace
