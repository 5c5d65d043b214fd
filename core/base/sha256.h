// SHA-256 fed in pieces, for digests of files and archive entries computed in
// the same pass that reads them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace ostramere {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // 64 lower-case hexadecimal digits; the state is finished afterwards.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of bytes at hand.
std::string sha256_hex(std::string_view bytes);

}  // namespace ostramere
