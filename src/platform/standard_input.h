// The process's standard input as a file that is read once, in binary.
#ifndef KVA2ZEB_PLATFORM_STANDARD_INPUT_H_
#define KVA2ZEB_PLATFORM_STANDARD_INPUT_H_

#include <cstddef>
#include <string>

#include "host/file_system.h"

namespace kva2zeb {

class StandardInput : public InputFile {
 public:
  bool read(char* buffer, std::size_t size, std::size_t* got,
            std::string* err) override;

 private:
  bool exact_ = false;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_PLATFORM_STANDARD_INPUT_H_
