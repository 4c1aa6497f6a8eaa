"""The former name of the package's internal reader of the console program's
result files.

Kept so that code that imports it goes on working; it warns
(DeprecationWarning). `pion_electroproduction.plots.plot_run_directory` draws
a run's files.
"""

import warnings

from ._result_files import RESULT_FILES, read_result_file, read_run_directory  # noqa: F401
from ._result_files import __all__  # noqa: F401

warnings.warn("pion_electroproduction.result_files is internal and may change; "
              "pion_electroproduction.plots.plot_run_directory draws a run's result files",
              DeprecationWarning, stacklevel=2)
