/*
 * Glue between the program's strings and GDAL's C interfaces. It checks for NUL bytes, keeps owned
 * argument strings with a null-terminated pointer array, clamps progress fractions, sets
 * GDAL_NUM_THREADS for a scope and manages /vsimem/ files. ErrorCapture pushes on_gdal_error with
 * itself as user data onto the calling thread's handler stack and pops it when it ends. While
 * pushed, failures go into its message list under its mutex, warnings go to the log, and other
 * messages go to debug. prefer_gdal_message then turns the first captured failure into a job's
 * error text.
 */
#include "core/gdal/gdal_util.h"

#include <cstring>

#include "core/base/text.h"

#include <utility>

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <fmt/format.h>

#include "core/base/log.h"

namespace ostramere {

namespace {

// GDAL's own messages go to the log under the tiling target, whichever
// operation raised them.
auto gdal_logger() { return log::get("ostramere_core::mbtiles"); }

}  // namespace

// Text is valid exactly when the lossy conversion leaves it unchanged.
bool is_valid_utf8(std::string_view text) { return utf8_lossy(text) == text; }

std::string gdal_null_pointer_error(std::string_view method) {
  return "GDAL method '" + std::string(method) + "' returned a NULL pointer. Error msg: '" +
         utf8_lossy(CPLGetLastErrorMsg()) + "'";
}

std::string gdal_open_refusal(std::string_view name, std::string_view kind) {
  std::string message = utf8_lossy(CPLGetLastErrorMsg());
  // GDAL's last message is preferred. Without one, name "a.tif" and kind "a raster" give "a.tif is
  // not a raster GDAL can read".
  if (!message.empty()) return message;
  return fmt::format("{} is not {} GDAL can read", name, kind);
}

std::vector<std::string> numbers_to_args(std::span<const double> numbers) {
  std::vector<std::string> out;
  out.reserve(numbers.size());
  // Always six decimals: 0.5 becomes "0.500000", and 1e-7 becomes "0.000000".
  for (double v : numbers) out.push_back(fmt::format("{:.6f}", v));
  return out;
}

Result<GdalStringList> to_gdal_string_list(std::span<const std::string> args) {
  GdalStringList list;
  list.strings_.reserve(args.size());
  for (const auto& arg : args) {
    auto step = to_gdal_string_list_step(arg);
    if (!step) return fail(step.error());
    list.strings_.push_back(std::move(*step));
  }
  list.pointers_.clear();
  list.pointers_.reserve(list.strings_.size() + 1);
  // The pointers are taken only after every string is in place, and they end with the null GDAL
  // expects.
  for (auto& s : list.strings_) list.pointers_.push_back(s.data());
  list.pointers_.push_back(nullptr);
  return list;
}

std::expected<std::string, std::string> to_gdal_string_list_step(std::string_view arg) {
  if (arg.find('\0') != std::string_view::npos) {
    return std::unexpected(fmt::format("argument has a NUL byte: {}", arg));
  }
  return std::string(arg);
}

int CPL_STDCALL gdal_progress_trampoline(double fraction, const char*, void* user_data) {
  // A null user data skips reporting. Returning 1 tells GDAL to continue, so this callback never
  // cancels.
  if (user_data == nullptr) return 1;
  // NaN passes unchanged: neither comparison holds for it.
  if (fraction < 0.0) fraction = 0.0;
  else if (fraction > 1.0) fraction = 1.0;
  // A sink that tests false is not called, but the work still continues.
  const auto& sink = *static_cast<ProgressSink*>(user_data);
  if (sink) sink(fraction);
  return 1;
}

// Captures pop in reverse order of creation on the thread that made them, because the destructor
// pops whatever handler is on top.
ErrorCapture::ErrorCapture() { CPLPushErrorHandlerEx(on_gdal_error, this); }

ErrorCapture::~ErrorCapture() { CPLPopErrorHandler(); }

GdalThreadsScope::GdalThreadsScope(const std::string& threads) {
  // The previous thread-local value is copied, since the pointer may not survive the set that
  // follows.
  if (const char* was = CPLGetThreadLocalConfigOption("GDAL_NUM_THREADS", nullptr)) previous_ = was;
  if (threads.find('\0') == std::string::npos) CPLSetThreadLocalConfigOption("GDAL_NUM_THREADS", threads.c_str());
}

GdalThreadsScope::~GdalThreadsScope() {
  // Restores the earlier value, or clears the option when there was none.
  CPLSetThreadLocalConfigOption("GDAL_NUM_THREADS", previous_ ? previous_->c_str() : nullptr);
}

std::vector<std::string> ErrorCapture::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void CPL_STDCALL on_gdal_error(CPLErr error_class, CPLErrorNum error_number, const char* message) {
  std::string text = message == nullptr ? std::string() : utf8_lossy(message);
  switch (error_class) {
    case CE_Failure:
    case CE_Fatal: {
      // The user data of the handler on top of this thread's stack. When it is null, the failure
      // is dropped.
      auto* capture = static_cast<ErrorCapture*>(CPLGetErrorHandlerUserData());
      if (capture == nullptr) return;
      std::lock_guard lock(capture->mutex_);
      // For example, "No such file (GDAL error 4)".
      capture->messages_.push_back(fmt::format("{} (GDAL error {})", text, error_number));
      return;
    }
    case CE_Warning:
      gdal_logger()->warn("GDAL: {}", text);
      return;
    // CE_None and CE_Debug messages go to debug.
    default:
      gdal_logger()->debug("GDAL: {}", text);
      return;
  }
}

std::string prefer_gdal_message(const ErrorCapture& capture, std::string generic) {
  auto messages = capture.messages();
  if (messages.empty()) return generic;
  // The first captured failure wins over the generic text.
  return std::move(messages.front());
}

void unlink_vsimem(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return;
  std::string owned(path);
  VSIUnlink(owned.c_str());
}

Result<std::string> vsimem_from_bytes(std::string_view path, std::string_view bytes) {
  if (path.find('\0') != std::string_view::npos) return fail("bad vsimem path");
  std::string owned(path);
  // VSIMalloc(0) may answer null; one byte keeps an empty file registrable.
  auto* buffer = static_cast<GByte*>(VSIMalloc(bytes.empty() ? 1 : bytes.size()));
  if (buffer == nullptr) return fail("VSIMalloc failed");
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  // TRUE hands the buffer to GDAL, which frees it when the file is unlinked. The real size is
  // passed, so an empty input is a zero-length file.
  VSILFILE* file = VSIFileFromMemBuffer(owned.c_str(), buffer, static_cast<vsi_l_offset>(bytes.size()), TRUE);
  if (file == nullptr) {
    // GDAL did not take ownership on failure, so the buffer is freed here.
    VSIFree(buffer);
    return fail("VSIFileFromMemBuffer failed");
  }
  // Closing the handle keeps the file registered under path until it is unlinked.
  VSIFCloseL(file);
  return owned;
}

VsimemFile& VsimemFile::operator=(VsimemFile&& other) noexcept {
  if (this != &other) {
    // This object's own file is removed before it takes the other's path. The other is left empty,
    // so its destructor unlinks nothing.
    if (path_) unlink_vsimem(*path_);
    path_ = std::exchange(other.path_, std::nullopt);
  }
  return *this;
}

VsimemFile::~VsimemFile() {
  if (path_) unlink_vsimem(*path_);
}

}  // namespace ostramere
