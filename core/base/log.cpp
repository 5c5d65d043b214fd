/*
 * Keeps one spdlog logger per target in a process-wide registry, all sharing one coloured
 * standard-error sink. configure parses a comma-separated filter into directives and re-levels
 * every existing logger. get makes a logger on first request and levels it from the current
 * directives, so loggers made before any configure start from the registry's info default.
 */
#include "core/base/log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/spdlog.h>
#include "core/base/text.h"

namespace ostramere::log {

namespace {

struct Directive {
  std::string target;  // empty: the default level
  spdlog::level::level_enum level;
};

struct Registry {
  std::mutex mutex;
  std::vector<Directive> directives{{"", spdlog::level::info}};
  std::shared_ptr<spdlog::sinks::ansicolor_stderr_sink_mt> sink =
      std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(spdlog::color_mode::automatic);
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};

Registry& registry() {
  // Never deleted, so no destructor runs at exit and loggers fetched late still find it.
  static Registry* r = new Registry();  // lives for the whole process
  return *r;
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
  const std::string lower = ascii_lower(text);
  if (lower == "trace") return spdlog::level::trace;
  if (lower == "debug") return spdlog::level::debug;
  if (lower == "info") return spdlog::level::info;
  if (lower == "warn") return spdlog::level::warn;
  if (lower == "error") return spdlog::level::err;
  if (lower == "off") return spdlog::level::off;
  return std::nullopt;
}

std::vector<Directive> parse_filter(std::string_view filter, bool report) {
  // The default starts off, so "ostramere_core::gpkg=debug" alone silences every other target.
  std::vector<Directive> out{{"", spdlog::level::off}};
  bool default_set = false;
  std::size_t start = 0;
  // The <= runs once past the last comma, so the last part is read, and an empty filter gives one
  // empty part that is skipped.
  while (start <= filter.size()) {
    std::size_t end = filter.find(',', start);
    if (end == std::string_view::npos) end = filter.size();
    std::string_view part = filter.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    start = end + 1;
    if (part.empty()) continue;
    auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(part)) {
        out[0].level = *level;
        default_set = true;
      } else {
        // A bare name turns its target on at every level.
        out.push_back({std::string(part), spdlog::level::trace});
      }
      continue;
    }
    // Text after the first '=' must be a level, so "a=b=debug" is reported and skipped.
    auto level = parse_level(part.substr(eq + 1));
    if (!level) {
      if (report) {
        std::fprintf(stderr, "warning: invalid logging spec '%.*s', ignoring it\n", static_cast<int>(part.size()),
                     part.data());
      }
      continue;
    }
    out.push_back({std::string(part.substr(0, eq)), *level});
  }
  (void)default_set;
  return out;
}

// The longest prefix wins, and a tie goes to the later directive. With
// "info,ostramere_core=warn,ostramere_core::gpkg=debug", target "ostramere_core::gpkg" gets debug,
// "ostramere_core::db" gets warn, and "other" gets info.
spdlog::level::level_enum level_from(const std::vector<Directive>& directives, std::string_view target) {
  spdlog::level::level_enum level = directives[0].level;
  std::size_t best = 0;
  for (std::size_t i = 1; i < directives.size(); ++i) {
    const auto& d = directives[i];
    if (target.starts_with(d.target) && d.target.size() >= best) {
      best = d.target.size();
      level = d.level;
    }
  }
  return level;
}

}  // namespace

spdlog::level::level_enum level_for(std::string_view filter, std::string_view target) {
  return level_from(parse_filter(filter, false), target);
}

void configure(std::string_view filter, std::string_view style) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.directives = parse_filter(filter, true);
  // Any other style, including "auto", means automatic colour.
  if (style == "always") r.sink->set_color_mode(spdlog::color_mode::always);
  else if (style == "never") r.sink->set_color_mode(spdlog::color_mode::never);
  else r.sink->set_color_mode(spdlog::color_mode::automatic);
  for (auto& [target, logger] : r.loggers) logger->set_level(level_from(r.directives, target));
}

void configure_from_environment() {
  const char* filter = std::getenv("OSTRAMERE_LOG");
  const char* style = std::getenv("OSTRAMERE_LOG_STYLE");
  configure(filter ? filter : "info", style ? style : "auto");
}

std::shared_ptr<spdlog::logger> get(const std::string& target) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(target);
  if (it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(target, r.sink);
  // Timestamps are in UTC with milliseconds, and %^ and %$ mark the coloured level name.
  logger->set_pattern("[%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %n] %v", spdlog::pattern_time_type::utc);
  logger->set_level(level_from(r.directives, target));
  r.loggers.emplace(target, logger);
  return logger;
}

}  // namespace ostramere::log
