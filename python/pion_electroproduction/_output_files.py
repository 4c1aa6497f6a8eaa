"""Writing the files a user keeps: whole or not at all, the old file as it was
until the new one is complete.

One file (`replace_file`, `write_bytes`, `write_text`) and the files of one
command together (`OutputFolder`) follow the same rules about their target:

- A path that does not exist, or names a regular file, is written into a
  temporary file in the target's folder, which is then renamed over the
  target. A failure (a full disk, a file size limit, an error while the
  content is made, a signal) removes the temporary file and leaves the old
  file as it was. The new file gets the old one's permission bits and, where
  the process may, its owner and group; a file made anew gets the bits
  ``open()`` would give (0666 less the umask).
- A symbolic link is followed: the file it names is replaced (or, for a
  dangling link, made) and the link stays. A file with several hard links
  gets a new inode under the name given; its other names keep the old
  content.
- A path that names an open descriptor (``/dev/stdout``, ``/dev/stderr``,
  ``/dev/fd/N``, ``/proc/self/fd/N``) or the file that standard output or
  standard error already has open is written through that descriptor, from
  its position (``>> log`` appends), never truncated or replaced.
- Any other existing file that is not a regular file (a device such as
  ``/dev/null`` or ``/dev/full``, a named pipe) is opened and written as it
  is.
- A folder, a path whose folder does not exist or is a file, and a path that
  ends in a slash are refused before anything is written.

Every failure is an `OutputError` (an `OSError`) with a one-line message
that names the path and the reason.
"""

from __future__ import annotations

import contextlib
import os
import re
import shutil
import signal
import stat
import sys
import tempfile
from dataclasses import dataclass
from typing import IO, Iterator, List, Optional, Union

__all__ = ["OutputError", "Target", "plan_target", "replace_file", "write_bytes", "write_text",
           "OutputFolder"]

PathLike = Union[str, "os.PathLike[str]"]

# The longest part of the target's name a temporary name repeats: a name of up
# to 255 bytes still has a temporary name that fits into a folder entry.
_NAME_IN_TEMPORARY = 64

_DESCRIPTOR_NAMES = re.compile(r"/dev/(?:std(?P<std>in|out|err)|fd/(?P<fd>\d+))"
                               r"|/proc/(?:self|thread-self|(?P<pid>\d+))/fd/(?P<procfd>\d+)")
_STANDARD = {"in": 0, "out": 1, "err": 2}


class OutputError(OSError):
    """A file that cannot be written; the message names it and says why."""


def _reason(error: BaseException) -> str:
    if isinstance(error, OSError) and error.strerror:
        return error.strerror
    return str(error) or type(error).__name__


def _descriptor_named(path: str) -> Optional[int]:
    match = _DESCRIPTOR_NAMES.fullmatch(os.path.normpath(os.path.abspath(path)))
    if match is None:
        return None
    if match.group("std"):
        return _STANDARD[match.group("std")]
    if match.group("fd") is not None:
        return int(match.group("fd"))
    if match.group("pid") is not None and int(match.group("pid")) != os.getpid():
        return None
    return int(match.group("procfd"))


def _standard_stream_holding(status: os.stat_result) -> Optional[int]:
    for descriptor in (1, 2):
        try:
            held = os.fstat(descriptor)
        except OSError:
            continue
        if (held.st_dev, held.st_ino) == (status.st_dev, status.st_ino):
            return descriptor
    return None


@dataclass(frozen=True)
class Target:
    """How a path is written (see the module's description).

    Attributes
    ----------
    path : str
        The path as given.
    kind : str
        ``"replace"`` (temporary file renamed over `real`), ``"descriptor"``
        (written through `descriptor`) or ``"direct"`` (an existing file that
        is not a regular one, opened and written).
    real : str
        The file replaced: `path` with its symbolic links followed.
    old : os.stat_result or None
        The status of the file replaced, None where there is none yet.
    descriptor : int or None
        The descriptor written through.
    """

    path: str
    kind: str
    real: str
    old: Optional[os.stat_result] = None
    descriptor: Optional[int] = None

    @property
    def to_standard_output(self) -> bool:
        """Whether the content goes to standard output."""
        return self.kind == "descriptor" and self.descriptor == 1


def plan_target(path: PathLike) -> Target:
    """How `path` will be written; refuses (`OutputError`) what cannot be.

    Nothing is written or made.
    """
    text = os.fspath(path)
    if text == "":
        raise OutputError("an empty path names no file")
    descriptor = _descriptor_named(text)
    if descriptor is not None:
        return Target(text, "descriptor", text, descriptor=descriptor)
    if text.endswith(os.sep):
        raise OutputError(f"cannot write {text}: the path names a folder")
    try:
        status: Optional[os.stat_result] = os.stat(text)
    except FileNotFoundError:
        status = None
    except NotADirectoryError:
        raise OutputError(f"cannot write {text}: a folder on its path is a file") from None
    except OSError as error:
        raise OutputError(f"cannot write {text}: {_reason(error)}") from None
    if status is not None:
        held = _standard_stream_holding(status)
        if held is not None:
            return Target(text, "descriptor", text, descriptor=held)
        if stat.S_ISDIR(status.st_mode):
            raise OutputError(f"cannot write {text}: it is a folder")
        if not stat.S_ISREG(status.st_mode):
            return Target(text, "direct", text)
    real = os.path.realpath(text)
    folder = os.path.dirname(real)
    if not os.path.isdir(folder):
        shown = os.path.dirname(text) or "."
        what = "is not a folder" if os.path.exists(folder) else "does not exist"
        raise OutputError(f"cannot write {text}: the folder {shown} {what}")
    return Target(text, "replace", real, old=status)


