// QR codes on invoices: the China VAT invoice code a PDF's page images or a
// photo carry, read by ZXing. A build without ZXing (FERROWICK_NO_QR) finds
// none and refuses "/api/parse-image".
#pragma once

#include <string>
#include <vector>

#include "http.h"
#include "image_decode.h"

namespace fw {

inline constexpr std::size_t kImageBodyLimit = 32 * 1024 * 1024;

// Whether this build reads QR codes at all.
bool qrSupported();

// While alive, one of the few picture scans allowed at a time: each request
// is capped, and this bounds the host's memory when many arrive together.
class ScanSlot {
 public:
  ScanSlot();
  ~ScanSlot();
  ScanSlot(const ScanSlot&) = delete;
  ScanSlot& operator=(const ScanSlot&) = delete;
};

// Appends the text of every QR code in `img` not in `payloads` yet.
void findQrCodes(const image::GrayImage& img, std::vector<std::string>& payloads);

// The reply of both invoice routes: {"text":...} and, only when a code was
// found, ,"qr":[...] after it; compact, one line feed.
void invoiceReply(Response& res, const std::string& text, const std::vector<std::string>& payloads);

// The handler of "/api/parse-image": POST with a JPEG or PNG file as body.
void parseImage(Request& req, Response& res);

}  // namespace fw
