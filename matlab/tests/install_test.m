## The package as cmake --install puts it into a prefix, used by another
## Octave from another folder with nothing but addpath: the MEX files and
## the help texts in share/talvore/matlab/+talvore and the worked example
## computed there bit for bit; then the same package with its MEX files
## built again by build_with_mex.m, as MATLAB users build them, against the
## installed library.

%!shared work, package, names, elsewhere
%! names = {'assess', 'coefficients', 'evaluate', 'flags', 'from_zernike', 'metrics', ...
%!          'propagate', 'zernike_rescale'};
%! work = tempname();
%! prefix = fullfile(work, 'prefix');
%! elsewhere = fullfile(work, 'elsewhere');
%! package = fullfile(prefix, 'share', 'talvore', 'matlab');
%! if ! isempty(getenv('TALVORE_BUILD_DIR'))
%!   mkdir(work);
%!   mkdir(elsewhere);
%!   for component = {'matlab', 'development'}
%!     [status, out] = system(sprintf('"%s" --install "%s" --prefix "%s" --component %s 2>&1', ...
%!                                    getenv('TALVORE_CMAKE'), getenv('TALVORE_BUILD_DIR'), ...
%!                                    prefix, component{1}));
%!     assert(status, 0, out);
%!   end
%! end
%!## Runs LINES as a script in another Octave, started in ELSEWHERE, and
%!## returns its standard output. Its standard error is read on its own and
%!## must be empty: the Octave writes nothing in the home folder (no
%!## history), so it has nothing to say at exit.
%!function out = run_elsewhere(elsewhere, lines)
%!  script = fullfile(elsewhere, 'use_talvore.m');
%!  errors = fullfile(elsewhere, 'use_talvore.stderr');
%!  fid = fopen(script, 'w');
%!  fputs(fid, strjoin(lines, "\n"));
%!  fclose(fid);
%!  [status, out] = system(sprintf(['cd "%s" && "%s" --no-gui --norc --no-window-system ' ...
%!                                  '--no-history --quiet use_talvore.m 2>"%s"'], ...
%!                                 elsewhere, getenv('TALVORE_OCTAVE'), errors));
%!  messages = fileread(errors);
%!  assert(status, 0, [out messages]);
%!  assert(isempty(messages), 'standard error of the other Octave: %s', messages);
%!endfunction
%!function check_worked_example(elsewhere, package)
%!  out = run_elsewhere(elsewhere, {
%!    sprintf("addpath('%s');", package)
%!    "r = talvore.evaluate(0.1, 0.3, 5, 'white');"
%!    "printf('%s\\n%s\\n%08x\\n', which('talvore.evaluate'), class(r.max_mt_8), typecast(r.max_mt_8, 'uint32'));"
%!    "text = help('talvore.propagate');"
%!    "printf('%d\\n', ! isempty(strfind(text, 'talvore.propagate(c40, hoa')));"
%!  });
%!  expected = sprintf('%s\nsingle\n%08x\n1\n', fullfile(package, '+talvore', 'evaluate.mex'), ...
%!                     typecast(single(0.4462662), 'uint32'));
%!  assert(out, expected);
%!endfunction

%!testif ; ! isempty(getenv('TALVORE_BUILD_DIR'))
%! files = dir(fullfile(package, '+talvore'));
%! assert(sort({files(! [files.isdir]).name}), sort([strcat(names, '.m'), strcat(names, '.mex')]));
%! files = dir(package);
%! assert(sort({files(! [files.isdir]).name}), {'build_with_mex.m', 'gateway.cc'});
%! check_worked_example(elsewhere, package);

%!testif ; ! isempty(getenv('TALVORE_BUILD_DIR'))
%! delete(fullfile(package, '+talvore', '*.mex'));
%! # Without its MEX file, a function's .m file says so.
%! out = run_elsewhere(elsewhere, {
%!   sprintf("addpath('%s');", package)
%!   "try, talvore.evaluate(0.1, 0.3, 5, 1); catch err, printf('%s\\n%s\\n', err.identifier, err.message); end"
%! });
%! assert(out, ["talvore:notBuilt\nthe MEX file of talvore.evaluate is missing: " ...
%!              "build_with_mex, beside +talvore, builds it\n"]);
%! out = run_elsewhere(elsewhere, {sprintf("cd('%s');", package), 'build_with_mex();'});
%! assert(! isempty(strfind(out, 'built ')), out);
%! files = dir(fullfile(package, '+talvore', '*.mex'));
%! assert(sort({files.name}), strcat(names, '.mex'));
%! check_worked_example(elsewhere, package);
%! # The gateway under a name that is not one of the package's functions.
%! copyfile(fullfile(package, '+talvore', 'evaluate.mex'), fullfile(package, '+talvore', 'other.mex'));
%! out = run_elsewhere(elsewhere, {
%!   sprintf("addpath('%s');", package)
%!   "try, talvore.other(); catch err, printf('%s\\n%s\\n', err.identifier, err.message); end"
%! });
%! assert(out, ["talvore:gateway\nother: this MEX file is named other; it must be named after " ...
%!              "one of evaluate, propagate, assess, coefficients, metrics, flags, " ...
%!              "from_zernike, zernike_rescale\n"]);
%! confirm_recursive_rmdir(false, 'local');
%! rmdir(work, 's');
