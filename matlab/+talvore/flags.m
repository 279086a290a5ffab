function f = flags()
%FLAGS  The plausibility flags of talvore.assess.
%
%   f = talvore.flags()
%
%   f is a struct array with one element per flag, in the order the
%   assessment's texts name them, with the fields key (the field name in
%   the result of talvore.assess, 'beta_range'), description (a line for a
%   legend), kind ('not_reportable' for a value that no real eye can have,
%   or none, which is not to be reported; 'less_certain' for a term outside
%   the range in which the model performs best, whose results stand but are
%   less certain) and advice (what to do about it).
%
%   See also talvore.assess.
error('talvore:notBuilt', ...
      'the MEX file of talvore.flags is missing: build_with_mex, beside +talvore, builds it');
end
