// Records the (phase, percent) progress reports of a core job, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ostramere::testing {

using PhaseEvents = std::vector<std::pair<std::string, int>>;

// A progress callback that appends to `events`, which must outlive it.
inline std::function<void(const std::string&, std::uint8_t)> record_phases(PhaseEvents& events) {
  return [&events](const std::string& phase, std::uint8_t percent) { events.emplace_back(phase, percent); };
}

}  // namespace ostramere::testing
