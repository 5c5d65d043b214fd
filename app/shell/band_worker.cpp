#include "app/shell/band_worker.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/gdal/gdal.h"
#include "core/gdal/gdal_util.h"
#include "core/tiling/band_job.h"

namespace ostramere {

namespace {

// One whole line per write on standard output (a pipe: lines up to
// PIPE_BUF arrive unsplit); a failed write is ignored.
void write_line(const std::string& line) {
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::expected<std::string, std::string> read_job_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno ? errno : ENOENT)) + ": " + path);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::unexpected("cannot read " + path);
  return text.str();
}

}  // namespace

int run_band_worker_process(const std::string& job_file) {
  // The parent reads our lines until we end; a parent that is gone must not
  // leave us rendering for no one.
  ::signal(SIGPIPE, SIG_IGN);
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) return 1;

  (void)gdal_setup_for_process();
  auto text = read_job_text(job_file);
  auto job = text ? parse_band_job(*text) : std::unexpected(text.error());
  if (!job) {
    write_line("E cannot read band spec: " + job.error() + "\n");
    return 1;
  }
  ErrorCapture capture;
  BandReporter reporter(*job, write_line);
  ProgressSink tiles = [&](double f) { reporter.report(0, f); };
  ProgressSink overviews = [&](double f) { reporter.report(1, f); };
  auto done = render_band(*job, tiles, overviews, false);
  if (!done) {
    write_line("E " + prefer_gdal_message(capture, done.error()) + "\n");
    return 1;
  }
  return 0;
}

}  // namespace ostramere
