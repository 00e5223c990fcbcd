// A directory close by name to one that is not there, for "did you mean",
// and the one that a path lost its backslashes from.
#ifndef KVA2ZEB_RUN_DIRECTORY_SUGGESTION_H_
#define KVA2ZEB_RUN_DIRECTORY_SUGGESTION_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "drives/dos_drive.h"

namespace kva2zeb {

// How many letters, ASCII case aside, must be put in, left out or changed
// to make one name of the other; limit + 1 for any more than limit.
std::size_t letters_apart(std::string_view a, std::string_view b,
                          std::size_t limit);

// The directory beside the missing one at search, a DOS path that ends in
// a separator, whose name is one or two letters off, the closest first, as
// DOS writes it; empty when there is none.
std::string close_directory(const std::string& search, DosDrives* drives);

// The directory that dos_path, such as C:TOOLSICONS, names once the
// backslashes that a shell took out are put back, as DOS writes it
// (C:\TOOLS\ICONS); empty where no directory of its drive fits.
std::string directory_without_backslashes(const std::string& dos_path,
                                          DosDrives* drives);

}  // namespace kva2zeb

#endif  // KVA2ZEB_RUN_DIRECTORY_SUGGESTION_H_
