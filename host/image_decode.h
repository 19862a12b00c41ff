// Pictures of invoices turned into 8-bit grey pixels for the QR reader:
// JPEG and PNG files, and the samples of a PDF's image objects. Everything is
// charged to one request's budget first, since a small file can announce
// billions of pixels.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fw::image {

struct GrayImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // row after row, no padding
};

struct Limits {
  // A 48-megapixel phone photo is still read; a 600 dpi A4 scan is 35.
  std::size_t pixelsPerImage = 50'000'000;
  std::size_t pixelsPerRequest = 150'000'000;
  // Decoded bytes before conversion to grey (inflated PNG rows, PDF samples,
  // JPEG coefficient buffers).
  std::size_t decodedBytes = 512u * 1024 * 1024;
  std::chrono::milliseconds time{20'000};
};

enum class Error {
  None,
  NotImage,       // neither JPEG nor PNG
  Broken,         // the file's data cannot be decoded
  ImagePixels,    // one image over the pixel cap
  RequestPixels,  // all images together over the pixel cap
  DecodedBytes,
  Time,
};

// The refusal message of an error (the cap errors name the cap).
std::string_view message(Error e);
// True for the errors that a cap raises, not the data.
bool isCap(Error e);

class Budget {
 public:
  explicit Budget(const Limits& limits = {});
  const Limits& limits() const { return limits_; }
  // Charges one image of w x h pixels; false (and `error` set) over a cap.
  bool takePixels(std::uint64_t width, std::uint64_t height);
  bool takeBytes(std::uint64_t bytes);
  // False (and `error` set) once the time is up.
  bool inTime();
  Error error = Error::None;

 private:
  Limits limits_;
  std::size_t pixelsLeft_, bytesLeft_;
  std::chrono::steady_clock::time_point deadline_;
};

// A JPEG or PNG file by its signature.
Error decodeFile(std::string_view bytes, Budget& budget, GrayImage& out);
Error decodeJpeg(std::string_view bytes, Budget& budget, GrayImage& out);
Error decodePng(std::string_view bytes, Budget& budget, GrayImage& out);

// Uncompressed image samples as a PDF holds them: `components` per pixel
// (1 grey, 3 RGB, 4 CMYK) of `bits` each, rows padded to a byte. `palette`,
// when not empty, maps 1-component indexes to `paletteComponents` bytes.
// `invert` flips the sample range (a Decode of [1 0]). The caller has
// charged the pixels already, before inflating the data.
struct Samples {
  int width = 0, height = 0, components = 1, bits = 8;
  std::string_view palette;
  int paletteComponents = 0;
  bool invert = false;
};
Error fromSamples(std::string_view data, const Samples& s, GrayImage& out);

}  // namespace fw::image
