% Three eyes through the model: a table of their modulation transfer, and
% the figure of it against spatial frequency with the focus that yields the
% maximum, saved as a PNG.
%
%   octave --no-gui --eval "addpath('PREFIX/share/talvore/matlab'); run('examples/mtf_example.m')"
%
% The figure goes to the file named by the variable `figure_file` when it
% is set before the script runs, else to octave_mtf.png in the folder that
% run() works in, the script's own (not the Python example's mtf.png). In Octave without a
% display, graphics_toolkit('gnuplot') draws it (Debian's gnuplot-nox and
% ghostscript, with fonts-freefont-otf).

% Three eyes measured over a 5 mm pupil in white light: c(4,0) and the RMS
% of all higher-order aberrations, micrometres.
eyes = {'low', 'moderate', 'high'};
c40 = [0.05, 0.1, 0.2];
hoa = [0.12, 0.3, 0.45];
pupil_diameter = 5;
light = 'white';
if ~exist('figure_file', 'var')
  figure_file = 'octave_mtf.png';
end

r = talvore.evaluate(c40, hoa, pupil_diameter, light);

% The table: each modulation-type metric with a frequency, an eye per column.
m = talvore.metrics();
rows = m(strcmp({m.kind}, 'modulation') & [m.frequency] > 0);
fprintf('%-16s%s\n', 'metric', sprintf('%10s', eyes{:}));
for k = 1:numel(rows)
  fprintf('%-16s%s\n', rows(k).key, sprintf('%10.3f', r.(rows(k).key)));
end

% The three curves sampled at 1 to 32 cpd: the maximum modulation transfer
% and the modulation transfer at the focus best for small optotypes on the
% left, the focus that yields the maximum on the right.
frequencies = [1 2 4 8 16 32];
curve = @(stem) cell2mat(arrayfun(@(f) double(r.(sprintf('%s_%d', stem, f))(:)), ...
                                  frequencies, 'UniformOutput', false));
max_mt = curve('max_mt');
mt_opt_focus = curve('mt_opt_focus');
focus = curve('focus_max_mt');

if exist('OCTAVE_VERSION', 'builtin') && isempty(getenv('DISPLAY'))
  warning('off', 'Octave:gnuplot-graphics');
  graphics_toolkit('gnuplot');
end
h = figure('visible', 'off', 'position', [0 0 1000 400]);
colours = lines(numel(eyes));
subplot(1, 2, 1);
hold on;
solid = zeros(1, numel(eyes));
for e = 1:numel(eyes)
  solid(e) = semilogx(frequencies, max_mt(e, :), '-', 'color', colours(e, :));
  semilogx(frequencies, mt_opt_focus(e, :), '--', 'color', colours(e, :));
end
frequency_axis = {'xscale', 'log', 'xtick', frequencies, 'xlim', [1 32], ...
                  'xticklabel', arrayfun(@num2str, frequencies, 'UniformOutput', false)};
set(gca, frequency_axis{:});
xlabel('spatial frequency (cpd)');
ylabel('modulation transfer');
title('maximum (solid), at the focus best for small optotypes (dashed)');
legend(solid, eyes);
subplot(1, 2, 2);
hold on;
for e = 1:numel(eyes)
  semilogx(frequencies, focus(e, :), '-', 'color', colours(e, :));
end
set(gca, frequency_axis{:});
xlabel('spatial frequency (cpd)');
ylabel('focus (D)');
title('focus yielding the maximum modulation transfer');
print(h, '-dpng', '-r100', figure_file);
close(h);
fprintf('figure: %s\n', figure_file);
