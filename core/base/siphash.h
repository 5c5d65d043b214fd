// SipHash-1-3 with a 128-bit key, fed in pieces: the hash that names the
// vector tile cache files, which must stay stable across releases so that
// caches written earlier are found again.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ostramere {

class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(std::string_view bytes);
  void write_u8(std::uint8_t value);
  void write_u32_le(std::uint32_t value);
  void write_u64_le(std::uint64_t value);
  // The hash of everything written so far; the hasher is left unchanged.
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // pending bytes, little-endian
  unsigned ntail_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace ostramere
