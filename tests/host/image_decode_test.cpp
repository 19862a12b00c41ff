// Invoice pictures to grey pixels: the caps of one request, PNG and JPEG
// files made by qrencode and ImageMagick decoded as ImageMagick reads them,
// and PDF image samples in their colour forms.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "image_decode.h"

using namespace fw::image;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace

TEST(ImageBudget, EachCapRefusesWithItsError) {
  Limits l;
  l.pixelsPerImage = 100;
  l.pixelsPerRequest = 150;
  l.decodedBytes = 1000;
  Budget b(l);
  EXPECT_TRUE(b.takePixels(10, 10));
  EXPECT_FALSE(b.takePixels(101, 1));
  EXPECT_EQ(b.error, Error::ImagePixels);

  Budget r(l);
  EXPECT_TRUE(r.takePixels(10, 10));
  EXPECT_FALSE(r.takePixels(10, 6));  // 160 in all
  EXPECT_EQ(r.error, Error::RequestPixels);

  Budget bytes(l);
  EXPECT_TRUE(bytes.takeBytes(600));
  EXPECT_FALSE(bytes.takeBytes(401));
  EXPECT_EQ(bytes.error, Error::DecodedBytes);

  // Sides that would wrap a 64-bit product are refused, not multiplied.
  Budget wrap(l);
  EXPECT_FALSE(wrap.takePixels(1ull << 33, 1ull << 33));

  l.time = std::chrono::milliseconds(0);
  Budget t(l);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(t.inTime());
  EXPECT_EQ(t.error, Error::Time);
  for (Error e : {Error::ImagePixels, Error::RequestPixels, Error::DecodedBytes, Error::Time}) EXPECT_TRUE(isCap(e));
  EXPECT_FALSE(isCap(Error::Broken));
}

TEST(ImageDecode, FilesDecodeAsImageMagickReadsThem) {
  char dir[] = "/tmp/ferrowick-img-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  ASSERT_EQ(std::system((FERROWICK_SOURCE_DIR "/tests/fixtures/make_qr.py " + d + " 2>/dev/null").c_str()), 0);
  // Photos keep their noise and blur: grey levels, not only black and white.
  struct Case { const char* name; int tolerance; };
  for (Case c : {Case{"digital.png", 0}, Case{"digital_rgba.png", 1}, Case{"digital_16.png", 1},
                 Case{"ordinary.png", 0}, Case{"photo.jpg", 3}, Case{"photo_progressive.jpg", 3},
                 Case{"digital_cmyk.jpg", 3}}) {
    const std::string path = d + "/" + c.name;
    Budget b;
    GrayImage img;
    ASSERT_EQ(decodeFile(readFile(path), b, img), Error::None) << c.name;
    const std::string size = run("identify -format '%w %h' " + path);
    EXPECT_EQ(std::to_string(img.width) + " " + std::to_string(img.height), size) << c.name;
    const std::string want = run("convert " + path +
                                        " -colorspace sRGB -background white -flatten -grayscale Rec601Luma -depth 8 gray:-");
    ASSERT_EQ(want.size(), img.pixels.size()) << c.name;
    int worst = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
      worst = std::max(worst, std::abs(int(static_cast<unsigned char>(want[i])) - int(img.pixels[i])));
    EXPECT_LE(worst, c.tolerance) << c.name;
  }
  // A cut PNG keeps the rows that arrived; one without any is refused.
  const std::string png = readFile(d + "/ordinary.png");
  Budget b;
  GrayImage img;
  EXPECT_EQ(decodePng(png.substr(0, 40), b, img), Error::Broken);
  EXPECT_TRUE(img.pixels.empty());
  EXPECT_EQ(decodeFile("GIF89a", b, img), Error::NotImage);
  EXPECT_EQ(decodeFile(readFile(d + "/too_many_pixels.png"), b, img), Error::ImagePixels);
  std::system(("rm -rf " + d).c_str());
}

TEST(ImageDecode, PdfSamplesInTheirColourForms) {
  GrayImage img;
  Samples s;
  // A 1-bit mask row 0b10100000 (3 wide), inverted by its Decode array.
  s.width = 3;
  s.height = 1;
  s.bits = 1;
  ASSERT_EQ(fromSamples(std::string("\xA0", 1), s, img), Error::None);
  EXPECT_EQ(img.pixels, (std::vector<std::uint8_t>{255, 0, 255}));
  s.invert = true;
  ASSERT_EQ(fromSamples(std::string("\xA0", 1), s, img), Error::None);
  EXPECT_EQ(img.pixels, (std::vector<std::uint8_t>{0, 255, 0}));

  // An indexed image over RGB: index 1 is white, 0 black, 2 past the table.
  Samples ix;
  ix.width = 3;
  ix.height = 1;
  const std::string palette("\0\0\0\xFF\xFF\xFF", 6);
  ix.palette = palette;
  ix.paletteComponents = 3;
  ASSERT_EQ(fromSamples(std::string("\1\0\2", 3), ix, img), Error::None);
  EXPECT_EQ(img.pixels, (std::vector<std::uint8_t>{255, 0, 255}));

  // CMYK: no ink is white, full black ink is black; 16-bit grey is scaled to eight bits.
  Samples k;
  k.width = 2;
  k.height = 1;
  k.components = 4;
  ASSERT_EQ(fromSamples(std::string("\0\0\0\0\0\0\0\xFF", 8), k, img), Error::None);
  EXPECT_EQ(img.pixels, (std::vector<std::uint8_t>{255, 0}));
  Samples g16;
  g16.width = 2;
  g16.height = 2;
  g16.bits = 16;
  // Only the first row arrived: the image is that row.
  ASSERT_EQ(fromSamples(std::string("\x80\x00\xFF\xFF", 4), g16, img), Error::None);
  EXPECT_EQ(img.height, 1);
  EXPECT_EQ(img.pixels, (std::vector<std::uint8_t>{127, 255}));
  EXPECT_EQ(fromSamples("", g16, img), Error::Broken);
}
