// Builds the one HTML document from page/: the style sheet and the bundled
// script (one file made from the page's modules) are inlined, and the bytes are
// written both as ferrowick.html and as a C++ source the host embeds.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

bool writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

bool replaceOnce(std::string& doc, const std::string& marker, const std::string& with) {
  auto at = doc.find(marker);
  if (at == std::string::npos) return false;
  doc.replace(at, marker.size(), with);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: assemble_page <page-dir> <bundle.js> <out.html> <out.cpp>\n";
    return 2;
  }
  const std::string dir = argv[1];
  std::string html, css, script;
  if (!readFile(dir + "/index.html", html) || !readFile(dir + "/style.css", css) ||
      !readFile(argv[2], script)) {
    std::cerr << "assemble_page: cannot read the page sources in " << dir << " or the bundle\n";
    return 1;
  }
  // A literal closing tag would end the inline script early.
  if (script.find("</script") != std::string::npos) {
    std::cerr << "assemble_page: the bundle contains </script; write <\\/script in the source\n";
    return 1;
  }

  if (!replaceOnce(html, "<!-- @style -->", "<style>\n" + css + "</style>") ||
      !replaceOnce(html, "<!-- @script -->", "<script>\n" + script + "</script>")) {
    std::cerr << "assemble_page: index.html lacks the @style or @script marker\n";
    return 1;
  }
  if (!writeFile(argv[3], html)) return 1;

  std::string cpp;
  cpp.reserve(html.size() * 5 + 256);
  cpp += "// Generated from page/ by assemble_page. Do not edit.\n#include <cstddef>\n";
  cpp += "extern const unsigned char kPageBytes[];\nextern const std::size_t kPageSize;\n";
  cpp += "const unsigned char kPageBytes[] = {";
  char buf[8];
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (i % 24 == 0) cpp += "\n";
    std::snprintf(buf, sizeof buf, "%u,", static_cast<unsigned char>(html[i]));
    cpp += buf;
  }
  cpp += "0};\nconst std::size_t kPageSize = " + std::to_string(html.size()) + ";\n";
  return writeFile(argv[4], cpp) ? 0 : 1;
}
