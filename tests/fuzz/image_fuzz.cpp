// libFuzzer target for invoice pictures: JPEG and PNG decoding under small
// caps, PDF-style samples, and the QR reader over whatever decodes. No crash,
// hang or sanitizer report; a decoded picture has the pixels it claims, and a
// refusal leaves none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "image_decode.h"
#include "qr_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fw::image;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Limits limits;
  // Small caps keep each run fast and reach the cap paths.
  limits.pixelsPerImage = 1 << 20;
  limits.pixelsPerRequest = 3 << 19;
  limits.decodedBytes = 8 << 20;
  Budget budget(limits);
  GrayImage img;
  Error e = decodeFile(bytes, budget, img);
  if (e == Error::None) {
    if (img.width <= 0 || img.height <= 0 ||
        img.pixels.size() != static_cast<std::size_t>(img.width) * img.height ||
        img.pixels.size() > limits.pixelsPerImage)
      std::abort();
    std::vector<std::string> payloads;
    fw::findQrCodes(img, payloads);
  } else if (!img.pixels.empty()) {
    std::abort();
  }

  // The same bytes as a PDF image's samples, their shape from the first bytes.
  if (size >= 4) {
    Samples s;
    s.width = 1 + data[0] % 200;
    s.height = 1 + data[1] % 200;
    static const int kBits[] = {1, 2, 4, 8, 16};
    s.bits = kBits[data[2] % 5];
    s.components = 1 + data[3] % 4;
    s.invert = data[3] & 0x80;
    if (data[3] & 0x40) {
      s.components = 1;
      s.palette = bytes.substr(4, std::min<std::size_t>(size - 4, 3 * 16));
      s.paletteComponents = 1 + (data[2] >> 4) % 4;
    }
    GrayImage samples;
    if (fromSamples(bytes.substr(4), s, samples) == Error::None &&
        samples.pixels.size() != static_cast<std::size_t>(samples.width) * samples.height)
      std::abort();
  }
  return 0;
}
