// The two computations of a pass: the model's 26 metrics and the
// propagation of the standard deviations, on the worked examples.
#include "model/model.h"
#include "model/propagation.h"

#include <benchmark/benchmark.h>

namespace {

// Each iteration evaluates one eye, so the items per second reported are evaluations per second.
void evaluate_metrics(benchmark::State& state) {
  const auto arithmetic = static_cast<talvore::ArithmeticFlavour>(state.range(0));
  talvore::WavefrontSummary summary{0.1f, 0.3f, 5.0f};
  for (auto _ : state) {
    // Makes the compiler assume that the summary may have changed, so it can neither fold the
    // constants nor move the call out of the loop.
    benchmark::DoNotOptimize(summary);
    benchmark::DoNotOptimize(
        talvore::evaluate_metrics(summary, talvore::LightCondition::white, arithmetic));
  }
  state.SetItemsProcessed(state.iterations());
}
// Each Arg registers a run of its own, and the function casts the number back to the flavour.
BENCHMARK(evaluate_metrics)
    ->Arg(static_cast<int>(talvore::ArithmeticFlavour::reference))
    ->Arg(static_cast<int>(talvore::ArithmeticFlavour::dos))
    ->ArgName("dos");

void propagate_uncertainty(benchmark::State& state) {
  const auto arithmetic = static_cast<talvore::ArithmeticFlavour>(state.range(0));
  talvore::WavefrontSummary summary{0.1f, 0.3f, 4.0f};
  talvore::WavefrontUncertainty uncertainty{0.05f, 0.1f};
  // Variables rather than literals in the call, so that the loop can hide their values from the
  // compiler as it does the summary's.
  float a1 = -1.0f;
  float a2 = -1.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(summary);
    benchmark::DoNotOptimize(uncertainty);
    benchmark::DoNotOptimize(a1);
    benchmark::DoNotOptimize(a2);
    benchmark::DoNotOptimize(
        talvore::propagate_uncertainty(summary, uncertainty, a1, a2, arithmetic));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(propagate_uncertainty)
    ->Arg(static_cast<int>(talvore::ArithmeticFlavour::reference))
    ->Arg(static_cast<int>(talvore::ArithmeticFlavour::dos))
    ->ArgName("dos");

}  // namespace
