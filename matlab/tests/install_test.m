## The package as cmake --install puts it into a prefix, used by another
## Octave from another folder with nothing but addpath: the MEX files and
## the help texts in share/talvore/matlab/+talvore, and the worked example
## computed there bit for bit.

%!testif ; ! isempty(getenv('TALVORE_BUILD_DIR'))
%! work = tempname();
%! prefix = fullfile(work, 'prefix');
%! elsewhere = fullfile(work, 'elsewhere');
%! mkdir(work);
%! mkdir(elsewhere);
%! [status, out] = system(sprintf('"%s" --install "%s" --prefix "%s" --component octave 2>&1', ...
%!                                getenv('TALVORE_CMAKE'), getenv('TALVORE_BUILD_DIR'), prefix));
%! assert(status, 0, out);
%! package = fullfile(prefix, 'share', 'talvore', 'matlab');
%! names = {'assess', 'coefficients', 'evaluate', 'flags', 'from_zernike', 'metrics', ...
%!          'propagate', 'zernike_rescale'};
%! files = dir(fullfile(package, '+talvore'));
%! assert(sort({files(! [files.isdir]).name}), sort([strcat(names, '.m'), strcat(names, '.mex')]));
%! script = fullfile(elsewhere, 'use_talvore.m');
%! fid = fopen(script, 'w');
%! fprintf(fid, 'addpath(''%s'');\n', package);
%! fputs(fid, "r = talvore.evaluate(0.1, 0.3, 5, 'white');\n");
%! fputs(fid, "printf('%s\\n%s\\n%08x\\n', which('talvore.evaluate'), class(r.max_mt_8), typecast(r.max_mt_8, 'uint32'));\n");
%! fputs(fid, "text = help('talvore.propagate');\n");
%! fputs(fid, "printf('%d\\n', ! isempty(strfind(text, 'talvore.propagate(c40, hoa')));\n");
%! fclose(fid);
%! [status, out] = system(sprintf('cd "%s" && "%s" --no-gui --norc --no-window-system --quiet use_talvore.m 2>&1', ...
%!                                elsewhere, getenv('TALVORE_OCTAVE')));
%! assert(status, 0, out);
%! expected = sprintf('%s\nsingle\n%08x\n1\n', fullfile(package, '+talvore', 'evaluate.mex'), ...
%!                    typecast(single(0.4462662), 'uint32'));
%! assert(out, expected);
%! confirm_recursive_rmdir(false, 'local');
%! rmdir(work, 's');
