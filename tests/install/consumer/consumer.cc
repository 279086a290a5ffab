// Uses the public headers of the installed library and prints the worked
// example (white light, c40 0.1, hoa 0.3, pupil 5 mm; standard deviations
// 0.05 and 0.1 at pupil 4 mm for max_mt_8) with two decimals, then the
// assessment of an eye with a large c40, as a text and as keys.
#include <talvore/model/model.h>
#include <talvore/model/plausibility.h>
#include <talvore/uncertainty/propagation.h>  // its earlier place, still served

#include <cstdio>

int main() {
  const talvore::WavefrontSummary eye{0.1f, 0.3f, 5.0f};
  const auto result = talvore::evaluate_metrics(eye, talvore::LightCondition::white);
  std::printf("%s %.2f\n", talvore::metric_name(talvore::MetricKey::max_mt_8).data(),
              static_cast<double>(result.values[talvore::MetricKey::max_mt_8]));

  const talvore::WavefrontSummary measured{0.1f, 0.3f, 4.0f};
  const auto propagated = talvore::propagate_uncertainty(measured, {0.05f, 0.1f}, -1.0f, -1.0f);
  std::printf("sd %.2f\n", static_cast<double>(propagated.uncertainty.sd_metric));

  const talvore::WavefrontSummary doubtful{0.3f, 0.35f, 4.0f};
  const auto doubtful_result = talvore::evaluate_metrics(doubtful, talvore::LightCondition::white);
  const auto assessment =
      talvore::assess_plausibility(doubtful, doubtful_result.terms, doubtful_result.values);
  std::printf("%s\n%s\n", talvore::plausibility_text(assessment).c_str(),
              talvore::plausibility_keys(assessment).c_str());
  return 0;
}
