/*
 * Sends job progress events to the page and lists them for the command table. Each emitter writes
 * its payload record as JSON and passes it to send, which turns a missing sink or an exception
 * into false, so delivery never affects a job. JobProgress binds an app and a job id; its raster
 * callbacks share a caller-owned last_sent byte so that only rising percents go out.
 */
#include "app/ipc/events.h"

#include <algorithm>
#include <cmath>

#include "core/json/json_write.h"

namespace ostramere {

using json::Json;

namespace {

// No sink answers false; an exception thrown by emit is swallowed and also answers false.
bool send(AppHandle& app, const std::string& event, const std::string& payload) {
  auto sink = app.events;
  if (!sink) return false;
  try {
    return sink->emit(event, payload);
  } catch (...) {
    return false;
  }
}

constexpr std::string_view kConvertProgress = "convert:progress";
constexpr std::string_view kRasterProgress = "raster:progress";
constexpr std::string_view kDownloadProgress = "download:progress";
constexpr std::string_view kVectorOpen = "vector:open";

}  // namespace

const std::vector<EventDef>& event_table() {
  static const std::vector<EventDef> table = {
      {kConvertProgress, &json::shape_of<ConvertProgress>},
      {kRasterProgress, &json::shape_of<RasterProgress>},
      {kDownloadProgress, &json::shape_of<DownloadProgress>},
      {kVectorOpen, &json::shape_of<VectorOpenProgress>},
  };
  return table;
}

bool emit_convert_progress(AppHandle& app, const ConvertProgress& p) {
  return send(app, std::string(kConvertProgress), json::write_value(p));
}

bool emit_raster_progress(AppHandle& app, const RasterProgress& p) {
  return send(app, std::string(kRasterProgress), json::write_value(p));
}

void emit_vector_open(AppHandle& app, const std::string& path, VectorOpenPhase phase) {
  send(app, std::string(kVectorOpen), json::write_value(VectorOpenProgress{path, phase}));
}

void emit_download_progress(AppHandle& app, const std::string& job_id, std::uint64_t bytes,
                            std::optional<std::uint64_t> total) {
  send(app, std::string(kDownloadProgress), json::write_value(DownloadProgress{job_id, bytes, total}));
}

void report_progress(AppHandle& app, const std::string& job_id, const std::string& phase, std::uint8_t percent) {
  emit_convert_progress(app, ConvertProgress{job_id, phase, percent});
}

void report_done(AppHandle& app, const std::string& job_id) { report_progress(app, job_id, "done", 100); }

// E.g. fraction 0.5, factor 99: 49.5 truncates to 49; fraction 3 gives 297, clamped to 255; offset
// 10 on 250 wraps to 4.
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
  // Fractions in 0..1 give 0..99, so each percent is sent once as it rises; e.g. repeated 0.5
  // calls send 49 only the first time.
  std::uint8_t p = percent_of(f, 99, 0);
  if (p == 100 || p > last_sent) {
    last_sent = p;
    emit_raster_progress(*app_, RasterProgress{job_id_, p});
  }
  return true;
}

void JobProgress::finish_raster_progress(std::uint8_t& last_sent) const {
  // With last_sent at 100, later progress_prepare calls with fractions in 0..1 never rise above it
  // and send nothing.
  last_sent = 100;
  emit_raster_progress(*app_, RasterProgress{job_id_, 100});
}

}  // namespace ostramere
