// The QR reader alone: each picture file is decoded to grey once, then
// ZXing's ReadBarcodes runs over those same pixels with the hints the host
// uses, ROUNDS times; prints the median and 99th percentile in ms per file.
// Usage: qr_decode_bench ROUNDS FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image_decode.h"
#include "qr_scan.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qr_decode_bench ROUNDS FILE...\n");
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  for (int a = 2; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    fw::image::Budget budget;
    fw::image::GrayImage img;
    if (fw::image::decodeFile(ss.str(), budget, img) != fw::image::Error::None) {
      std::printf("%s: not decoded\n", argv[a]);
      continue;
    }
    std::vector<double> ms;
    std::size_t found = 0;
    for (int r = 0; r < rounds; ++r) {
      std::vector<std::string> payloads;
      const auto t0 = std::chrono::steady_clock::now();
      fw::findQrCodes(img, payloads);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      found = payloads.size();
    }
    std::sort(ms.begin(), ms.end());
    const double p99 = ms[std::min(ms.size() - 1, static_cast<std::size_t>(ms.size() * 0.99))];
    std::printf("%s\t%dx%d\tcodes %zu\tmedian %.2f ms\tp99 %.2f ms\n", argv[a], img.width, img.height, found,
                ms[ms.size() / 2], p99);
  }
  return 0;
}
