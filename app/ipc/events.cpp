#include "app/ipc/events.h"

#include <algorithm>
#include <cmath>

#include "core/json/json_write.h"

namespace ostramere {

using json::Json;

namespace {

bool send(AppHandle& app, const std::string& event, const std::string& payload) {
  auto sink = app.events;
  if (!sink) return false;
  try {
    return sink->emit(event, payload);
  } catch (...) {
    return false;
  }
}

const char* phase_text(VectorOpenPhase phase) {
  switch (phase) {
    case VectorOpenPhase::Reading: return "reading";
    case VectorOpenPhase::Indexing: return "indexing";
    case VectorOpenPhase::Opening: return "opening";
  }
  return "opening";
}

}  // namespace

std::string payload_json(const ConvertProgress& p) {
  Json j;
  j["job_id"] = p.job_id;
  j["phase"] = p.phase;
  j["percent"] = p.percent;
  return json::write(j);
}

std::string payload_json(const RasterProgress& p) {
  Json j;
  j["job_id"] = p.job_id;
  j["percent"] = p.percent;
  return json::write(j);
}

std::string vector_open_payload_json(const std::string& path, VectorOpenPhase phase) {
  Json j;
  j["path"] = path;
  j["phase"] = phase_text(phase);
  return json::write(j);
}

std::string payload_json(const DownloadProgress& p) {
  Json j;
  j["job_id"] = p.job_id;
  j["bytes"] = p.bytes;
  j["total"] = json::or_null(p.total);
  return json::write(j);
}

bool emit_convert_progress(AppHandle& app, const ConvertProgress& p) {
  return send(app, "convert:progress", payload_json(p));
}

bool emit_raster_progress(AppHandle& app, const RasterProgress& p) {
  return send(app, "raster:progress", payload_json(p));
}

void emit_vector_open(AppHandle& app, const std::string& path, VectorOpenPhase phase) {
  send(app, "vector:open", vector_open_payload_json(path, phase));
}

void emit_download_progress(AppHandle& app, const std::string& job_id, std::uint64_t bytes,
                            std::optional<std::uint64_t> total) {
  send(app, "download:progress", payload_json(DownloadProgress{job_id, bytes, total}));
}

void report_progress(AppHandle& app, const std::string& job_id, const std::string& phase, std::uint8_t percent) {
  emit_convert_progress(app, ConvertProgress{job_id, phase, percent});
}

void report_done(AppHandle& app, const std::string& job_id) { report_progress(app, job_id, "done", 100); }

std::uint8_t percent_of(double fraction, double factor, std::uint8_t offset) {
  double p = fraction * factor;
  if (std::isnan(p)) p = 0;
  p = std::clamp(p, 0.0, 255.0);
  auto whole = static_cast<std::uint8_t>(std::trunc(p));
  return static_cast<std::uint8_t>(whole + offset);
}

void JobProgress::forward_progress(const std::string& phase, std::uint8_t percent) const {
  report_progress(*app_, job_id_, phase, percent);
}

bool JobProgress::progress_prepare(double f, std::uint8_t& last_sent) const {
  std::uint8_t p = percent_of(f, 99, 0);
  if (p == 100 || p > last_sent) {
    last_sent = p;
    emit_raster_progress(*app_, RasterProgress{job_id_, p});
  }
  return true;
}

void JobProgress::finish_raster_progress(std::uint8_t& last_sent) const {
  last_sent = 100;
  emit_raster_progress(*app_, RasterProgress{job_id_, 100});
}

}  // namespace ostramere
