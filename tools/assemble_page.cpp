// Builds the one HTML document from page/: the style sheet and the scripts
// listed in page/scripts.txt are inlined, and the bytes are written both as
// ferrowick.html and as a C++ source the host embeds. No Node at build time.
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

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: assemble_page <page-dir> <out.html> <out.cpp>\n";
    return 2;
  }
  const std::string dir = argv[1];
  std::string html, css, list;
  if (!readFile(dir + "/index.html", html) || !readFile(dir + "/style.css", css) ||
      !readFile(dir + "/scripts.txt", list)) {
    std::cerr << "assemble_page: cannot read page sources in " << dir << "\n";
    return 1;
  }

  std::string script;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::string js;
    if (!readFile(dir + "/" + line, js)) {
      std::cerr << "assemble_page: missing script " << line << "\n";
      return 1;
    }
    // A literal closing tag would end the inline script early.
    if (js.find("</script") != std::string::npos) {
      std::cerr << "assemble_page: " << line << " contains </script; write <\\/script\n";
      return 1;
    }
    script += "\n// ---- " + line + "\n" + js;
    if (!js.empty() && js.back() != '\n') script += '\n';
  }

  if (!replaceOnce(html, "<!-- @style -->", "<style>\n" + css + "</style>") ||
      !replaceOnce(html, "<!-- @script -->", "<script>" + script + "</script>")) {
    std::cerr << "assemble_page: index.html lacks the @style or @script marker\n";
    return 1;
  }
  if (!writeFile(argv[2], html)) return 1;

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
  return writeFile(argv[3], cpp) ? 0 : 1;
}
