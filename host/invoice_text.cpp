#include "invoice_text.h"

#include "invoice_images.h"
#include "pdf_fonts.h"
#include "qr_scan.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "json_strings.h"

namespace fw {

namespace {

using pdf::ByteBudget;
using pdf::FontDecoder;

// Decoders of one document's fonts, built once per font object.
class FontCache {
 public:
  explicit FontCache(ByteBudget& budget) : budget_(budget) {}

  // False when the font's character map cannot be read.
  bool get(QPDFObjectHandle font, const FontDecoder*& out) {
    QPDFObjGen og = font.getObjGen();
    if (og.isIndirect()) {
      if (auto it = byObject_.find(og); it != byObject_.end()) {
        out = &it->second;
        return true;
      }
    }
    FontDecoder dec;
    if (!FontDecoder::forFont(font, budget_, dec)) return false;
    if (og.isIndirect()) {
      out = &byObject_.emplace(og, std::move(dec)).first->second;
    } else {
      direct_.push_back(std::make_unique<FontDecoder>(std::move(dec)));
      out = direct_.back().get();
    }
    return true;
  }

 private:
  ByteBudget& budget_;
  std::map<QPDFObjGen, FontDecoder> byObject_;
  std::vector<std::unique_ptr<FontDecoder>> direct_;
};

struct Operand {
  enum Kind { String, Name, Array, Number, Other } kind;
  std::string value;
  std::vector<std::string> strings;  // the strings of an array
  double number = 0;                 // a number, or the sum of an array's numbers
};

// ---- wrapped table cells -------------------------------------------------------------
//
// A table cell too narrow for its text (an invoice's item name, its model 规格型号)
// goes on in the same column on the next lines, and a producer that places
// every cell of a text object by position leaves those lines after the rest
// of the row: the text would read the first line of the name run into the
// next cell and the rest of it after the row's amounts. So each piece of
// text placed by position keeps where it starts, and the lines that continue
// a cell join it, the cell then standing on its own line. Text without such
// lines is left exactly as laid out.

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  // This matrix applied first, then `m`.
  Matrix then(const Matrix& m) const {
    return {a * m.a + b * m.c, a * m.b + b * m.d, c * m.a + d * m.c,
            c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
  }
};

// What one text-positioning step shows: its bytes in the text, where it starts
// on the page and an estimate of how far it reaches (no glyph widths are
// read: a wide character counts one em, any other half an em).
struct Piece {
  std::size_t start = 0, end = 0;
  double x = 0, y = 0, size = 0, width = 0;
  bool placed = false;       // upright, on the page's axes
  bool visibleSeen = false;  // more than white space
};

// One page gives at most this many pieces a place; a page with more is
// left as laid out.
constexpr std::size_t kMaxPieces = 5000;
// A row with more cells than this is no table row.
constexpr std::size_t kMaxCells = 64;

double emsOf(std::string_view utf8, std::size_t& spaces, bool& visible) {
  double ems = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = c;
    if (len > 1 && i + len <= utf8.size()) {
      cp = c & (0x3F >> (len - 1));
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += len;
    bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x20000;
    ems += wide ? 1.0 : 0.5;
    if (cp == ' ') ++spaces;
    if (cp != ' ' && cp != '\t' && cp != '\n' && cp != '\r' && cp != 0x3000) visible = true;
  }
  return ems;
}

bool endsAsLabel(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return (!text.empty() && text.back() == ':') ||
         (text.size() >= 3 && text.substr(text.size() - 3) == "\xEF\xBC\x9A");  // ：
}

// For each piece, the pieces that continue its cell, in line order.
std::map<std::size_t, std::vector<std::size_t>> wrappedCells(const std::string& out,
                                                             const std::vector<Piece>& pieces) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < pieces.size(); ++i)
    if (pieces[i].placed && pieces[i].visibleSeen && pieces[i].end > pieces[i].start) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
    return pieces[l].y > pieces[r].y;
  });
  // Rows top to bottom: pieces on one baseline, each row left to right.
  std::vector<std::vector<std::size_t>> rows;
  for (std::size_t i : order) {
    if (rows.empty() || pieces[rows.back().front()].y - pieces[i].y > 0.3 * pieces[rows.back().front()].size)
      rows.emplace_back();
    rows.back().push_back(i);
  }
  for (auto& row : rows)
    std::stable_sort(row.begin(), row.end(), [&](std::size_t l, std::size_t r) { return pieces[l].x < pieces[r].x; });

  // A cell ends where the next column starts: the nearest text to its right
  // on the rows around it (a row may leave the next cell empty).
  auto rightEdge = [&](std::size_t cell) {
    const Piece& c = pieces[cell];
    double edge = HUGE_VAL;
    for (std::size_t i : order) {
      const Piece& p = pieces[i];
      if (p.x > c.x + 0.5 * c.size && p.x < edge && std::fabs(p.y - c.y) <= 6 * c.size) edge = p.x;
    }
    return edge;
  };
  auto text = [&](std::size_t i) { return std::string_view(out).substr(pieces[i].start, pieces[i].end - pieces[i].start); };
  std::map<std::size_t, std::vector<std::size_t>> joined;
  for (std::size_t r = 0; r < rows.size();) {
    const std::vector<std::size_t>& head = rows[r];
    std::size_t next = r + 1;
    if (head.size() >= 2 && head.size() <= kMaxCells) {
      // The last line of each cell so far; the last cell has no right edge.
      std::vector<std::size_t> last(head.begin(), head.end());
      for (; next < rows.size(); ++next) {
        const std::vector<std::size_t>& row = rows[next];
        if (row.size() >= head.size()) break;
        std::vector<std::size_t> cellOf;
        for (std::size_t p : row) {
          const Piece& piece = pieces[p];
          std::size_t cell = 0;
          while (cell + 1 < head.size() &&
                 std::fabs(piece.x - pieces[head[cell]].x) > 0.3 * piece.size)
            ++cell;
          if (cell + 1 >= head.size()) break;
          const Piece& above = pieces[last[cell]];
          double gap = above.y - piece.y;
          bool sameSize = std::fabs(piece.size - above.size) <= 0.1 * above.size;
          bool full = above.x + above.width >= rightEdge(head[cell]) - 1.5 * above.size;
          if (!sameSize || gap < 0.9 * piece.size || gap > 1.6 * piece.size || !full ||
              endsAsLabel(text(last[cell])) || endsAsLabel(text(p)))
            break;
          if (std::find(cellOf.begin(), cellOf.end(), cell) != cellOf.end()) break;
          cellOf.push_back(cell);
        }
        if (cellOf.size() != row.size()) break;
        for (std::size_t k = 0; k < row.size(); ++k) {
          joined[head[cellOf[k]]].push_back(row[k]);
          last[cellOf[k]] = row[k];
        }
      }
    }
    r = next;
  }
  return joined;
}

