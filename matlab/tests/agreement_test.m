## 4,000 random eyes through talvore.evaluate, talvore.propagate and
## talvore.assess against talvore-batch on the same eyes: every result and
## every standard deviation bit for bit as the batch tool's text reads back
## as single, and the assessment's text as its warning column. Among the
## eyes are some with hoa = c40 (deviations through hoa_beta not finite),
## some with c40 < -hoa (NaN results) and pupils of exactly 4 and 6 mm.

%!shared eyes, keys, run_batch
%! n = 4000;
%! rand('state', 20261224);
%! hoa = single(0.05 + 0.55 * rand(n, 1));
%! c40 = single((2 * rand(n, 1) - 1) .* double(hoa));
%! c40(1:100) = hoa(1:100);
%! c40(101:200) = -hoa(101:200) .* single(1 + rand(100, 1));
%! pupil = single(4 + 2 * rand(n, 1));
%! pupil(201:210) = 4;
%! pupil(211:220) = 6;
%! eyes = struct('c40', c40, 'hoa', hoa, 'pupil', pupil, 'light', 1 + (rand(n, 1) > 0.5), ...
%!               'sd_c40', single(0.1 * rand(n, 1)), 'sd_hoa', single(0.1 * rand(n, 1)));
%! m = talvore.metrics();
%! keys = [{'hoa_beta', 'alpha', 'beta'}, {m.key}];
%! run_batch = @(name, text) batch_output(name, text);
%!function out = batch_output(name, text)
%!  folder = getenv('TALVORE_TEST_DIR');
%!  if isempty(folder)
%!    folder = tempdir();
%!  end
%!  [~] = mkdir(folder);
%!  input = fullfile(folder, [name '.csv']);
%!  output = fullfile(folder, [name '.out.csv']);
%!  fid = fopen(input, 'w');
%!  fputs(fid, text);
%!  fclose(fid);
%!  [status, messages] = system(sprintf('"%s" -o "%s" "%s" 2>&1', getenv('TALVORE_BATCH'), ...
%!                                      output, input));
%!  assert(status, 0, messages);
%!  out = fileread(output);
%!endfunction
%!function text = table_text(eyes, with_sd)
%!  % Nine significant digits give back each single exactly.
%!  if with_sd
%!    text = ["c40,hoa,pupil_diameter,light,sd_c40,sd_hoa\n", ...
%!            sprintf("%.9g,%.9g,%.9g,%d,%.9g,%.9g\n", [eyes.c40, eyes.hoa, eyes.pupil, ...
%!                    eyes.light, eyes.sd_c40, eyes.sd_hoa]')];
%!  else
%!    text = ["c40,hoa,pupil_diameter,light\n", ...
%!            sprintf("%.9g,%.9g,%.9g,%d\n", [eyes.c40, eyes.hoa, eyes.pupil, eyes.light]')];
%!  endif
%!endfunction

## The results and their standard deviations.
%!test
%! [header, fields] = batch_rows(run_batch('with_sd', table_text(eyes, true)), 66);
%! assert(header(7:35), keys);
%! assert(header(36:64), strcat('sd_', keys));
%! assert(all(cellfun(@isempty, fields(:, 65))), 'the batch tool rejected a row');
%! r = talvore.evaluate(eyes.c40, eyes.hoa, eyes.pupil, eyes.light);
%! s = talvore.propagate(eyes.c40, eyes.hoa, eyes.pupil, eyes.light, eyes.sd_c40, eyes.sd_hoa);
%! for k = 1:numel(keys)
%!   assert(same_singles(r.(keys{k}), str2double(fields(:, 6 + k)), keys{k}), '');
%!   assert(same_singles(s.(keys{k}), str2double(fields(:, 35 + k)), ['sd of ' keys{k}]), '');
%! end
%! assert(any(isinf(s.hoa_beta)) && any(isnan(r.max_mt_8)));

## The assessment, on the eyes without standard deviations (whose warnings
## hold the assessment's text alone).
%!test
%! [~, fields, warnings] = batch_rows(run_batch('without_sd', table_text(eyes, false)), 35);
%! assert(all(cellfun(@isempty, fields(:, 34))), 'the batch tool rejected a row');
%! assert(cellfun(@isempty, fields(:, 35)), cellfun(@isempty, warnings));
%! [f, text] = talvore.assess(eyes.c40, eyes.hoa, eyes.pupil, eyes.light);
%! assert(size(text), size(eyes.c40));
%! differ = find(! strcmp(text, warnings), 1);
%! assert(isempty(differ), sprintf('eye %d: "%s", not "%s"', differ, text{differ}, warnings{differ}));
%! assert(f.plausible, cellfun(@isempty, warnings));
%! assert(any(f.c40_beyond_hoa) && any(f.plausible));
