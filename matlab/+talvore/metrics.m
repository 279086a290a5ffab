function m = metrics()
%METRICS  The 26 metrics of the model.
%
%   m = talvore.metrics()
%
%   m is a 26-by-1 struct array in report order with the fields key (the
%   field name in the results of talvore.evaluate, 'max_mt_8'), name (as
%   the report prints it), unit ('none' for a ratio, 'D' for dioptres, or
%   'min of arc'), frequency (the spatial frequency in cycles per degree, as
%   a double; NaN for a metric without one) and kind ('modulation': within
%   0 to 1 when plausible; 'focus'; 'width': positive when plausible).
%
%   Example:
%     m = talvore.metrics();
%     with_frequency = m([m.frequency] > 0);
%
%   See also talvore.evaluate, talvore.coefficients.
error('talvore:notBuilt', ...
      'the MEX file of talvore.metrics is missing: build_with_mex, beside +talvore, builds it');
end