// The page's text from `from` on, with each wrapped cell joined on a line of
// its own and its continuations taken from where they stood.
void joinWrappedCells(std::string& out, std::size_t from, const std::vector<Piece>& pieces) {
  std::map<std::size_t, std::vector<std::size_t>> joined = wrappedCells(out, pieces);
  if (joined.empty()) return;
  std::vector<bool> moved(pieces.size(), false);
  for (const auto& [headPiece, rest] : joined)
    for (std::size_t p : rest) moved[p] = true;

  std::string page;
  bool breakDue = false;
  auto copy = [&](std::size_t start, std::size_t end) {
    if (start >= end) return;
    if (breakDue && out[start] != '\n') page += '\n';
    breakDue = false;
    page.append(out, start, end - start);
  };
  std::size_t at = from;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    auto it = joined.find(i);
    if (!moved[i] && it == joined.end()) continue;
    copy(at, pieces[i].start);
    at = pieces[i].end;
    if (moved[i]) {
      // A line left empty goes with it.
      bool alone = (page.empty() || page.back() == '\n') && (at == out.size() || out[at] == '\n');
      if (alone && !page.empty() && !breakDue) page.pop_back();
      continue;
    }
    if (!page.empty() && page.back() != '\n') page += '\n';
    breakDue = false;
    page.append(out, pieces[i].start, pieces[i].end - pieces[i].start);
    for (std::size_t p : it->second) page.append(out, pieces[p].start, pieces[p].end - pieces[p].start);
    breakDue = true;
  }
  copy(at, out.size());
  out.resize(from);
  out += page;
}

