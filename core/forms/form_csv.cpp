/*
 * Reads a whole definition text into definitions and diagnostics. parse_definitions_csv strips a
 * UTF-8 byte order mark, picks the separator once, and feeds numbered lines to a DefinitionReader.
 * The reader sends '#' lines to header and geometry handling and other lines through split_cells,
 * clean_cell and parse_field_line. One OpenDefinition is open at a time; finish_definition closes
 * it when a new header arrives or the text ends. finish sorts the diagnostics and releases
 * definitions only if no error was kept or dropped by the cap.
 */
#include "core/forms/form_csv.h"

#include <array>
#include <optional>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/base/text.h"
#include "core/forms/field_line.h"

namespace ostramere::forms {

namespace {

using Code = DiagnosticCode;

// The name limit is in scalar_count units; many_fields fires above 50 accepted fields.
constexpr std::size_t max_name_length = 100;
constexpr std::size_t many_fields_limit = 50;

// Hands out the lines of a text: "\r\n", "\r" and "\n" all end a line, and
// the piece after a final line break is a line too.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    if (done_) return false;
    // A lone '\r' also ends a line, and "\r\n" counts as one break, so "a\r\nb\rc" yields "a",
    // "b", "c", while "a\n" yields "a" and an empty last line.
    std::size_t end = text_.find_first_of("\r\n", pos_);
    if (end == std::string_view::npos) {
      line = text_.substr(pos_);
      done_ = true;
      return true;
    }
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (text_[end] == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool done_ = false;
};

bool is_content_line(std::string_view trimmed) { return !trimmed.empty() && trimmed.front() != '#'; }

// The first line that is neither blank nor '#' decides: a tab outside double quotes means tab,
// otherwise comma, which is also the result when no such line exists.
Separator detect_separator(std::string_view text) {
  LineCursor lines(text);
  std::string_view line;
  while (lines.next(line)) {
    std::string_view t = trim_white(line);
    if (!is_content_line(t)) continue;
    bool quoted = false;
    for (char c : t) {
      if (c == '"') quoted = !quoted;
      else if (c == '\t' && !quoted) return Separator::tab;
    }
    return Separator::comma;
  }
  return Separator::comma;
}

// White space at `i` other than the separator: its byte length, else 0.
std::size_t white_at(std::string_view s, std::size_t i, char sep) {
  // Returning 0 at the separator keeps a tab separator from being swallowed as padding.
  if (s[i] == sep) return 0;
  auto c0 = static_cast<unsigned char>(s[i]);
  if (c0 < 0x80) return u_isUWhiteSpace(c0) ? 1 : 0;
  int32_t next = static_cast<int32_t>(i);
  UChar32 c;
  // A non-ASCII character is decoded as one UTF-8 sequence: U+00A0 (bytes C2 A0) gives 2, and a
  // malformed sequence counts as no white space.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), next, static_cast<int32_t>(s.size()), c);
  return c >= 0 && u_isUWhiteSpace(c) ? static_cast<std::size_t>(next) - i : 0;
}

enum class SplitError { none, stray, unclosed };

// Padding before a cell is skipped. An unquoted cell runs to the next separator with its trailing
// padding left for clean_cell, and a quote inside it is plain text. A blank line or a trailing
// separator gives a final empty cell, so "a," yields "a" and "". On error the cells split so far
// stay in place.
SplitError split_cells(std::string_view s, char sep, std::vector<std::string>& cells) {
  cells.clear();
  std::size_t i = 0;
  const std::size_t n = s.size();
  for (;;) {
    while (i < n) {
      std::size_t w = white_at(s, i, sep);
      if (w == 0) break;
      i += w;
    }
    if (i >= n) {
      cells.emplace_back();
      return SplitError::none;
    }
    if (s[i] == '"') {
      std::string value;
      ++i;
      for (;;) {
        std::size_t q = s.find('"', i);
        if (q == std::string_view::npos) return SplitError::unclosed;
        value.append(s.substr(i, q - i));
        // A doubled quote is one literal quote: the quoted cell "a""b" gives a"b.
        if (q + 1 < n && s[q + 1] == '"') {
          value.push_back('"');
          i = q + 2;
          continue;
        }
        i = q + 1;
        break;
      }
      while (i < n) {
        std::size_t w = white_at(s, i, sep);
        if (w == 0) break;
        i += w;
      }
      cells.push_back(std::move(value));
      if (i >= n) return SplitError::none;
      // After the closing quote only padding may precede the separator, so "a" b is stray.
      if (s[i] != sep) return SplitError::stray;
      ++i;
      continue;
    }
    std::size_t end = s.find(sep, i);
    if (end == std::string_view::npos) {
      cells.emplace_back(s.substr(i));
      return SplitError::none;
    }
    cells.emplace_back(s.substr(i, end - i));
    i = end + 1;
  }
}

// Trims, and takes off the apostrophe the writer puts before a value that a
// spreadsheet would read as a formula.
void clean_cell(std::string& cell) {
  std::string_view t = trim_white(cell);
  // The apostrophe is removed only before = + - @ tab or another apostrophe, undoing the writer's
  // guard: "'=SUM(A1)" becomes "=SUM(A1)", "''x" becomes "'x", and "'abc" keeps its apostrophe.
  if (t.size() >= 2 && t[0] == '\'') {
    char second = t[1];
    if (second == '=' || second == '+' || second == '-' || second == '@' || second == '\t' || second == '\'') {
      t = trim_white(t.substr(1));
    }
  }
  if (t.size() != cell.size()) cell = std::string(t);
}

// ASCII case is ignored, so "ID,Type,Label,,Default" qualifies. Header rows are skipped wherever
// they occur in a definition.
bool is_header_row(const std::vector<std::string>& cells) {
  static constexpr std::array<std::string_view, 7> titles{"id",      "type",    "label",      "required",
                                                          "default", "options", "validations"};
  if (cells.size() < 3) return false;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::string c = ascii_lower(cells[i]);
    if (i < 3) {
      if (c != titles[i]) return false;
    } else if (i < 7) {
      if (!c.empty() && c != titles[i]) return false;
    } else if (!c.empty()) {
      return false;
    }
  }
  return true;
}

bool has_ascii_alnum(std::string_view text) {
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  }
  return false;
}

