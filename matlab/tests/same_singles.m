function problem = same_singles(actual, expected, what)
% '' when ACTUAL holds, bit for bit, the singles of EXPECTED (a NaN matches
% any NaN: the batch tool writes every NaN as "nan"); else which element
% differs first, with both values.
  problem = '';
  if ~isa(actual, 'single')
    problem = sprintf('%s is %s, not single', what, class(actual));
    return;
  end
  if ~isequal(size(actual), size(expected))
    problem = sprintf('%s is %s, not %s', what, mat2str(size(actual)), mat2str(size(expected)));
    return;
  end
  a = actual(:);
  e = single(expected(:));
  same = typecast(a, 'uint32') == typecast(e, 'uint32') | (isnan(a) & isnan(e));
  first = find(~same, 1);
  if ~isempty(first)
    problem = sprintf('%s(%d) is %.9g (%08x), not %.9g (%08x)', what, first, a(first), ...
                      typecast(a(first), 'uint32'), e(first), typecast(e(first), 'uint32'));
  end
end
