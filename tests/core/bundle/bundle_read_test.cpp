/*
 * Exercises the bundle readers against zip archives built entry by entry with raw_zip. This lets
 * tests plant what an ordinary zip writer would not: duplicate or bad names, shared data streams,
 * and recorded sizes that disagree with the data. inspect_bundle, verify_bundle, read_bundle_text
 * and extract_bundle_entry are each checked for their answers. They are also checked for refusing
 * the same hostile archives with the same text. Manifests are written as text, and listed()
 * computes each file's real SHA-256 and size so a test can list entries truly or falsely.
 */
#include <cctype>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/bundle/bundle_entry.h"
#include "core/bundle/bundle_inspect.h"
#include "core/bundle/bundle_open.h"
#include "tests/support/archive_builder.h"
#include "tests/support/staged.h"

namespace ostramere::bundle {
namespace {

namespace fs = std::filesystem;
using testing::RawEntry;
using testing::raw_zip;
using testing::TempDir;

// Gives the digest as lower-case hex, two digits per byte.
std::string sha256_hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// files is the inner text of the files map, so an empty string gives an empty map and callers join
// members with commas. head defaults to a valid format and version.
std::string manifest_with_files(const std::string& files, const std::string& head = R"("format":"ketlo-bundle","version":1)") {
  return "{" + head + R"(,"files":{)" + files + "}}";
}

// The doubled braces are fmt escapes for literal braces.
std::string listed(const std::string& name, const std::string& data) {
  return fmt::format(R"("{}":{{"sha256":"{}","size":{}}})", name, sha256_hex(data), data.size());
}

// Each test gets its own temp dir. Cases within a test pass distinct names so their archives do
// not overwrite each other.
struct BundleRead : ::testing::Test {
  TempDir tmp;
  std::string bundle(const std::vector<RawEntry>& entries, const std::string& name = "b.zip") {
    return tmp.write(name, raw_zip(entries)).string();
  }
  // A success turns into "(success)", so a starts_with check against an expected error fails and
  // the output shows the unexpected success.
  std::string error_of(const auto& result) { return result ? std::string("(success)") : result.error().text(); }
};

TEST(EntryNames, OnlyRelativeNamesOfPlainPiecesPass) {
  for (std::string_view ok : {"manifest.json", "basemaps/area.mbtiles", ".hidden", "...", "a b", "é", "x"}) {
    EXPECT_TRUE(is_safe_entry_name(ok)) << ok;
  }
  // Refused: empty, absolute, backslash, a colon, empty pieces, a trailing slash, and any "." or
  // ".." piece.
  for (std::string_view bad : {"", "/a", "a\\b", "c:x", "a//b", "a/", "a/.", ".", "..", "a/../b", "./a"}) {
    EXPECT_FALSE(is_safe_entry_name(bad)) << bad;
  }
  // The explicit length keeps the embedded NUL byte inside the view.
  EXPECT_FALSE(is_safe_entry_name(std::string_view("a\0b", 3)));
}

TEST_F(BundleRead, InspectionListsEntriesAndWarnsInOrder) {
  const std::string data = "id,T,Id";
  auto path = bundle({{"layers/a.csv", data, true},
                      {"extra.bin", "xyz"},
                      {"manifest.json", manifest_with_files(listed("layers/a.csv", data) + "," + listed("z", "") + "," +
                                                                listed("B", ""),
                                                            R"("format":"x","version":3)")}});
  auto got = inspect_bundle(path);
  ASSERT_TRUE(got) << got.error().text();
  json::Json j = json::to_value(*got);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // The reply's key order is fixed.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "size", "manifest", "entries", "warnings"}));
  EXPECT_EQ(j["size"], fs::file_size(path));
  // Entries are listed in archive order, and extra.bin is second.
  EXPECT_EQ(j["entries"][1].dump(), R"({"name":"extra.bin","size":3,"compressed":3})");
  EXPECT_EQ(j["entries"][0]["size"], data.size());
  // extra.bin is unlisted and draws no warning; only listed-but-absent names do. Those come after
  // the format and version warnings, sorted by byte, so B precedes z though listed after it.
  EXPECT_EQ(j["warnings"].dump(),
            R"(["The manifest says format \"x\", not \"ketlo-bundle\"",)"
            R"("The bundle is version 3; this Ostramere reads version 1 and takes what it knows",)"
            R"("Listed but missing: B","Listed but missing: z"])");
  // A manifest without basemaps shows an empty array there.
  EXPECT_EQ(j["manifest"]["basemaps"], json::Json::array());

