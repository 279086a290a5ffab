function z = zernike_rescale(coefficients, measured_pupil, pupil)
%ZERNIKE_RESCALE  Zernike vectors over a smaller concentric pupil.
%
%   z = talvore.zernike_rescale(coefficients, measured_pupil, pupil)
%
%   coefficients, measured_pupil and pupil as for talvore.from_zernike. z
%   holds the coefficients of the same wave front over the analysis pupil:
%   W'(rho, theta) = W(epsilon rho, theta) with epsilon = pupil /
%   measured_pupil, every order up to the 20th, in double precision. One
%   vector with scalar pupils gives a vector of its orientation; otherwise z
%   has one row per eye. Equal pupils give the coefficients back unchanged;
%   a larger pupil than the measured one is refused (talvore:zernike).
%
%   Example:
%     z = zeros(1, 6);  z(5) = 1;                      % defocus c(2,0) at 6 mm
%     talvore.zernike_rescale(z, 6, 3)                 % 0.25 at 3 mm
%
%   See also talvore.from_zernike.
error('talvore:notBuilt', ...
      'the MEX file of talvore.zernike_rescale is missing: build_with_mex, beside +talvore, builds it');
end
