// am4setup-emu image: decoded pictures are written as PNG files, refusals name the status
// and exit with 1, and hostile files never crash the command.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "emu/program/ImageCommand.h"

namespace {

// Runs the image command inside the test process on small JPEG files and checks its exit code, its
// captured output and the PNG it writes. Each test gets a fresh temporary directory for its
// pictures, removed again afterwards. The JPEGs come from the external cjpeg program, so it must
// be on the PATH.
struct CommandRun {
  int Code;
  std::string Out, Err;
};

// Args is taken by value because argv needs writable strings: the pointers refer into this local
// copy, which must not be resized once they are collected. No program name is added, so an empty
// list gives an argument count of 0.
CommandRun RunImage(std::vector<std::string> Args) {
  std::vector<char *> Argv;
  for (std::string &A : Args) Argv.push_back(A.data());
  std::ostringstream Out, Err;
  int Code = emu::RunImageCommand((int)Argv.size(), Argv.data(), Out, Err);
  return {Code, Out.str(), Err.str()};
}

class ImageCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char Template[] = "/tmp/am4imagecmdXXXXXX";
    Dir_ = mkdtemp(Template);
  }
  void TearDown() override { std::system(("rm -rf " + Dir_).c_str()); }

  // A 40 x 24 baseline JPEG made by cjpeg (extra options appended).
  std::string MakeJpeg(const std::string &Name, const std::string &Options) {
    std::string Ppm = Dir_ + "/in.ppm", Jpg = Dir_ + "/" + Name;
    std::ofstream Out(Ppm, std::ios::binary);
    Out << "P6\n40 24\n255\n";
    // Red stays 200 and blue 30, while green climbs by 6 per column from 0 to 234, so all rows are
    // alike.
    for (int I = 0; I < 40 * 24; I++) Out.put((char)200).put((char)(I % 40 * 6)).put((char)30);
    Out.close();
    EXPECT_EQ(std::system(("cjpeg " + Options + " -outfile " + Jpg + " " + Ppm).c_str()), 0);
    return Jpg;
  }

  std::string Dir_;
};

TEST_F(ImageCommandTest, ABaselineJpegIsWrittenAsAPngOfItsSize) {
  std::string Jpg = MakeJpeg("logo.jpg", "-sample 2x2,1x1,1x1");
  std::string Png = Dir_ + "/out.png";
  CommandRun R = RunImage({Jpg, "-o", Png});
  ASSERT_EQ(R.Code, 0) << R.Err;
  EXPECT_NE(R.Out.find("JPEG 40 x 24"), std::string::npos) << R.Out;
  cairo_surface_t *S = cairo_image_surface_create_from_png(Png.c_str());
  ASSERT_EQ(cairo_surface_status(S), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(S), 40);
  EXPECT_EQ(cairo_image_surface_get_height(S), 24);
  // Cairo stores a pixel as a native-endian 32-bit word with alpha on top and red next, so the
  // shifts hold on either byte order. The margin of 8 allows for JPEG loss.
  uint32_t Pixel = *(uint32_t *)(void *)cairo_image_surface_get_data(S);
  EXPECT_EQ(Pixel >> 24, 0xFFu);
  EXPECT_NEAR((int)(Pixel >> 16 & 0xFF), 200, 8);
  cairo_surface_destroy(S);
}

TEST_F(ImageCommandTest, RefusalsNameTheStatusAndExitWithOne) {
  std::string Progressive = MakeJpeg("p.jpg", "-progressive");
  CommandRun R = RunImage({Progressive});
  EXPECT_EQ(R.Code, 1);
  EXPECT_NE(R.Err.find("refused"), std::string::npos) << R.Err;
  EXPECT_NE(R.Err.find("EFI_UNSUPPORTED"), std::string::npos) << R.Err;
  // Restart intervals: refused by the setup's build, decoded by the logo build.
  std::string Restarts = MakeJpeg("r.jpg", "-restart 1 -sample 2x2,1x1,1x1");
  EXPECT_EQ(RunImage({Restarts}).Code, 1);
  EXPECT_EQ(RunImage({Restarts, "--logo"}).Code, 0);
  // Code 2 is for a missing argument or a file that does not exist, while 1 is for a picture that
  // was read and refused.
  EXPECT_EQ(RunImage({}).Code, 2);
  EXPECT_EQ(RunImage({Dir_ + "/missing.jpg"}).Code, 2);
}

TEST_F(ImageCommandTest, DamagedFilesAreRefusedOrDecodedButNeverCrash) {
  std::string Jpg = MakeJpeg("d.jpg", "-sample 2x2,1x1,1x1");
  std::ifstream In(Jpg, std::ios::binary);
  std::vector<char> Good((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  // The fixed seed repeats the same damage on each run, so a failing round number can be
  // reproduced.
  std::mt19937 Random(99);
  for (int Round = 0; Round < 40; Round++) {
    std::vector<char> Bad = Good;
    for (int I = 0; I < 4; I++) Bad[Random() % Bad.size()] = (char)Random();
    // Every fifth round also cuts the file to between 1 byte and its full length; the + 1 keeps it
    // from becoming empty.
    if (Round % 5 == 0) Bad.resize(Random() % Bad.size() + 1);
    std::string Path = Dir_ + "/bad.bin";
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the command opens it.
    std::ofstream(Path, std::ios::binary).write(Bad.data(), (std::streamsize)Bad.size());
    std::vector<std::string> Args = {Path};
    if (Round % 2) {
      Args.push_back("--logo");
    } else {
      Args.insert(Args.end(), {"-o", Dir_ + "/bad.png"});
    }
    int Code = RunImage(Args).Code;
    EXPECT_TRUE(Code == 0 || Code == 1) << Round;
  }
}

}  // namespace
