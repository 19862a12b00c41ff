#include "invoice_text.h"

#include "invoice_images.h"
#include "pdf_fonts.h"
#include "qr_scan.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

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
  enum Kind { String, Name, Array, Other } kind;
  std::string value;
  std::vector<std::string> strings;  // the strings of an array
};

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
      default:
        if (arrayDepth == 0) ops.push_back({Operand::Other, {}, {}});
        continue;
    }

    // An operator; one inside an unclosed array or dictionary ends them.
    arrayDepth = dictDepth = 0;
    const std::string& op = tok.getValue();
    const Operand* last = ops.empty() ? nullptr : &ops.back();
    if (op == "BT" || op == "T*") {
      out += '\n';
    } else if (op == "Tj" || op == "'" || op == "\"") {
      if (last && last->kind == Operand::String) font->decode(last->value, out);
    } else if (op == "TJ") {
      if (last && last->kind == Operand::Array)
        for (const std::string& s : last->strings) font->decode(s, out);
    } else if (op == "Tf") {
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
