#include "core/check/finding.h"

#include <algorithm>

namespace ostramere {

namespace {

int severity_rank(const std::string& severity) {
  if (severity == "error") return 0;
  if (severity == "warning") return 1;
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
  return a.fid.has_value() && *a.fid < *b.fid;
}

void sort_and_count(CheckReport& report) {
  report.errors = report.warnings = report.infos = 0;
  for (const auto& f : report.findings) {
    if (f.severity == "error") ++report.errors;
    else if (f.severity == "warning") ++report.warnings;
    else if (f.severity == "info") ++report.infos;
  }
  std::stable_sort(report.findings.begin(), report.findings.end(), compare_findings);
}

json::Json finding_json(const Finding& f) {
  json::Json out = json::Json::object();
  out["kind"] = f.kind;
  out["severity"] = f.severity;
  out["table"] = f.table;
  out["fid"] = json::or_null(f.fid);
  out["label"] = json::or_null(f.label);
  out["message"] = f.message;
  return out;
}

json::Json check_report_json(const CheckReport& r) {
  json::Json out = json::Json::object();
  json::Json findings = json::Json::array();
  for (const auto& f : r.findings) findings.push_back(finding_json(f));
  out["findings"] = std::move(findings);
  out["errors"] = r.errors;
  out["warnings"] = r.warnings;
  out["infos"] = r.infos;
  out["layers_checked"] = r.layers_checked;
  out["rows_checked"] = r.rows_checked;
  out["media_checked"] = r.media_checked;
  out["elapsed_ms"] = r.elapsed_ms;
  return out;
}

}  // namespace ostramere
