// Runs a fuzz target once on each input it is given, where no libFuzzer
// drives it: each file named on the command line, and each regular file of
// each directory named there, in name order. A crash or a failed check ends
// the run as it would end the fuzzer, so that the corpus replays under CTest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size);

namespace {

namespace fs = std::filesystem;

// An empty directory is an error, so that a corpus that went missing does
// not pass without running anything.
bool collect_inputs(const fs::path& arg, std::vector<fs::path>* inputs,
                    std::string* err) {
  std::error_code ec;
  if (fs::is_regular_file(arg, ec)) {
    inputs->push_back(arg);
    return true;
  }
  if (!fs::is_directory(arg, ec)) {
    *err = arg.string() + ": no such file or directory";
    return false;
  }
  std::vector<fs::path> files;
  for (fs::directory_iterator it(arg, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) {
    *err = arg.string() + ": " + ec.message();
    return false;
  }
  if (files.empty()) {
    *err = arg.string() + ": no inputs";
    return false;
  }
  std::sort(files.begin(), files.end());
  inputs->insert(inputs->end(), files.begin(), files.end());
  return true;
}

bool read_input(const fs::path& path, std::string* bytes, std::string* err) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    bytes->assign(std::istreambuf_iterator<char>(in),
                  std::istreambuf_iterator<char>());
  }
  if (!in.is_open() || in.bad()) {
    *err = path.string() + ": cannot be read";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " FILE_OR_DIRECTORY...\n";
    return 2;
  }
  std::vector<fs::path> inputs;
  std::string err;
  for (int i = 1; i < argc; ++i) {
    if (!collect_inputs(argv[i], &inputs, &err)) {
      std::cerr << argv[0] << ": " << err << "\n";
      return 1;
    }
  }
  for (const fs::path& input : inputs) {
    std::string bytes;
    if (!read_input(input, &bytes, &err)) {
      std::cerr << argv[0] << ": " << err << "\n";
      return 1;
    }
    // Named before it runs, so that a crash shows which input it was.
    std::cout << input.string() << std::endl;
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           bytes.size());
  }
  std::cout << "inputs replayed: " << inputs.size() << "\n";
  return 0;
}
