## examples/mtf_example.m as a user runs it, without a display: its table
## byte for byte, and its figure a PNG of two panels drawn by gnuplot.

%!testif ; ! isempty(file_in_path(getenv('PATH'), 'gnuplot'))
%! folder = tempname();
%! mkdir(folder);
%! figure_file = fullfile(folder, 'mtf.png');
%! example = fullfile(getenv('TALVORE_SOURCE_DIR'), 'examples', 'mtf_example.m');
%! out = evalc('run(example)');
%! expected = fileread(fullfile(getenv('TALVORE_SOURCE_DIR'), 'matlab', 'tests', ...
%!                              'mtf_example.stdout'));
%! assert(out, strrep(expected, 'figure: FIGURE', ['figure: ' figure_file]));
%! fid = fopen(figure_file, 'r');
%! bytes = fread(fid, Inf, 'uint8=>uint8')';
%! fclose(fid);
%! assert(bytes(1:8), uint8([137 80 78 71 13 10 26 10]));
%! assert(char(bytes(13:16)), 'IHDR');
%! width = double(bytes(17:20)) * 256 .^ (3:-1:0)';
%! height = double(bytes(21:24)) * 256 .^ (3:-1:0)';
%! assert(width > 2 * height && height >= 300, sprintf('%d x %d', width, height));
%! assert(numel(bytes) > 10000, 'the figure is nearly empty');
%! confirm_recursive_rmdir(false, 'local');
%! rmdir(folder, 's');
