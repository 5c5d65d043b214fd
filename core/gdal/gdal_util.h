// Small pieces every caller of GDAL's utilities shares: argument lists for
// the utilities' option objects, the progress callback, the capture of GDAL's
// error messages during one operation, and the guard of an in-memory file.
// All of them need a successful GDAL set-up.
#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <cpl_error.h>

#include "core/base/error.h"
#include "core/base/text.h"

namespace ostramere {

// "GDAL method '{}' returned a NULL pointer. Error msg: '{}'" with GDAL's
// last error message, as the GDAL binding words it: kept only where the
// message a user sees is fixed to those words.
std::string gdal_null_pointer_error(std::string_view method);

// Why GDAL did not open a file, where the words are ours: GDAL's last error
// message when it gave one, else "{name} is not {kind} GDAL can read" (kind
// such as "a raster", "vector data", "a GeoPackage").
std::string gdal_open_refusal(std::string_view name, std::string_view kind);
bool is_valid_utf8(std::string_view text);

// Arguments as a NULL-terminated array of C strings, valid while the list
// lives (the utilities' option constructors copy what they need).
class GdalStringList {
 public:
  GdalStringList() { pointers_.push_back(nullptr); }
  GdalStringList(GdalStringList&&) = default;
  GdalStringList& operator=(GdalStringList&&) = default;
  GdalStringList(const GdalStringList&) = delete;
  GdalStringList& operator=(const GdalStringList&) = delete;

  char** data() { return pointers_.data(); }
  std::size_t size() const { return strings_.size(); }

 private:
  friend Result<GdalStringList> to_gdal_string_list(std::span<const std::string> args);
  // The vector's buffer moves as a whole, so the pointers into its strings
  // stay valid when the list moves.
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// Fails with "argument has a NUL byte: {}" naming the first such argument.
Result<GdalStringList> to_gdal_string_list(std::span<const std::string> args);
// One argument of the same conversion, the failure as plain text.
std::expected<std::string, std::string> to_gdal_string_list_step(std::string_view arg);

// One argument per number, each with exactly six decimals, as the utilities'
// extents and coordinates are passed.
std::vector<std::string> numbers_to_args(std::span<const double> numbers);

// Receives GDAL's completion fraction, clamped to 0..1.
using ProgressSink = std::function<void(double)>;

// GDAL's progress callback: `user_data` is null or a `ProgressSink*` that
// outlives the GDAL call. Never asks GDAL to stop.
int CPL_STDCALL gdal_progress_trampoline(double fraction, const char* message, void* user_data);

// GDAL's failure messages while one operation runs on this thread. Creating
// it installs the handler on the calling thread's GDAL handler stack; ending
// it removes the handler again, so it must end on the same thread and in the
// reverse order of creation (a scope does both). Warnings go to the log.
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // The collected messages, oldest first, each "{} (GDAL error {})".
  std::vector<std::string> messages() const;

 private:
  friend void CPL_STDCALL on_gdal_error(CPLErr, CPLErrorNum, const char*);
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

// The handler installed by `ErrorCapture`.
void CPL_STDCALL on_gdal_error(CPLErr error_class, CPLErrorNum error_number, const char* message);

// The first message the capture collected, or `generic` when there is none.
std::string prefer_gdal_message(const ErrorCapture& capture, std::string generic);

// GDAL's thread count for the calls made on this thread while it lives, for
// work whose options cannot carry it: a warped dataset made in the scope
// resamples on `threads` threads, while the file it is saved to carries no
// count, so other readers of that file (band workers) stay at one. Ends on
// the thread that made it, restoring what was there.
class GdalThreadsScope {
 public:
  explicit GdalThreadsScope(const std::string& threads);
  ~GdalThreadsScope();
  GdalThreadsScope(const GdalThreadsScope&) = delete;
  GdalThreadsScope& operator=(const GdalThreadsScope&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Deletes a GDAL in-memory file; the outcome is not looked at.
void unlink_vsimem(std::string_view path);

// Registers an in-memory file at `path` holding a copy of `bytes` (GDAL owns
// the copy until the file is unlinked) and answers the path. Fails with
// "bad vsimem path" (a NUL byte in the path, nothing registered),
// "VSIMalloc failed" or "VSIFileFromMemBuffer failed".
Result<std::string> vsimem_from_bytes(std::string_view path, std::string_view bytes);

// Deletes its in-memory file ("/vsimem/...") when it ends.
class VsimemFile {
 public:
  VsimemFile() = default;
  explicit VsimemFile(std::string path) : path_(std::move(path)) {}
  VsimemFile(VsimemFile&& other) noexcept : path_(std::exchange(other.path_, std::nullopt)) {}
  VsimemFile& operator=(VsimemFile&& other) noexcept;
  VsimemFile(const VsimemFile&) = delete;
  VsimemFile& operator=(const VsimemFile&) = delete;
  ~VsimemFile();

  const std::optional<std::string>& path() const { return path_; }

 private:
  std::optional<std::string> path_;
};

}  // namespace ostramere