  auto clean = inspect_bundle(bundle({{"manifest.json", manifest_with_files("")}}, "c.zip"));
  ASSERT_TRUE(clean);
  EXPECT_TRUE(clean->warnings.empty());
}

TEST_F(BundleRead, InspectionRefusesWhatIsNotABundleOrNotSafe) {
  const std::string m = manifest_with_files("");
  struct Case {
    std::vector<RawEntry> entries;
    std::string error;
  };
  // The manifest must be named exactly manifest.json at the top level. Directory entries,
  // duplicate names, NUL bytes, non-UTF-8 text and a missing version are each refused with their
  // own text.
  const std::vector<Case> cases = {
      {{{"bundle/manifest.json", m}}, "Not a Ketlo bundle: no manifest.json inside"},
      {{{"MANIFEST.JSON", m}}, "Not a Ketlo bundle: no manifest.json inside"},
      {{{"x/", ""}, {"manifest.json", m}}, "The archive holds an entry name that is not allowed: x/"},
      {{{"a.txt", "1"}, {"manifest.json", m}, {"a.txt", "2"}}, "The archive holds two entries named a.txt"},
      {{{std::string("a\0b", 3), ""}, {"manifest.json", m}},
       "The archive holds an entry name that is not allowed: " + std::string("a\0b", 3)},
      {{{"manifest.json", "{\"format\":\"\xff\",\"version\":1}"}}, "I/O error: stream did not contain valid UTF-8"},
      {{{"manifest.json", R"({"format":"ketlo-bundle"})"}}, "JSON error: missing field `version` at line 1 column 25"},
      // Inflates past the size the directory records.
      {{{"manifest.json", m + std::string(100, ' '), true, static_cast<std::uint32_t>(m.size())}}, "I/O error: "},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own file so every archive is built fresh.
    auto got = inspect_bundle(bundle(c.entries, fmt::format("case{}.zip", n++)));
    EXPECT_TRUE(error_of(got).starts_with(c.error)) << error_of(got);
  }
  // A file that is not a zip gives an archive error. A missing file gives its path with the system
  // message.
  EXPECT_TRUE(error_of(inspect_bundle(tmp.write("t.txt", "not a zip").string())).starts_with("Archive error: "));
  EXPECT_EQ(error_of(inspect_bundle((tmp / "none.zip").string())),
            (tmp / "none.zip").string() + ": No such file or directory");
}

TEST_F(BundleRead, ManifestSizeLimitIsOnTheRecordedSize) {
  const std::string head = R"({"format":"ketlo-bundle","version":1})";
  // Padding with spaces keeps the JSON valid while making it exactly kManifestLimit bytes; one
  // more byte below tips it over.
  std::string at_limit = head + std::string(kManifestLimit - head.size(), ' ');
  EXPECT_TRUE(inspect_bundle(bundle({{"manifest.json", at_limit, true}}, "at.zip")));
  at_limit.push_back(' ');
  EXPECT_EQ(error_of(inspect_bundle(bundle({{"manifest.json", at_limit, true}}, "over.zip"))),
            "The manifest is too large to be one");
}

TEST_F(BundleRead, DeepValueUnderAnUnknownKeyIsSkippedOffTheMainThread) {
  // A million nested arrays under cutline must be skipped by the reader without failing.
  std::string deep = R"({"format":"ketlo-bundle","version":1,"cutline":)" + std::string(1'000'000, '[') +
                     std::string(1'000'000, ']') + "}";
  auto path = bundle({{"manifest.json", deep, true}});
  // A small stack, as a pool thread has, shows a recursive skipper.
  std::optional<Result<BundleInspection>> got;
  // Raw pthreads are used because std::thread offers no way to set the stack size.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  // Carries the path and the result slot through the void* argument. job lives on this frame until
  // the join.
  struct Job {
    std::string path;
    std::optional<Result<BundleInspection>>* out;
  } job{path, &got};
  // A lambda with no captures converts to the plain function pointer pthread_create needs.
  ASSERT_EQ(pthread_create(&thread, &attr, [](void* p) -> void* {
              auto* j = static_cast<Job*>(p);
              j->out->emplace(inspect_bundle(j->path));
              return nullptr;
            }, &job), 0);
  // Joining before got is read makes the thread's write visible and keeps job alive for the whole
  // run.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // got is set and holds a success.
  ASSERT_TRUE(got && *got) << (got ? got->error().text() : "");
}

TEST_F(BundleRead, VerificationStopsAtTheFirstProblemInNameOrder) {
  const std::string twelve = "twelve bytes";
  struct Case {
    std::string files;
    std::string reply;
  };
  // Files are checked in name byte order ("0.txt", "a.txt", "gone"), not in archive order. checked
  // counts the files that passed before the first problem. An upper-case hash counts as a
  // mismatch, so the hash text must match exactly.
  const std::vector<Case> cases = {
      {"", R"({"checked":0,"mismatch":null,"ok":true})"},
      {listed("0.txt", "abc") + R"(,"a.txt":{"sha256":"x","size":10})",
       R"({"checked":1,"mismatch":"a.txt: size 12 instead of 10","ok":false})"},
      {fmt::format(R"("a.txt":{{"sha256":"{}","size":12}})", [&] {
         std::string h = sha256_hex(twelve);
         for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return h;
       }()),
       R"({"checked":0,"mismatch":"a.txt: contents differ from the manifest's hash","ok":false})"},
      {listed("0.txt", "abc") + "," + listed("a.txt", twelve) + "," + listed("gone", ""),
       R"({"checked":2,"mismatch":"gone: missing","ok":false})"},
      {listed("0.txt", "abc") + "," + listed("a.txt", twelve), R"({"checked":2,"mismatch":null,"ok":true})"},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto path = bundle({{"a.txt", twelve, true}, {"0.txt", "abc"}, {"manifest.json", manifest_with_files(c.files)}},
                       fmt::format("v{}.zip", n++));
    auto got = verify_bundle(path);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(json::write_value(*got), c.reply) << c.files;
  }
  // Data that runs past the recorded size is a read failure, not a mismatch.
  auto liar = bundle({{"a.txt", twelve + twelve, true, 12}, {"manifest.json", manifest_with_files(listed("a.txt", twelve))}},
                     "liar.zip");
  EXPECT_TRUE(error_of(verify_bundle(liar)).starts_with("I/O error: ")) << error_of(verify_bundle(liar));
}

TEST_F(BundleRead, EntryTextIsCheckedByNameSizeAndEncoding) {
  // Exactly kTextLimit bytes can be read as text; big.csv, one byte longer, is refused.
  std::string big(kTextLimit, 'a');
  // An SQLite header holding a NUL, followed by bytes that are not valid UTF-8.
  const std::string mbtiles = std::string("SQLite format 3\0", 16) + "\xff\xfe";
  auto path = bundle({{"manifest.json", manifest_with_files("")},
                      {"layers/trees.csv", "id,T,Id\n"},
                      {"layers/exact.csv", big, true},
                      {"layers/big.csv", big + "b", true},
                      {"basemaps/a.mbtiles", mbtiles},
                      {"layers/liar.csv", "1234567890", true, 4}});
  EXPECT_EQ(*read_bundle_text(path, "layers/trees.csv"), "id,T,Id\n");
  EXPECT_EQ(read_bundle_text(path, "layers/exact.csv")->size(), kTextLimit);
  // Frees the large buffer before the cases run.
  big.clear();
  struct Case {
    std::string bundle;
    std::string entry;
    std::string error;
  };
  // Bad names are refused before any archive is opened, which is why a missing archive path still
  // gives the name error. Lookup is case-sensitive.
  const std::vector<Case> cases = {
      {(tmp / "absent.zip").string(), "../x", "Entry name \"../x\" is not allowed"},
      {(tmp / "absent.zip").string(), "/etc/passwd", "Entry name \"/etc/passwd\" is not allowed"},
      {path, "LAYERS/TREES.CSV", "No LAYERS/TREES.CSV in the bundle"},
      {path, "layers/big.csv", "layers/big.csv is too large to read as text"},
      {path, "basemaps/a.mbtiles", "I/O error: stream did not contain valid UTF-8"},
      {path, "layers/liar.csv", "I/O error: "},
  };
  for (const auto& c : cases) {
    auto got = read_bundle_text(c.bundle, c.entry);
    EXPECT_TRUE(error_of(got).starts_with(c.error)) << c.entry << ": " << error_of(got);
  }
}

// One table of hostile bundles, each read by all four readers: every one
// refuses what the others refuse, with the same text.
TEST_F(BundleRead, EveryReaderRefusesTheSameHostileBundles) {
  const std::string sixty(60, 's');
  std::vector<RawEntry> crowd;
  // kBundleEntryLimit + 1 entries named e/0 upward, and then the manifest as well.
  for (std::uint64_t i = 0; i <= kBundleEntryLimit; ++i) crowd.push_back({fmt::format("e/{}", i), ""});
  crowd.push_back({"manifest.json", manifest_with_files("")});
  struct Case {
    std::string name;
    std::vector<RawEntry> entries;
    std::string error;  // of every reader; empty: see `verified`
    std::string verified;  // verify_bundle's answer when it answers
  };
  const std::vector<Case> cases = {
      {"a data entry twice",
       {{"a.txt", sixty}, {"manifest.json", manifest_with_files(listed("a.txt", sixty))}, {"a.txt", "other"}},
       "The archive holds two entries named a.txt", ""},
      {"the manifest twice",
       {{"a.txt", sixty}, {"manifest.json", manifest_with_files(listed("a.txt", sixty))},
        {"manifest.json", manifest_with_files("")}},
       "The archive holds two entries named manifest.json", ""},
      {"one entry more than allowed", crowd, "The archive has too many entries to be a Ketlo bundle", ""},
      // Both listed with the right checksum: only the directory shows that
      // b.txt is a.txt's stream again.
      {"two entries that share one stream",
       {{"a.txt", sixty, true},
        {"manifest.json", manifest_with_files(listed("a.txt", sixty) + "," + listed("b.txt", sixty))},
        {"b.txt", "", false, {}, {}, 0}},
       "The archive holds two entries whose data overlap: a.txt and b.txt", ""},
      // The directory and the manifest both say 100 bytes; the data holds 60
      // and its checksum is right for those.
      {"data shorter than its recorded size",
       {{"a.txt", sixty, true, 100},
        {"manifest.json",
         manifest_with_files(fmt::format(R"("a.txt":{{"sha256":"{}","size":100}})", sha256_hex(sixty)))}},
       "I/O error: the entry holds 60 bytes, fewer than its recorded 100",
       R"({"checked":0,"mismatch":"a.txt: size 60 instead of 100","ok":false})"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = bundle(c.entries, fmt::format("hostile{}.zip", n++));
    const fs::path folder = tmp / "out" / c.name;
    // Where verified is empty, inspection and verification both fail with the shared text.
    // Otherwise verify_bundle answers with a mismatch instead of failing.
    if (c.verified.empty()) {
      EXPECT_EQ(error_of(inspect_bundle(path)), c.error);
      EXPECT_EQ(error_of(verify_bundle(path)), c.error);
    } else {
      auto verified = verify_bundle(path);
      ASSERT_TRUE(verified) << verified.error().text();
      EXPECT_EQ(json::write_value(*verified), c.verified);
    }
    // Text reading and extraction must give the same text in every case, including the I/O error
    // for short data.
    EXPECT_EQ(error_of(read_bundle_text(path, "a.txt")), c.error);
    EXPECT_EQ(error_of(extract_bundle_entry(path, "a.txt", folder)), c.error);
    // A refused extraction leaves no output file.
    EXPECT_FALSE(fs::exists(folder / "a.txt"));
  }
}

TEST_F(BundleRead, ExtractionReplacesOnlyWhenCompleteAndFollowsNoLink) {
  const std::string trees = "id,T,Id\n" + std::string(20'000, 'x');
  auto path = bundle({{"manifest.json", manifest_with_files("")},
                      {"layers/trees.csv", trees, true},
                      {"layers/liar.csv", trees, true, 100}});
  const fs::path folder = tmp / "out" / "b-0123456789abcdef";
  auto first = extract_bundle_entry(path, "layers/trees.csv", folder);
  ASSERT_TRUE(first) << first.error().text();
  // The result is the folder joined with the entry's path pieces.
  EXPECT_EQ(*first, folder / "layers" / "trees.csv");
  EXPECT_EQ(testing::read_all(*first), trees);

  // A link planted at the target is replaced; what it pointed at stays.
  const fs::path victim = tmp.write("victim.txt", "keep me");
  // The file is swapped for a symlink to an outside file; extraction must replace the link, not
  // write through it.
  fs::remove(*first);
  fs::create_symlink(victim, *first);
  ASSERT_TRUE(extract_bundle_entry(path, "layers/trees.csv", folder));
  EXPECT_FALSE(fs::is_symlink(*first));
  EXPECT_EQ(testing::read_all(*first), trees);
  EXPECT_EQ(testing::read_all(victim), "keep me");

  // A copy that fails leaves the earlier file whole and no partial behind.
  fs::copy_file(*first, folder / "layers" / "liar.csv");
  EXPECT_TRUE(error_of(extract_bundle_entry(path, "layers/liar.csv", folder)).starts_with("I/O error: "));
  EXPECT_EQ(testing::read_all(folder / "layers" / "liar.csv"), trees);
  EXPECT_TRUE(testing::partial_leftovers(folder / "layers").empty());

  // A link on the way is not followed either.
  const fs::path elsewhere = tmp / "elsewhere";
  fs::create_directories(elsewhere);
  fs::remove_all(folder / "layers");
  // With layers turned into a link to another directory, extraction fails and writes nothing
  // there.
  fs::create_directory_symlink(elsewhere, folder / "layers");
  EXPECT_TRUE(error_of(extract_bundle_entry(path, "layers/trees.csv", folder)).starts_with("I/O error: "));
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // Names are checked, and looked up with exact case, before any extraction.
  EXPECT_EQ(error_of(extract_bundle_entry(path, "a/../b", folder)), "Entry name \"a/../b\" is not allowed");
  EXPECT_EQ(error_of(extract_bundle_entry(path, "layers/Trees.csv", folder)), "No layers/Trees.csv in the bundle");
}

}  // namespace
}  // namespace ostramere::bundle
