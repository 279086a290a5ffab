function build_with_mex(prefix)
%BUILD_WITH_MEX  Builds the MEX files of the package +talvore with mex.
%
%   build_with_mex()
%   build_with_mex(prefix)
%
%   Compiles gateway.cc, beside this file, once with the mex command of
%   MATLAB (or of Octave) against the headers and the static library
%   talvore installed under prefix (by default the prefix this folder was
%   installed into, three folders up), and puts the MEX file into +talvore
%   under the name of each function of the package. The library must be
%   position independent: configure the tree with
%   -DCMAKE_POSITION_INDEPENDENT_CODE=ON (a build with the Octave package
%   makes it so anyway) before cmake --install. The compiler must know
%   C++20 (GCC 12, Clang 14 or MSVC 2022).
  here = fileparts(mfilename('fullpath'));
  if nargin < 1
    prefix = fullfile(here, '..', '..', '..');
  end
  source = fullfile(here, 'gateway.cc');
  include = ['-I' fullfile(prefix, 'include')];
  library = installed_library(prefix);
  package = fullfile(here, '+talvore');
  names = {'evaluate', 'propagate', 'assess', 'coefficients', 'metrics', 'flags', ...
           'from_zernike', 'zernike_rescale'};
  first = fullfile(package, [names{1} '.' mexext()]);
  if exist('OCTAVE_VERSION', 'builtin')
    flags = getenv('CXXFLAGS');
    unwind_protect
      setenv('CXXFLAGS', [mkoctfile('-p', 'CXXFLAGS') ' -std=c++20']);
      mex(include, source, library, '-o', first);
    unwind_protect_cleanup
      setenv('CXXFLAGS', flags);
    end_unwind_protect
  elseif ispc()
    mex('-R2017b', 'COMPFLAGS=$COMPFLAGS /std:c++20', include, source, library, ...
        '-outdir', package, '-output', names{1});
  else
    mex('-R2017b', 'CXXFLAGS=$CXXFLAGS -std=c++20', include, source, library, ...
        '-outdir', package, '-output', names{1});
  end
  % The gateway does what the name of its file says.
  for k = 2:numel(names)
    copyfile(first, fullfile(package, [names{k} '.' mexext()]));
  end
  fprintf('built %s and its copies for %s\n', first, strjoin(names(2:end), ', '));
end

function library = installed_library(prefix)
  % The library in one of the places cmake --install puts it.
  folders = {'lib', 'lib64', fullfile('lib', 'x86_64-linux-gnu'), fullfile('lib', 'aarch64-linux-gnu')};
  files = {'libtalvore.a', 'talvore.lib'};
  for f = 1:numel(folders)
    for n = 1:numel(files)
      library = fullfile(prefix, folders{f}, files{n});
      if exist(library, 'file')
        return;
      end
    end
  end
  error('talvore:notInstalled', 'no libtalvore.a or talvore.lib under %s/lib*', prefix);
end
