function s = propagate(c40, hoa, pupil_diameter, light, sd_c40, sd_hoa)
%PROPAGATE  The standard deviations of the model terms and the metrics.
%
%   s = talvore.propagate(c40, hoa, pupil_diameter, light, sd_c40, sd_hoa)
%
%   sd_c40 and sd_hoa are the standard deviations of c40 and hoa, in
%   micrometres; the other arguments are those of talvore.evaluate. All six
%   are numeric arrays of one size, or scalars, rounded once to single
%   precision.
%
%   s has the fields of talvore.evaluate (hoa_beta, alpha, beta and the 26
%   metrics), each holding that result's standard deviation as a single
%   array: first-order propagation with the pupil diameter and the
%   coefficients exact, as talvores and talvore-batch propagate. Where
%   |c40| = |hoa| the deviations through hoa_beta are infinite or NaN, as
%   in the programs. An eye that talvore.evaluate refuses is refused here
%   too: NaN deviations and the same reason in the field error.
%
%   Example:
%     s = talvore.propagate(0.1, 0.3, 5, 'white', 0.05, 0.1);
%     s.max_mt_8
%
%   See also talvore.evaluate.
error('talvore:notBuilt', ...
      'the MEX file of talvore.propagate is missing: build_with_mex, beside +talvore, builds it');
end
