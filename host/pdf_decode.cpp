#include "pdf_decode.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFStreamFilter.hh>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace fw::pdf {

namespace {

thread_local ByteBudget* tBudget = nullptr;

void charge(ByteBudget& budget, std::size_t len) {
  if (len > budget.left) {
    budget.exceeded = true;
    budget.left = 0;
    throw std::length_error("decoded stream data over budget");
  }
  budget.left -= len;
}

// Passes bytes on after charging them to the thread's budget.
class BudgetGuard : public Pipeline {
 public:
  explicit BudgetGuard(Pipeline* next) : Pipeline("budget guard", next) {}
  void write(unsigned char const* data, size_t len) override {
    if (tBudget) charge(*tBudget, len);
    getNext()->write(data, len);
  }
  void finish() override { getNext()->finish(); }
};

// Collects decoded stream bytes, charged to one budget.
class BudgetSink : public Pipeline {
 public:
  BudgetSink(std::string& out, ByteBudget& budget)
      : Pipeline("budget sink", nullptr), out_(out), budget_(budget) {}
  void write(unsigned char const* data, size_t len) override {
    charge(budget_, len);
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}

 private:
  std::string& out_;
  ByteBudget& budget_;
};

// PNG predictors (10 to 15): every row starts with its own filter type.
class PngPredictor : public Pipeline {
 public:
  PngPredictor(Pipeline* next, std::size_t rowBytes, std::size_t pixelBytes)
      : Pipeline("png predictor", next), row_(rowBytes + 1), prev_(rowBytes), pixel_(pixelBytes) {}

  void write(unsigned char const* data, size_t len) override {
    for (size_t i = 0; i < len; ++i) {
      row_[fill_++] = data[i];
      if (fill_ == row_.size()) flushRow();
    }
  }
  void finish() override {
    if (fill_ > 1) {
      std::fill(row_.begin() + static_cast<std::ptrdiff_t>(fill_), row_.end(), 0);
      std::size_t have = fill_ - 1;
      decodeRow();
      getNext()->write(prev_.data(), have);
    }
    fill_ = 0;
    getNext()->finish();
  }

 private:
  void decodeRow() {
    unsigned char type = row_[0];
    unsigned char* cur = row_.data() + 1;
    std::size_t n = prev_.size();
    for (std::size_t i = 0; i < n; ++i) {
      unsigned left = i >= pixel_ ? cur[i - pixel_] : 0;
      unsigned up = prev_[i];
      unsigned upLeft = i >= pixel_ ? prev_[i - pixel_] : 0;
      unsigned add = 0;
      switch (type) {
        case 1: add = left; break;
        case 2: add = up; break;
        case 3: add = (left + up) / 2; break;
        case 4: {
          int p = static_cast<int>(left + up) - static_cast<int>(upLeft);
          int pa = std::abs(p - static_cast<int>(left));
          int pb = std::abs(p - static_cast<int>(up));
          int pc = std::abs(p - static_cast<int>(upLeft));
          add = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft);
          break;
        }
        default: break;
      }
      cur[i] = static_cast<unsigned char>(cur[i] + add);
    }
    std::copy(cur, cur + n, prev_.begin());
  }
  void flushRow() {
    decodeRow();
    getNext()->write(prev_.data(), prev_.size());
    fill_ = 0;
  }

  std::vector<unsigned char> row_, prev_;
  std::size_t pixel_, fill_ = 0;
};

// TIFF predictor 2 for eight-bit components: each byte adds the one a pixel
// before it, row by row.
class TiffPredictor : public Pipeline {
 public:
  TiffPredictor(Pipeline* next, std::size_t rowBytes, std::size_t pixelBytes)
      : Pipeline("tiff predictor", next), row_(rowBytes), pixel_(pixelBytes) {}
  void write(unsigned char const* data, size_t len) override {
    for (size_t i = 0; i < len; ++i) {
      unsigned char v = data[i];
      if (fill_ >= pixel_) v = static_cast<unsigned char>(v + row_[fill_ - pixel_]);
      row_[fill_++] = v;
      if (fill_ == row_.size()) {
        getNext()->write(row_.data(), fill_);
        fill_ = 0;
      }
    }
  }
  void finish() override {
    if (fill_) getNext()->write(row_.data(), fill_);
    fill_ = 0;
    getNext()->finish();
  }

 private:
  std::vector<unsigned char> row_;
  std::size_t pixel_, fill_ = 0;
};

// FlateDecode with its predictors, charged to the thread's budget right
// after inflating.
class BudgetedFlate : public QPDFStreamFilter {
 public:
  bool setDecodeParms(QPDFObjectHandle parms) override {
    if (parms.isNull()) return true;
    if (!parms.isDictionary()) return false;
    auto number = [&](const char* key, long long fallback) {
      QPDFObjectHandle v = parms.getKey(key);
      return v.isInteger() ? v.getIntValue() : fallback;
    };
    predictor_ = number("/Predictor", 1);
    long long columns = number("/Columns", 1), colors = number("/Colors", 1),
              bits = number("/BitsPerComponent", 8);
    if (columns < 1 || colors < 1 || colors > 32 || columns > (1 << 24) ||
        (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16))
      return false;
    rowBytes_ = static_cast<std::size_t>((columns * colors * bits + 7) / 8);
    pixelBytes_ = static_cast<std::size_t>(std::max<long long>(1, colors * bits / 8));
    if (predictor_ == 1) return true;
    if (predictor_ == 2) return bits == 8;
    return predictor_ >= 10 && predictor_ <= 15;
  }

  Pipeline* getDecodePipeline(Pipeline* next) override {
    Pipeline* tail = next;
    if (predictor_ >= 10) {
      stages_.push_back(std::make_unique<PngPredictor>(tail, rowBytes_, pixelBytes_));
      tail = stages_.back().get();
    } else if (predictor_ == 2) {
      stages_.push_back(std::make_unique<TiffPredictor>(tail, rowBytes_, pixelBytes_));
      tail = stages_.back().get();
    }
    stages_.push_back(std::make_unique<BudgetGuard>(tail));
    tail = stages_.back().get();
    stages_.push_back(std::make_unique<Pl_Flate>("budgeted inflate", tail, Pl_Flate::a_inflate));
    return stages_.back().get();
  }

 private:
  long long predictor_ = 1;
  std::size_t rowBytes_ = 1, pixelBytes_ = 1;
  std::vector<std::unique_ptr<Pipeline>> stages_;
};

void installBudgetedFlate() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto factory = [] { return std::make_shared<BudgetedFlate>(); };
    QPDF::registerStreamFilter("/FlateDecode", factory);
    QPDF::registerStreamFilter("/Fl", factory);
  });
}

}  // namespace

BudgetScope::BudgetScope(ByteBudget& budget) : previous_(tBudget) {
  installBudgetedFlate();
  tBudget = &budget;
}

BudgetScope::~BudgetScope() { tBudget = previous_; }

bool readStreamData(QPDFObjectHandle stream, ByteBudget& budget, std::string& out) {
  if (!stream.isStream()) return false;
  BudgetSink sink(out, budget);
  bool ok = false, filtered = false;
  try {
    ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_all, true, false);
  } catch (const std::exception&) {
    ok = false;
  }
  // A filter the reader does not know leaves the data encoded: unusable.
  return ok && filtered && !budget.exceeded;
}

}  // namespace fw::pdf
