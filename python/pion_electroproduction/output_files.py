"""The former name of the package's internal module of atomic output files.

Kept so that code that imports it goes on working; it warns
(DeprecationWarning). The exception a failed figure or table write raises is
`pion_electroproduction.plots.OutputError` (an `OSError`).
"""

import warnings

from ._output_files import (  # noqa: F401
    OutputError,
    OutputFolder,
    Target,
    plan_target,
    replace_file,
    write_bytes,
    write_text,
)
from ._output_files import __all__  # noqa: F401

warnings.warn("pion_electroproduction.output_files is internal and may change; catch "
              "pion_electroproduction.plots.OutputError (an OSError) instead",
              DeprecationWarning, stacklevel=2)
