"""The commands of ``python3 -m pion_electroproduction`` (internal).

Every module here that defines ``add_parser(subparsers)`` adds a command
(``fit`` adds ``fit`` and ``compare``, ``plot`` adds ``plot``); see
``pion_electroproduction.__main__``. `cutoff_option` is the ``--cutoffs``
option they share.
"""
