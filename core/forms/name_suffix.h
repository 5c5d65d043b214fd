// The search for a free name by numeric suffix ("_2", "_3", ...) shared by
// field-id suggestions, table names and dBASE column names.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace ostramere::forms {

// Remembers, per base name, the suffix number its last search ended at.
// Precondition: between searches the taken names only grow, so every
// candidate once found taken stays taken and the next search for that base
// may start where the last one stopped; n searches for one base then cost n
// steps in all, not n squared.
class SuffixCounter {
 public:
  // candidate(n) for the first n from 2 (or from the last search's end) for
  // which taken(candidate) is false.
  template <class Candidate, class Taken>
  std::string first_free(const std::string& base, Candidate candidate, Taken taken) {
    std::uint64_t& n = next_.try_emplace(base, 2).first->second;
    for (;; ++n) {
      std::string name = candidate(n);
      if (!taken(name)) return name;
    }
  }

 private:
  std::unordered_map<std::string, std::uint64_t> next_;
};

}  // namespace ostramere::forms
