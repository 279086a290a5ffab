# Sourced by tests/run-all and by every stage, from the top of the source
# tree: runs the suite with a home folder of its own, new and empty, under
# the build tree, so that nothing in the home of whoever runs the suite (a
# ~/.local/share, a pip configuration, packages installed with --user, a
# Jupyter kernel, a matplotlib cache, fonts, a Wine prefix, CMake's package
# registry) can make a test pass or fail. tests/run-all makes one for the
# whole run (build/home/run-all) and its stages inherit it through
# TALVORE_SUITE_HOME; a stage run alone makes its own (build/home/NAME).
# The folder is left as the run leaves it, and emptied by the next run.
#
# Only the variables are set: none of the folders they name is made, so
# that every run meets the home of a machine fresh from its image, where
# a program that needs one of them must make it (or do without).
if [ -z "${TALVORE_SUITE_HOME:-}" ] || [ ! -d "$TALVORE_SUITE_HOME" ]; then
  TALVORE_SUITE_HOME=$PWD/build/home/${1:-$(basename "$0" .sh)}
  rm -rf "$TALVORE_SUITE_HOME"
  mkdir -p "$TALVORE_SUITE_HOME"
fi
export TALVORE_SUITE_HOME
export HOME=$TALVORE_SUITE_HOME
export XDG_CONFIG_HOME=$HOME/.config
export XDG_DATA_HOME=$HOME/.local/share
export XDG_CACHE_HOME=$HOME/.cache
export XDG_STATE_HOME=$HOME/.local/state
# The folders that follow from the home by default, named here so that a
# developer's own settings of them do not carry over.
export JUPYTER_CONFIG_DIR=$HOME/.jupyter
export JUPYTER_DATA_DIR=$XDG_DATA_HOME/jupyter
export JUPYTER_RUNTIME_DIR=$XDG_DATA_HOME/jupyter/runtime
export IPYTHONDIR=$HOME/.ipython
export MPLCONFIGDIR=$XDG_CONFIG_HOME/matplotlib
export WINEPREFIX=$HOME/.wine
unset JUPYTER_PATH JUPYTER_PLATFORM_DIRS PYTHONUSERBASE PIP_CONFIG_FILE XDG_CONFIG_DIRS XDG_DATA_DIRS