def _umask() -> int:
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def _new_file_mode() -> int:
    return 0o666 & ~_umask()


def _give_old_attributes(descriptor: int, old: Optional[os.stat_result]) -> None:
    if old is None:
        os.fchmod(descriptor, _new_file_mode())
        return
    os.fchmod(descriptor, stat.S_IMODE(old.st_mode))
    if (old.st_uid, old.st_gid) != (os.geteuid(), os.getegid()):
        try:
            os.fchown(descriptor, old.st_uid, old.st_gid)
        except PermissionError:
            pass  # the process may not give the file away: it stays the writer's
        # fchown clears the set-user and set-group bits; they are set again where
        # the owner is the old one.
        with contextlib.suppress(OSError):
            os.fchmod(descriptor, stat.S_IMODE(old.st_mode))


def _temporary_beside(real: str) -> tuple[int, str]:
    name = os.path.basename(real)[:_NAME_IN_TEMPORARY]
    return tempfile.mkstemp(prefix=f".{name}.", suffix=".tmp", dir=os.path.dirname(real))


#: The signals that end a program by default: held while a temporary file is
#: made and recorded, so that no handler can run between the two and leave it.
_ENDING_SIGNALS = frozenset(
    getattr(signal, name)
    for name in ("SIGTERM", "SIGHUP", "SIGINT", "SIGUSR1", "SIGUSR2", "SIGALRM")
    if hasattr(signal, name))


@contextlib.contextmanager
def _signals_held() -> Iterator[None]:
    """Holds the ending signals for the block (a signal that arrives is
    delivered when the block ends)."""
    if not hasattr(signal, "pthread_sigmask"):
        yield
        return
    old = signal.pthread_sigmask(signal.SIG_BLOCK, _ENDING_SIGNALS)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, old)


def _remove_quietly(path: str) -> None:
    with contextlib.suppress(OSError):
        os.unlink(path)


@contextlib.contextmanager
def _writing(target: Target) -> Iterator[IO[bytes]]:
    if target.kind == "descriptor":
        sys.stdout.flush()
        sys.stderr.flush()
        try:
            stream = os.fdopen(os.dup(target.descriptor), "wb")  # type: ignore[arg-type]
        except OSError as error:
            raise OutputError(f"cannot write {target.path}: {_reason(error)}") from None
        try:
            with stream:
                yield stream
        except OSError as error:
            raise OutputError(f"cannot write {target.path}: {_reason(error)}") from None
        return
    if target.kind == "direct":
        try:
            with open(target.path, "wb") as stream:
                yield stream
        except OSError as error:
            raise OutputError(f"cannot write {target.path}: {_reason(error)}") from None
        return
    temporary: Optional[str] = None
    try:
        with _signals_held():
            descriptor, temporary = _temporary_beside(target.real)
    except OSError as error:
        raise OutputError(f"cannot write {target.path}: {_reason(error)}") from None
    except BaseException:
        if temporary is not None:
            _remove_quietly(temporary)
        raise
    try:
        with os.fdopen(descriptor, "wb") as stream:
            yield stream
            stream.flush()
            _give_old_attributes(stream.fileno(), target.old)
            os.fsync(stream.fileno())
        os.replace(temporary, target.real)
    except OSError as error:
        _remove_quietly(temporary)
        raise OutputError(f"cannot write {target.path}: {_reason(error)}") from None
    except BaseException:
        _remove_quietly(temporary)
        raise


@contextlib.contextmanager
def replace_file(path: Union[PathLike, Target]) -> Iterator[IO[bytes]]:
    """A binary stream whose content replaces `path` when the block ends well.

    ``with replace_file("figure.png") as stream: figure.savefig(stream, format="png")``
    leaves the old figure as it was if anything in the block fails.

    Raises
    ------
    OutputError
        The target cannot be written (see the module's description).
    """
    target = path if isinstance(path, Target) else plan_target(path)
    with _writing(target) as stream:
        yield stream


def write_bytes(path: Union[PathLike, Target], content: bytes) -> None:
    """Replaces `path` with `content` (see `replace_file`)."""
    with replace_file(path) as stream:
        stream.write(content)


def write_text(path: Union[PathLike, Target], text: str) -> None:
    """Replaces `path` with `text` in UTF-8 (see `replace_file`)."""
    write_bytes(path, text.encode("utf-8"))


