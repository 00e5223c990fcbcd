/*
 * Guesses which directory was meant when a path names none. One way lists the missing directory's
 * parent and keeps the name with the smallest edit distance; the other walks down from the drive's
 * root, matching listed names against the run-together text. Both look up a name that fits before
 * using it, so that only directories are proposed.
 */
#include "run/directory_suggestion.h"

#include <algorithm>
#include <vector>

#include "dos/dos_names.h"

namespace kva2zeb {

// Edit distance in a single row: after pass i, row[j] is the cost of turning the first i letters
// of a into the first j of b. TOLS and TOOLS are 1 apart.
std::size_t letters_apart(std::string_view a, std::string_view b,
                          std::size_t limit) {
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) >
      limit) {
    return limit + 1;
  }
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before row[j] is overwritten, because the next column needs it as its diagonal.
      const std::size_t above = row[j];
      const bool same = fold_dos_char(a[i - 1]) == fold_dos_char(b[j - 1]);
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return std::min(row[b.size()], limit + 1);
}

std::string close_directory(const std::string& search, DosDrives* drives) {
  constexpr std::size_t kLettersOff = 2;
  const std::string dir = search.substr(0, search.size() - 1);
  const std::size_t cut = dir.find_last_of(":\\/");
  const std::string parent =
      cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
  const std::string missing = dir.substr(parent.size());
  std::vector<std::string> names;
  std::string ignored;
  if (missing.empty() || !drives->list_directory(parent, &names, &ignored)) {
    return std::string();
  }
  std::string best;
  std::size_t best_apart = kLettersOff + 1;
  for (const std::string& name : names) {
    const std::size_t apart = letters_apart(missing, name, kLettersOff);
    // best_apart starts at 3, which also turns away the over-limit answer. A tie keeps the name
    // listed first, and a plain file never lowers best_apart, so it can't hide a directory further
    // off.
    if (apart == 0 || apart >= best_apart) continue;
    FileInfo info;
    std::string shown_as;
    if (drives->find(parent + name, &info, &shown_as, &ignored) ==
            Lookup::kFound &&
        info.kind == FileInfo::Kind::kDirectory) {
      best = fold_dos_case(parent + name);
      best_apart = apart;
    }
  }
  return best;
}

namespace {

// A path below dir (a DOS path that ends in a separator) whose names, put
// one after the other, make rest; appended to *found. Each name must be a
// directory there.
bool directories_making(const std::string& dir, const std::string& rest,
                        DosDrives* drives, std::size_t depth,
                        std::string* found) {
  constexpr std::size_t kDeepest = 8;
  // Tested ahead of the depth limit, so a path of exactly eight names still succeeds.
  if (rest.empty()) return true;
  std::vector<std::string> names;
  std::string ignored;
  if (depth == kDeepest || !drives->list_directory(dir, &names, &ignored)) {
    return false;
  }
  for (const std::string& name : names) {
    if (name.size() > rest.size() ||
        letters_apart(name, rest.substr(0, name.size()), 0) != 0) {
      continue;
    }
    FileInfo info;
    std::string shown_as;
    if (drives->find(dir + name, &info, &shown_as, &ignored) !=
            Lookup::kFound ||
        info.kind != FileInfo::Kind::kDirectory) {
      continue;
    }
    std::string below;
    // A dead end moves on to the next name: for TOOLSICONS, TOOL leaves SICONS, and if nothing
    // fits that, TOOLS can still match and leave ICONS.
    if (directories_making(dir + name + "\\", rest.substr(name.size()), drives,
                           depth + 1, &below)) {
      *found = fold_dos_case(name) + (below.empty() ? "" : "\\" + below);
      return true;
    }
  }
  return false;
}

}  // namespace

std::string directory_without_backslashes(const std::string& dos_path,
                                          DosDrives* drives) {
  // A bare C: is refused, since its empty rest would match at once and give the root.
  if (dos_path.size() < 3 || dos_path[1] != ':') return std::string();
  const std::string drive = fold_dos_case(dos_path.substr(0, 2)) + "\\";
  std::string found;
  if (!directories_making(drive, dos_path.substr(2), drives, 0, &found)) {
    return std::string();
  }
  return drive + found;
}

}  // namespace kva2zeb
