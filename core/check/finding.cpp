/*
 * Builds findings and orders a report's findings for display, counting each severity before the
 * stable sort.
 */
#include "core/check/finding.h"

#include <algorithm>

namespace ostramere {

namespace {

int severity_rank(const std::string& severity) {
  if (severity == "error") return 0;
  if (severity == "warning") return 1;
  // Every other severity, whether "info" or unknown, ranks last.
  return 2;
}

}  // namespace

Finding new_finding(const std::string& kind, const std::string& severity, const std::string& table,
                    std::optional<std::int64_t> fid, std::optional<std::string> label, std::string message) {
  return Finding{kind, severity, table, fid, std::move(label), std::move(message)};
}

bool compare_findings(const Finding& a, const Finding& b) {
  int ra = severity_rank(a.severity), rb = severity_rank(b.severity);
  if (ra != rb) return ra < rb;
  // std::string compares as unsigned bytes (char_traits<char>::compare).
  if (int c = a.table.compare(b.table); c != 0) return c < 0;
  if (a.fid.has_value() != b.fid.has_value()) return !a.fid.has_value();
  // Two findings without a fid compare equal here, so neither precedes the other.
  return a.fid.has_value() && *a.fid < *b.fid;
}

void sort_and_count(CheckReport& report) {
  // The counts restart at zero on each call. A severity outside the three known ones is sorted
  // last but counted nowhere.
  report.errors = report.warnings = report.infos = 0;
  for (const auto& f : report.findings) {
    if (f.severity == "error") ++report.errors;
    else if (f.severity == "warning") ++report.warnings;
    else if (f.severity == "info") ++report.infos;
  }
  std::stable_sort(report.findings.begin(), report.findings.end(), compare_findings);
}

}  // namespace ostramere
