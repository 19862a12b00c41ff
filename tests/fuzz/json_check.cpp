// Prints, for each file named, "NO" or the stored form of the object it holds:
// lets a script compare the reader's verdicts with Python's json.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "json_strings.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fw::json::Object obj;
    std::string out = fw::json::parseObjectOfStrings(text, obj) ? fw::json::encodeObject(obj) : "NO";
    std::printf("%s\t%zu\t", argv[i], out.size());
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::printf("\n");
  }
  return 0;
}
