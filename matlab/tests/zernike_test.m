## talvore.from_zernike and talvore.zernike_rescale: the layouts of eyes
## (a vector, a row per eye, one vector at several pupils), the order of
## the pupils, the lengths of vector they read, and the results as
## talvore.evaluate and talvore.propagate give them for the derived c40,
## hoa and pupil.

%!shared z, eyes, keys
%! rand('state', 7);
%! z = zeros(1, 28);
%! z(13) = 0.15;   # c(4,0)
%! z(8) = 0.1;     # c(3,-1)
%! eyes = 0.2 * (rand(5, 28) - 0.5);
%! m = talvore.metrics();
%! keys = [{'hoa_beta', 'alpha', 'beta'}, {m.key}];

## At the measured pupil the model reads c(4,0) and the RMS of the orders 3
## and up, each rounded to single; every result is talvore.evaluate's.
%!test
%! r = talvore.from_zernike(z, 6, 6, 'white');
%! assert(fieldnames(r)', [{'c40', 'hoa', 'pupil_diameter'}, keys, {'error'}]);
%! assert(r.error, {''});
%! assert([r.c40, r.hoa, r.pupil_diameter], single([0.15, sqrt(0.1^2 + 0.15^2), 6]));
%! e = talvore.evaluate(r.c40, r.hoa, r.pupil_diameter, 'white');
%! for k = 1:numel(keys)
%!   assert(same_singles(r.(keys{k}), e.(keys{k}), keys{k}), '');
%! end

## A row per eye, one vector at several pupils, and the standard deviations.
%!test
%! measured = [6; 6.5; 7; 6; 6];
%! r = talvore.from_zernike(eyes, measured, 5, {'white'; 2; 1; 2; 1}, 0.01, 0.02);
%! assert(size(r.c40), [5 1]);
%! e = talvore.evaluate(r.c40, r.hoa, r.pupil_diameter, {'white'; 2; 1; 2; 1});
%! s = talvore.propagate(r.c40, r.hoa, r.pupil_diameter, {'white'; 2; 1; 2; 1}, 0.01, 0.02);
%! for k = 1:numel(keys)
%!   assert(same_singles(r.(keys{k}), e.(keys{k}), keys{k}), '');
%!   assert(same_singles(r.(['sd_' keys{k}]), s.(keys{k}), ['sd_' keys{k}]), '');
%! end
%! for i = 1:5
%!   lights = {'white'; 2; 1; 2; 1};
%!   one = talvore.from_zernike(eyes(i, :)', measured(i), 5, lights{i});
%!   assert(same_singles(r.c40(i), one.c40, 'c40'), '');
%!   assert(same_singles(r.hoa(i), one.hoa, 'hoa'), '');
%! end
%! p = talvore.from_zernike(single(z), 6, [4 5 6], 1);
%! assert(size(p.max_mt_8), [1 3]);
%! for i = 1:3
%!   one = talvore.from_zernike(z, 6, 3 + i, 1);
%!   assert(same_singles(p.max_mt_8(i), one.max_mt_8, 'max_mt_8'), '');
%! end
%! assert(p.c40(3) > p.c40(2) && p.c40(2) > p.c40(1));

## Rescaling keeps the layout it is given; equal pupils give the
## coefficients back; pure defocus scales by the square of the ratio.
%!test
%! assert(talvore.zernike_rescale(eyes, 6, 6), eyes);
%! d = zeros(1, 15);
%! d(5) = 1;
%! at_3 = talvore.zernike_rescale(d, 6, 3);
%! assert(at_3(5), 0.25, 1e-15);
%! assert(talvore.zernike_rescale(d', 6, 3), at_3');
%! many = talvore.zernike_rescale(eyes, 7, [4; 5; 6; 4; 5]);
%! assert(size(many), size(eyes));
%! for i = 1:5
%!   assert(many(i, :), talvore.zernike_rescale(eyes(i, :), 7, 3 + mod(i - 1, 3) + 1));
%! end
%! at = talvore.zernike_rescale(z, 6, [4; 5]);
%! assert(at, [talvore.zernike_rescale(z, 6, 4); talvore.zernike_rescale(z, 6, 5)]);

## Only whole orders from the 4th on are read: a vector that ends before
## c(4,0) or inside an order is refused, as a row, a column or a matrix's
## rows, by both functions, with the message of talvore-batch and the page.
%!test
%! orders = ['; from z0, the orders to the 4th hold 15 values, to the 5th 21, ' ...
%!           'to the 6th 28, to the 7th 36, to the 8th 45'];
%! cases = {
%!   10, 'ending before c(4,0) (z12)';
%!   12, 'ending before c(4,0) (z12)';
%!   14, 'not whole orders';
%!   15, '';
%!   20, 'not whole orders';
%!   21, '';
%!   28, '';
%! };
%! wrong = {};
%! for c = 1:rows(cases)
%!   terms = cases{c, 1};
%!   v = zeros(1, terms);
%!   v(7:10) = 0.05;   # a third-order eye: once read as c40 0 and hoa 0.1
%!   calls = {@() talvore.zernike_rescale(v, 6, 5), 'zernike_rescale';
%!            @() talvore.zernike_rescale([v; v], 6, 5), 'zernike_rescale';
%!            @() talvore.from_zernike(v', 6, 5, 'white'), 'from_zernike';
%!            @() talvore.from_zernike([v; v], 6, [5; 4], 1, 0.01, 0.01), 'from_zernike'};
%!   for k = 1:rows(calls)
%!     try
%!       calls{k, 1}();
%!       if ! isempty(cases{c, 2})
%!         wrong{end + 1} = sprintf('%d terms, %s: no error', terms, func2str(calls{k, 1}));
%!       end
%!     catch err
%!       message = sprintf('%s: coefficients: the vector holds %d values, %s%s', ...
%!                         calls{k, 2}, terms, cases{c, 2}, orders);
%!       if isempty(cases{c, 2}) || ! strcmp(err.identifier, 'talvore:zernike') ...
%!          || ! strcmp(err.message, message)
%!         wrong{end + 1} = sprintf('%d terms, %s: %s %s', terms, func2str(calls{k, 1}), ...
%!                                  err.identifier, err.message);
%!       end
%!     end
%!   end
%! end
%! assert(wrong, {});
%! r = talvore.from_zernike([zeros(1, 6), 0.05 * ones(1, 4), zeros(1, 5)], 6, 6, 1);
%! assert([r.c40, r.hoa], single([0, 0.1]));

## One bad eye costs only itself: an eye measured over 5 mm asked at 5 and
## 6 mm, one at a pupil outside 4 to 6 mm, and a NaN measured pupil give NaN
## in their results and their reasons in error; the others are what they are
## alone. A column of eyes against a row of pupils gives eyes x pupils.
%!test
%! measured = [6.5; 5; 7; NaN];
%! r = talvore.from_zernike(eyes(1:4, :), measured, [5 6], 'white', 0.01, 0.02);
%! assert(size(r.max_mt_8), [4 2]);
%! assert(size(r.error), [4 2]);
%! assert(r.error, {
%!   '', '';
%!   '', 'the analysis pupil is larger than the measured pupil: measured_pupil 5 mm, pupil 6 mm';
%!   '', '';
%!   'a pupil diameter is not a positive finite number: measured_pupil NaN mm, pupil 5 mm', ...
%!   'a pupil diameter is not a positive finite number: measured_pupil NaN mm, pupil 6 mm'});
%! computed = cellfun(@isempty, r.error);
%! for k = 1:numel(keys)
%!   assert(all(isnan(r.(keys{k})(~computed))), keys{k});
%!   assert(all(isnan(r.(['sd_' keys{k}])(~computed))), ['sd_' keys{k}]);
%! end
%! pupils = [5 6];
%! for i = 1:4
%!   for p = 1:2
%!     if ~computed(i, p), continue; end
%!     one = talvore.from_zernike(eyes(i, :), measured(i), pupils(p), 'white', 0.01, 0.02);
%!     for k = 1:numel(keys)
%!       assert(same_singles(r.(keys{k})(i, p), one.(keys{k}), keys{k}), '');
%!       assert(same_singles(r.(['sd_' keys{k}])(i, p), one.(['sd_' keys{k}]), keys{k}), '');
%!     end
%!   end
%! end
%! out = talvore.from_zernike(z, 7, [6.5 6], 1);
%! assert(out.error, {'pupil is not between 4 and 6 mm: measured_pupil 7 mm, pupil 6.5 mm', ''});
%! assert(isnan(out.max_mt_8(1)) && ~isnan(out.max_mt_8(2)));
%! ## evaluate broadcasts eyes against pupils too.
%! e = talvore.evaluate([0.1; 0.05], [0.3; 0.2], [4 5 6], {'white'; 2});
%! assert(size(e.max_mt_8), [2 3]);
%! alone = talvore.evaluate(0.05, 0.2, 6, 2);
%! assert(same_singles(e.max_mt_8(2, 3), alone.max_mt_8, 'max_mt_8'), '');

## A vector in Noll's order gives the eye of the same vector in the
## OSA/ANSI order, bit for bit; read as OSA/ANSI it is another eye.
%!test
%! noll = zeros(size(eyes));
%! j = 0;
%! for n = 0:6
%!   for m = -n:2:n
%!     ## Noll's index: within an order |m| rises; of the two terms of one
%!     ## |m| the even index is the cosine's (m > 0).
%!     place = n * (n + 1) / 2 + 1 + max(abs(m) - 1, 0);
%!     if m ~= 0 && (mod(place, 2) == 0) ~= (m > 0), place = place + 1; end
%!     noll(:, place) = eyes(:, j + 1);
%!     j = j + 1;
%!   end
%! end
%! assert(noll(:, 11), eyes(:, 13));   # Noll's z11 is c(4,0)
%! a = talvore.from_zernike(eyes, 6, 5, 'white');
%! b = talvore.from_zernike(noll, 6, 5, 'white', 'order', 'noll');
%! for k = [{'c40', 'hoa'}, keys]
%!   assert(same_singles(b.(k{1}), a.(k{1}), k{1}), '');
%! end
%! c = talvore.from_zernike(noll, 6, 5, 'white', 'order', 'ansi');
%! assert(~isequal(c.c40, a.c40));
