// The data file's version: a 64-bit content hash of its bytes (XXH64, seed 0),
// fed in pieces as the bytes stream past, written as 16 lower-case hex digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fw {

class ContentHash {
 public:
  void update(const char* data, std::size_t size);
  void update(std::string_view s) { update(s.data(), s.size()); }
  std::uint64_t digest() const;
  std::string hex() const { return hexOf(digest()); }

  static std::string hexOf(std::uint64_t value);
  static std::string of(std::string_view s) {
    ContentHash h;
    h.update(s);
    return h.hex();
  }

 private:
  std::uint64_t lane_[4] = {0x9E3779B185EBCA87ULL + 0xC2B2AE3D27D4EB4FULL, 0xC2B2AE3D27D4EB4FULL,
                            0, 0 - 0x9E3779B185EBCA87ULL};
  unsigned char stripe_[32];
  std::size_t buffered_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace fw