// Walks the content's operators and appends what the text operators show.
bool appendContentText(std::string& content, QPDFObjectHandle fonts, FontCache& cache,
                       std::string& out) {
  Buffer buf(reinterpret_cast<unsigned char*>(content.data()), content.size());
  auto input = std::make_shared<BufferInputSource>("content", &buf);
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();

  static const FontDecoder kUtf8;
  const FontDecoder* font = &kUtf8;
  std::map<std::string, const FontDecoder*> byName;
  std::vector<Operand> ops;
  int arrayDepth = 0, dictDepth = 0;

  // Where the text goes: the graphics and text state that place it.
  const std::size_t pageStart = out.size();
  std::vector<Piece> pieces;
  bool tracking = true;
  Matrix ctm, tm, lineStart;
  std::vector<Matrix> saved;
  std::size_t unsaved = 0;
  double fontSize = 0, charSpace = 0, wordSpace = 0, hScale = 1, leading = 0;
  bool newPiece = true;
  auto numbers = [&](std::size_t n, double* v) {
    std::size_t got = 0;
    for (const Operand& o : ops)
      if (o.kind == Operand::Number) {
        if (got == n) return false;
        v[got++] = o.number;
      }
    return got == n;
  };
  auto moveLine = [&](double tx, double ty) {
    lineStart = Matrix{1, 0, 0, 1, tx, ty}.then(lineStart);
    tm = lineStart;
    newPiece = true;
  };
  // After a string was shown, from `before` on in the text.
  auto shown = [&](std::size_t before, double adjust) {
    if (!tracking) return;
    if (newPiece || pieces.empty()) {
      if (pieces.size() >= kMaxPieces) {
        tracking = false;
        pieces.clear();
        return;
      }
      Piece p;
      p.start = before;
      Matrix m = tm.then(ctm);
      p.x = m.e;
      p.y = m.f;
      p.size = fontSize * m.d;
      p.placed = m.a > 0 && m.d > 0 && std::fabs(m.b) <= 1e-3 * m.a && std::fabs(m.c) <= 1e-3 * m.d &&
                 p.size > 0 && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.size);
      pieces.push_back(p);
      newPiece = false;
    }
    Piece& p = pieces.back();
    std::size_t spaces = 0;
    bool visible = false;
    double ems = emsOf(std::string_view(out).substr(before), spaces, visible);
    double chars = 0;
    for (std::size_t i = before; i < out.size(); ++i) chars += (static_cast<unsigned char>(out[i]) & 0xC0) != 0x80;
    Matrix m = tm.then(ctm);
    double width = (ems * fontSize + chars * charSpace + spaces * wordSpace - adjust / 1000 * fontSize) * hScale;
    p.width += width * m.a;
    p.end = out.size();
    if (visible) p.visibleSeen = true;
    // The next string follows on the same line.
    tm = Matrix{1, 0, 0, 1, width, 0}.then(tm);
  };

  for (;;) {
    QPDFTokenizer::Token tok = tokenizer.readToken(input, "content", true);
    QPDFTokenizer::token_type_e type = tok.getType();
    if (type == QPDFTokenizer::tt_eof) break;
    if (type == QPDFTokenizer::tt_dict_open) {
      ++dictDepth;
      continue;
    }
    if (type == QPDFTokenizer::tt_dict_close) {
      if (dictDepth > 0 && --dictDepth == 0 && arrayDepth == 0) ops.push_back({Operand::Other, {}, {}});
      continue;
    }
    if (dictDepth > 0 && type != QPDFTokenizer::tt_word) continue;
    switch (type) {
      case QPDFTokenizer::tt_array_open:
        if (arrayDepth++ == 0) ops.push_back({Operand::Array, {}, {}});
        continue;
      case QPDFTokenizer::tt_array_close:
        if (arrayDepth > 0) --arrayDepth;
        continue;
      case QPDFTokenizer::tt_string:
        if (arrayDepth > 0) ops.back().strings.push_back(tok.getValue());
        else ops.push_back({Operand::String, tok.getValue(), {}});
        continue;
      case QPDFTokenizer::tt_name:
        if (arrayDepth == 0) ops.push_back({Operand::Name, tok.getValue(), {}});
        continue;
      case QPDFTokenizer::tt_word:
        break;
      case QPDFTokenizer::tt_bad:
        continue;
      case QPDFTokenizer::tt_integer:
      case QPDFTokenizer::tt_real: {
        double v = std::strtod(tok.getValue().c_str(), nullptr);
        if (!std::isfinite(v)) v = 0;
        if (arrayDepth > 0) ops.back().number += v;
        else ops.push_back({Operand::Number, {}, {}, v});
        continue;
      }
      default:
        if (arrayDepth == 0) ops.push_back({Operand::Other, {}, {}});
        continue;
    }

    // An operator; one inside an unclosed array or dictionary ends them.
    arrayDepth = dictDepth = 0;
    const std::string& op = tok.getValue();
    const Operand* last = ops.empty() ? nullptr : &ops.back();
    double v[6];
    if (op == "BT" || op == "T*") {
      out += '\n';
      if (op == "BT") {
        tm = lineStart = Matrix{};
        newPiece = true;
      } else {
        moveLine(0, -leading);
      }
    } else if (op == "Tj" || op == "'" || op == "\"") {
      if (op == "\"" && numbers(2, v)) {
        wordSpace = v[0];
        charSpace = v[1];
      }
      if (op != "Tj") moveLine(0, -leading);
      std::size_t before = out.size();
      if (last && last->kind == Operand::String) {
        font->decode(last->value, out);
        shown(before, 0);
      }
    } else if (op == "TJ") {
      std::size_t before = out.size();
      if (last && last->kind == Operand::Array) {
        for (const std::string& s : last->strings) font->decode(s, out);
        shown(before, last->number);
      }
    } else if (op == "Tm") {
      if (numbers(6, v)) {
        tm = lineStart = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
        newPiece = true;
      }
    } else if (op == "Td" || op == "TD") {
      if (numbers(2, v)) {
        if (op == "TD") leading = -v[1];
        moveLine(v[0], v[1]);
      }
    } else if (op == "TL" || op == "Tc" || op == "Tw" || op == "Tz") {
      if (numbers(1, v)) (op == "TL" ? leading : op == "Tc" ? charSpace : op == "Tw" ? wordSpace : hScale) =
          op == "Tz" ? v[0] / 100 : v[0];
    } else if (op == "cm") {
      if (numbers(6, v)) ctm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]}.then(ctm);
    } else if (op == "q") {
      // Past 256 levels the saved states are only counted.
      if (saved.size() < 256) saved.push_back(ctm);
      else ++unsaved;
    } else if (op == "Q") {
      if (unsaved > 0) {
        --unsaved;
      } else if (!saved.empty()) {
        ctm = saved.back();
        saved.pop_back();
      }
    } else if (op == "Tf") {
      if (numbers(1, v)) fontSize = v[0];
      const Operand* name = nullptr;
      for (const Operand& o : ops)
        if (o.kind == Operand::Name) name = &o;
      if (name) {
        auto it = byName.find(name->value);
        if (it == byName.end()) {
          const FontDecoder* dec = &kUtf8;
          QPDFObjectHandle dict = fonts.isDictionary() ? fonts.getKey(name->value)
                                                       : QPDFObjectHandle::newNull();
          if (dict.isDictionary() && !cache.get(dict, dec)) return false;
          it = byName.emplace(name->value, dec).first;
        }
        font = it->second;
      }
    } else if (op == "ID") {
      // Inline image data: skip the one white-space byte, then the data up to EI.
      char ch;
      input->read(&ch, 1);
      tokenizer.expectInlineImage(input);
      tokenizer.readToken(input, "content", true);
    }
    ops.clear();
  }
  if (tracking) joinWrappedCells(out, pageStart, pieces);
  return true;
}

