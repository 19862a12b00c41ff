// Parse and encode speed of the data file codec on a snapshot-like object,
// in MB/s. Prints figures only; bench/data.js puts Python's beside them.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "json_strings.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const double mb = text.size() / 1e6;
  // As the host uses it: a POST re-escapes the body into the stored form in
  // one pass and writes it out; a GET checks the file's shape.
  fw::json::Object stored;
  double bestParse = 1e9, bestEnc = 1e9, bestCheck = 1e9;
  std::string out;
  using clock = std::chrono::steady_clock;
  const auto secs = [](clock::time_point a, clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  for (int i = 0; i < 5; ++i) {
    auto t0 = clock::now();
    if (!fw::json::parseToStored(text, stored)) return 1;
    auto t1 = clock::now();
    out = fw::json::encodeStored(stored);
    auto t2 = clock::now();
    if (!fw::json::isObjectOfStrings(text)) return 1;
    auto t3 = clock::now();
    bestParse = std::min(bestParse, secs(t0, t1));
    bestEnc = std::min(bestEnc, secs(t1, t2));
    bestCheck = std::min(bestCheck, secs(t2, t3));
  }
  std::printf("%.1f %.1f %.1f\n", mb / bestParse, mb / bestEnc, mb / bestCheck);
  return 0;
}
