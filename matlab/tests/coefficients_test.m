## talvore.coefficients and talvore.metrics against talvore-batch
## --coefficients: the keys, names and units as it writes them, and each
## coefficient bit for bit as its text reads back as single.

%!test
%! [status, text] = system(sprintf('"%s" --coefficients', getenv('TALVORE_BATCH')));
%! assert(status, 0);
%! [header, table] = batch_rows(text, 9);
%! assert(header, {'light', 'number', 'key', 'name', 'unit', 'a0', 'a1', 'a2', 'a3'});
%! assert(table(:, 1), [repmat({'white'}, 26, 1); repmat({'monochromatic'}, 26, 1)]);
%! lights = {'white', 1, 0; 'monochromatic', 2, 26};
%! for l = 1:rows(lights)
%!   for form = lights(l, 1:2)
%!     t = talvore.coefficients(form{1});
%!     assert(size(t), [26 1]);
%!     expected = table(lights{l, 3} + (1:26), :);
%!     assert({t.key}', expected(:, 3));
%!     assert({t.name}', expected(:, 4));
%!     assert({t.unit}', expected(:, 5));
%!     for a = 0:3
%!       field = sprintf('a%d', a);
%!       assert(same_singles([t.(field)]', str2double(expected(:, 6 + a)), field), '');
%!     end
%!   end
%! end
%! m = talvore.metrics();
%! assert(size(m), [26 1]);
%! assert({m.key}', table(1:26, 3));
%! assert({m.name}', table(1:26, 4));
%! assert({m.unit}', table(1:26, 5));

## The frequency of each metric is the one its key names (max_mt_8,
## dof_8cpd), NaN for a metric without one; the kinds are the three of the
## assessment.
%!test
%! m = talvore.metrics();
%! for k = 1:numel(m)
%!   named = regexp(m(k).key, '_(\d+)(cpd)?$', 'tokens', 'once');
%!   if isempty(named)
%!     assert(isnan(m(k).frequency), m(k).key);
%!   else
%!     assert(m(k).frequency == str2double(named{1}), m(k).key);
%!   end
%! end
%! assert(class(m(1).frequency), 'double');
%! assert(unique({m.kind}), {'focus', 'modulation', 'width'});
%! f = talvore.flags();
%! assert(size(f), [7 1]);
%! assert(all(! cellfun(@isempty, {f.description})));
%! assert(all(! cellfun(@isempty, {f.advice})));
%! ## Out of the range of best performance the results are less certain;
%! ## any other flag's values are not to be reported.
%! less_certain = ismember({f.key}, {'alpha_range', 'beta_range'});
%! assert(strcmp({f.kind}, 'less_certain'), less_certain);
%! assert(strcmp({f.kind}, 'not_reportable'), ! less_certain);
