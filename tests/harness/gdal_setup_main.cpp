// ostramere-gdal-setup: a test-only harness that runs GDAL set-up steps in
// one fresh process and prints what each gave, one line per step. Unlike the
// program, it registers no bundle folder at start ("shell=" does that).
//
//   for-process | from-dir=PATH | from-none | ensure=RESOURCE_DIR | ensure-none
//       one set-up: "setup bundle=<path|-> bundled=<0|1> error=<text|->"
//   find            "find <path|->"
//   shell=PATH      stores the shell's bundle folder
//   setenv=NAME=VALUE, unsetenv=NAME
//   require         "require ok" or "require <error text>" of the latest set-up
//   config          "NAME=<value|(unset)>" for GDAL's options set at start
//   proj-paths      "proj-paths <p1>;<p2>..."
//
// Log lines go to standard error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>

#include "core/gdal/gdal.h"
#include "core/base/log.h"

using namespace ostramere;

namespace {

void print_setup(const GdalSetup& s) {
  std::printf("setup bundle=%s bundled=%d error=%s\n", s.bundle ? s.bundle->c_str() : "-", s.bundled ? 1 : 0,
              s.error ? s.error->c_str() : "-");
}

}  // namespace

int main(int argc, char** argv) {
  log::configure("info", "never");
  GdalSetup latest{std::nullopt, "no set-up ran", false};
  for (int i = 1; i < argc; ++i) {
    std::string step = argv[i];
    auto value = [&](std::string_view prefix) { return step.substr(prefix.size()); };
    if (step == "for-process") {
      print_setup(latest = gdal_setup_for_process());
    } else if (step.starts_with("from-dir=")) {
      print_setup(latest = init_gdal_from_dir(std::filesystem::path(value("from-dir="))));
    } else if (step == "from-none") {
      print_setup(latest = init_gdal_from_dir(std::nullopt));
    } else if (step.starts_with("ensure=")) {
      print_setup(latest = ensure_gdal_env(std::filesystem::path(value("ensure="))));
    } else if (step == "ensure-none") {
      print_setup(latest = ensure_gdal_env(std::nullopt));
    } else if (step == "find") {
      auto found = find_gdal_bundle_dir();
      std::printf("find %s\n", found ? found->c_str() : "-");
    } else if (step.starts_with("shell=")) {
      set_shell_bundle_dir(value("shell="));
    } else if (step.starts_with("setenv=")) {
      std::string kv = value("setenv=");
      auto eq = kv.find('=');
      setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    } else if (step.starts_with("unsetenv=")) {
      unsetenv(value("unsetenv=").c_str());
    } else if (step == "require") {
      auto status = require_gdal(latest);
      std::printf("require %s\n", status ? "ok" : status.error().text().c_str());
    } else if (step == "config") {
      if (latest.error) {
        std::printf("config unavailable\n");
        continue;
      }
      for (const char* key : {"GDAL_DATA", "PROJ_DATA", "PROJ_LIB", "GDAL_DRIVER_PATH", "GDAL_CACHEMAX",
                              "GDAL_NUM_THREADS", "CPL_LOG_ERRORS"}) {
        const char* v = CPLGetConfigOption(key, nullptr);
        std::printf("%s=%s\n", key, v ? v : "(unset)");
      }
    } else if (step == "call-threads") {
      std::printf("call-threads %s\n", gdal_call_threads().c_str());
    } else if (step == "proj-paths") {
      char** paths = OSRGetPROJSearchPaths();
      std::string joined;
      for (char** p = paths; p && *p; ++p) joined += (joined.empty() ? "" : ";") + std::string(*p);
      CSLDestroy(paths);
      std::printf("proj-paths %s\n", joined.c_str());
    } else {
      std::fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
