function f = flags()
%FLAGS  The plausibility flags of talvore.assess.
%
%   f = talvore.flags()
%
%   f is a struct array with one element per flag, in the order the
%   assessment's texts name them, with the fields key (the field name in
%   the result of talvore.assess, 'beta_range') and description (a
%   line for a legend).
%
%   See also talvore.assess.
error('talvore:notBuilt', ...
      'the MEX file of talvore.flags is missing: build_with_mex, beside +talvore, builds it');
end
