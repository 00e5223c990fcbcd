// A diagnostic that says what happened on its first line and the next step
// on a line of its own, so that every layer's messages share one form; and
// the one rule of their plurals.
#ifndef KVA2ZEB_HOST_HINT_H_
#define KVA2ZEB_HOST_HINT_H_

#include <cstddef>
#include <string>

namespace kva2zeb {

// A diagnostic whose next step stands on a line of its own after the line
// that says what happened, as "hint: NEXT STEP". what may hold hints
// already; the new one comes after them.
std::string with_hint(const std::string& what, const std::string& next_step);

// one for a count of 1, many for any other: "file" or "files".
const char* one_or_many(std::size_t n, const char* one, const char* many);

// diagnostic with more put at the end of its first line, before its hints.
std::string with_more_said(const std::string& diagnostic,
                           const std::string& more);

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_HINT_H_
