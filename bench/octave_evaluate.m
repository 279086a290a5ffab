function octave_evaluate(build, repetitions, count)
% talvore.evaluate in Octave on 1,000,000 eyes against a C++ loop over
% evaluate_metrics on the same eyes, measured in one run:
%
%   octave --no-gui --eval "addpath('bench'); octave_evaluate('BUILD')"
%
% BUILD is a build tree with the Octave package (BUILD/matlab/+talvore) and
% BUILD/bench/talvore_evaluate_loop. The eyes are random, from a fixed seed,
% and are given to Octave as the arrays a user has: doubles for the three
% measurements and for the light codes. Each side is timed REPETITIONS
% times (7 by default), alternating, and the best of each is reported. The
% Octave call includes the rounding of its inputs to single and the making
% of its 29 result arrays; the C++ program times a loop into results
% allocated and touched before the timing, and one into a vector that it
% fills as it goes, as a function returning its results must.
  if nargin < 2
    repetitions = 7;
  end
  if nargin < 3
    count = 1e6;
  end
  addpath(fullfile(build, 'matlab'));
  rand('state', 20261224);
  c40 = 0.6 * rand(count, 1) - 0.3;
  hoa = abs(c40) + 0.5 * rand(count, 1);
  pupil_diameter = 4 + 2 * rand(count, 1);
  light = 1 + (rand(count, 1) > 0.5);

  eyes = [tempname() '.bin'];
  fid = fopen(eyes, 'w');
  fwrite(fid, count, 'uint64');
  fwrite(fid, c40, 'float32');
  fwrite(fid, hoa, 'float32');
  fwrite(fid, pupil_diameter, 'float32');
  fwrite(fid, light, 'uint8');
  fclose(fid);
  loop = fullfile(build, 'bench', 'talvore_evaluate_loop');

  octave_times = zeros(1, repetitions);
  touched_times = zeros(1, repetitions);
  fresh_times = zeros(1, repetitions);
  for r = 1:repetitions
    start = tic();
    result = talvore.evaluate(c40, hoa, pupil_diameter, light);
    octave_times(r) = toc(start);
    octave_checksum = sum(double(result.max_mt_8));
    clear result;
    [status, out] = system(sprintf('"%s" "%s" 1', loop, eyes));
    if status != 0
      error('%s failed: %s', loop, out);
    end
    fields = sscanf(out, '%f');
    touched_times(r) = fields(1);
    fresh_times(r) = fields(2);
    checksum = fields(3);
  end
  delete(eyes);

  best = min(octave_times);
  touched = min(touched_times);
  fresh = min(fresh_times);
  printf('eyes: %d, best of %d\n', count, repetitions);
  names = {'C++ loop, results in touched memory', 'C++ loop, results in fresh memory', ...
           'talvore.evaluate (Octave)'};
  seconds = [touched, fresh, best];
  for i = 1:3
    printf('%-36s %7.1f ms  %6.1f ns per eye\n', names{i}, seconds(i) * 1e3, seconds(i) / count * 1e9);
  end
  printf('talvore.evaluate / C++ loop: %.2f (fresh memory), %.2f (touched memory)\n', ...
         best / fresh, best / touched);
  if abs(octave_checksum - checksum) > 1e-6 * abs(checksum)
    error('the checksums differ: %.17g and %.17g', octave_checksum, checksum);
  end
end
