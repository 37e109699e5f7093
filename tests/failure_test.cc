#include "base/failure.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(IoErrorMessageTest, TableAndFallback) {
  const std::pair<int, std::string> cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {32, "I/O error 32"},
      {0, "I/O error 0"},
      {-7, "I/O error -7"},
      {1, "I/O error 1"},
      {102, "I/O error 102"},
  };
  for (const auto& [code, message] : cases) EXPECT_EQ(IoErrorMessage(code), message) << code;
}

TEST(RaiseIoErrorTest, CarriesCodeMessageAndPlace) {
  try {
    RaiseIoError(5);
    FAIL() << "RaiseIoError returned";
  } catch (const EInOutError& failure) {
    EXPECT_EQ(failure.Code(), 5);
    EXPECT_EQ(failure.Message(), "File access denied");
    EXPECT_STREQ(failure.TypeName(), "EInOutError");
    EXPECT_NE(failure.RaisedAt(), 0u);
  }
}

TEST(DefaultFailureReportTest, Shape) {
  EInOutError io(28);
  io.SetRaisedAt(0x12abcdef);
  EXPECT_EQ(DefaultFailureReport(io, "quorvel.exe"),
            "Exception EInOutError in module quorvel.exe at 12ABCDEF.\nI/O error 28.");

  Exception with_stop("Done.");
  EXPECT_EQ(DefaultFailureReport(with_stop, "q"),
            "Exception Exception in module q at 00000000.\nDone.");
  Exception empty("");
  EXPECT_EQ(DefaultFailureReport(empty, "q"), "Exception Exception in module q at 00000000.\n");
}

}  // namespace
}  // namespace quorvel
