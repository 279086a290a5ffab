// The float writer of talvore-batch on one core, by its parts: Dragonbox's
// search for the shortest digits alone, the whole writer (the search and our
// text), and std::to_chars for comparison. The values are those a table's
// rows write: the model terms and the 26 metrics of eyes drawn as the
// throughput benchmark draws them, written in row order. Best of five runs.
//
//   talvore_float_writer_bench [EYES]      (default 100000)
#include "batch/shortest_float.h"
#include "model/model.h"

#include <dragonbox/dragonbox.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

std::vector<float> row_values(std::size_t eyes) {
  std::mt19937 random(1);
  std::uniform_real_distribution<double> hoa(0.05, 0.6);
  std::uniform_real_distribution<double> share(-1.0, 1.0);
  std::uniform_real_distribution<double> pupil(4.0, 6.0);
  std::vector<float> values;
  for (std::size_t i = 0; i < eyes; ++i) {
    const double h = hoa(random);
    const talvore::WavefrontSummary summary{static_cast<float>(share(random) * h),
                                            static_cast<float>(h),
                                            static_cast<float>(pupil(random))};
    const auto light =
        random() % 2 == 0 ? talvore::LightCondition::white : talvore::LightCondition::monochromatic;
    const talvore::MetricsResult result = talvore::evaluate_metrics(summary, light);
    for (const float v : {result.terms.hoa_beta, result.terms.alpha, result.terms.beta}) {
      if (std::isfinite(v)) values.push_back(v);
    }
    for (const float v : result.values) {
      if (std::isfinite(v)) values.push_back(v);
    }
  }
  return values;
}

template <class Write>
void measure(const char* what, const std::vector<float>& values, Write write) {
  double best = 1e30;
  std::uint64_t check = 0;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    check = 0;
    for (const float v : values) check += write(v);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  std::printf("%-34s %6.2f ns a value  (%zu values, check %llu)\n", what,
              best / static_cast<double>(values.size()) * 1e9, values.size(),
              static_cast<unsigned long long>(check));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t eyes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const std::vector<float> values = row_values(eyes);
  measure("Dragonbox to_decimal alone", values, [](float v) {
    const auto decimal = jkj::dragonbox::to_decimal(v, jkj::dragonbox::policy::sign::ignore,
                                                    jkj::dragonbox::policy::trailing_zero::ignore);
    return std::uint64_t{decimal.significand} + static_cast<std::uint64_t>(decimal.exponent);
  });
  char text[64];
  measure("write_shortest_float", values, [&text](float v) {
    const char* end = talvore::batch::write_shortest_float(text, v);
    return static_cast<std::uint64_t>(end - text) + static_cast<unsigned char>(text[2]);
  });
  measure("std::to_chars", values, [&text](float v) {
    const char* end = std::to_chars(text, text + sizeof text, v).ptr;
    return static_cast<std::uint64_t>(end - text) + static_cast<unsigned char>(text[2]);
  });
  return 0;
}
