function r = evaluate(c40, hoa, pupil_diameter, light)
%EVALUATE  The model terms and the 26 optical-quality metrics of each eye.
%
%   r = talvore.evaluate(c40, hoa, pupil_diameter, light)
%
%   c40 is the Zernike coefficient c(4,0) in micrometres (signed), hoa the
%   RMS of all higher-order aberrations in micrometres, pupil_diameter the
%   pupil diameter in millimetres. light is 'white', 'monochromatic', 1
%   (white) or 2 (monochromatic), or a cell array or numeric array of them.
%
%   The arguments are numeric arrays of one size, or scalars, which stand
%   for every eye, or arrays that broadcast together: a column of eyes
%   against a row of pupils gives eyes x pupils. Each number is rounded once to single precision, as the
%   programs store what they read; NaN passes through.
%
%   r is a struct with one field per result: hoa_beta, alpha and beta, then
%   the 26 metrics in report order (max_mt_1 ... vsmtf_2d_dof; see
%   talvore.metrics). Each field is a single array of the arguments' size,
%   bit for bit what talvore and talvore-batch compute for the same eye.
%
%   The last field, error, is a cell of texts of the same size: '' for each
%   eye computed. One eye that talvore-batch would refuse costs only itself:
%   c40 above hoa ('c40 is greater than hoa') or a pupil outside 4 to 6 mm
%   ('pupil_diameter is not between 4 and 6 mm') gives NaN in each of its
%   results and that reason in error. The other eyes give what the formulas
%   give (NaN where -c40 > hoa); talvore.assess says which results to doubt.
%
%   Example:
%     r = talvore.evaluate(0.1, 0.3, 5, 'white');
%     r.max_mt_8          % 0.4463 (single)
%
%   Errors: talvore:nargin, talvore:nargout, talvore:notNumeric,
%   talvore:complex, talvore:sparse, talvore:light, talvore:size.
%
%   See also talvore.propagate, talvore.assess, talvore.metrics.
error('talvore:notBuilt', ...
      'the MEX file of talvore.evaluate is missing: build_with_mex, beside +talvore, builds it');
end