class OutputFolder:
    """The files of one command, written into a folder all or none.

    The folder is checked when the object is made: it must be a folder or
    not exist in a folder that does (it is made then). `open(name)` stages
    a file; `commit()` puts every staged file into place, `discard()` (or a
    failure in `commit`) removes every staged file, and nothing of the
    command is left. A folder made anew is staged whole as a temporary folder
    beside it and renamed into place; into an existing folder each file is
    staged as a temporary file beside its target and renamed over it (the
    rules of `replace_file`; a name in the folder that is itself a folder or
    not a regular file is refused).

    Used as a context manager, it commits when the block ends well and
    discards otherwise.
    """

    def __init__(self, path: PathLike):
        self.path = os.fspath(path)
        try:
            status: Optional[os.stat_result] = os.stat(self.path)
        except FileNotFoundError:
            status = None
        except NotADirectoryError:
            raise OutputError(f"cannot write into {self.path}: a folder on its path is a file") from None
        except OSError as error:
            raise OutputError(f"cannot write into {self.path}: {_reason(error)}") from None
        if status is not None and not stat.S_ISDIR(status.st_mode):
            raise OutputError(f"cannot write into {self.path}: it is a file, not a folder")
        self.exists = status is not None
        self._real = os.path.realpath(self.path)
        if not self.exists:
            parent = os.path.dirname(self._real)
            if not os.path.isdir(parent):
                shown = os.path.dirname(os.path.normpath(self.path)) or "."
                raise OutputError(
                    f"cannot make the folder {self.path}: the folder {shown} does not exist")
        self._staging_folder: Optional[str] = None
        # (temporary file, file it replaces) in the order staged
        self._staged: List[tuple[str, str]] = []
        self._done = False

    def _stage_path(self, name: str) -> tuple[int, str, str, Optional[os.stat_result]]:
        if os.sep in name or name in ("", ".", ".."):
            raise ValueError(f"{name!r} is not a file name")
        shown = os.path.join(self.path, name)
        # Each temporary file or folder is recorded as it is made, with the
        # ending signals held, so that discard() finds whatever a signal
        # interrupts.
        if not self.exists:
            if self._staging_folder is None:
                base = os.path.basename(self._real)[:_NAME_IN_TEMPORARY]
                try:
                    with _signals_held():
                        self._staging_folder = tempfile.mkdtemp(
                            prefix=f".{base}.", suffix=".tmp", dir=os.path.dirname(self._real))
                except OSError as error:
                    raise OutputError(f"cannot make the folder {self.path}: {_reason(error)}") from None
            final = os.path.join(self._staging_folder, name)
            try:
                with _signals_held():
                    descriptor = os.open(final, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
                    self._staged.append((final, final))
            except OSError as error:
                raise OutputError(f"cannot write {shown}: {_reason(error)}") from None
            return descriptor, final, final, None
        target = plan_target(shown)
        if target.kind != "replace":
            raise OutputError(f"cannot write {shown}: it is not a regular file")
        try:
            with _signals_held():
                descriptor, temporary = _temporary_beside(target.real)
                self._staged.append((temporary, target.real))
        except OSError as error:
            raise OutputError(f"cannot write {shown}: {_reason(error)}") from None
        return descriptor, temporary, target.real, target.old

    @contextlib.contextmanager
    def open(self, name: str) -> Iterator[IO[bytes]]:
        """A binary stream for the file `name` of the folder, staged until `commit`."""
        if self._done:
            raise ValueError("the folder's files are already committed or discarded")
        descriptor, temporary, final, old = self._stage_path(name)
        try:
            with os.fdopen(descriptor, "wb") as stream:
                yield stream
                stream.flush()
                _give_old_attributes(stream.fileno(), old)
                os.fsync(stream.fileno())
        except OSError as error:
            raise OutputError(f"cannot write {os.path.join(self.path, name)}: "
                              f"{_reason(error)}") from None

    def write_bytes(self, name: str, content: bytes) -> None:
        """Stages the file `name` with `content`."""
        with self.open(name) as stream:
            stream.write(content)

    def write_text(self, name: str, text: str) -> None:
        """Stages the file `name` with `text` in UTF-8."""
        self.write_bytes(name, text.encode("utf-8"))

    def commit(self) -> None:
        """Puts every staged file into place; on a failure removes what is left."""
        if self._done:
            return
        try:
            if self._staging_folder is not None:
                os.chmod(self._staging_folder, 0o777 & ~_umask())
                os.rename(self._staging_folder, self._real)
                self._staging_folder = None
            else:
                for temporary, final in self._staged:
                    os.replace(temporary, final)
            self._staged = []
        except OSError as error:
            self.discard()
            raise OutputError(f"cannot write into {self.path}: {_reason(error)}") from None
        finally:
            self._done = True

    def discard(self) -> None:
        """Removes every staged file (and the staging folder)."""
        for temporary, _ in self._staged:
            _remove_quietly(temporary)
        self._staged = []
        if self._staging_folder is not None:
            # The folder is this command's own: whatever is in it goes.
            shutil.rmtree(self._staging_folder, ignore_errors=True)
            self._staging_folder = None
        self._done = True

    def __enter__(self) -> "OutputFolder":
        return self

    def __exit__(self, kind, value, traceback) -> None:
        if kind is None:
            self.commit()
        else:
            self.discard()
