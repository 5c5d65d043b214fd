/*
 * Checks shape_problems, which holds a JSON reply against a declared shape and a list of record
 * definitions and returns one readable message per difference. Each message starts with a JSON
 * path such as $[0].kind. The expected lists fix both the text and the order of the messages.
 */
#include "tests/support/reply_shapes.h"

#include <gtest/gtest.h>

namespace ostramere::testing {

using json::Json;

// The harness holds every reply to its declared shape; this is the check
// that it catches what a writer can get wrong.
TEST(ReplyShapes, ACheckedValueNamesEachDifference) {
  // One record, Hit, using each type form: plain, nullable, enum, fixed-length tuple and
  // string-keyed map, plus one optional field.
  const Json records = Json::parse(R"([
    {"name":"Hit","fields":[
      {"key":"table","type":"string","optional":false},
      {"key":"fid","type":"integer","optional":false},
      {"key":"title","type":{"nullable":"string"},"optional":false},
      {"key":"kind","type":{"enum":["photo","video"]},"optional":false},
      {"key":"bounds","type":{"tuple":["number","number"]},"optional":false},
      {"key":"hint","type":"string","optional":true},
      {"key":"counts","type":{"map":"integer"},"optional":false}]}])");
  const Json hits = Json::parse(R"({"array":{"record":"Hit"}})");
  struct Case {
    std::string value;
    std::vector<std::string> problems;
  };
  // The first case shows a null accepted inside the number tuple and the optional hint left out.
  // Later cases show that 1.0 is not an integer, and that a key out of its declared place is
  // reported both as missing and as out of order.
  const std::vector<Case> cases = {
      {R"([{"table":"t","fid":1,"title":null,"kind":"photo","bounds":[1.5,null],"counts":{"a":1}}])", {}},
      {R"([{"table":"t","fid":1,"title":"x","kind":"video","bounds":[1,2],"hint":"h","counts":{}}])", {}},
      {R"([{"table":"t","fid":1.0,"title":5,"kind":"audio","bounds":[1],"counts":{"a":"1"}}])",
       {"$[0].fid: expected integer, found 1.0", "$[0].title: expected string, found 5",
        R"($[0].kind: expected one of ["photo","video"], found "audio")", "$[0].bounds: expected 2 items, found 1",
        R"($[0].counts.a: expected integer, found "1")"}},
      {R"([{"layer":"t","fid":1,"title":null,"kind":"photo","bounds":[1,2],"counts":{}}])",
       {R"($[0]: key "layer" is not a field of Hit)", R"($[0]: key "table" is missing)"}},
      {R"([{"fid":1,"table":"t","title":null,"kind":"photo","bounds":[1,2],"counts":{}}])",
       {R"($[0]: key "table" is missing)", R"($[0]: key "table" is out of the record's order)"}},
      {R"([{"table":"t","fid":1,"kind":"photo","bounds":[1,2]}])",
       {R"($[0]: key "title" is missing)", R"($[0]: key "counts" is missing)"}},
      {R"({"table":"t"})", {R"($: expected an array, found {"table":"t"})"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shape_problems(Json::parse(c.value), hits, records), c.problems) << c.value;
  }
}

}  // namespace ostramere::testing
