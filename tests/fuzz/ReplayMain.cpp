// The replayer of a fuzz target: runs LLVMFuzzerTestOneInput once for every file named on
// the command line and every file of the folders named there (not recursively), so a
// finding or a seed folder is replayed without the fuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size);

static bool ReplayFile(const std::filesystem::path &Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    std::fprintf(stderr, "cannot read %s\n", Path.c_str());
    return false;
  }
  std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  // A block of its own, so a read past the input's end is a read past an allocation.
  uint8_t *Copy = new uint8_t[Bytes.size() + (Bytes.empty() ? 1 : 0)];
  std::copy(Bytes.begin(), Bytes.end(), Copy);
  LLVMFuzzerTestOneInput(Copy, Bytes.size());
  delete[] Copy;
  return true;
}

int main(int Argc, char **Argv) {
  size_t Count = 0;
  bool Ok = true;
  for (int I = 1; I < Argc; I++) {
    std::filesystem::path Path(Argv[I]);
    std::error_code Error;
    if (std::filesystem::is_directory(Path, Error)) {
      std::vector<std::filesystem::path> Files;
      for (const auto &Entry : std::filesystem::directory_iterator(Path)) {
        if (Entry.is_regular_file() && Entry.path().filename().string()[0] != '.') Files.push_back(Entry.path());
      }
      std::sort(Files.begin(), Files.end());
      for (const auto &File : Files) {
        Ok = ReplayFile(File) && Ok;
        Count++;
      }
    } else {
      Ok = ReplayFile(Path) && Ok;
      Count++;
    }
  }
  std::printf("replayed %zu inputs\n", Count);
  return Ok ? 0 : 1;
}
