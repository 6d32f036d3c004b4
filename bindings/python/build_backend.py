"""A build backend that packs the pure-Python vestrik module into a wheel
(and a source archive) with the standard library alone: installing needs no
setuptools and no network."""

import base64
import hashlib
import io
import pathlib
import tarfile
import zipfile

NAME = "vestrik"
VERSION = "0.1.0"
HERE = pathlib.Path(__file__).resolve().parent
TAG = "py3-none-any"

METADATA = f"""Metadata-Version: 2.1
Name: {NAME}
Version: {VERSION}
Summary: Commodore disk drives from Python, through libvestrik
Requires-Python: >=3.7
"""

WHEEL = f"""Wheel-Version: 1.0
Generator: vestrik build_backend
Root-Is-Purelib: true
Tag: {TAG}
"""


def _sources():
    return sorted(path for path in (HERE / NAME).glob("*.py"))


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    filename = f"{NAME}-{VERSION}-{TAG}.whl"
    info = f"{NAME}-{VERSION}.dist-info"
    files = [(f"{NAME}/{path.name}", path.read_bytes()) for path in _sources()]
    files += [(f"{info}/METADATA", METADATA.encode()), (f"{info}/WHEEL", WHEEL.encode())]
    record = [_record_line(name, data) for name, data in files] + [f"{info}/RECORD,,"]
    with zipfile.ZipFile(pathlib.Path(wheel_directory) / filename, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files:
            wheel.writestr(name, data)
        wheel.writestr(f"{info}/RECORD", "\n".join(record) + "\n")
    return filename


build_editable = build_wheel


def build_sdist(sdist_directory, config_settings=None):
    base = f"{NAME}-{VERSION}"
    filename = f"{base}.tar.gz"
    with tarfile.open(pathlib.Path(sdist_directory) / filename, "w:gz") as archive:
        for path in [HERE / "pyproject.toml", HERE / "build_backend.py", *_sources()]:
            archive.add(path, arcname=f"{base}/{path.relative_to(HERE)}")
        data = METADATA.encode()
        entry = tarfile.TarInfo(f"{base}/PKG-INFO")
        entry.size = len(data)
        archive.addfile(entry, io.BytesIO(data))
    return filename
