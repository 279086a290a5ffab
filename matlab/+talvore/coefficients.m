function t = coefficients(light)
%COEFFICIENTS  The regression coefficients of one light condition.
%
%   t = talvore.coefficients(light)
%
%   light is 'white', 'monochromatic', 1 or 2. t is a 26-by-1 struct array,
%   one element per metric in report order, with the fields key
%   ('max_mt_8'), name (as the report prints it), unit ('none', 'D' or
%   'min of arc'), and a0 (the constant), a1 (multiplies alpha), a2
%   (multiplies beta) and a3 (multiplies the pupil diameter), each a single
%   as the model stores it: the coefficients of talvore-batch --coefficients.
%
%   Example:
%     t = talvore.coefficients('white');
%     [t(4).a1, t(4).a2]  % the a1 and a2 of max_mt_8, as talvores asks them
%
%   See also talvore.metrics.
error('talvore:notBuilt', ...
      'the MEX file of talvore.coefficients is missing: build_with_mex, beside +talvore, builds it');
end
