#include "invoice_images.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <set>

#include "pdf_decode.h"
#include "qr_scan.h"

namespace fw {

namespace {

struct Space {
  int components = 0;         // 0: not a space read here
  std::string palette;        // an Indexed space's lookup table
  int paletteComponents = 0;
  bool inkTint = false;       // Separation: 1 is full ink, so dark
};

int deviceComponents(const std::string& name) {
  if (name == "/DeviceGray" || name == "/G" || name == "/CalGray") return 1;
  if (name == "/DeviceRGB" || name == "/RGB" || name == "/CalRGB" || name == "/Lab") return 3;
  if (name == "/DeviceCMYK" || name == "/CMYK") return 4;
  return 0;
}

Space resolveSpace(QPDFObjectHandle cs, QPDFObjectHandle named, pdf::ByteBudget& bytes, int depth = 0) {
  Space s;
  if (depth > 4) return s;
  if (cs.isName()) {
    s.components = deviceComponents(cs.getName());
    if (!s.components && named.isDictionary() && named.hasKey(cs.getName()))
      return resolveSpace(named.getKey(cs.getName()), named, bytes, depth + 1);
    return s;
  }
  if (!cs.isArray() || cs.getArrayNItems() < 1 || !cs.getArrayItem(0).isName()) return s;
  const std::string kind = cs.getArrayItem(0).getName();
  if (kind == "/ICCBased") {
    QPDFObjectHandle icc = cs.getArrayItem(1);
    QPDFObjectHandle n = icc.isStream() ? icc.getDict().getKey("/N") : QPDFObjectHandle::newNull();
    if (n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3 || n.getIntValue() == 4))
      s.components = static_cast<int>(n.getIntValue());
  } else if (kind == "/Indexed" || kind == "/I") {
    Space base = resolveSpace(cs.getArrayItem(1), named, bytes, depth + 1);
    QPDFObjectHandle lookup = cs.getArrayItem(3);
    if (base.components == 0 || !base.palette.empty()) return s;
    if (lookup.isString()) s.palette = lookup.getStringValue();
    else if (lookup.isStream() && !pdf::readStreamData(lookup, bytes, s.palette)) return s;
    s.components = 1;
    s.paletteComponents = base.components;
  } else if (kind == "/Separation") {
    s.components = 1;
    s.inkTint = true;
  } else if (kind == "/DeviceN") {
    QPDFObjectHandle names = cs.getArrayItem(1);
    if (names.isArray() && names.getArrayNItems() >= 1 && names.getArrayNItems() <= 4)
      s.components = names.getArrayNItems();
  } else {
    s.components = deviceComponents(kind);
  }
  return s;
}

std::vector<std::string> filterNames(QPDFObjectHandle dict) {
  std::vector<std::string> out;
  QPDFObjectHandle f = dict.getKey("/Filter");
  if (f.isName()) out.push_back(f.getName());
  else if (f.isArray())
    for (QPDFObjectHandle item : f.aitems())
      out.push_back(item.isName() ? item.getName() : std::string());
  return out;
}

class Scanner {
 public:
  Scanner(image::Budget& budget, std::vector<std::string>& payloads)
      : budget_(budget), payloads_(payloads), bytes_{budget.limits().decodedBytes} {}

  // False once a cap has ended the scan.
  bool resources(QPDFObjectHandle res, int depth) {
    if (!res.isDictionary() || depth > 8) return true;
    QPDFObjectHandle xobjects = res.getKey("/XObject");
    if (!xobjects.isDictionary()) return true;
    QPDFObjectHandle named = res.getKey("/ColorSpace");
    for (const std::string& key : xobjects.getKeys()) {
      QPDFObjectHandle x = xobjects.getKey(key);
      if (!x.isStream()) continue;
      QPDFObjGen og = x.getObjGen();
      if (og.isIndirect() && !seen_.insert(og).second) continue;
      QPDFObjectHandle dict = x.getDict();
      QPDFObjectHandle subtype = dict.getKey("/Subtype");
      if (!subtype.isName()) continue;
      if (subtype.getName() == "/Form") {
        if (!resources(dict.getKey("/Resources"), depth + 1)) return false;
      } else if (subtype.getName() == "/Image") {
        if (!imageObject(x, dict, named)) return false;
      }
    }
    return true;
  }

