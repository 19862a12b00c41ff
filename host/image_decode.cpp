#include "image_decode.h"

#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

extern "C" {
#include <jpeglib.h>
}

namespace fw::image {

std::string_view message(Error e) {
  switch (e) {
    case Error::None: return "";
    case Error::NotImage: return "not a jpeg or png image";
    case Error::Broken: return "cannot decode image";
    case Error::ImagePixels: return "image has too many pixels";
    case Error::RequestPixels: return "images have too many pixels in all";
    case Error::DecodedBytes: return "image data too large";
    case Error::Time: return "image scan took too long";
  }
  return "cannot decode image";
}

bool isCap(Error e) {
  return e == Error::ImagePixels || e == Error::RequestPixels || e == Error::DecodedBytes ||
         e == Error::Time;
}

Budget::Budget(const Limits& limits)
    : limits_(limits),
      pixelsLeft_(limits.pixelsPerRequest),
      bytesLeft_(limits.decodedBytes),
      deadline_(std::chrono::steady_clock::now() + limits.time) {}

bool Budget::takePixels(std::uint64_t width, std::uint64_t height) {
  if (error != Error::None) return false;
  // Both sides are below 2^32, so the product cannot wrap.
  if (width == 0 || height == 0 || width > 0xFFFFFFFFu || height > 0xFFFFFFFFu) {
    error = Error::Broken;
    return false;
  }
  const std::uint64_t n = width * height;
  if (n > limits_.pixelsPerImage) error = Error::ImagePixels;
  else if (n > pixelsLeft_) error = Error::RequestPixels;
  else pixelsLeft_ -= static_cast<std::size_t>(n);
  return error == Error::None;
}

bool Budget::takeBytes(std::uint64_t bytes) {
  if (error != Error::None) return false;
  if (bytes > bytesLeft_) {
    error = Error::DecodedBytes;
    return false;
  }
  bytesLeft_ -= static_cast<std::size_t>(bytes);
  return true;
}

bool Budget::inTime() {
  if (error == Error::None && std::chrono::steady_clock::now() > deadline_) error = Error::Time;
  return error != Error::Time;
}

namespace {

inline std::uint8_t luma(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
}

// A pixel with coverage `a` (0..255) over white paper.
inline std::uint8_t overWhite(unsigned v, unsigned a) {
  return static_cast<std::uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
}

// ---- JPEG ------------------------------------------------------------------

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

extern "C" void jpegFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
// Warnings (a cut or damaged file) are read past: what decodes may still hold the code.
extern "C" void jpegQuiet(j_common_ptr, int) {}
extern "C" void jpegNoOutput(j_common_ptr) {}

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

Error decodeJpeg(std::string_view bytes, Budget& budget, GrayImage& out) {
  out = {};
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xD8)
    return Error::NotImage;
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegQuiet;
  err.mgr.output_message = jpegNoOutput;
  // Set before the jump so the failure path sees what was reached.
  volatile bool created = false;
  std::vector<JSAMPLE> row;
  if (setjmp(err.jump)) {
    if (created) jpeg_destroy_decompress(&cinfo);
    out = {};
    return budget.error != Error::None ? budget.error : Error::Broken;
  }
  jpeg_create_decompress(&cinfo);
  created = true;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
  const std::uint64_t w = cinfo.image_width, h = cinfo.image_height;
  // A progressive file keeps every coefficient of the picture until the end.
  const std::uint64_t coefficients =
      cinfo.progressive_mode ? w * h * static_cast<std::uint64_t>(cinfo.num_components) * 2 : 0;
  if (!budget.takePixels(w, h) || !budget.takeBytes(coefficients + w * (cmyk ? 4 : 1))) {
    jpeg_destroy_decompress(&cinfo);
    return budget.error;
  }
  jpeg_start_decompress(&cinfo);
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  row.resize(static_cast<std::size_t>(out.width) * cinfo.output_components);
  // Adobe's CMYK JPEGs store the inks inverted, which is how they are taken here.
  const bool adobeInverted = cmyk && cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * out.width;
    JSAMPROW rows[1] = {cmyk ? row.data() : dst};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    if (cmyk) {
      for (int x = 0; x < out.width; ++x) {
        unsigned c = row[x * 4], m = row[x * 4 + 1], y = row[x * 4 + 2], k = row[x * 4 + 3];
        if (!adobeInverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        dst[x] = luma(c * k / 255, m * k / 255, y * k / 255);
      }
    }
  }
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return Error::None;
}

// ---- PNG -------------------------------------------------------------------

Error decodePng(std::string_view bytes, Budget& budget, GrayImage& out) {
  out = {};
  static const unsigned char kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < 8 || std::memcmp(p, kSig, 8) != 0) return Error::NotImage;

