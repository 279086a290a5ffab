function r = from_zernike(coefficients, measured_pupil, pupil, light, sd_c40, sd_hoa)
%FROM_ZERNIKE  The model evaluated on eyes given by their Zernike vectors.
%
%   r = talvore.from_zernike(coefficients, measured_pupil, pupil, light)
%   r = talvore.from_zernike(coefficients, measured_pupil, pupil, light, sd_c40, sd_hoa)
%   r = talvore.from_zernike(..., 'order', 'noll')
%
%   coefficients are normalised Zernike coefficients in micrometres, in the
%   single index j = (n (n + 2) + m) / 2 from piston (j = 0, the first
%   element; c(4,0) is the 13th): a vector for one eye, or a matrix with one
%   eye per row. With 'order', 'noll' they are in Noll's order instead (z1,
%   the first element, is piston; c(4,0), z11, is the 11th); the default is
%   'order', 'ansi'. The coefficients are the same numbers in both. They were measured over a pupil of measured_pupil mm;
%   pupil is the analysis pupil in mm, not larger than the measured one.
%
%   Each vector is rescaled to its analysis pupil in double precision, and
%   c(4,0) and the RMS of the orders 3 and up are taken from it and rounded
%   to single; the model then runs as talvore.evaluate at that pupil. The
%   eyes (one for a vector, a column of them for a matrix), measured_pupil,
%   pupil, light, sd_c40 and sd_hoa are of one size, or broadcast together,
%   or scalars: one vector at pupil = [4 5 6] gives each result at three
%   pupils, and a matrix of eyes (a column of them) against a row of pupils
%   gives eyes x pupils.
%
%   r holds c40, hoa and pupil_diameter (the model's inputs, single), then
%   the fields of talvore.evaluate; with sd_c40 and sd_hoa (the standard
%   deviations of the derived c(4,0) and HOA, micrometres) also sd_hoa_beta,
%   sd_alpha, sd_beta and sd_<metric> as talvore.propagate gives them;
%   last error, a cell of texts of the results' size, '' for each eye
%   computed.
%
%   One bad eye costs only itself, as a row does in talvore-batch: a pupil
%   larger than its measured one, a pupil that is not a positive finite
%   number, or one outside 4 to 6 mm gives NaN in that eye's results and its
%   reason in error. A vector that is not whole orders from the 4th, or
%   more than 231 coefficients (the 20th order), raise talvore:zernike; an
%   order other than 'ansi' or 'noll' raises talvore:order.
%
%   Example:
%     z = zeros(1, 28);  z(13) = 0.15;  z(8) = 0.1;   % c(4,0), c(3,-1) at 6 mm
%     r = talvore.from_zernike(z, 6, [4 5 6], 'white');
%     [r.c40; r.max_mt_8]
%
%   See also talvore.zernike_rescale, talvore.evaluate.
error('talvore:notBuilt', ...
      'the MEX file of talvore.from_zernike is missing: build_with_mex, beside +talvore, builds it');
end
