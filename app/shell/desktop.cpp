#include "app/shell/desktop.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/services/context.h"
#include "app/shell/program_end.h"
#include "app/shell/startup.h"
#include "app/shell/window.h"
#include "core/base/log.h"

namespace ostramere {

namespace {

// The context is built on a thread of its own with a large stack, as the
// window framework it stands in for does.
struct ContextJob {
  std::optional<AppContext> context;
  std::string error;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = build_app_context();
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

}  // namespace

int run_desktop(int argc, char** argv) {
  log::configure_from_environment();

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  App app = make_desktop_app(file_to_open_first(args));

  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, 8u << 20) == 0 &&
                 pthread_create(&thread, &attr, build_context, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return 1;
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated application context failed while it was being created: %s\n",
                 job.error.c_str());
    return 101;
  }

  const Status ran = run_main_window(app, *job.context);
  if (!ran) std::fprintf(stderr, "error while running Ostramere: %s\n", ran.error().text().c_str());
  // A command or request may still run after the window closed; it must end
  // before the state and the static objects go.
  return end_program(ran ? 0 : 1);
}

}  // namespace ostramere
