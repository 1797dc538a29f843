/*
 * Builds each site resource's history deterministically: a seed from the approximate size and the
 * resource name drives one Random through the initial text and then every version's edits. Each
 * version is rendered with a build marker line on top. Its publication time is first_publication
 * plus version times spacing, and its path carries the first 8 characters of the content hash.
 * write_site_assets builds the four histories and hands each to the site writer.
 */
#include "testing/demo/site_history.h"

#include <stdexcept>
#include <string>

#include "testing/demo/generated_values.h"

namespace testing_demo {

namespace {

using Lines = std::vector<std::string>;

// Any resource other than maincss or index gets script text. maincss draws two random values and
// the others one, so the order of calls fixes the output for a given seed.
std::string body_line(const std::string& resource, std::uint32_t n, Random& random) {
  std::string k = std::to_string(n);
  std::string v = std::to_string(random.below(1000));
  if (resource == "maincss")
    return ".Card-" + k + "{display:flex;margin:" + v + "px 0;color:#" + std::to_string(100 + random.below(800)) +
           "}";
  if (resource == "index")
    return "<link rel=\"prefetch\" href=\"/static/media/asset-" + k + "." + v + ".svg\">";
  return "function m" + k + "(e,t){return e.filter(function(n){return n.id!==t&&n.weight>" + v + "})}";
}

Lines initial_lines(const std::string& resource, std::size_t size, Random& random) {
  Lines lines;
  if (resource == "index") lines.push_back("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">");
  std::size_t total = 0;
  // Counts each line plus its newline and stops once size is reached, so the body overshoots by at
  // most one line; the index's opening and closing lines are outside the count.
  for (std::uint32_t n = 0; total < size; ++n) {
    lines.push_back(body_line(resource, n, random));
    total += lines.back().size() + 1;
  }
  if (resource == "index") lines.push_back("</head><body><div id=\"root\"></div></body></html>");
  return lines;
}

// A few edits: a changed line or two, now and then a line more; the build
// marker on the first line always changes.
void edit(const std::string& resource, Lines& lines, int version, Random& random) {
  // Keeps edits and inserts inside the body, away from the index's opening and closing lines.
  std::size_t first_body = resource == "index" ? 1 : 0;
  std::size_t body_lines = lines.size() - first_body - (resource == "index" ? 1 : 0);
  int changes = 1 + static_cast<int>(random.below(3));
  for (int i = 0; i < changes; ++i) {
    std::size_t at = first_body + random.below(static_cast<std::uint32_t>(body_lines));
    lines[at] = body_line(resource, static_cast<std::uint32_t>(at * 7 + version), random);
  }
  if (random.chance(30)) {
    std::size_t at = first_body + random.below(static_cast<std::uint32_t>(body_lines));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                 body_line(resource, static_cast<std::uint32_t>(100000 + version), random));
  }
}

std::vector<std::uint8_t> render(const std::string& resource, const Lines& lines, int version) {
  std::string marker = resource == "index" ? "<!-- build " + std::to_string(version) + " -->"
                                           : "/* build " + std::to_string(version) + " */";
  std::string text = marker + "\n";
  for (const std::string& line : lines) text += line + "\n";
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The index is always served at "/", whatever its hash; a name outside kSiteResources throws.
std::string site_path(const std::string& resource, const std::vector<std::uint8_t>& content) {
  std::string hash = testing_tools::site_content_hash(content).substr(0, 8);
  if (resource == "index") return "/";
  if (resource == "maincss") return "/static/css/main." + hash + ".chunk.css";
  if (resource == "mainjs") return "/static/js/main." + hash + ".chunk.js";
  if (resource == "2js") return "/static/js/2." + hash + ".chunk.js";
  throw std::invalid_argument("not a site resource: " + resource);
}

}  // namespace

SiteFileHistory make_site_history(const std::string& resource, const SiteHistoryShape& shape) {
  // The same name and size always give the same history.
  std::uint64_t seed = shape.approximate_size;
  for (char c : resource) seed = seed * 131 + static_cast<std::uint8_t>(c);
  Random random(seed);
  Lines lines = initial_lines(resource, shape.approximate_size, random);
  SiteFileHistory history;
  // The basis is the unedited text, marked as build -1.
  history.basis = render(resource, lines, -1);
  for (int version = 0; version < shape.versions; ++version) {
    edit(resource, lines, version, random);
    history.versions.push_back(render(resource, lines, version));
    // Version 2 with the default spacing and a first publication of 0 is published at 172800.
    std::uint32_t published = shape.first_publication + static_cast<std::uint32_t>(version) * shape.spacing;
    history.publications.push_back(
        {rfc3339(published), site_path(resource, history.versions.back()), static_cast<std::uint16_t>(version)});
  }
  return history;
}

void write_site_assets(const std::string& directory, const SiteHistoryShape& shape) {
  for (const char* resource : kSiteResources) {
    SiteFileHistory history = make_site_history(resource, shape);
    testing_tools::write_site_resource(directory, resource, history.basis, history.versions, history.publications);
  }
}

}  // namespace testing_demo
