// An open file that hands out its text a few bytes at a time, so that a
// reader is tested at every place where a read may end.
#ifndef KVA2ZEB_TESTING_PIECE_FILE_H_
#define KVA2ZEB_TESTING_PIECE_FILE_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "host/file_system.h"

namespace kva2zeb {

class PieceFile : public InputFile {
 public:
  // At most piece bytes per read.
  PieceFile(std::string text, std::size_t piece)
      : text_(std::move(text)), piece_(piece) {}

  bool read(char* buffer, std::size_t size, std::size_t* got,
            std::string*) override {
    *got = text_.copy(buffer, std::min(size, piece_), at_);
    at_ += *got;
    return true;
  }

 private:
  std::string text_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTING_PIECE_FILE_H_
