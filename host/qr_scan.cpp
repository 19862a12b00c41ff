#include "qr_scan.h"

#include <algorithm>
#include <semaphore>

#include "json_strings.h"

#ifndef FERROWICK_NO_QR
#define ZX_USE_UTF8 1  // text() as UTF-8, the form of newer releases
#include <ZXing/ReadBarcode.h>
#endif

namespace fw {

namespace {
std::counting_semaphore<2>& scanSlots() {
  static std::counting_semaphore<2> slots(2);
  return slots;
}
}  // namespace

ScanSlot::ScanSlot() { scanSlots().acquire(); }
ScanSlot::~ScanSlot() { scanSlots().release(); }

#ifdef FERROWICK_NO_QR
bool qrSupported() { return false; }
void findQrCodes(const image::GrayImage&, std::vector<std::string>&) {}
#else
bool qrSupported() { return true; }

void findQrCodes(const image::GrayImage& img, std::vector<std::string>& payloads) {
  if (img.width <= 0 || img.height <= 0 || img.pixels.size() < std::size_t(img.width) * img.height) return;
  ZXing::ImageView view(img.pixels.data(), img.width, img.height, ZXing::ImageFormat::Lum);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  hints.setTryDownscale(true);
  hints.setMaxNumberOfSymbols(16);
  for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
    if (!r.isValid()) continue;
    std::string text = r.text();
    if (text.empty() || std::find(payloads.begin(), payloads.end(), text) != payloads.end()) continue;
    payloads.push_back(std::move(text));
  }
}
#endif

void invoiceReply(Response& res, const std::string& text, const std::vector<std::string>& payloads) {
  res.status = 200;
  res.setHeader("Content-Type", "application/json; charset=utf-8");
  res.body = "{\"text\":";
  json::appendString(res.body, text);
  if (!payloads.empty()) {
    res.body += ",\"qr\":[";
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      if (i) res.body += ',';
      json::appendString(res.body, payloads[i]);
    }
    res.body += ']';
  }
  res.body += "}\n";
}

void parseImage(Request& req, Response& res) {
  if (req.method != "POST") return errorReply(res, 405, "method not allowed");
  if (!qrSupported()) return errorReply(res, 501, "qr codes are not read by this build");
  const auto tooLarge = [&] {
    res.closeConnection = true;
    errorReply(res, 413, "body too large");
  };
  // A cut picture would still decode, wrongly: it is refused whole.
  if (req.contentLength && *req.contentLength > kImageBodyLimit) return tooLarge();
  std::string body;
  bool over = false;
  const bool received = req.streamBody && req.streamBody([&](const char* data, std::size_t size) {
    if (body.size() + size > kImageBodyLimit) return !(over = true);
    body.append(data, size);
    return true;
  });
  if (over) return tooLarge();
  if (!received || body.empty()) return errorReply(res, 400, "empty file");

  ScanSlot slot;
  image::Budget budget;
  image::GrayImage img;
  if (image::Error e = image::decodeFile(body, budget, img); e != image::Error::None)
    return errorReply(res, 400, image::message(e));
  body = std::string();
  std::vector<std::string> payloads;
  findQrCodes(img, payloads);
  if (!budget.inTime()) return errorReply(res, 400, image::message(budget.error));
  invoiceReply(res, "", payloads);
}

}  // namespace fw
