// talvore-batch: the metrics, and with standard deviations their
// uncertainties, for every eye of a table.
#include "batch/command.h"
#include "console/io.h"

#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  talvore::prepare_standard_streams();
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return talvore::batch::run_command(args, talvore::batch::talvore_batch, {});
}