  std::uint32_t width = 0, height = 0;
  int depth = 0, type = -1;
  std::string_view palette, trns;
  std::vector<std::string_view> idat;
  std::size_t at = 8;
  bool ended = false;
  while (!ended && at + 12 <= bytes.size()) {
    const std::uint32_t len = be32(p + at);
    if (len > bytes.size() - at - 12) return Error::Broken;
    const std::string_view kind(bytes.data() + at + 4, 4);
    const std::string_view data(bytes.data() + at + 8, len);
    if (kind == "IHDR") {
      if (len < 13) return Error::Broken;
      width = be32(p + at + 8);
      height = be32(p + at + 12);
      depth = p[at + 16];
      type = p[at + 17];
      // Interlaced files are not read: phones and scanners do not write them.
      if (p[at + 18] != 0 || p[at + 19] != 0 || p[at + 20] != 0) return Error::Broken;
    } else if (kind == "PLTE") {
      palette = data;
    } else if (kind == "tRNS") {
      trns = data;
    } else if (kind == "IDAT") {
      idat.push_back(data);
    } else if (kind == "IEND") {
      ended = true;
    }
    at += 12 + static_cast<std::size_t>(len);
  }
  int channels;
  switch (type) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return Error::Broken;
  }
  const bool depthOk = type == 0   ? (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
                       : type == 3 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8)
                                   : (depth == 8 || depth == 16);
  if (!depthOk || idat.empty() || (type == 3 && (palette.size() < 3 || palette.size() % 3))) return Error::Broken;
  if (!budget.takePixels(width, height)) return budget.error;

  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * channels * depth + 7) / 8;
  const std::uint64_t pixelBytes = std::max<std::uint64_t>(1, channels * depth / 8);
  // Two rows at a time are kept inflated; the whole inflated size is still
  // what the cap counts, as a stand-in for the work it takes.
  if (!budget.takeBytes(static_cast<std::uint64_t>(height) * (rowBytes + 1))) return budget.error;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.pixels.assign(static_cast<std::size_t>(width) * height, 255);

  std::vector<unsigned char> cur(rowBytes + 1), prev(rowBytes + 1, 0);
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return Error::Broken;
  std::size_t part = 0;
  std::uint32_t y = 0;
  int zr = Z_OK;
  while (y < height) {
    zs.next_out = cur.data();
    zs.avail_out = static_cast<uInt>(cur.size());
    while (zs.avail_out > 0) {
      if (zs.avail_in == 0) {
        if (part == idat.size()) break;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(idat[part].data()));
        zs.avail_in = static_cast<uInt>(idat[part].size());
        ++part;
      }
      zr = inflate(&zs, Z_NO_FLUSH);
      if (zr == Z_STREAM_END) break;
      if (zr != Z_OK && zr != Z_BUF_ERROR) break;
    }
    if (zs.avail_out > 0) break;  // the data ends early: keep the rows read
    const unsigned ft = cur[0];
    unsigned char* c = cur.data() + 1;
    const unsigned char* u = prev.data() + 1;
    for (std::uint64_t i = 0; i < rowBytes; ++i) {
      const unsigned a = i >= pixelBytes ? c[i - pixelBytes] : 0;
      const unsigned b = u[i];
      const unsigned cc = i >= pixelBytes ? u[i - pixelBytes] : 0;
      unsigned add = 0;
      switch (ft) {
        case 0: break;
        case 1: add = a; break;
        case 2: add = b; break;
        case 3: add = (a + b) / 2; break;
        case 4: {
          const int pp = static_cast<int>(a + b) - static_cast<int>(cc);
          const int pa = std::abs(pp - static_cast<int>(a)), pb = std::abs(pp - static_cast<int>(b)),
                    pc = std::abs(pp - static_cast<int>(cc));
          add = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : cc);
          break;
        }
        default: inflateEnd(&zs); out = {}; return Error::Broken;
      }
      c[i] = static_cast<unsigned char>(c[i] + add);
    }
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * width;
    const int step = depth == 16 ? 2 : 1;  // the high byte of a 16-bit sample
    for (std::uint32_t x = 0; x < width; ++x) {
      if (depth < 8) {
        const std::uint64_t bit = static_cast<std::uint64_t>(x) * depth;
        const unsigned v = (c[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
        if (type == 3) {
          if (v * 3 + 2 >= palette.size()) continue;
          const auto* e = reinterpret_cast<const unsigned char*>(palette.data()) + v * 3;
          const unsigned alpha = v < trns.size() ? static_cast<unsigned char>(trns[v]) : 255;
          dst[x] = overWhite(luma(e[0], e[1], e[2]), alpha);
        } else {
          dst[x] = static_cast<std::uint8_t>(v * 255 / ((1u << depth) - 1));
        }
        continue;
      }
      const unsigned char* s = c + static_cast<std::size_t>(x) * pixelBytes;
      switch (type) {
        case 0: dst[x] = s[0]; break;
        case 2: dst[x] = luma(s[0], s[step], s[2 * step]); break;
        case 3: {
          const unsigned v = s[0];
          if (v * 3 + 2 >= palette.size()) break;
          const auto* e = reinterpret_cast<const unsigned char*>(palette.data()) + v * 3;
          const unsigned alpha = v < trns.size() ? static_cast<unsigned char>(trns[v]) : 255;
          dst[x] = overWhite(luma(e[0], e[1], e[2]), alpha);
          break;
        }
        case 4: dst[x] = overWhite(s[0], s[step]); break;
        case 6: dst[x] = overWhite(luma(s[0], s[step], s[2 * step]), s[3 * step]); break;
      }
    }
    std::swap(cur, prev);
    ++y;
  }
  inflateEnd(&zs);
  if (y == 0) {
    out = {};
    return Error::Broken;
  }
  return Error::None;
}