 private:
  bool failed(image::Error e) { return image::isCap(e); }

  bool imageObject(QPDFObjectHandle x, QPDFObjectHandle dict, QPDFObjectHandle named) {
    if (!budget_.inTime()) return false;
    image::GrayImage img;
    const std::vector<std::string> filters = filterNames(dict);
    const std::string last = filters.empty() ? "" : filters.back();
    if (last == "/DCTDecode" || last == "/DCT") {
      if (filters.size() != 1) return true;
      std::string raw;
      try {
        std::shared_ptr<Buffer> buf = x.getRawStreamData();
        raw.assign(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
      } catch (...) {
        return true;
      }
      image::Error e = image::decodeJpeg(raw, budget_, img);
      if (e != image::Error::None) return !failed(e);
    } else {
      for (const std::string& f : filters)
        if (f == "/JPXDecode" || f == "/JBIG2Decode" || f == "/CCITTFaxDecode" || f == "/CCF" || f.empty())
          return true;
      auto number = [&](const char* key) {
        QPDFObjectHandle v = dict.getKey(key);
        return v.isInteger() ? v.getIntValue() : -1;
      };
      const long long w = number("/Width"), h = number("/Height");
      if (w <= 0 || h <= 0) return true;
      if (!budget_.takePixels(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) return false;
      image::Samples s;
      s.width = static_cast<int>(w);
      s.height = static_cast<int>(h);
      QPDFObjectHandle mask = dict.getKey("/ImageMask");
      Space space;
      if (mask.isBool() && mask.getBoolValue()) {
        space.components = 1;
        s.bits = 1;
      } else {
        space = resolveSpace(dict.getKey("/ColorSpace"), named, bytes_);
        s.bits = static_cast<int>(number("/BitsPerComponent"));
      }
      if (space.components == 0) return true;
      s.components = space.components;
      s.palette = space.palette;
      s.paletteComponents = space.paletteComponents;
      QPDFObjectHandle decode = dict.getKey("/Decode");
      s.invert = space.inkTint;
      if (decode.isArray() && decode.getArrayNItems() >= 2 && decode.getArrayItem(0).isNumber() &&
          decode.getArrayItem(1).isNumber() &&
          decode.getArrayItem(0).getNumericValue() > decode.getArrayItem(1).getNumericValue())
        s.invert = !s.invert;
      std::string data;
      bool ok;
      {
        pdf::BudgetScope scope(bytes_);
        ok = pdf::readStreamData(x, bytes_, data);
      }
      if (bytes_.exceeded) {
        budget_.error = image::Error::DecodedBytes;
        return false;
      }
      if (!ok) return true;
      if (!budget_.takeBytes(data.size())) return false;
      image::Error e = image::fromSamples(data, s, img);
      if (e != image::Error::None) return !failed(e);
    }
    findQrCodes(img, payloads_);
    return budget_.inTime();
  }

  image::Budget& budget_;
  std::vector<std::string>& payloads_;
  pdf::ByteBudget bytes_;
  std::set<QPDFObjGen> seen_;
};

}  // namespace

image::Error scanPdfImages(const std::vector<QPDFObjectHandle>& pages, image::Budget& budget,
                           std::vector<std::string>& payloads) {
  if (!qrSupported()) return image::Error::None;
  Scanner scanner(budget, payloads);
  for (QPDFObjectHandle page : pages) {
    QPDFObjectHandle res;
    try {
      res = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
      if (!scanner.resources(res, 0)) break;
    } catch (...) {
      // A damaged object only hides what it held.
      if (budget.error != image::Error::None) break;
    }
  }
  return budget.error;
}

}  // namespace fw
