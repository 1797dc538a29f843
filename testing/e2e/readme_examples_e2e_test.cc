// The example requests that README.md and the run command show a newcomer,
// sent to the running program on the demo archive they are written for. The
// examples are read from the files themselves, so that an example that stops
// answering (a moment before the archive begins, a season it does not hold,
// a mistyped path) fails here rather than in a reader's terminal.
//
// An example is a line that starts with "curl " (after blanks), written as a
// shell command: the URL in single quotes or bare, and the curl options the
// README uses (-i, -s, -X METHOD, -H 'Name: value'); a "#" starts a comment.
// Any other option fails the test, so that every example is sent as written.
// A comment that begins with a status ("# 418") is the status the example
// shows; any other example must answer with a status below 400.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/demo/demo_archive.h"
#include "testing/e2e/tovrel_server.h"

namespace testing_e2e {
namespace {

using platform::web::testing::HttpResponse;

constexpr std::string_view kDemoBase = "http://127.0.0.1:8000";

struct Example {
  std::string where;  // file and line, for the failure message
  std::string text;   // the line as written
  std::string method = "GET";
  std::vector<std::string> headers;
  std::string target;  // path and query, without the demo's address
  std::optional<int> status;  // the status its comment shows
  std::string error;   // why the line could not be read; empty when it was
};

struct ShellLine {
  std::vector<std::string> words;
  std::string comment;
};

// The words of a shell command line: single- and double-quoted parts taken
// literally, a backslash escaping the next character, "#" at the start of a
// word beginning the comment.
ShellLine shell_words(const std::string& line) {
  ShellLine parsed;
  std::vector<std::string>& words = parsed.words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '#' && !in_word) {
      parsed.comment = line.substr(i + 1);
      break;
    } else if (c == '\'' || c == '"') {
      std::size_t close = line.find(c, i + 1);
      if (close == std::string::npos) close = line.size();
      word += line.substr(i + 1, close - i - 1);
      i = close;
      in_word = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      in_word = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return parsed;
}

Example read_example(std::string where, const std::string& line) {
  Example example;
  example.where = std::move(where);
  example.text = line;
  ShellLine parsed = shell_words(line);
  const std::vector<std::string>& words = parsed.words;
  std::istringstream comment(parsed.comment);
  if (int status = 0; comment >> status) example.status = status;
  std::optional<std::string> url;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "-i" || word == "-s") continue;
    if (word == "-X" && i + 1 < words.size()) {
      example.method = words[++i];
    } else if (word == "-H" && i + 1 < words.size()) {
      example.headers.push_back(words[++i]);
    } else if (word.starts_with("-") || url) {
      example.error = "an argument this test does not send as curl would: " + word;
      return example;
    } else {
      url = word;
    }
  }
  if (!url || !url->starts_with(kDemoBase) || url->size() == kDemoBase.size() || (*url)[kDemoBase.size()] != '/') {
    example.error = "no URL on the demo server " + std::string(kDemoBase);
    return example;
  }
  example.target = url->substr(kDemoBase.size());
  return example;
}

std::vector<Example> examples_in(const std::string& relative_path) {
  std::ifstream file(std::string(TOVREL_SOURCE_DIR) + "/" + relative_path);
  EXPECT_TRUE(file.is_open()) << relative_path;
  std::vector<Example> examples;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, 5, "curl ") != 0) continue;
    examples.push_back(read_example(relative_path + ":" + std::to_string(number), line.substr(start)));
  }
  return examples;
}

// Why an answer shows nothing real: another status than the example shows
// (an error, unless it shows one), or a list that came back empty (the v2
// `items`, the v1 `data`, a feed's array).
std::optional<std::string> emptiness(const Example& example, const HttpResponse& answer) {
  if (example.status ? answer.status != *example.status : answer.status >= 400)
    return "status " + std::to_string(answer.status) + ": " + answer.body.substr(0, 200);
  const std::string* type = answer.header("Content-Type");
  if (type == nullptr || !type->starts_with("application/json")) return std::nullopt;
  nlohmann::json body = nlohmann::json::parse(answer.body, nullptr, false);
  if (body.is_discarded()) return "a JSON answer that does not parse";
  if (body.is_array() && body.empty()) return "an empty list";
  for (const char* list : {"items", "data"}) {
    if (body.is_object() && body.contains(list) && body[list].is_array() && body[list].empty())
      return std::string("an empty `") + list + "` list";
  }
  return std::nullopt;
}

TEST(ReadmeExamplesE2e, EveryExampleAnswersSomethingOnTheDemoArchive) {
  std::vector<Example> examples = examples_in("README.md");
  ASSERT_FALSE(examples.empty()) << "README.md shows no curl example";
  std::vector<Example> hints = examples_in("scripts/demo.sh");
  ASSERT_FALSE(hints.empty()) << "the run command shows no curl example";
  examples.insert(examples.end(), hints.begin(), hints.end());

  // The archive and its own Tovrel.toml as the run command writes them, on a
  // port of this test's.
  TovrelServer server;
  testing_demo::write_demo_archive(server.app_dir());
  std::ifstream written(server.app_dir() + "/Tovrel.toml");
  std::stringstream config;
  config << written.rdbuf();
  std::string text = config.str();
  const std::string demo_port = "port = 8000\n";
  std::size_t at = text.find(demo_port);
  ASSERT_NE(at, std::string::npos) << text;
  server.write_config(text.replace(at, demo_port.size(), "port = {port}\n"));
  ASSERT_TRUE(server.start()) << server.stderr_text();

  for (const Example& example : examples) {
    SCOPED_TRACE(example.where + ": " + example.text);
    if (!example.error.empty()) {
      ADD_FAILURE() << example.error;
      continue;
    }
    HttpResponse answer = server.request(example.method, example.target, example.headers);
    if (std::optional<std::string> why = emptiness(example, answer)) ADD_FAILURE() << "answers " << *why;
  }

  ProcessExit exit = server.stop();
  EXPECT_TRUE(exit.exited && exit.status == 0) << server.stderr_text();
}

}  // namespace
}  // namespace testing_e2e