class DefinitionReader {
 public:
  DefinitionReader(DefinitionKind default_kind, Separator separator)
      : default_kind_(default_kind), sep_(separator == Separator::tab ? '\t' : ',') {}

  void read_line(std::string_view raw, std::uint32_t line) {
    std::string_view t = trim_white(raw);
    if (t.empty()) return;
    if (t.front() == '#') {
      read_hash_line(t, line);
    } else {
      read_field_line(t, line);
    }
  }

  CsvReadResult finish(Separator separator) {
    finish_definition();
    if (!opened_any_) report(make(Code::empty, std::nullopt));
    sort_diagnostics(diagnostics_);
    CsvReadResult result;
    if (!has_error(diagnostics_) && !error_left_out_) result.definitions = std::move(definitions_);
    result.diagnostics = std::move(diagnostics_);
    result.separator = separator;
    return result;
  }

 private:
  // Keeps the first kDiagnosticLimit diagnostics; of the rest only whether
  // one was an error counts.
  void report(Diagnostic diagnostic) {
    // The cap applies in reading order, before sorting, so the kept diagnostics are the first
    // found.
    if (diagnostics_.size() < kDiagnosticLimit) {
      diagnostics_.push_back(std::move(diagnostic));
    } else if (diagnostic.severity == Severity::Error) {
      error_left_out_ = true;
    }
  }

  Diagnostic make(Code code, std::optional<std::uint32_t> line, std::vector<std::string> fillers = {}) {
    return new_diagnostic(code, line, std::nullopt, diagnostic_message(code, fillers));
  }

  // Replaces any open definition outright, so callers finish the previous one first or open only
  // when none is open.
  void open(DefinitionKind kind, std::optional<std::uint32_t> header_line) {
    current_.emplace();
    current_->kind = kind;
    current_->header_line = header_line;
    opened_any_ = true;
  }

  void read_hash_line(std::string_view t, std::uint32_t line) {
    std::string_view rest = trim_white(t.substr(1));
    std::size_t colon = rest.find(':');
    // A '#' line without a colon, or with a key other than layer, form or geometry, is a comment.
    if (colon == std::string_view::npos) return;
    std::string key = ascii_lower(trim_white(rest.substr(0, colon)));
    std::string_view value = trim_white(rest.substr(colon + 1));
    if (key == "layer" || key == "form") {
      finish_definition();
      open(key == "layer" ? DefinitionKind::layer : DefinitionKind::form, line);
      name_definition(key, value, line);
    } else if (key == "geometry") {
      // A geometry line before any header opens a headerless definition of the default kind; if
      // that kind is form, read_geometry refuses it.
      if (!current_) open(default_kind_, std::nullopt);
      read_geometry(value, line);
    }
  }

  void name_definition(const std::string& key, std::string_view value, std::uint32_t line) {
    // An empty name leaves the definition unnamed. A too-long name is kept but not checked for
    // duplicates. Duplicates are matched after lower_full, across layers and forms alike.
    if (value.empty()) {
      report(make(Code::name_empty, line, {key}));
      return;
    }
    current_->name = std::string(value);
    if (scalar_count(value) > max_name_length) {
      report(make(Code::name_too_long, line, {std::to_string(max_name_length)}));
      return;
    }
    if (!names_used_.insert(lower_full(value)).second) {
      report(make(Code::name_duplicate, line, {std::string(value)}));
    }
  }

