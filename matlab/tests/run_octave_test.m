function run_octave_test(file)
% Runs the test blocks of FILE (%!test, %!error, ...) and ends Octave with
% the verdict as its exit status: 0 when every test passed; 77 when every
% test that did not pass was skipped for a tool this machine lacks, unless
% TALVORE_REQUIRE_ALL_TESTS=1; 1 otherwise. The verdict comes from the tests'
% results, not from what Octave writes on standard error.
  [passed, total, ~, ~, skipped, runtime_skipped] = test(file, 'quiet', stdout);
  not_run = skipped + runtime_skipped;
  printf('%s: %d of %d tests passed, %d skipped\n', file, passed, total, not_run);
  if passed == total && total > 0 && not_run == 0
    exit(0);
  elseif passed == total && not_run > 0 && ~strcmp(getenv('TALVORE_REQUIRE_ALL_TESTS'), '1')
    exit(77);
  end
  exit(1);
end