bool appendPageText(QPDFObjectHandle page, FontCache& cache, ByteBudget& budget,
                    std::string& out) {
  std::vector<QPDFObjectHandle> streams;
  QPDFObjectHandle contents = page.getKey("/Contents");
  if (contents.isStream()) {
    streams.push_back(contents);
  } else if (contents.isArray()) {
    for (QPDFObjectHandle item : contents.aitems())
      if (item.isStream()) streams.push_back(item);
  }
  if (streams.empty()) return true;

  std::string content;
  for (QPDFObjectHandle& s : streams)
    if (!pdf::readStreamData(s, budget, content)) return false;

  QPDFObjectHandle resources = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
  QPDFObjectHandle fonts =
      resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
  return appendContentText(content, fonts, cache, out);
}

}  // namespace

PdfTextResult extractPdfText(std::string_view pdf, std::string& text, std::size_t decodeLimit,
                             PdfQr* qr) {
  text.clear();
  // Covers what the reader decodes for itself too (cross-reference and
  // object streams), while opening and while walking the pages.
  ByteBudget budget{decodeLimit};
  pdf::BudgetScope scope(budget);
  QPDF doc;
  std::vector<QPDFObjectHandle> pages;
  try {
    doc.setSuppressWarnings(true);
    doc.processMemoryFile("invoice.pdf", pdf.data(), pdf.size(), "");
    pages = doc.getAllPages();
  } catch (...) {
    return PdfTextResult::Unreadable;
  }
  // The reader may carry on past a stream it had to give up.
  if (budget.exceeded) return PdfTextResult::Unreadable;

  FontCache cache(budget);
  try {
    for (QPDFObjectHandle& page : pages) {
      if (!appendPageText(page, cache, budget, text)) {
        text.clear();
        return PdfTextResult::NotExtractable;
      }
    }
  } catch (...) {
    text.clear();
    return PdfTextResult::NotExtractable;
  }
  if (budget.exceeded) {
    text.clear();
    return PdfTextResult::NotExtractable;
  }
  if (qr && qrSupported()) {
    ScanSlot slot;
    image::Budget images(qr->limits);
    qr->error = scanPdfImages(pages, images, qr->payloads);
  }
  return PdfTextResult::Ok;
}

void parseInvoice(Request& req, Response& res) {
  if (req.method != "POST") return errorReply(res, 405, "method not allowed");
  std::string body;
  if (!req.readBody || !req.readBody(kInvoiceBodyLimit, body) || body.empty())
    return errorReply(res, 400, "empty file");

  std::string text;
  PdfQr qr;
  switch (extractPdfText(body, text, kInvoiceDecodeLimit, &qr)) {
    case PdfTextResult::Unreadable:
      return errorReply(res, 400, "not a readable pdf");
    case PdfTextResult::NotExtractable:
      return errorReply(res, 400, "cannot extract text");
    case PdfTextResult::Ok:
      break;
  }
  if (qr.error != image::Error::None) return errorReply(res, 400, image::message(qr.error));
  invoiceReply(res, text, qr.payloads);
}

}  // namespace fw
