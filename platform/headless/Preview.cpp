#include "platform/headless/Preview.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/headless/ScriptLine.h"

namespace kota::platform {

namespace {

namespace fs = std::filesystem;

// A directory of its own under the system's temporary folder, removed with everything in it
// when this goes; while it lives, the process works in it.
class PreviewDirectory {
 public:
  explicit PreviewDirectory(std::string& error) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "kota-preview-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      error = "cannot make a scratch directory in " + base.string() + ": " + std::strerror(errno);
      return;
    }
    path_ = pattern;
    // O_PATH: the way back needs no permission to read the directory.
    home_ = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (home_ < 0 || chdir(path_.c_str()) != 0) {
      error = "cannot work in " + path_.string() + ": " + std::strerror(errno);
      Leave();
    }
  }
  ~PreviewDirectory() { Leave(); }
  PreviewDirectory(const PreviewDirectory&) = delete;
  PreviewDirectory& operator=(const PreviewDirectory&) = delete;

  const fs::path& Path() const { return path_; }

 private:
  void Leave() {
    if (home_ >= 0) {
      if (fchdir(home_) != 0) std::perror("fchdir");
      close(home_);
      home_ = -1;
    }
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove_all(path_, ec);
      path_.clear();
    }
  }

  fs::path path_;
  int home_ = -1;
};

Statement Output(StatementKind kind, const std::string& path) {
  Statement st;
  st.kind = kind;
  st.line = 0;  // no script line wrote it: messages name the program alone
  st.path = fs::absolute(path).string();
  st.pointer = false;
  return st;
}

}  // namespace

int RunPreview(const PreviewRequest& request, const Program& program) {
  const Reporter report = request.options.report ? request.options.report : ReportToStandardError;
  const std::string prefix = MessagePrefix(request.options.scriptName, 0);
  std::string error;
  if (std::FILE* f = ScriptLine::OpenStream(request.stream, error)) {
    std::fclose(f);
  } else {
    report(prefix + "cannot read " + error);
    return ExitBadScript;
  }

  // Every path is taken from where the preview was asked for, before it moves.
  Script script;
  script.statements.push_back(Output(StatementKind::HostFile, request.stream));
  if (request.png) script.statements.push_back(Output(StatementKind::Screenshot, *request.png));
  if (request.dump) script.statements.push_back(Output(StatementKind::Dump, *request.dump));
  if (request.text) script.statements.push_back(Output(StatementKind::Text, *request.text));
  std::vector<fs::path> carried;
  for (const std::string& name : request.carried) {
    std::error_code ec;
    // Only a regular file: a named pipe would block the copy.
    if (fs::is_regular_file(name, ec)) carried.push_back(fs::absolute(name));
  }

  PreviewDirectory scratch(error);
  if (scratch.Path().empty()) {
    report(prefix + error);
    return ExitBadScript;
  }
  for (const fs::path& from : carried) {
    std::error_code ec;
    // A copy that fails leaves the preview without that file, as if it were not there.
    fs::copy_file(from, scratch.Path() / from.filename(), ec);
  }
  for (const auto& [name, contents] : request.written) {
    // One that fails is made by the program as usual.
    std::ofstream(scratch.Path() / name, std::ios::binary)
        .write(contents.data(), static_cast<std::streamsize>(contents.size()));
  }
  return RunHeadless(script, request.options, program);
}

}  // namespace kota::platform