  void read_geometry(std::string_view value, std::uint32_t line) {
    OpenDefinition& def = *current_;
    // The field count includes refused lines, so any field line before geometry, even a broken
    // one, triggers geometry_after_fields. An unknown word still marks geometry as seen, so no
    // geometry_missing follows.
    if (def.kind == DefinitionKind::form) {
      report(make(Code::geometry_on_form, line));
    } else if (def.field_line_count > 0 || !def.fields.empty()) {
      report(make(Code::geometry_after_fields, line));
    } else if (def.geometry_seen) {
      report(make(Code::geometry_repeated, line));
    } else {
      def.geometry_seen = true;
      def.geometry = parse_geometry_word(value);
      if (!def.geometry) report(make(Code::geometry_unknown, line, {std::string(value)}));
    }
  }

  void read_field_line(std::string_view t, std::uint32_t line) {
    if (!current_) open(default_kind_, std::nullopt);
    SplitError error = split_cells(t, sep_, cells_);
    if (error != SplitError::none) {
      // The line is counted, but its id and label are never recorded.
      ++current_->field_line_count;
      report(make(error == SplitError::stray ? Code::quote_stray : Code::quote_unclosed, line));
      return;
    }
    for (auto& c : cells_) clean_cell(c);
    if (is_header_row(cells_)) return;
    line_diagnostics_.clear();
    parse_field_line(*current_, cells_, line, line_diagnostics_);
    for (auto& d : line_diagnostics_) report(std::move(d));
  }

  void finish_definition() {
    if (!current_) return;
    OpenDefinition& def = *current_;
    const bool named = def.name && !def.name->empty();
    // Only named layers with a header line get the geometry and ASCII letter-or-digit name checks.
    if (def.header_line && def.kind == DefinitionKind::layer && named) {
      if (!def.geometry && !def.geometry_seen) {
        report(make(Code::geometry_missing, def.header_line, {*def.name}));
      }
      if (!has_ascii_alnum(*def.name)) {
        report(make(Code::name_unusable, def.header_line, {*def.name}));
      }
    }
    // Refused lines count as fields here too. A headerless form has no line for this diagnostic
    // and uses a fixed message.
    if (def.kind == DefinitionKind::form && def.field_line_count == 0) {
      report(named ? make(Code::no_fields, def.header_line, {*def.name})
                                   : new_diagnostic(Code::no_fields, def.header_line, std::nullopt,
                                                    std::string(form_without_name_has_no_fields)));
    }
    if (def.fields.size() > many_fields_limit) {
      report(make(Code::many_fields, def.header_line,
                                  {std::to_string(def.fields.size()), std::to_string(many_fields_limit)}));
    }
    // Built and kept even when errors were found, because finish decides whether any are released;
    // an empty name is dropped and geometry kept only for layers.
    CsvDefinition out;
    out.kind = def.kind;
    if (named) out.name = std::move(def.name);
    if (def.kind == DefinitionKind::layer) out.geometry = def.geometry;
    out.fields = std::move(def.fields);
    definitions_.push_back(std::move(out));
    current_.reset();
  }

  DefinitionKind default_kind_;
  char sep_;
  std::optional<OpenDefinition> current_;
  bool opened_any_ = false;
  std::unordered_set<std::string> names_used_;
  std::vector<CsvDefinition> definitions_;
  std::vector<Diagnostic> diagnostics_;
  bool error_left_out_ = false;
  std::vector<std::string> cells_;  // reused from line to line
  std::vector<Diagnostic> line_diagnostics_;
};

}  // namespace

std::expected<std::vector<std::string>, DiagnosticCode> read_cells(std::string_view line, Separator separator) {
  std::vector<std::string> cells;
  switch (split_cells(line, separator == Separator::tab ? '\t' : ',', cells)) {
    case SplitError::stray: return std::unexpected(Code::quote_stray);
    case SplitError::unclosed: return std::unexpected(Code::quote_unclosed);
    case SplitError::none: break;
  }
  for (auto& c : cells) clean_cell(c);
  return cells;
}

CsvReadResult parse_definitions_csv(std::string_view text, DefinitionKind default_kind) {
  // Stripped so the mark neither hides a leading '#' nor sticks to the first cell.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const Separator separator = detect_separator(text);
  DefinitionReader reader(default_kind, separator);
  LineCursor lines(text);
  std::string_view line;
  std::uint32_t number = 0;
  while (lines.next(line)) reader.read_line(line, ++number);
  return reader.finish(separator);
}

}  // namespace ostramere::forms
