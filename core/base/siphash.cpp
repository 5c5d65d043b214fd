/*
 * Computes SipHash-1-3 incrementally: bytes are packed little-endian into an 8-byte tail, each
 * full word is mixed into the state with one round, and finish mixes the last partial word into a
 * copy with three closing rounds, so hashing can continue afterwards.
 */
#include "core/base/siphash.h"

#include <bit>

namespace ostramere {

namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(std::uint64_t m) {
  v3_ ^= m;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

void SipHasher13::write_u8(std::uint8_t value) {
  tail_ |= static_cast<std::uint64_t>(value) << (8 * ntail_);
  ++length_;
  if (++ntail_ == 8) {
    compress(tail_);
    tail_ = 0;
    ntail_ = 0;
  }
}

void SipHasher13::write(std::string_view bytes) {
  for (char c : bytes) write_u8(static_cast<std::uint8_t>(c));
}

void SipHasher13::write_u32_le(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) write_u8(static_cast<std::uint8_t>(value >> (8 * i)));
}

void SipHasher13::write_u64_le(std::uint64_t value) {
  for (int i = 0; i < 8; ++i) write_u8(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t SipHasher13::finish() const {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // The length's low byte goes in the top byte, above at most seven pending bytes; after 10 bytes
  // are written the tail holds 2 of them and b is (10 << 56) | tail.
  const std::uint64_t b = ((length_ & 0xFF) << 56) | tail_;
  v3 ^= b;
  sip_round(v0, v1, v2, v3);
  v0 ^= b;
  // Marks finalisation before the three closing rounds.
  v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace ostramere
