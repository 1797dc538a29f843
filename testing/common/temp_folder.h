// A fresh folder under the system's temporary directory ($TMPDIR, else /tmp),
// removed with everything in it when the object goes. Every test, archive
// writer and benchmark that needs scratch space makes it with this class, so
// that no run leaves a folder behind.
//
//   testing_tools::TempFolder folder("stream");  // e.g. /tmp/stream-Xa81Qz
//   write_archive(folder.path());
//   folder.write_file("app/Tovrel.toml", "[default]\n");
#pragma once

#include <string>
#include <string_view>

namespace testing_tools {

class TempFolder {
 public:
  // The folder's name is `prefix`, a dash and six random characters. Throws
  // std::runtime_error when it cannot be made.
  explicit TempFolder(std::string_view prefix = "tovrel");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's path with every link resolved, so that it compares equal to
  // what the system reports for it (a current directory, a found file).
  const std::string& path() const { return path_; }
  // The path of `relative` inside the folder; nothing is made.
  std::string file(std::string_view relative) const;
  // Makes the folder `relative` inside, with its parents; returns its path.
  std::string make_folder(std::string_view relative) const;
  // Writes `text` to the file `relative` inside, making its parents; returns
  // its path.
  std::string write_file(std::string_view relative, std::string_view text) const;

 private:
  std::string path_;
};

}  // namespace testing_tools
