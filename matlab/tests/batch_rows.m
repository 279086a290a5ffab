function [header, fields, last] = batch_rows(text, count)
% The CSV that talvore-batch writes, as the header's names, the first COUNT
% fields of each row (a cell array, a row per line), and the rest of each
% row as one field, unquoted: the warning column, the only one that may
% hold commas and quotes, comes last (after the flags column, whose keys
% hold neither).
  lines = strsplit(text, "\n");
  lines = lines(~cellfun(@isempty, lines));
  header = strsplit(lines{1}, ',', 'CollapseDelimiters', false);
  rows = numel(lines) - 1;
  fields = cell(rows, count);
  last = cell(rows, 1);
  for i = 1:rows
    parts = strsplit(lines{i + 1}, ',', 'CollapseDelimiters', false);
    fields(i, :) = parts(1:count);
    rest = strjoin(parts(count + 1:end), ',');
    if numel(rest) >= 2 && rest(1) == '"' && rest(end) == '"'
      rest = strrep(rest(2:end - 1), '""', '"');
    end
    last{i} = rest;
  end
end
