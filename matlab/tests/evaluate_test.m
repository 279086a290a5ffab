## talvore.evaluate, talvore.propagate and talvore.assess on single eyes and
## small arrays: the batch tool's golden table of implausible eyes bit for
## bit, scalar expansion, the forms of light, the rounding to single, NaN
## and the degenerate eyes, and the help texts.

%!shared golden, keys
%! golden = fullfile(getenv('TALVORE_SOURCE_DIR'), 'batch', 'golden');
%! m = talvore.metrics();
%! keys = [{'hoa_beta', 'alpha', 'beta'}, {m.key}];

## The batch tool's golden run on eyes that the model doubts (an eye with
## no aberrations, |c40| > hoa, an infinite hoa, ...): every result bit for
## bit as its text reads back, and the assessment's text as its warning.
%!test
%! table = strsplit(fileread(fullfile(golden, 'implausible.csv')), "\n");
%! table = cellfun(@(line) strsplit(line, ',', 'CollapseDelimiters', false), table(2:end - 1), ...
%!                 'UniformOutput', false);
%! table = vertcat(table{:});
%! [header, fields, warnings] = batch_rows(fileread(fullfile(golden, 'implausible_csv.stdout')), 36);
%! assert(header(6:34), keys);
%! c40 = str2double(table(:, 2));
%! hoa = str2double(table(:, 3));
%! pupil = str2double(table(:, 4));
%! r = talvore.evaluate(c40, hoa, pupil, table(:, 5));
%! assert(fieldnames(r)', [keys, {'error'}]);
%! assert(all(cellfun(@isempty, r.error)));
%! for k = 1:numel(keys)
%!   assert(same_singles(r.(keys{k}), str2double(fields(:, 5 + k)), keys{k}), '');
%! end
%! [f, text] = talvore.assess(c40, hoa, pupil, table(:, 5));
%! assert(text, warnings);
%! assert(f.plausible, cellfun(@isempty, warnings));

%!function v = pick(a, i)
%!  if ischar(a) || numel(a) == 1
%!    v = a;
%!  elseif iscell(a)
%!    v = a{i};
%!  else
%!    v = a(i);
%!  end
%!endfunction

## Each argument in turn an array, the others scalars that stand for every
## eye: the results have the array's size, and each element is the scalar
## call's.
%!test
%! cases = {
%!   'c40 a matrix',        {[0.05 0.1; 0.15 -0.2], 0.3, 5, 'white'};
%!   'hoa a row',           {0.1, [0.3 0.4 0.5], 5, 1};
%!   'pupil a 3-D array',   {0.1, 0.3, reshape([4 4.5 5 5.5 6 6], 1, 2, 3), 2};
%!   'light a cell column', {0.1, 0.3, 5, {'white'; 'monochromatic'; 2}};
%!   'light numbers',       {0.1, 0.3, 5, [1 2 2 1]};
%!   'all of one size',     {[0.1 0.2], [0.3 0.25], [5 6], {'white', 2}};
%! };
%! for c = 1:rows(cases)
%!   args = cases{c, 2};
%!   r = talvore.evaluate(args{:});
%!   sizes = cellfun(@(a) size(a), args(cellfun(@(a) ~ischar(a) && numel(a) > 1, args)), ...
%!                   'UniformOutput', false);
%!   for i = 1:numel(r.alpha)
%!     one = cellfun(@(a) pick(a, i), args, 'UniformOutput', false);
%!     scalar = talvore.evaluate(one{:});
%!     for k = 1:numel(keys)
%!       assert(isequal(size(r.(keys{k})), sizes{1}), cases{c, 1});
%!       assert(same_singles(r.(keys{k})(i), scalar.(keys{k}), [cases{c, 1} ': ' keys{k}]), '');
%!     end
%!   end
%! end

## Empty arrays give empty results of their size.
%!test
%! r = talvore.evaluate([], 0.3, 5, 1);
%! assert(size(r.max_mt_8), [0 0]);
%! r = talvore.evaluate(0.1, zeros(0, 3), 5, 1);
%! assert(size(r.alpha), [0 3]);
%! s = talvore.propagate(0.1, 0.3, 5, {}, 0.01, 0.02);
%! assert(size(s.beta), [0 0]);
%! [f, text] = talvore.assess(0.1, 0.3, zeros(2, 0), 1);
%! assert(size(f.plausible), [2 0]);
%! assert(size(text), [2 0]);

## Every form of a light condition, as the batch tool reads its light column.
%!test
%! white = talvore.evaluate(0.1, 0.3, 5, 1);
%! mono = talvore.evaluate(0.1, 0.3, 5, 2);
%! assert(white.max_mt_8 != mono.max_mt_8);
%! forms = {'white', 1; 'WHITE', 1; ' White	', 1; '1', 1; 1, 1; int8(1), 1; single(1), 1;
%!          uint64(1), 1; {'white'}, 1; {1}, 1; 'monochromatic', 2; 'Monochromatic', 2;
%!          '2', 2; 2, 2; {'2'}, 2; [2 2], 2};
%! for c = 1:rows(forms)
%!   r = talvore.evaluate(0.1, 0.3, 5, forms{c, 1});
%!   expected = {white, mono}{forms{c, 2}};
%!   assert(same_singles(r.max_mt_8, repmat(expected.max_mt_8, size(r.max_mt_8)), disp(forms{c, 1})), '');
%! end

## Each input is rounded once to the nearest single, whatever its class.
%!test
%! r = talvore.evaluate(single(0.1), single(0.3), single(5), 1);
%! inputs = {0.1, 0.3, 5;  0.1 + 1e-12, 0.3 - 1e-12, int8(5);  0.1, 0.3, uint16(5)};
%! for c = 1:rows(inputs)
%!   other = talvore.evaluate(inputs{c, :}, 1);
%!   assert(same_singles(other.max_mt_8, r.max_mt_8, 'max_mt_8'), '');
%! end
%! r = talvore.evaluate(int32(0), int32(0), int32(4), 1);
%! assert(r.alpha, single(0));

## NaN passes through to every result that depends on it; the degenerate
## eyes give what the formulas give.
%!test
%! nan_terms = {
%!   'c40 NaN',   {NaN, 0.3, 5},   {'hoa_beta', 'alpha', 'beta'};
%!   'hoa NaN',   {0.1, NaN, 5},   {'hoa_beta', 'beta'};
%!   'pupil NaN', {0.1, 0.3, NaN}, {'alpha', 'beta'};
%!   '|c40| > hoa', {-0.4, 0.3, 5}, {'hoa_beta', 'beta'};
%! };
%! for c = 1:rows(nan_terms)
%!   r = talvore.evaluate(nan_terms{c, 2}{:}, 'white');
%!   for t = {'hoa_beta', 'alpha', 'beta'}
%!     assert(isnan(r.(t{1})) == any(strcmp(t{1}, nan_terms{c, 3})), [nan_terms{c, 1} ': ' t{1}]);
%!   end
%!   assert(all(cellfun(@(k) isnan(r.(k)), keys(4:end))), nan_terms{c, 1});
%! end
%! f = talvore.assess(-0.4, 0.3, 5, 1);
%! assert([f.c40_beyond_hoa, f.not_finite, f.which.not_finite.hoa_beta, ...
%!         f.which.not_finite.alpha, f.which.not_finite.max_mt_8], [true true true false true]);
%! # hoa = c40: hoa_beta is 0, and every deviation through it infinite or NaN.
%! r = talvore.evaluate(0.2, 0.2, 5, 1);
%! assert([r.hoa_beta, r.beta], single([0 0]));
%! s = talvore.propagate(0.2, 0.2, 5, 1, 0.01, 0.02);
%! assert(isfinite([s.hoa_beta, s.alpha, s.beta, s.max_mt_8]), [false true false false]);
%! s = talvore.propagate(-0.2, 0.2, 5, 1, 0.01, 0.02);
%! assert(isfinite([s.hoa_beta, s.alpha, s.beta]), [false true false]);

## One eye of an array refused for each of talvore-batch's reasons among
## eyes that compute (hoa 0.3, white light): the single just above 0.3, the
## singles just outside 4 and 6 mm, the bounds, a NaN c40 (which passes the
## checks): NaN in each of a refused eye's results and its reason in error,
## the others bit for bit as each eye alone, the worked example among them.
%!test
%! above = typecast(uint32(hex2dec('3e99999b')), 'single');   % 0.3 is 3e99999a
%! low = typecast(uint32(hex2dec('407fffff')), 'single');
%! high = typecast(uint32(hex2dec('40c00001')), 'single');
%! pupil_text = 'pupil_diameter is not between 4 and 6 mm';
%! cases = {
%!   0.1,   5,    '';
%!   above, 5,    'c40 is greater than hoa';
%!   0.1,   low,  pupil_text;
%!   0.1,   4,    '';
%!   0.1,   high, pupil_text;
%!   0.1,   6,    '';
%!   0.4,   7,    'c40 is greater than hoa';
%!   0.1,   0,    pupil_text;
%!   NaN,   5,    '';
%! };
%! c40 = double([cases{:, 1}]);
%! pupil = double([cases{:, 2}]);
%! calls = {@(c, p) talvore.evaluate(c, 0.3, p, 'white'), ...
%!          @(c, p) talvore.propagate(c, 0.3, p, 'white', 0.05, 0.1)};
%! for f = 1:numel(calls)
%!   r = calls{f}(c40, pupil);
%!   assert(r.error, cases(:, 3)');
%!   for i = 1:rows(cases)
%!     if isempty(cases{i, 3})
%!       alone = calls{f}(c40(i), pupil(i));
%!       assert(alone.error, {''});
%!       for k = 1:numel(keys)
%!         assert(same_singles(r.(keys{k})(i), alone.(keys{k}), sprintf('%d %s', i, keys{k})), '');
%!       end
%!     else
%!       assert(all(cellfun(@(k) isnan(r.(k)(i)), keys)), sprintf('%d', i));
%!     end
%!   end
%! end
%! r = talvore.evaluate(c40, 0.3, pupil, 1);
%! assert(r.max_mt_8(1), typecast(uint32(hex2dec('3ee47d01')), 'single'));   % 0.4462662
%! # A column of eyes against a row of pupils: error has the results' size.
%! r = talvore.evaluate([0.1; 0.4], 0.3, [5 7], 1);
%! assert(r.error, {'', pupil_text; 'c40 is greater than hoa', 'c40 is greater than hoa'});

## Functions of the user's own named subsref and reshape, earlier on the
## path, change nothing: the texts are made by Octave's own.
%!test
%! folder = tempname();
%! mkdir(folder);
%! unwind_protect
%!   for name = {'subsref', 'reshape'}
%!     file = fopen(fullfile(folder, [name{1} '.m']), 'w');
%!     fprintf(file, 'function out = %s(varargin)\n  out = {''not the built-in''};\nend\n', name{1});
%!     fclose(file);
%!   end
%!   warning('off', 'Octave:shadowed-function', 'local');
%!   addpath(folder);
%!   r = talvore.evaluate([0.1; 0.4], 0.3, 5, 1);
%!   rmpath(folder);
%!   assert(r.error, {''; 'c40 is greater than hoa'});
%! unwind_protect_cleanup
%!   if any(strcmp(strsplit(path(), pathsep()), folder))
%!     rmpath(folder);
%!   end
%!   confirm_recursive_rmdir(false, 'local');
%!   rmdir(folder, 's');
%! end_unwind_protect

## The texts of error and of the assessment in every shape of the results:
## '' (0x0, as Octave writes it) for each eye computed or plausible and each
## eye's own text where it is, one text in several eyes and several texts
## in one call. The eyes cycle through one computed, one with c40 above hoa
## and one with its pupil at 7 mm, from another eye in each shape.
%!test
%! above_text = 'c40 is greater than hoa';
%! pupil_text = 'pupil_diameter is not between 4 and 6 mm';
%! shapes = {[1 1], [1 1], [1 1], [4 1], [1 4], [2 3], [1 1 4], [2 1 2], [0 3], [1 0], [0 0]};
%! for s = 1:numel(shapes)
%!   shape = shapes{s};
%!   kind = reshape(mod(s + (0:prod(shape) - 1), 3), shape);
%!   c40 = 0.1 + 0.3 * (kind == 1) - 0.5 * (kind == 2);
%!   pupil = 5 + 2 * (kind == 2);
%!   expected = repmat({''}, shape);
%!   expected(kind == 1) = {above_text};
%!   expected(kind == 2) = {pupil_text};
%!   r = talvore.evaluate(c40, 0.3, pupil, 1);
%!   assert(iscellstr(r.error) && isequal(size(r.error), shape), mat2str(shape));
%!   assert(r.error, expected);
%!   sd = talvore.propagate(c40, 0.3, pupil, 1, 0.01, 0.02);
%!   assert(sd.error, expected);
%!   [~, text] = talvore.assess(c40, 0.3, pupil, 1);
%!   assert(iscellstr(text) && isequal(size(text), shape), mat2str(shape));
%!   for i = 1:numel(text)
%!     [~, alone] = talvore.assess(c40(i), 0.3, pupil(i), 1);
%!     assert(text(i), alone);
%!     assert(isempty(text{i}), kind(i) == 0);
%!   end
%! end

## A refused eye does not hide a malformed argument.
%!error <light> talvore.evaluate([0.4 0.1], 0.3, 5, [1 3])

## The assessment names the results each flag concerns.
%!test
%! f = talvore.assess([0.1 -0.3], [0.3 0.3], [5 6], 'white');
%! assert(f.plausible, [true false]);
%! assert(f.alpha_range, [false true]);
%! assert(f.above_1, [false true]);
%! assert(f.which.above_1.max_mt_1, [false true]);
%! assert(f.which.above_1.max_mt_32, [false false]);
%! assert(f.which.alpha_range.alpha, [false true]);
%! assert(f.which.beta_range.beta, [false true]);
%! flags = talvore.flags();
%! assert(fieldnames(f.which)', {flags.key});
%! assert(fieldnames(f.which.alpha_range)', {'alpha'});
%! assert(fieldnames(f.which.not_positive)', ...
%!        {'dof_8cpd', 'lsf_hwhh', 'srmtf_1d_dof', 'vsmtf_2d_dof'});
%! assert(fieldnames(f.which.not_finite)', keys);
%! assert(fieldnames(f.which.c40_beyond_hoa)', keys([1 3:end]));
%! assert(fieldnames(f)', [{flags.key}, {'plausible', 'which'}]);
%! # c(4,0) beyond HOA concerns what it leaves without a value, as not_finite names it.
%! g = talvore.assess(-0.4, 0.3, 5, 1);
%! assert(g.which.c40_beyond_hoa.max_mt_8 && g.which.c40_beyond_hoa.beta);
%! assert(g.which.not_finite.beta && ! g.which.not_finite.alpha);

## The help text of each function is its .m file's, and the function itself
## is the MEX file beside it.
%!test
%! names = {'evaluate', 'propagate', 'assess', 'coefficients', 'metrics', 'flags', ...
%!          'from_zernike', 'zernike_rescale'};
%! for n = names
%!   text = help(['talvore.' n{1}]);
%!   assert(! isempty(strfind(text, ['talvore.' n{1} '('])), n{1});
%!   assert(! isempty(regexp(which(['talvore.' n{1}]), '\.mex$')), n{1});
%! end
