/*
 * Parses route path patterns into static, dynamic (`<name>`) and trailing (`<name..>`) segments
 * and matches request path segments against them. It also orders routes so that patterns ranked
 * first are tried first. Router::mount() parses a static prefix and each route's pattern, joins
 * them, then re-sorts every mounted route. matching() returns, in that order, the routes whose
 * method and pattern fit a request, without filling in any parameters.
 */
#include "platform/web/route.h"

#include <algorithm>

namespace platform::web {

namespace {

constexpr std::string_view kTrailingMark = "..";

// Empty pieces are skipped, so "/a//b/" gives {"a", "b"}, and "" or "/" gives nothing. The loop
// runs up to size() inclusive so that the last piece is caught.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) pieces.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace

Expected<PathPattern, std::string> PathPattern::parse(std::string_view pattern) {
  PathPattern result;
  std::vector<std::string_view> pieces = split_path(pattern);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    if (piece.find('<') == std::string_view::npos && piece.find('>') == std::string_view::npos) {
      result.segments_.push_back({Kind::Static, std::string(piece)});
      continue;
    }
    // A dynamic piece needs at least one character between its brackets: "<id>" passes, while "<>"
    // and "a<id>" do not.
    if (piece.size() < 3 || piece.front() != '<' || piece.back() != '>') {
      return Unexpected("malformed dynamic segment `" + std::string(piece) + "` in `" + std::string(pattern) + "`");
    }
    std::string_view name = piece.substr(1, piece.size() - 2);
    Kind kind = Kind::Dynamic;
    // For "<rest..>" the name becomes "rest". A trailing segment anywhere but last is refused, and
    // "<..>" leaves an empty name, which is refused below.
    if (name.ends_with(kTrailingMark)) {
      if (i + 1 != pieces.size()) {
        return Unexpected("trailing segment `" + std::string(piece) + "` is not last in `" + std::string(pattern) + "`");
      }
      kind = Kind::Trailing;
      name.remove_suffix(kTrailingMark.size());
    }
    if (name.empty() || name.find_first_of("<>") != std::string_view::npos) {
      return Unexpected("malformed dynamic segment `" + std::string(piece) + "` in `" + std::string(pattern) + "`");
    }
    result.segments_.push_back({kind, std::string(name)});
  }
  return result;
}

PathPattern PathPattern::join(const PathPattern& prefix, const PathPattern& pattern) {
  PathPattern joined = prefix;
  joined.segments_.insert(joined.segments_.end(), pattern.segments_.begin(), pattern.segments_.end());
  return joined;
}

bool PathPattern::is_static() const {
  return std::all_of(segments_.begin(), segments_.end(), [](const Segment& s) { return s.kind == Kind::Static; });
}

bool PathPattern::matches(const std::vector<std::string>& path, Request* request) const {
  std::size_t i = 0;
  for (; i < segments_.size(); ++i) {
    const Segment& segment = segments_[i];
    // A trailing segment ends the walk and takes whatever remains, even nothing: "/files/<rest..>"
    // matches ["files"] with an empty tail.
    if (segment.kind == Kind::Trailing) break;
    if (i >= path.size()) return false;
    if (segment.kind == Kind::Static && segment.text != path[i]) return false;
  }
  bool trailing = i < segments_.size();
  // Without a trailing segment the lengths must agree, so "/a/<b>" does not match ["a", "x", "y"].
  if (!trailing && path.size() != segments_.size()) return false;
  // Captures are written only once the whole match has succeeded, and cleared first so that no
  // value from an earlier match survives.
  if (request != nullptr) {
    request->params.clear();
    request->tail.clear();
    for (std::size_t k = 0; k < i; ++k) {
      if (segments_[k].kind == Kind::Dynamic) request->params.emplace_back(segments_[k].text, path[k]);
    }
    if (trailing) request->tail.assign(path.begin() + static_cast<std::ptrdiff_t>(i), path.end());
  }
  return true;
}

// The first position where the kinds differ decides, by the order in which Kind declares them.
// Static text is not compared, so patterns of the same kinds and length rank equal and keep their
// mount order.
bool PathPattern::ranks_before(const PathPattern& other) const {
  std::size_t common = std::min(segments_.size(), other.segments_.size());
  for (std::size_t i = 0; i < common; ++i) {
    Kind mine = segments_[i].kind;
    Kind theirs = other.segments_[i].kind;
    if (mine != theirs) return mine < theirs;
  }
  // When the kinds are equal up to the shorter length, the shorter pattern ranks first.
  return segments_.size() < other.segments_.size();
}

std::string PathPattern::to_string() const {
  if (segments_.empty()) return "/";
  std::string text;
  for (const Segment& s : segments_) {
    text += '/';
    switch (s.kind) {
      case Kind::Static: text += s.text; break;
      case Kind::Dynamic: text += "<" + s.text + ">"; break;
      case Kind::Trailing: text += "<" + s.text + "..>"; break;
    }
  }
  return text;
}

Expected<void, std::string> Router::mount(std::string_view prefix, std::vector<Route> routes) {
  auto base = PathPattern::parse(prefix);
  if (!base) return Unexpected(base.error());
  if (!base->is_static()) return Unexpected("mount prefix `" + std::string(prefix) + "` has a dynamic segment");
  // Routes are parsed into a local list first, so a bad pattern returns an error with nothing of
  // this mount added.
  std::vector<MountedRoute> mounted;
  for (Route& route : routes) {
    auto own = PathPattern::parse(route.pattern);
    if (!own) return Unexpected("route `" + route.name + "`: " + own.error());
    PathPattern full = PathPattern::join(*base, *own);
    mounted.push_back({std::move(route), std::move(full)});
  }
  for (MountedRoute& m : mounted) routes_.push_back(std::move(m));
  // All routes are re-sorted on each mount. The stable sort keeps earlier-mounted routes ahead of
  // equally ranked later ones.
  std::stable_sort(routes_.begin(), routes_.end(),
                   [](const MountedRoute& a, const MountedRoute& b) { return a.pattern.ranks_before(b.pattern); });
  return {};
}

std::vector<const MountedRoute*> Router::matching(const Request& request) const {
  std::vector<const MountedRoute*> found;
  for (const MountedRoute& m : routes_) {
    // A GET route also answers HEAD. The returned pointers point into routes_, which a later mount
    // reorders.
    const bool method = m.route.method == request.method ||
                        (m.route.method == Method::Get && request.method == Method::Head);
    if (method && m.pattern.matches(request.segments, nullptr)) found.push_back(&m);
  }
  return found;
}

}  // namespace platform::web
