/*
 * Checks flag values and words what is wrong with them. The path checks ask the file system
 * through error codes, so a path that cannot be read comes back as an answer and not as an
 * exception. They create and open nothing, so their answer holds only for the moment of the call.
 */
#include "app/app_lib/flags.h"

#include <charconv>
#include <system_error>

#include "app/app_lib/script_parse.h"

namespace lb::flags {

namespace fs = std::filesystem;

namespace {

std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out.append(text);
  out.push_back('"');
  return out;
}

}  // namespace

std::optional<int64_t> wholeNumber(std::string_view text, int64_t least, int64_t most) {
  // The sign is set aside only for the digit check; the parse below reads the whole text, so "-5"
  // gives -5 while "-" alone is refused here.
  const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
  if (digits.empty()) return std::nullopt;
  for (const char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for int64_t fails here, before the range is compared.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < least || value > most) return std::nullopt;
  return value;
}

std::string needsWholeNumber(std::string_view text, int64_t least, int64_t most) {
  return "needs a whole number from " + std::to_string(least) + " to " + std::to_string(most) +
         ", got " + quoted(text);
}

std::string folderProblem(const fs::path& dir) {
  std::error_code ec;
  const auto status = fs::status(dir, ec);
  if (dir.empty()) return "needs a folder";
  if (!fs::exists(status)) return "names no folder: " + dir.string() + " does not exist";
  if (!fs::is_directory(status)) return "needs a folder: " + dir.string() + " is not one";
  return {};
}

std::string resourceFolderProblem(const fs::path& dir) {
  // Goes first so that a missing folder is reported as missing, not as one without scenes.
  if (std::string problem = folderProblem(dir); !problem.empty()) return problem;
  std::error_code ec;
  if (!fs::is_directory(dir / "scenes", ec))
    return "needs the game's resource folder: " + dir.string() + " has no scenes folder";
  return {};
}

std::string dataFolderProblem(const fs::path& dir) {
  // An empty path would otherwise pass below as a folder yet to be made.
  if (dir.empty()) return "needs a folder";
  std::error_code ec;
  const auto status = fs::status(dir, ec);
  if (fs::exists(status) && !fs::is_directory(status))
    return "needs a folder: " + dir.string() + " is not one";
  return {};
}

std::string outputFileProblem(const fs::path& file) {
  if (file.empty()) return "needs a file";
  std::error_code ec;
  if (fs::is_directory(file, ec)) return "needs a file: " + file.string() + " is a folder";
  const fs::path folder = file.parent_path();
  // A bare name such as "out.txt" has no parent path and means the working folder, so there is no
  // folder to look for.
  if (!folder.empty() && !fs::is_directory(folder, ec))
    return "cannot write " + file.string() + ": the folder " + folder.string() + " does not exist";
  return {};
}

std::string hostPortProblem(std::string_view text) {
  if (script::parseHostPort(text)) return {};
  return "needs HOST[:PORT] (" + std::string(script::kHostPortForm) + "), got " + quoted(text);
}

}  // namespace lb::flags
