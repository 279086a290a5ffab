function [f, text] = assess(c40, hoa, pupil_diameter, light)
%ASSESS  Whether the model's results for each eye can be trusted.
%
%   f = talvore.assess(c40, hoa, pupil_diameter, light)
%   [f, text] = talvore.assess(c40, hoa, pupil_diameter, light)
%
%   The arguments are those of talvore.evaluate. The assessment changes no
%   value; it is the one whose texts talvore-batch writes in its warning
%   column. f is a struct of logical arrays of the arguments' size:
%
%     c40_beyond_hoa  |c40| > |hoa|: hoa_beta, beta and the metrics are NaN
%     alpha_range     a finite alpha not within 0.0 < alpha < 0.3
%     beta_range      a finite beta not within 0.2 < beta < 0.6
%     below_0         a finite modulation transfer or SRMTF/VSMTF below 0
%     above_1         a finite modulation transfer or SRMTF/VSMTF above 1
%     not_positive    a finite depth of focus or HWHH of the LSF at or below 0
%     not_finite      a model term or a metric that is infinite or NaN
%     plausible       none of the above
%
%   The flags are of two kinds (the field kind of talvore.flags): a value
%   that no real eye can have, or none (c40_beyond_hoa, below_0, above_1,
%   not_positive, not_finite), is not to be reported; an alpha or beta
%   outside the range of best performance (alpha_range, beta_range) makes
%   the results less certain, and is common among normal eyes.
%
%   f.which says which results each flag concerns, by key:
%   f.which.below_0.max_mt_8 is true where max_mt_8 is below 0 (the key
%   max_mt_8:below_0 of talvore-batch's flags column). f.which.<flag> holds
%   the results the flag can concern: f.which.alpha_range.alpha and
%   f.which.beta_range.beta the term it quotes; f.which.c40_beyond_hoa
%   hoa_beta, beta and every metric, which it leaves without a value;
%   f.which.below_0 and f.which.above_1 the modulation-type metrics;
%   f.which.not_positive the widths; f.which.not_finite every model term
%   and metric.
%
%   text, when asked for, is a cell array of char of the same size: the
%   flags that hold, with the values or metrics concerned and each flag's
%   kind, in the words of talvore-batch's warning column ("beta 3.26 is
%   outside 0.2 < beta < 0.6, where the model performs best: the results
%   are less certain"); '' where the result is plausible.
%
%   See also talvore.flags, talvore.evaluate.
error('talvore:notBuilt', ...
      'the MEX file of talvore.assess is missing: build_with_mex, beside +talvore, builds it');
end
