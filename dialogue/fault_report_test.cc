// Each DOS arithmetic fault ends the program with its coded report and exit
// status, after the pending output line; no fault writes nothing.
#include "dialogue/fault_report.h"

#include "console/test_console.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace talvore {
namespace {

struct FaultCase {
  ArithmeticFault fault;
  std::string_view errors;
  std::optional<int> status;
};

TEST(FaultReport, EachFaultEndsWithItsCodedReport) {
  const FaultCase cases[] = {
      {ArithmeticFault::none, "", std::nullopt},
      {ArithmeticFault::negative_square_root,
       "\r\nrun-time error M6201: MATH\r\n- sqrt: DOMAIN error\r\n", 1},
      {ArithmeticFault::invalid_operation,
       "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n", 129},
      {ArithmeticFault::division_by_zero,
       "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by 0\r\n", 131},
      {ArithmeticFault::overflow,
       "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n", 132},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    testing::TestConsole test("", testing::dos_crlf);
    const testing::RunResult result = test.run([&](Console& console) {
      write_text_line(console, "      a2 of the METRIC of interest");
      end_on_arithmetic_fault(console, c.fault);
    });
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.errors, c.errors);
    // The pending line end leaves before the report; without a fault it is
    // still pending.
    EXPECT_EQ(result.output, c.status ? "      a2 of the METRIC of interest\r\n"
                                      : "      a2 of the METRIC of interest");
  }
}

TEST(FaultReport, ArithmeticFollowsTheConventions) {
  EXPECT_EQ(arithmetic_of(*testing::TestConsole("", testing::dos_crlf).console),
            ArithmeticFlavour::dos);
  EXPECT_EQ(arithmetic_of(*testing::TestConsole("", testing::reference_crlf).console),
            ArithmeticFlavour::reference);
}

}  // namespace
}  // namespace talvore