Error decodeFile(std::string_view bytes, Budget& budget, GrayImage& out) {
  Error e = decodeJpeg(bytes, budget, out);
  if (e == Error::NotImage) e = decodePng(bytes, budget, out);
  return e;
}

// ---- PDF samples -------------------------------------------------------------

Error fromSamples(std::string_view data, const Samples& s, GrayImage& out) {
  out = {};
  const int bits = s.bits, comps = s.components;
  if (s.width <= 0 || s.height <= 0 || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) ||
      comps < 1 || comps > 4 || (!s.palette.empty() && (comps != 1 || s.paletteComponents < 1 ||
                                                        s.paletteComponents > 4)))
    return Error::Broken;
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(s.width) * comps * bits + 7) / 8;
  // A short stream is read as far as it goes, like a viewer would.
  const std::uint64_t rows = std::min<std::uint64_t>(s.height, data.size() / rowBytes);
  if (rows == 0) return Error::Broken;
  out.width = s.width;
  out.height = static_cast<int>(rows);
  out.pixels.resize(static_cast<std::size_t>(s.width) * rows);
  const auto* base = reinterpret_cast<const unsigned char*>(data.data());
  const unsigned maxv = bits == 16 ? 65535u : (1u << bits) - 1;
  auto sample = [&](const unsigned char* row, std::uint64_t i) -> unsigned {
    if (bits == 8) return row[i];
    if (bits == 16) return (unsigned(row[2 * i]) << 8) | row[2 * i + 1];
    const std::uint64_t bit = i * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & maxv;
  };
  auto scaled = [&](unsigned v) -> unsigned {
    unsigned r = bits == 8 ? v : static_cast<unsigned>(v * 255ull / maxv);
    return s.invert ? 255 - r : r;
  };
  const auto* pal = reinterpret_cast<const unsigned char*>(s.palette.data());
  const std::size_t entries = s.paletteComponents ? s.palette.size() / s.paletteComponents : 0;
  for (std::uint64_t y = 0; y < rows; ++y) {
    const unsigned char* row = base + y * rowBytes;
    std::uint8_t* dst = out.pixels.data() + y * s.width;
    for (int x = 0; x < s.width; ++x) {
      const std::uint64_t i = static_cast<std::uint64_t>(x) * comps;
      unsigned v;
      if (!s.palette.empty()) {
        const unsigned idx = sample(row, i);
        if (idx >= entries) { dst[x] = 255; continue; }
        const unsigned char* e = pal + idx * s.paletteComponents;
        if (s.paletteComponents >= 3 && s.paletteComponents != 4) v = luma(e[0], e[1], e[2]);
        else if (s.paletteComponents == 4) v = luma((255 - e[0]) * (255 - e[3]) / 255, (255 - e[1]) * (255 - e[3]) / 255,
                                                   (255 - e[2]) * (255 - e[3]) / 255);
        else v = e[0];
        dst[x] = static_cast<std::uint8_t>(v);
        continue;
      }
      if (comps == 1) {
        v = scaled(sample(row, i));
      } else if (comps == 3) {
        v = luma(scaled(sample(row, i)), scaled(sample(row, i + 1)), scaled(sample(row, i + 2)));
      } else if (comps == 4) {
        const unsigned k = 255 - scaled(sample(row, i + 3));
        v = luma((255 - scaled(sample(row, i))) * k / 255, (255 - scaled(sample(row, i + 1))) * k / 255,
                 (255 - scaled(sample(row, i + 2))) * k / 255);
      } else {
        v = scaled(sample(row, i));  // two components: the first
      }
      dst[x] = static_cast<std::uint8_t>(v);
    }
  }
  return Error::None;
}

}  // namespace fw::image
