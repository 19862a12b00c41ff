// Stream decoding under a per-request budget: a hostile PDF can inflate a few
// kilobytes into gigabytes, in its content, its character maps or the object
// and cross-reference streams the reader decodes for itself.
#pragma once

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <string>

namespace fw::pdf {

// How many decoded bytes one document may still produce.
struct ByteBudget {
  std::size_t left;
  bool exceeded = false;
};

// While alive, every Flate stream the reader decodes on this thread is
// charged to `budget` and stops with an error once it is spent. The first
// scope also replaces the reader's Flate decoder with the budgeted one.
class BudgetScope {
 public:
  explicit BudgetScope(ByteBudget& budget);
  ~BudgetScope();
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

 private:
  ByteBudget* previous_;
};

// Appends the stream's data with all its filters decoded, charged to the
// budget. False when decoding fails or the budget runs out.
bool readStreamData(QPDFObjectHandle stream, ByteBudget& budget, std::string& out);

}  // namespace fw::pdf
