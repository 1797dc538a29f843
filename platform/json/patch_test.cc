/*
 * Tests JSON Patch application from start to finish. parse_patch_document turns a patch array into
 * operations, and apply_patch applies them in order to a Json document in place. to_json_text then
 * writes the document compactly, so the expected strings also fix member order. Most cases go
 * through run(), which folds a malformed patch, an apply error or the resulting document into one
 * string compared exactly. Separate tests cover stopping at the first failure, putting a value
 * back after a failed move, refusing malformed operations, and the public conformance suite read
 * from files.
 */
#include "platform/json/patch.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace platform::json {
namespace {

Json parse(const std::string& text) { return Json::parse(text); }

// Applies a patch given as JSON text; returns the document's compact text, or
// the error's message.
std::string run(const std::string& document_text, const std::string& patch_text) {
  Json document = parse(document_text);
  auto operations = parse_patch_document(parse(patch_text));
  // The "malformed: " prefix keeps a parse failure from reading like an apply error message or a
  // document text.
  if (!operations) return "malformed: " + operations.error();
  // The document is edited in place, so when a later operation fails the earlier ones stay
  // applied; run() then returns only the message.
  auto applied = apply_patch(document, *operations);
  if (!applied) return applied.error().message();
  return to_json_text(document);
}

// One table row; `what` is printed with a failure so the failing row can be found.
struct PatchCase {
  const char* what;
  const char* document;
  const char* patch;
  const char* result;  // compact text with its member order, or the error message
};

// The expected string is either the document's compact text or an error message, so one comparison
// covers success and failure rows.
void check(const PatchCase& c) { EXPECT_EQ(run(c.document, c.patch), c.result) << c.what; }

TEST(ApplyPatch, MemberOrder) {
  // Four members make order effects visible. Removing /b from a,b,c,d gives a,d,c: the last member
  // fills the gap, so removal does not keep order.
  const char* abcd = R"({"a":1,"b":2,"c":3,"d":4})";
  // Move is remove then add. Moving /a onto /c first removes a (d fills slot 0, giving d,b,c),
  // then replaces c in its place with 1. Moving /b to /b removes b (giving a,d,c) and appends it
  // again.
  const PatchCase cases[] = {
      {"remove moves the last member into the gap", abcd, R"([{"op":"remove","path":"/b"}])",
       R"({"a":1,"d":4,"c":3})"},
      {"remove of the last member", abcd, R"([{"op":"remove","path":"/d"}])", R"({"a":1,"b":2,"c":3})"},
      {"remove of the first member", abcd, R"([{"op":"remove","path":"/a"}])", R"({"d":4,"b":2,"c":3})"},
      {"add of a new member appends", abcd, R"([{"op":"add","path":"/e","value":5}])",
       R"({"a":1,"b":2,"c":3,"d":4,"e":5})"},
      {"add of a present member keeps its place", abcd, R"([{"op":"add","path":"/b","value":"x"}])",
       R"({"a":1,"b":"x","c":3,"d":4})"},
      {"replace keeps its place", abcd, R"([{"op":"replace","path":"/a","value":[0]}])",
       R"({"a":[0],"b":2,"c":3,"d":4})"},
      {"move is remove then add", abcd, R"([{"op":"move","from":"/a","path":"/z"}])",
       R"({"d":4,"b":2,"c":3,"z":1})"},
      {"move onto a present member", abcd, R"([{"op":"move","from":"/a","path":"/c"}])", R"({"d":4,"b":2,"c":1})"},
      {"move to its own place is also remove then add", abcd, R"([{"op":"move","from":"/b","path":"/b"}])",
       R"({"a":1,"d":4,"c":3,"b":2})"},
      {"copy adds a copy", abcd, R"([{"op":"copy","from":"/b","path":"/e"}])", R"({"a":1,"b":2,"c":3,"d":4,"e":2})"},
      {"nested remove", R"({"o":{"x":1,"y":2,"z":3}})", R"([{"op":"remove","path":"/o/x"}])",
       R"({"o":{"z":3,"y":2}})"},
  };
  // Every row runs even after one fails, since check uses EXPECT.
  for (const PatchCase& c : cases) check(c);
}

TEST(ApplyPatch, ArraysAndPointerEscapes) {
  // "~01" unescapes ~0 first, giving the key "~1" rather than "~/". "/" names the empty key.
  // Copying /a into /a/c reads the value before adding, so c gets {"b":1} and does not contain
  // itself.
  const PatchCase cases[] = {
      {"insert before an index", "[1,2,3]", R"([{"op":"add","path":"/1","value":9}])", "[1,9,2,3]"},
      {"index equal to the size appends", "[1,2]", R"([{"op":"add","path":"/2","value":9}])", "[1,2,9]"},
      {"dash appends", "[1,2]", R"([{"op":"add","path":"/-","value":9}])", "[1,2,9]"},
      {"remove shifts the rest", "[1,2,3]", R"([{"op":"remove","path":"/0"}])", "[2,3]"},
      {"move within an array", "[1,2,3]", R"([{"op":"move","from":"/0","path":"/2"}])", "[2,3,1]"},
      {"~1 is a slash", R"({"a/b":1})", R"([{"op":"replace","path":"/a~1b","value":2}])", R"({"a/b":2})"},
      {"~0 is a tilde, read before ~1", R"({"~1":1})", R"([{"op":"remove","path":"/~01"}])", "{}"},
      {"an empty token names the empty key", R"({"":1})", R"([{"op":"test","path":"/","value":1}])", R"({"":1})"},
      {"digits are plain keys in an object", R"({"01":1})", R"([{"op":"remove","path":"/01"}])", "{}"},
      {"add at the root replaces the document", R"({"a":1})", R"([{"op":"add","path":"","value":[1]}])", "[1]"},
      {"replace at the root", "[1]", R"([{"op":"replace","path":"","value":{"b":2}}])", R"({"b":2})"},
      {"test at the root", "[1,{}]", R"([{"op":"test","path":"","value":[1,{}]}])", "[1,{}]"},
      {"copy into its own child copies first", R"({"a":{"b":1}})", R"([{"op":"copy","from":"/a","path":"/a/c"}])",
       R"({"a":{"b":1,"c":{"b":1}}})"},
  };
  for (const PatchCase& c : cases) check(c);
}

TEST(ApplyPatch, FailuresAreInvalidPointerOrTestFailed) {
  // Every failure here has one of two messages. "01" and "+1" are not array indexes. A 23-digit
  // index does not fit size_t, so it is no index at all. "-" may only append. Test compares by
  // type, so 1 and 1.0 differ.
  const PatchCase cases[] = {
      {"no leading slash", R"({"a":1})", R"([{"op":"remove","path":"a"}])", "invalid pointer"},
      {"bad escape", R"({"a":1})", R"([{"op":"remove","path":"/~2"}])", "invalid pointer"},
      {"dangling tilde", R"({"a~":1})", R"([{"op":"remove","path":"/a~"}])", "invalid pointer"},
      {"missing member", R"({"a":1})", R"([{"op":"remove","path":"/b"}])", "invalid pointer"},
      {"missing parent", R"({"a":1})", R"([{"op":"add","path":"/b/c","value":1}])", "invalid pointer"},
      {"scalar parent", R"({"a":1})", R"([{"op":"add","path":"/a/b","value":1}])", "invalid pointer"},
      {"leading zero index", "[1,2]", R"([{"op":"replace","path":"/01","value":0}])", "invalid pointer"},
      {"signed index", "[1,2]", R"([{"op":"add","path":"/+1","value":0}])", "invalid pointer"},
      {"index past the size", "[1,2]", R"([{"op":"add","path":"/3","value":0}])", "invalid pointer"},
      {"huge index", "[1]", R"([{"op":"remove","path":"/99999999999999999999999"}])", "invalid pointer"},
      {"dash only appends", "[1,2]", R"([{"op":"remove","path":"/-"}])", "invalid pointer"},
      {"replace of a missing member", R"({})", R"([{"op":"replace","path":"/a","value":0}])", "invalid pointer"},
      {"remove of the whole document", R"({"a":1})", R"([{"op":"remove","path":""}])", "invalid pointer"},
      {"move into its own child", R"({"a":{"b":1}})", R"([{"op":"move","from":"/a","path":"/a/c"}])",
       "invalid pointer"},
      {"move of the whole document", R"({"a":1})", R"([{"op":"move","from":"","path":"/b"}])", "invalid pointer"},
      {"copy from a missing place", R"({})", R"([{"op":"copy","from":"/x","path":"/y"}])", "invalid pointer"},
      {"test of a missing place", R"({})", R"([{"op":"test","path":"/x","value":null}])", "invalid pointer"},
      {"test is type-strict", R"({"a":1})", R"([{"op":"test","path":"/a","value":1.0}])", "test failed"},
      {"test of a different string", R"({"a":"x"})", R"([{"op":"test","path":"/a","value":"y"}])", "test failed"},
  };
  for (const PatchCase& c : cases) check(c);
}

TEST(ApplyPatch, TestComparesObjectsWithoutOrder) {
  // Members in the test value are in the opposite order, and the test still passes.
  EXPECT_EQ(run(R"({"o":{"a":1,"b":2}})", R"([{"op":"test","path":"/o","value":{"b":2,"a":1}}])"),
            R"({"o":{"a":1,"b":2}})");
}

// The first add applies, the test fails, and the third add never runs.
TEST(ApplyPatch, StopsAtTheFirstFailureKeepingEarlierOperations) {
  Json document = parse(R"({"a":1})");
  auto operations = parse_patch_document(parse(R"([
      {"op":"add","path":"/b","value":2},
      {"op":"test","path":"/a","value":5},
      {"op":"add","path":"/c","value":3}])"));
  // ASSERT stops here, so *operations below is never read from an empty result.
  ASSERT_TRUE(operations.has_value());
  auto applied = apply_patch(document, *operations);
  ASSERT_FALSE(applied.has_value());
  // The error exposes both a kind and a debug name; both are checked for the same failure.
  EXPECT_EQ(applied.error().kind(), PatchError::Kind::TestFailed);
  EXPECT_EQ(applied.error().debug(), "TestFailed");
  // b stays because operations before the failure are not rolled back; c is absent because nothing
  // after it ran.
  EXPECT_EQ(to_json_text(document), R"({"a":1,"b":2})");
}

// A move whose add cannot happen puts the removed value back where it was,
// in the same member order.
TEST(ApplyPatch, FailedMoveLeavesTheDocumentUnchanged) {
  // Rows: moving the first member, moving the last member (whose removal fills no gap), and an
  // array move where removing /l/0 leaves [2,3] of size 2, so index 3 is past the end and the
  // element must go back at index 0.
  const char* cases[][2] = {
      {R"({"a":1,"b":2,"c":3})", R"({"op":"move","from":"/a","path":"/missing/x"})"},
      {R"({"a":1,"b":2,"c":3})", R"({"op":"move","from":"/c","path":"/missing/x"})"},
      {R"({"l":[1,2,3]})", R"({"op":"move","from":"/l/0","path":"/l/3"})"},
  };
  for (const auto& [document_text, operation_text] : cases) {
    Json document = parse(document_text);
    // Each row is one operation, wrapped into a one-element patch array.
    auto operations = parse_patch_document(Json::array({parse(operation_text)}));
    ASSERT_TRUE(operations.has_value());
    auto applied = apply_patch(document, *operations);
    ASSERT_FALSE(applied.has_value()) << operation_text;
    EXPECT_EQ(applied.error().debug(), "InvalidPointer");
    // The text must match the input exactly, member order included, proving the removed value
    // returned to its original slot.
    EXPECT_EQ(to_json_text(document), document_text) << operation_text;
  }
}

TEST(ParsePatchDocument, RefusesMalformedOperations) {
  // Rows: an object instead of an array, an unknown op, a missing op, a missing path, add without
  // value, move without from, a non-string from, a null path, and an element that is not an
  // object.
  const char* cases[] = {
      R"({"op":"add","path":"/a","value":1})",
      R"([{"op":"spam","path":"/a"}])",
      R"([{"path":"/a"}])",
      R"([{"op":"add","value":1}])",
      R"([{"op":"add","path":"/a"}])",
      R"([{"op":"move","path":"/a"}])",
      R"([{"op":"copy","path":"/a","from":1}])",
      R"([{"op":"remove","path":null}])",
      R"([1])",
  };
  for (const char* text : cases) EXPECT_FALSE(parse_patch_document(parse(text)).has_value()) << text;
  // A null value still counts as present, and an unknown member such as "extra" does not make the
  // operation malformed.
  auto null_value = parse_patch_document(parse(R"([{"op":"add","path":"/a","value":null,"extra":1}])"));
  ASSERT_TRUE(null_value.has_value());
  EXPECT_TRUE(null_value->front().value.is_null());
}

// The public JSON Patch suite. It compares whole documents, so results are
// compared with order-free equality; records marked `disabled` are skipped
// and records with `error` only need the patch to fail.
void run_suite(const char* file_name) {
  // TOVREL_CONFORMANCE_DIR must be defined at build time; the suite files live in its
  // json-patch-tests folder.
  std::filesystem::path path = std::filesystem::path(TOVREL_CONFORMANCE_DIR) / "json-patch-tests" / file_name;
  std::ifstream in(path);
  // A missing file fails the test instead of passing with zero records.
  ASSERT_TRUE(in) << "cannot read " << path;
  Json records = Json::parse(in);
  ASSERT_FALSE(records.empty()) << path;
  for (const Json& record : records) {
    // A record is skipped only when disabled is present and true.
    if (record.contains("disabled") && record["disabled"].get<bool>()) continue;
    // Records without a comment are labelled by their whole text.
    std::string label = record.value("comment", record.dump());
    // A copy of doc is patched, so the record itself is untouched.
    Json document = record["doc"];
    auto operations = parse_patch_document(record["patch"]);
    // A parse failure and an apply failure count the same for error records.
    bool failed = !operations.has_value() || !apply_patch(document, *operations).has_value();
    if (record.contains("error")) {
      EXPECT_TRUE(failed) << label;
    } else {
      // ASSERT returns from run_suite, so the first unexpected failure ends the rest of this
      // file's records.
      ASSERT_FALSE(failed) << label;
      if (record.contains("expected")) {
        // Records without expected only need the patch to succeed.
        EXPECT_TRUE(strict_equal(document, record["expected"])) << label;
      }
    }
  }
}

// Each suite file is its own test, so a failure names the file.
TEST(JsonPatchSuite, SuiteCases) { run_suite("tests.json"); }
TEST(JsonPatchSuite, RfcExamples) { run_suite("rfc_examples.json"); }

}  // namespace
}  // namespace platform::json
