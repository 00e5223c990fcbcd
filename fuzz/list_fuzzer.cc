// Any bytes, as one list line and as a whole list file, give entries whose
// fields fit their widths; and every way of counting their line ends that
// the processor has gives what the plain loop gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/app_list.h"
#include "formats/line_end_count.h"
#include "formats/utf16_text.h"
#include "run/manager_files.h"
#include "testing/fake_drive_roots.h"
#include "testing/fake_file_system.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

bool has_any_of(const std::string& text, const std::string& bytes) {
  return text.find_first_of(bytes) != std::string::npos;
}

void check_entry(const kva2zeb::ListEntry& entry) {
  using namespace kva2zeb;
  const std::string nul(1, '\0');
  for (const ListFieldLayout& f : kListFields) {
    const std::string& value = entry.*f.entry_text;
    check(value.size() < f.list_size);
    check(!has_any_of(value, nul));
  }
  check(!has_any_of(entry.path, std::string(kListWhitespace)));
  check(!has_any_of(entry.name, ","));
}

// What each way gives over the input, from each starting state, with and
// without the stop at an empty line, is what the last, the plain loop,
// gives.
void check_line_end_counters(const std::string& input) {
  using namespace kva2zeb;
  const std::vector<LineEndCounter> ways = line_end_counters_here();
  const char* const begin = input.data();
  const char* const end = begin + input.size();
  for (bool stop : {false, true}) {
    for (bool start : {false, true}) {
      bool want_start = start;
      std::size_t want_count = 0;
      const char* want_at =
          ways.back().count(begin, end, stop, &want_start, &want_count);
      for (const LineEndCounter& way : ways) {
        bool got_start = start;
        std::size_t got_count = 0;
        check(way.count(begin, end, stop, &got_start, &got_count) == want_at);
        check(got_count == want_count);
        check(want_at != end || got_start == want_start);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace kva2zeb;
  const std::string input(reinterpret_cast<const char*>(data), size);
  check_line_end_counters(input);

  ListEntry line_entry;
  parse_list_line(input, &line_entry);
  check_entry(line_entry);

  FakeFileSystem fs;
  fs.add_file("/c/_dat/dosapp.lst", input);
  DosDrives drives(&fs, fake_drive_c());
  std::vector<ListEntry> table;
  UnreadLines unread;
  std::string err;
  check(read_app_list(&drives, &table, &unread, &err));
  check(table.size() <= MAX_LIST_ENTRIES);
  for (const ListEntry& entry : table) {
    check_entry(entry);
    // The reader drops CR bytes and ends at a Ctrl-Z.
    check(!has_any_of(entry.name + entry.path + entry.tail, "\r\n\x1a"));
  }
  // Only a full table has lines past it; an empty line follows the table
  // and whatever lines are past it.
  check(unread.past_entry_limit == 0 || table.size() == MAX_LIST_ENTRIES);
  check(unread.empty_line == 0 ||
        unread.empty_line == table.size() + unread.past_entry_limit + 1);
  check(unread.empty_line != 0 || unread.after_empty_line == 0);
  // Text without line ends is a single line, split as parse_list_line
  // splits it, unless it is UTF-8 or UTF-16 that the reader turns into code
  // page 437.
  const bool utf8 = input.rfind(kUtf8ByteOrderMark, 0) == 0;
  std::size_t mark_size = 0;
  const bool utf16 =
      utf16_form(input.substr(0, kUtf16Probe), &mark_size) != TextForm::kBytes;
  if (!utf8 && !utf16 && !input.empty() && !has_any_of(input, "\r\n\x1a")) {
    check(table.size() == 1);
    for (const ListFieldLayout& f : kListFields) {
      check(table[0].*f.entry_text == line_entry.*f.entry_text);
    }
    check(table[0].cut_fields == line_entry.cut_fields);
    check(table[0].cut_at_nul == line_entry.cut_at_nul);
  }
  return 0;
}
