// "/api/parse-invoice": the plain text of every page of a posted PDF, laid
// out as the page's invoice patterns expect it (a line feed per text object
// and per T*, shown strings run together), decoded through the page fonts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "http.h"
#include "image_decode.h"

namespace fw {

inline constexpr std::size_t kInvoiceBodyLimit = 32 * 1024 * 1024;
// Decoded bytes one document may produce: its content, character maps and
// the object and cross-reference streams, counted once as inflated and once
// more as read.
inline constexpr std::size_t kInvoiceDecodeLimit = 128 * 1024 * 1024;

enum class PdfTextResult { Ok, Unreadable, NotExtractable };

// The QR codes of a document's page images, read beside its text.
struct PdfQr {
  image::Limits limits;
  image::Error error = image::Error::None;  // a cap that ended the scan
  std::vector<std::string> payloads;
};

// Opens `pdf` from memory with the empty password and sets `text` to the
// text of all its pages; on failure `text` is empty. With `qr`, the pages'
// images are scanned too, after the text succeeded.
PdfTextResult extractPdfText(std::string_view pdf, std::string& text,
                             std::size_t decodeLimit = kInvoiceDecodeLimit, PdfQr* qr = nullptr);

// The handler of "/api/parse-invoice": POST with the PDF's bytes as body,
// answered {"text": ...} or a refusal.
void parseInvoice(Request& req, Response& res);

}  // namespace fw
