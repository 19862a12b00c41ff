#include "content_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Published XXH64 (seed 0) values: the data file's version is that hash.
TEST(ContentHash, KnownValues) {
  EXPECT_EQ(fw::ContentHash::of(""), "ef46db3751d8e999");
  EXPECT_EQ(fw::ContentHash::of("a"), "d24ec4f1a98c6e5b");
  EXPECT_EQ(fw::ContentHash::of("abc"), "44bc2cf5ad770999");
  EXPECT_EQ(fw::ContentHash::of("Nobody inspects the spammish repetition"), "fbcea83c8a378bf1");
}

TEST(ContentHash, PiecesOfAnySizeGiveTheWholeHash) {
  std::string text(100003, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 131 + i / 7);
  const std::string whole = fw::ContentHash::of(text);
  for (std::size_t piece : {1, 3, 31, 32, 33, 64, 4096, 65537}) {
    fw::ContentHash h;
    for (std::size_t i = 0; i < text.size(); i += piece) h.update(text.data() + i, std::min(piece, text.size() - i));
    EXPECT_EQ(h.hex(), whole) << piece;
  }
  text[50000] ^= 1;
  EXPECT_NE(fw::ContentHash::of(text), whole);
}

}  // namespace
